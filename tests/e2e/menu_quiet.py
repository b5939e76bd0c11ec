#!/usr/bin/python3
"""A start from the application menu on a desktop with no notification service: no terminal, and
nothing on the session bus answers org.freedesktop.Notifications. The stand-in's sign-in code
comes up in a small window of its own; the code read off that window and typed on the keyboard
signs in. The start's output (the session's log) neither holds the code nor claims it was shown as
a notification. "Quit" in the tray menu ends Tellwick, the stand-in and the code's window. A start
that fails (from a checkout whose path holds '"') says why in a window of its own.
"""

import pathlib
import re
import subprocess
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

import signin  # noqa: E402
from menu import MenuStart  # noqa: E402
from tellwick_e2e import (Tray, activate, check, enable_accessibility, key, keyring_holds_session,  # noqa: E402
                          main, run_tool, wait_for, wait_no_window, wait_window)

CHECKOUT = pathlib.Path(__file__).resolve().parents[2]
EMAIL = "quiet@example.com"
CODE_WINDOW = "^Tellwick sign-in code$"
FAILURE_WINDOW = "^Tellwick could not start$"
CODE_TEXT = re.compile(r"Your Tellwick sign-in code: (\d{6})")


def texts(node, depth=0):
    """Every name and text under an accessible, as a screen reader would read the window."""
    if node is None or depth > 25:
        return []
    found = [node.get_name() or ""]
    text = node.get_text_iface()
    if text is not None:
        found.append(Atspi.Text.get_text(text, 0, -1) or "")
    for index in range(node.get_child_count()):
        found += texts(node.get_child_at_index(index), depth + 1)
    return found


def window_says(words):
    """Whether some window on the desktop shows `words`, read as a screen reader reads it."""
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        if any(words in text for text in texts(desktop.get_child_at_index(index))):
            return True
    return False


def code_in_window():
    """The code as the window shows it (read through its accessibility, as a person reads it)."""
    def read():
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            application = desktop.get_child_at_index(index)
            for text in texts(application):
                found = CODE_TEXT.search(text)
                if found:
                    return found.group(1)
        return None
    return wait_for("the sign-in code in its window", read)


def menu_quiet(run):
    enable_accessibility()
    owner = subprocess.run(["busctl", "--user", "status", "org.freedesktop.Notifications"], timeout=10,
                           capture_output=True)
    check(owner.returncode != 0, "this desktop has a notification service")
    tray = Tray(run)
    run_tool([str(CHECKOUT / "scripts" / "install-desktop-file")])
    entry = run.data / "applications" / "tellwick.desktop"
    app = MenuStart(run, entry, "menu-start")
    try:
        app.wait_log(r"Tellwick launched", timeout=60)
        app.wait_ready()
        app.wait_log(r"uses the local stand-in service")
        said = " ".join(line.strip() for line in app.log())
        check("shown as a desktop notification" not in said and "small window" in said,
              f"the start says of the code: {said}")
        codes = []

        def read_code():
            wait_window(CODE_WINDOW)
            run.screenshot("code-window")
            codes.append(code_in_window())
            # Back to the sign-in window, as a person clicks it to type what they read.
            activate(wait_window(signin.SIGN_IN_WINDOW))
            return codes[-1]

        signin.sign_in(run, app, EMAIL, read_code,
                       open_window=lambda: tray.choose(r"Sign In…", screenshot="tray-menu"))
        run.screenshot("signed-in")
        check(keyring_holds_session(), "the session is not in the keyring")
        for log in run.out.glob("menu-start*.log"):
            check(codes[-1] not in log.read_text(errors="replace"), f"the sign-in code is in {log.name}")

        tray.choose(r"Quit")
        wait_for("Tellwick and the stand-in to end", lambda: app.process.poll() is not None, timeout=15)
        wait_no_window(CODE_WINDOW)
    finally:
        app.process.stop()
    failed_start(run)


def failed_start(run):
    """A start with no terminal that cannot go on: the reason comes up in a window, not only in the
    session's log."""
    checkout = run.work / 'a "quoted" checkout'
    checkout.mkdir()
    (checkout / "scripts").symlink_to(CHECKOUT / "scripts")
    with open(run.out / "failed-start.log", "wb") as log:
        status = subprocess.run([str(checkout / "scripts" / "run")], stdin=subprocess.DEVNULL, stdout=log,
                                stderr=subprocess.STDOUT, timeout=60).returncode
    check(status == 1, f"the start from {checkout} ended with status {status}")
    window = wait_window(FAILURE_WINDOW)
    run.screenshot("failure-window")

    wait_for("the reason in the failure's window", lambda: window_says("holds a double quote"))
    activate(window)
    key("Return")
    wait_no_window(FAILURE_WINDOW)


if __name__ == "__main__":
    sys.exit(main(menu_quiet))
