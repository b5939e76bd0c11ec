#!/usr/bin/python3
"""One dictation into a web page in Chromium, where people dictate most. The person has copied
something of their own, holds the hotkey over speech with the page's textarea focused, and the
cleaned text lands there once, by the paste Chromium is given, although the page takes its time
over a paste; their clipboard is theirs again afterwards. What landed is read from the page
itself: it shows its text in its window's title. Then the person quits Tellwick from the tray: the
desktop's clipboard manager (Xfce's settings daemon) has taken their copy over, so it is still
there to paste."""

import ctypes
import re
import subprocess
import sys

import signin
from road import CLEANUP, RECOGNITION, TOKENS
from tellwick_e2e import (App, Run, Speech, StandIn, Tray, activate, check, dictate, enable_accessibility, main,
                          run_tool, wait_for, wait_window, window_ids)

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>E2E Browser</title>
<style>textarea { width: 90%; height: 5em; font-size: 20px; }</style></head>
<body><textarea id="note" autofocus></textarea>
<script>
const note = document.getElementById("note");
note.addEventListener("input", () => { document.title = "E2E Browser: " + note.value; });
// Like a rich editor, the page works on a paste before it lands.
note.addEventListener("paste", () => {
  const end = performance.now() + 800;
  while (performance.now() < end) {}
});
</script></body></html>
"""
USER_CLIPBOARD = "copied by the person before dictating"


def clipboard():
    return subprocess.run(["xclip", "-selection", "clipboard", "-o"], timeout=10, capture_output=True,
                          text=True).stdout


def own_clipboard(text):
    """The person's own copy, held by another program (xclip) as a copy in any application is."""
    subprocess.run(f"printf '%s' '{text}' | xclip -selection clipboard -i", shell=True, timeout=10,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    wait_for("xclip to serve the clipboard", lambda: clipboard() == text)


def clipboard_manager_runs():
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XGetSelectionOwner.restype = ctypes.c_ulong
    x11.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = x11.XOpenDisplay(None)
    try:
        return x11.XGetSelectionOwner(display, x11.XInternAtom(display, b"CLIPBOARD_MANAGER", 0)) != 0
    finally:
        x11.XCloseDisplay(display)


def browser(run: Run):
    enable_accessibility()
    run.start(["xfsettingsd", "--disable-wm-check"], "xfsettingsd.log")
    wait_for("the clipboard manager", clipboard_manager_runs, timeout=30)
    tray = Tray(run)
    standin = StandIn(run, {"recognition": RECOGNITION, "cleanup": CLEANUP})
    session = signin.seed_session(run, standin, "ann@example.com")
    page = run.work / "note.html"
    page.write_text(PAGE)
    run.start(["chromium", "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
               "--disable-component-update", "--disable-sync", "--disable-default-apps",
               "--disable-features=Translate,MediaRouter,OptimizationHints",
               "--no-sandbox",  # as root
               "--password-store=basic", f"--user-data-dir={run.work / 'chromium-profile'}",
               "--window-position=0,0", "--window-size=900,500", f"--app={page.as_uri()}"],
              "chromium.log")
    window = wait_window("^E2E Browser$", timeout=30)
    app = App(run, standin)
    app.wait_log(r"auth restored session")

    own_clipboard(USER_CLIPBOARD)
    activate(window)
    before = len(app.log())
    dictate(Speech(run, "call jon tomorrow"))
    landed = "E2E Browser: " + "".join(TOKENS)
    wait_window(f"^{re.escape(landed)}$", timeout=15)
    app.wait_log(r"Indicator hidden", after=before)
    run.screenshot("inserted")

    # Once, and nothing after it: a late second paste or a typed copy would show in the title.
    check(window_ids(f"^{re.escape(landed)}$") == [window],
          f"the page's title is not {landed!r} alone: {run_tool(['xdotool', 'getwindowname', window]).stdout!r}")
    check(clipboard() == USER_CLIPBOARD, f"the person's clipboard holds {clipboard()!r}")
    rows = wait_for("the dictation's log row", lambda: app.store_rows(
        "select app_bundle_id, injection_strategy, success from dictation_log"))
    check(rows == [{"app_bundle_id": "Chromium", "injection_strategy": "clipboardPaste", "success": 1}],
          f"log rows {rows}")
    check(standin.journal("cleanup.request")[-1]["token"] == session, "the cleanup was not sent as the person")
    app.check_log_order([r"cleanup start .* bundle=Chromium", r"inject succeeded via clipboardPaste bundle=Chromium",
                         r"Indicator hidden"], after=before)

    # Tellwick serves the person's copy now (xclip let it go at the paste); it outlives Tellwick.
    tray.choose(r"Quit", screenshot="tray-menu-quit")
    status = app.process.wait(timeout=15)
    check(status == 0, f"tellwick ended with status {status} after Quit")
    check(clipboard() == USER_CLIPBOARD, f"after Quit the person's clipboard holds {clipboard()!r}")
    check(any("handed the clipboard to the clipboard manager" in line for line in app.log()),
          "no log line says the clipboard was handed to the clipboard manager")


if __name__ == "__main__":
    sys.exit(main(browser))
