#!/usr/bin/python3
"""What a person sees when something fails, one short dictation per case, in one running app.

Each case sets the stand-in's script (or stops it, or picks a field without accessibility),
dictates, and checks the desktop, the log and the store. The case that signs the app out runs
last.
"""

import re
import sys
import time

import signin
from tellwick_e2e import (App, Atspi, Run, Speech, StandIn, TextField, check, dictate, enable_accessibility, key,
                          keyring_holds_session, main, stop, wait_for)

FINALS = ["call jon", " tomorrow"]
TOKENS = ["Call ", "Jon ", "tomorrow."]


def find_text(pid, text, timeout=10):
    """Any accessible of the process whose name or text holds `text` (an alert's title, a label)."""
    def holds(node, depth):
        if node is None or depth > 25:
            return False
        if text in (node.get_name() or "") or text in (node.get_description() or ""):
            return True
        return any(holds(node.get_child_at_index(i), depth + 1) for i in range(node.get_child_count()))

    def search():
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(index)
            if app is not None and app.get_process_id() == pid and holds(app, 0):
                return True
        return False
    return wait_for(f"{text!r} on the screen", search, timeout=timeout)


def log_rows(app):
    return app.store_rows("select injection_strategy, success from dictation_log")


def cleanup_sends_nothing(run, app, standin, speech, mark):
    standin.set_script({"recognition": {"finals": FINALS}, "cleanup": {"failure": "noToken"}})
    rows = len(log_rows(app))
    dictate(speech)
    app.wait_log(r"client cleanup watchdog fired hadFirstToken=false after 8000ms", after=mark, timeout=15)
    app.wait_log(r"Indicator -> error\(", after=mark)
    run.screenshot("cleanup-silent")
    check(len(log_rows(app)) == rows, "a row was written for a dictation that inserted nothing")


def quota_exceeded(run, app, standin, speech, mark):
    standin.set_script({"recognition": {"finals": FINALS}, "cleanup": {"failure": "quotaExceeded"}})
    dictate(speech)
    find_text(app.process.pid, "You've reached this week's free dictation limit")
    run.screenshot("quota-alert")
    key("Escape")
    wait_for("the quota alert to close",
             lambda: not _shows(app.process.pid, "You've reached this week's free dictation limit"), timeout=5)


def service_stopped(run, app, standin, speech, mark, field):
    standin.stop()
    dictate(speech)
    app.wait_log(r"Indicator -> error\(Couldn't reach the dictation service\.\)", after=mark, timeout=15)
    run.screenshot("service-stopped")
    check(app.process.poll() is None, "tellwick ended when the service was gone")
    standin.set_script({"recognition": {"finals": FINALS}, "cleanup": {"tokens": TOKENS}})
    standin.start()
    # The stand-in comes back with a new throwaway authority, which a real service would not:
    # Tellwick reads the authority it trusts once, at its start, so it is started again.
    stop(app.process)
    app = App(run, standin, log_name="tellwick-after-restart.log")
    app.wait_log(r"auth restored session")
    field.focus()
    dictate(speech)
    field.wait_text("".join(TOKENS), timeout=15)
    app.wait_log(r"inject (succeeded|undetectable) via")
    return app


def field_without_accessibility(run, app, standin, speech, mark):
    standin.set_script({"recognition": {"finals": FINALS}, "cleanup": {"tokens": TOKENS}})
    received = run.work / "xterm-received"
    terminal = TextField(run, "E2E Terminal", "xterm", received)
    rows = len(log_rows(app))
    terminal.focus()
    dictate(speech)
    app.wait_log(re.escape("Indicator -> notice(Couldn't verify the text landed here.)"), after=mark, timeout=15)
    run.screenshot("notice")
    time.sleep(1)  # a second landing would come within the chain's settle time
    check(received.read_text() == "".join(TOKENS), f"the terminal received {received.read_text()!r}")
    wait_for("the dictation's row", lambda: len(log_rows(app)) == rows + 1)
    check(log_rows(app)[-1]["success"] == 1, "the row is not a success")


def recognition_unauthorized(run, app, standin, speech, mark):
    standin.set_script({"recognition": {"error": {"code": "unauthorized", "message": "Session expired"}}})
    dictate(speech)
    app.wait_log(r"auth session expired mid-use; signed out", after=mark, timeout=15)
    wait_for("the sign-in window", lambda: signin.window_shown(), timeout=10)
    run.screenshot("signed-out")
    wait_for("the session to leave the keyring", lambda: not keyring_holds_session(), timeout=5)


def failures(run: Run):
    enable_accessibility()
    standin = StandIn(run, {"recognition": {"finals": FINALS}, "cleanup": {"tokens": TOKENS}})
    signin.seed_session(run, standin, "ann@example.com")
    check(keyring_holds_session(), "the session signed in earlier is not in the keyring")
    field = TextField(run)
    app = App(run, standin)
    app.wait_log(r"auth restored session")
    speech = Speech(run, "call jon tomorrow")
    cases = [
        ("cleanup sends no token", cleanup_sends_nothing),
        ("cleanup quota exceeded", quota_exceeded),
        ("service stopped, then back", lambda *a: service_stopped(*a, field)),
        ("field without accessibility", field_without_accessibility),
        ("recognition unauthorized", recognition_unauthorized),
    ]
    for name, case in cases:
        started = time.monotonic()
        field.focus()
        field.set_text("")
        app = case(run, app, standin, speech, len(app.log())) or app
        print(f"  {name}: {time.monotonic() - started:.1f} s")


def _shows(pid, text):
    try:
        return find_text(pid, text, timeout=0)
    except AssertionError:
        return False


if __name__ == "__main__":
    sys.exit(main(failures))
