#!/usr/bin/python3
"""A person's first start from the application menu, with no terminal anywhere: the menu entry
that scripts/install-desktop-file wrote is launched as a desktop's menu launches it (GLib, no
terminal), on a fresh profile, after the sources changed. The build's progress and then the
stand-in's sign-in code arrive as desktop notifications; the code read off the notification and
typed on the keyboard signs in. The code never reaches the start's output, which a menu start
sends to the session's log. Choosing Tellwick in the menu again opens its Settings, which Escape
closes, and once more, which Ctrl+W closes. "Quit" in the tray menu ends it all.
"""

import os
import pathlib
import signal
import subprocess
import sys

import signin
from tellwick_e2e import (App, Notifications, Run, Tray, activate, check, enable_accessibility,
                          keyring_holds_session, key, main, run_tool, wait_for, wait_no_window, wait_window)

CHECKOUT = pathlib.Path(__file__).resolve().parents[2]
EMAIL = "menu@example.com"
SETTINGS = "^Tellwick Settings$"


class ProcessGroup:
    """What a menu start left running: the launcher hands the program over and ends, and the
    program's processes stay in the launcher's process group."""

    def __init__(self, launcher):
        self.pgid = launcher.pid
        self.returncode = None

    def poll(self):
        try:
            os.killpg(self.pgid, 0)
            return None
        except ProcessLookupError:
            self.returncode = 0
            return 0

    def stop(self):
        if self.poll() is None:
            os.killpg(self.pgid, signal.SIGKILL)


class MenuStart(App):
    """Tellwick launched from its menu entry; the launcher's output (and so the program's) is the log."""

    def __init__(self, run, entry, name):
        self.run = run
        self.log_file = run.out / f"{name}.log"
        launcher = run.start(["gio", "launch", str(entry)], self.log_file.name)
        check(launcher.wait(timeout=30) == 0, f"gio launch ended with status {launcher.returncode}")
        self.process = ProcessGroup(launcher)


def choose_in_menu(run, entry, name):
    """Starts Tellwick from the menu while it runs: only a hand-over, which ends at once."""
    started = MenuStart(run, entry, name)
    wait_for(f"{name} to hand over and end", lambda: started.process.poll() is not None, timeout=30)


def menu(run: Run):
    enable_accessibility()
    notifications = Notifications(run)
    tray = Tray(run)
    run_tool([str(CHECKOUT / "scripts" / "install-desktop-file")])
    entry = run.data / "applications" / "tellwick.desktop"
    check(entry.is_file(), f"no menu entry at {entry}")

    # As after a pull: a source is newer than the program, so this start builds first. (Not the
    # icon: a change to it configures the whole build again, which takes a minute of its own.)
    os.utime(CHECKOUT / "src" / "app" / "qt" / "AppIcon.cpp")
    app = MenuStart(run, entry, "menu-start")
    try:
        # The build and the launch come first: a busy machine takes its time.
        app.wait_log(r"Tellwick launched", timeout=60)
        app.wait_ready()
        app.wait_log(r"uses the local stand-in service")
        notifications.wait_summary(r"Building Tellwick")
        notifications.wait_summary(r"Tellwick is built")
        names = [note["summary"] for note in notifications.received()]
        check(names.index("Building Tellwick") < names.index("Tellwick is built"), f"notifications {names}")
        # The whole build in one notification on screen: every step replaces it, none expires, and
        # only the last word ("Tellwick is built") takes the service's usual lifetime.
        notes = notifications.received()[:names.index("Tellwick is built") + 1]
        check(len({note["id"] for note in notes}) == 1, f"the build's progress took notifications {notes}")
        check(all(note["timeout"] == 0 for note in notes[:-1]), f"a progress notification expires: {notes}")
        check(notes[-1]["timeout"] == -1, f"the last word stays up for good: {notes[-1]}")

        mark = len(notifications.received())
        signin.sign_in(
            run, app, EMAIL,
            lambda: notifications.wait_summary(r"Tellwick sign-in code: (\S+)", after=mark).group(1),
            open_window=lambda: tray.choose(r"Sign In…", screenshot="tray-menu"))
        run.screenshot("signed-in")
        check(keyring_holds_session(), "the session is not in the keyring")
        code = notifications.wait_summary(r"Tellwick sign-in code: (\S+)", after=mark).group(1)
        note = notifications.received()[mark:]
        check(any(n["hints"].get("urgency") == 2 for n in note), "the code's notification may vanish unread")
        for log in run.out.glob("menu-start*.log"):
            check(code not in log.read_text(errors="replace"), f"the sign-in code is in {log.name}")

        # The menu entry again: the running copy opens Settings; the keyboard closes it.
        for name, keys in (("menu-again", "Escape"), ("menu-third", "ctrl+w")):
            choose_in_menu(run, entry, name)
            window = wait_window(SETTINGS)
            activate(window)
            run.screenshot(f"settings-before-{keys}")
            key(keys)
            wait_no_window(SETTINGS)
        run.screenshot("settings-closed")

        tray.choose(r"Quit")
        wait_for("Tellwick and the stand-in to end", lambda: app.process.poll() is not None, timeout=15)
    finally:
        app.process.stop()


if __name__ == "__main__":
    sys.exit(main(menu))
