#!/usr/bin/python3
"""A newcomer's first starts, on a fresh clone with nothing built, in a folder whose name holds a
space, "&", "#" and "'". `scripts/run` at a terminal configures, builds and starts Tellwick (launch
line, hotkey armed); the code printed on the terminal signs in; "Quit" ends it. Started again it is
built already and comes up with the session remembered; a third start only hands over.

Then the build folder goes and Tellwick is started from its menu entry on a desktop with no
notification service, and once more while the first start builds: the build's progress shows in a
small window, the second start says a build is under way and builds nothing itself (one build at a
time, the first start's build log kept), and once Tellwick runs the windows close and the second
start hands over to it.
"""

import os
import pathlib
import shutil
import subprocess
import sys
import time

import launch
import signin
from launch import ScriptRun, app_environment
from menu import MenuStart
from menu_quiet import window_says
from tellwick_e2e import (APP_ENV, Tray, check, enable_accessibility, keyring_holds_session, main, run_tool,
                          wait_for, wait_no_window, wait_window, window_ids)

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "scripts"))
from checkout_copy import copy_checkout  # noqa: E402

# A first build from nothing: minutes on a free machine, many more on two busy cores.
FIRST_BUILD = 2400
PROGRESS_WINDOW = "^Starting Tellwick$"
SETTINGS = "^Tellwick Settings$"


def builds_in(folder):
    """The builds running in `folder` now: ninja processes whose parent is no ninja (a child that
    ninja has forked keeps its name until it becomes the compiler)."""
    found = 0
    for proc in pathlib.Path("/proc").glob("[0-9]*"):
        try:
            if (proc / "comm").read_text().strip() != "ninja" or os.readlink(proc / "cwd") != str(folder):
                continue
            parent = (proc / "stat").read_text().rsplit(")", 1)[1].split()[1]
            if pathlib.Path(f"/proc/{parent}/comm").read_text().strip() != "ninja":
                found += 1
        except (OSError, IndexError):
            continue
    return found


def terminal_starts(run, clone, tray):
    first = ScriptRun(run, "fresh-1", checkout=clone, launch_within=FIRST_BUILD)
    said = "\n".join(first.log())
    check("run: Configuring the build" in said and "run: Building Tellwick" in said,
          "the first start on a fresh clone did not say it configures and builds")
    for program in ("tellwick", "libexec/tellwick"):
        path = clone / "build" / "default" / "src" / "app" / "qt" / program
        check(path.is_file() and os.access(path, os.X_OK) and path.stat().st_size > 0, f"{path} is no program")
    signin.sign_in(run, first, launch.EMAIL, lambda: wait_for("the code on the terminal", first.printed_code),
                   open_window=lambda: tray.choose(r"Sign In…"))
    check(keyring_holds_session(), "the session is not in the keyring")
    run.screenshot("fresh-signed-in")
    first.quit_by_tray(tray)

    second = ScriptRun(run, "fresh-2", checkout=clone)
    second.wait_log(r"auth restored session")
    check(not any("Building Tellwick" in line for line in second.log()), "a start with everything built built")
    again = subprocess.run([str(clone / "scripts" / "run")], capture_output=True, text=True, timeout=30,
                           env=dict(os.environ, **APP_ENV))
    check(again.returncode == 0 and "already running" in again.stdout,
          f"a third start said {again.stdout!r} {again.stderr!r} (status {again.returncode})")
    wait_window(SETTINGS)
    second.quit_by_tray(tray)


def menu_starts(run, clone, tray):
    shutil.rmtree(clone / "build")
    run_tool([str(clone / "scripts" / "install-desktop-file")])
    entry = run.data / "applications" / "tellwick.desktop"
    build = clone / "build" / "default"
    first = MenuStart(run, entry, "fresh-menu-1")
    second = None
    try:
        wait_window(PROGRESS_WINDOW, timeout=120)
        run.screenshot("progress-window")
        # The second start once the first builds: it must wait, not build beside it.
        wait_for("the first start's build", lambda: builds_in(build), timeout=300)
        second = MenuStart(run, entry, "fresh-menu-2")
        wait_for("the second start's word that a build is under way",
                 lambda: window_says("An earlier start is building"), timeout=60)
        run.screenshot("second-start-waits")
        most = 0
        started = time.monotonic()
        while time.monotonic() - started < FIRST_BUILD and not any(
                "Tellwick launched" in line for line in first.log()):
            most = max(most, builds_in(build))
            check(second.process.poll() is None, "the second start ended before Tellwick ran")
            time.sleep(0.2)
        check(most == 1, f"{most} builds ran at once in {build}")
        first.wait_ready()
        first.wait_log(r"auth restored session")
        wait_for("the second start to hand over and end", lambda: second.process.poll() is not None, timeout=60)
        wait_window(SETTINGS)
        wait_no_window(PROGRESS_WINDOW)
        run.screenshot("menu-started")
        app_environment()  # one Tellwick on this display
        built = (clone / "build" / "run.log").read_text(errors="replace")
        check("Linking CXX executable src/app/qt/tellwick" in built, "the first start's build log was emptied")
        tray.choose(r"Quit")
        wait_for("Tellwick and the stand-in to end", lambda: first.process.poll() is not None, timeout=15)
    finally:
        first.process.stop()
        if second is not None:
            second.process.stop()


def fresh_clone(run):
    enable_accessibility()
    tray = Tray(run)
    clone = run.work / "it's a b&c #1"
    copy_checkout(clone)
    terminal_starts(run, clone, tray)
    menu_starts(run, clone, tray)
    check(window_ids(PROGRESS_WINDOW) == [], "a progress window outlived the start")


if __name__ == "__main__":
    sys.exit(main(fresh_clone))
