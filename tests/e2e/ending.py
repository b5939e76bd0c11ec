#!/usr/bin/python3
"""The ends a person does not choose from the tray: a log-out (SIGTERM), a closed terminal
(SIGHUP) and Ctrl+C (SIGINT), each right after a dictation, on a disk slow enough that the
dictation's log row is still queued when the signal comes. Tellwick must end as Quit ends it:
the row written, the log flushed, status 0."""

import os
import signal
import sys

import signin
from road import CLEANUP, RECOGNITION, TOKENS
from tellwick_e2e import App, Run, Speech, StandIn, TextField, check, dictate, enable_accessibility, main


def ending(run: Run):
    enable_accessibility()
    standin = StandIn(run, {"recognition": RECOGNITION, "cleanup": CLEANUP})
    signin.seed_session(run, standin, "ann@example.com")
    field = TextField(run)
    speech = Speech(run, "call jon tomorrow")
    slow_disk = run.work / "slow-disk"
    env = {"LD_PRELOAD": os.environ["TELLWICK_SLOW_SYNC"], "TELLWICK_SLOW_SYNC_WHILE": str(slow_disk)}

    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        name = number.name
        app = App(run, standin, env=env, log_name=f"tellwick-{name}.log")
        app.wait_log(r"auth restored session")
        rows = len(app.store_rows("select id from dictation_log"))
        field.set_text("")
        field.wait_text("")
        slow_disk.touch()
        try:
            before = len(app.log())
            dictate(speech)
            field.wait_text("".join(TOKENS), timeout=15)
            # Shown in the same main-thread step that queues the row.
            app.wait_log(r"Indicator hidden", after=before)
            app.process.send_signal(number)
            try:
                status = app.process.wait(timeout=10)
            except Exception:
                check(False, f"tellwick still runs 10 s after {name}")
        finally:
            slow_disk.unlink(missing_ok=True)
        written = len(app.store_rows("select id from dictation_log"))
        check(written == rows + 1, f"{written - rows} log rows for the dictation ended by {name}")
        check(status == 0, f"{name} ended tellwick with status {status}, not as Quit does")
        lines = app.log()
        check(any(f"{name} received: quitting" in line for line in lines), f"no log line for {name}")
        check(not any("did not finish within 2 s" in line for line in lines), "the queued writes were cut off")
        run.screenshot(f"after-{name}")


if __name__ == "__main__":
    sys.exit(main(ending))
