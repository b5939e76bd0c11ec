#!/usr/bin/python3
"""From a correction to the dictionary: the person fixes a word right after the insertion, the app
offers the fix as a dictionary term, "Add" keeps it, and the next dictation asks for it.

Transcript retention is on (in the preferences file), so the correction is stored with its texts
and points at the dictation's log row.
"""

import sys
import time

import signin
from tellwick_e2e import (App, Atspi, Run, Speech, StandIn, TextField, check, dictate, enable_accessibility,
                          find_accessible, main, press, wait_for)

FINALS = ["call jon", " tomorrow"]
TOKENS = ["Call ", "Jon ", "tomorrow."]
CORRECTED = "Call John tomorrow."


def correction(run: Run):
    enable_accessibility()
    standin = StandIn(run, {"recognition": {"finals": FINALS}, "cleanup": {"tokens": TOKENS}})
    signin.seed_session(run, standin, "ann@example.com")
    field = TextField(run)
    app = App(run, standin, {"transcriptRetention": True})
    app.wait_log(r"auth restored session")
    speech = Speech(run, "call jon tomorrow")

    field.focus()
    mark = len(app.log())
    dictate(speech)
    field.wait_text("".join(TOKENS), timeout=15)
    app.wait_log(r"inject succeeded via", after=mark)
    inserted_at = time.monotonic()
    # The observer takes its first reading of the field just after the insertion; an edit made
    # before that reading is the field's starting text, not a correction. A person reads first.
    time.sleep(0.8)
    field.set_text(CORRECTED)
    check(time.monotonic() - inserted_at < 3, "the correction took longer than the observation window")
    field.wait_text(CORRECTED)

    app.wait_log(r"dictionary suggestion: offer Jon → John", after=mark, timeout=10)
    add = find_accessible(app.process.pid, Atspi.Role.PUSH_BUTTON, "Add")
    run.screenshot("suggestion")
    press(add)
    app.wait_log(r"dictionary suggestion: added", after=mark)
    entries = app.store_rows("select phrase, canonical, source, weight from dictionary_entries")
    check(entries == [{"phrase": "Jon", "canonical": "John", "source": "suggested", "weight": 1.0}],
          f"dictionary {entries}")

    logged = app.store_rows("select id, raw_asr, cleaned_text from dictation_log")
    check(len(logged) == 1, f"{len(logged)} log rows")
    check(logged[0]["raw_asr"] == "".join(FINALS).strip() and logged[0]["cleaned_text"] == "".join(TOKENS),
          f"log row texts {logged[0]}")
    corrections = app.store_rows("select dictation_id, original_text, corrected_text from corrections")
    check(len(corrections) == 1, f"{len(corrections)} corrections")
    check(corrections[0] == {"dictation_id": logged[0]["id"], "original_text": "".join(TOKENS),
                             "corrected_text": CORRECTED}, f"correction {corrections[0]}")

    # The next dictation asks for the term, in its start frame and its cleanup.
    field.set_text("")
    app.wait_log(r"dictionary loaded: 1 bias terms", after=mark)
    dictate(speech)
    wait_for("the second cleanup", lambda: len(standin.journal("cleanup.request")) == 2, timeout=15)
    start = standin.journal("asr.start")[-1]
    check(start["dictionary"] == ["John"], f"second start frame's dictionary {start['dictionary']}")
    body = standin.journal("cleanup.request")[-1]["body"]
    check(body["dictionary"] == ["John"], f"second cleanup's dictionary {body['dictionary']}")


if __name__ == "__main__":
    sys.exit(main(correction))
