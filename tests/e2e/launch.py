#!/usr/bin/python3
"""A person's first minutes, from the checkout: `scripts/run` starts Tellwick against the stand-in
service; the sign-in code printed on the terminal, typed on the keyboard, signs in; one dictation
lands in another program's field; "Quit" in the tray menu ends Tellwick and the stand-in; a second
`scripts/run` finds the session remembered, and a third only hands over to the running copy.

The user's preferences stay where the README says and name no service; the stand-in's folder, which
holds the sign-in code, is private.
"""

import os
import pathlib
import re
import stat
import subprocess
import sys
import time

import signin
from tellwick_e2e import (APP_ENV, App, Run, Speech, TextField, Tray, check, dictate, enable_accessibility,
                          keyring_holds_session, main, wait_for, wait_window)

CHECKOUT = pathlib.Path(__file__).resolve().parents[2]
EMAIL = "ann@example.com"


class ScriptRun(App):
    """Tellwick as `scripts/run` starts it in a terminal, whose screen is the log."""

    def __init__(self, run, name, checkout=CHECKOUT, launch_within=60):
        """`launch_within`: seconds to the launch line, a first build included."""
        self.run = run
        self.log_file = run.out / f"{name}.log"
        started = time.monotonic()
        self.process = run.start([str(checkout / "scripts" / "run")], self.log_file.name, terminal=True,
                                 env=dict(os.environ, **APP_ENV))
        self.wait_log(r"Tellwick launched", timeout=launch_within, interval=0.01)
        self.launch_seconds = time.monotonic() - started
        print(f"{name}: scripts/run to the launch line in {self.launch_seconds:.2f} s")
        self.wait_ready()

    def printed_code(self):
        lines = [re.search(rf"Sign-in code for {re.escape(EMAIL)}: (\d{{6}})", line) for line in self.log()]
        codes = [found.group(1) for found in lines if found]
        return codes[-1] if codes else None

    def quit_by_tray(self, tray):
        tray.choose(r"Quit", screenshot="tray-menu-quit")
        status = self.process.wait(timeout=15)
        check(status == 0, f"scripts/run ended with status {status} after Quit")


def app_environment():
    """The environment of the tellwick running on this session's display (one copy)."""
    found = []
    pids = subprocess.run(["pgrep", "-x", "tellwick"], capture_output=True, text=True, timeout=10).stdout.split()
    for pid in pids:
        try:
            raw = pathlib.Path(f"/proc/{pid}/environ").read_bytes().split(b"\0")
        except OSError:
            continue
        environment = dict(entry.decode(errors="replace").split("=", 1) for entry in raw if b"=" in entry)
        if environment.get("DISPLAY") == os.environ["DISPLAY"]:
            found.append(environment)
    check(len(found) == 1, f"{len(found)} tellwick processes on this display")
    return found[0]


def launch(run: Run):
    enable_accessibility()
    tray = Tray(run)
    field = TextField(run)
    first = ScriptRun(run, "run-1")
    first.wait_log(r"uses the local stand-in service")

    # The stand-in reaches the program beside the preferences, which stay the user's own.
    environment = app_environment()
    check(environment.get("XDG_CONFIG_HOME") == str(run.config),
          f"the program runs with XDG_CONFIG_HOME={environment.get('XDG_CONFIG_HOME')}")
    service_file = pathlib.Path(environment.get("TELLWICK_SERVICE_FILE", ""))
    check(service_file.is_file(), "the program was given no service file")
    folder = run.home / ".local" / "state" / "tellwick-stand-in"
    check(service_file.parent == folder, f"the service file is {service_file}")
    for private in (folder, folder.parent):
        mode = stat.S_IMODE(private.stat().st_mode)
        check(mode == 0o700, f"{private} has mode {mode:o}")

    signin.sign_in(run, first, EMAIL, lambda: wait_for("the code on the terminal", first.printed_code),
                   open_window=lambda: tray.choose(r"Sign In…", screenshot="tray-menu"))
    check(keyring_holds_session(), "the session is not in the keyring")
    code_file = folder / "sign-in-code"
    check(stat.S_IMODE(code_file.stat().st_mode) == 0o600, "the sign-in code file is not private")

    speech = Speech(run, "call jon tomorrow")
    field.focus()
    mark = len(first.log())
    dictate(speech)
    first.wait_log(r"inject succeeded via", after=mark, timeout=20)
    wait_for("the stand-in's sentence in the field", field.text, timeout=10, interval=0.25)
    run.screenshot("dictated")

    first.quit_by_tray(tray)
    check(not service_file.exists(), "the stand-in outlived Tellwick")
    preferences = run.config / "tellwick" / "defaults.json"
    check(not preferences.exists() or "Host" not in preferences.read_text(),
          "scripts/run wrote a service into the user's preferences")

    second = ScriptRun(run, "run-2")
    second.wait_log(r"auth restored session")
    names = tray.item_names(screenshot="tray-menu-remembered")
    check(f"Sign Out ({EMAIL})" in names, f"the tray menu reads {names} after a restart")

    # Once more while it runs: only a hand-over, and Settings comes to the front.
    started = time.monotonic()
    again = subprocess.run([str(CHECKOUT / "scripts" / "run")], capture_output=True, text=True, timeout=30,
                           env=dict(os.environ, **APP_ENV))
    print(f"run-3: a start that hands over took {time.monotonic() - started:.2f} s")
    check(again.returncode == 0 and "already running" in again.stdout,
          f"a third start said {again.stdout!r} {again.stderr!r} (status {again.returncode})")
    check("stand-in" not in again.stdout, "a start that hands over started a stand-in")
    wait_window("^Tellwick Settings$")
    second.quit_by_tray(tray)


if __name__ == "__main__":
    sys.exit(main(launch))
