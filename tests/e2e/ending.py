#!/usr/bin/python3
"""The ends a person does not choose from the tray: a log-out (SIGTERM), a closed terminal
(SIGHUP) and Ctrl+C (SIGINT), each right after a dictation, on a disk slow enough that the
dictation's log row is still queued when the signal comes. Tellwick must end as Quit ends it:
the row written, the log flushed, status 0. And one that must not end it at all: whatever read
its standard error going away, before a dictation or at launch (`tellwick 2>&1 | head -2`); it
runs on, dictates, and ends at the log-out with status 0."""

import os
import signal
import subprocess
import sys

import signin
from road import CLEANUP, RECOGNITION, TOKENS
from tellwick_e2e import (App, Run, Speech, StandIn, TextField, check, dictate, enable_accessibility, main,
                          wait_for)


# From the text in the field to the dictation's end (its row queued): the insertion still reads the
# field back and judges before it returns. Under a machine loaded far past its cores that takes
# well over 10 s now and then; only a dictation that never ends takes this long.
DICTATION_END = 60


def ending(run: Run):
    enable_accessibility()
    standin = StandIn(run, {"recognition": RECOGNITION, "cleanup": CLEANUP})
    signin.seed_session(run, standin, "ann@example.com")
    field = TextField(run)
    speech = Speech(run, "call jon tomorrow")
    slow_disk = run.work / "slow-disk"
    env = {"LD_PRELOAD": os.environ["TELLWICK_SLOW_SYNC"], "TELLWICK_SLOW_SYNC_WHILE": str(slow_disk)}

    # (the signal that ends it, whether the reader of its standard error went away before)
    cases = [(signal.SIGTERM, False), (signal.SIGHUP, False), (signal.SIGINT, False), (signal.SIGTERM, True)]
    for number, reader_gone in cases:
        name = number.name
        label = f"{name}-after-closed-stderr" if reader_gone else name
        app = App(run, standin, env=env, log_name=f"tellwick-{label}.log", reader=reader_gone)
        app.wait_log(r"auth restored session")
        rows = len(app.store_rows("select id from dictation_log"))
        field.set_text("")
        field.wait_text("")
        if reader_gone:
            # Every line from here on is a write to a pipe nobody reads.
            app.process.reader.close()
        else:
            slow_disk.touch()
        try:
            before = len(app.log())
            dictate(speech)
            if reader_gone:
                wait_for("the dictated text, or tellwick's end",
                         lambda: app.process.poll() is not None or field.text() == "".join(TOKENS), timeout=15)
                check(app.process.poll() is None,
                      f"tellwick ended with status {app.process.returncode} once its standard error had no reader")
                # Its log cannot be read now: the row in the store says the dictation is done.
                wait_for("the dictation's log row",
                         lambda: len(app.store_rows("select id from dictation_log")) == rows + 1,
                         timeout=DICTATION_END)
            else:
                field.wait_text("".join(TOKENS), timeout=15)
                # Shown in the same main-thread step that queues the row.
                app.wait_log(r"Indicator hidden", after=before, timeout=DICTATION_END)
            app.process.send_signal(number)
            try:
                status = app.process.wait(timeout=10)
            except Exception:
                check(False, f"tellwick still runs 10 s after {name}")
        finally:
            slow_disk.unlink(missing_ok=True)
        written = len(app.store_rows("select id from dictation_log"))
        check(written == rows + 1, f"{written - rows} log rows for the dictation ended by {label}")
        check(status == 0, f"{label} ended tellwick with status {status}, not as Quit does")
        if not reader_gone:
            lines = app.log()
            check(any(f"{name} received: quitting" in line for line in lines), f"no log line for {name}")
            check(not any("did not finish within 2 s" in line for line in lines), "the queued writes were cut off")
        run.screenshot(f"after-{label}")

    # `tellwick 2>&1 | head -2`: the reader goes after the first two lines, while it launches.
    app = App(run, standin, log_name="tellwick-head-2.log", reader=2, ready=False)
    try:
        app.process.wait(timeout=3)
        check(False, f"tellwick ended with status {app.process.returncode} once its standard error had no reader")
    except subprocess.TimeoutExpired:
        pass
    check(len(app.log()) == 2, f"the reader kept {len(app.log())} lines")
    app.process.send_signal(signal.SIGTERM)
    status = app.process.wait(timeout=10)
    check(status == 0, f"SIGTERM ended tellwick with status {status} after its reader went at launch")


if __name__ == "__main__":
    sys.exit(main(ending))
