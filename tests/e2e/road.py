#!/usr/bin/python3
"""The road: sign in through the app's window, then one dictation into another program's field.

Signed out, a key-down opens the sign-in window; the e-mail and the code the stand-in hands out,
typed on the keyboard, sign in, and the session lands in the keyring. Then the hotkey is held over espeak-ng speech
played into the virtual microphone, and the far side's journal, the field, the store and the log
must all tell the same story (dictate_and_check, shared with the scenario that starts signed in).
"""

import re
import sys

import signin
from tellwick_e2e import (App, Run, Speech, StandIn, TextField, check, dictate, enable_accessibility,
                          keyring_holds_session, main, wait_for)

FINALS = ["call jon", " tomorrow"]
TOKENS = ["Call ", "Jon ", "tomorrow."]
SAMPLE_RATE_BYTES = 32000  # 16 kHz mono 16-bit
QUIET_RMS = 0.015 / 4  # below this a frame holds no speech
RECOGNITION = {"finals": FINALS}
CLEANUP = {"tokens": TOKENS}


def road(run: Run):
    enable_accessibility()
    standin = StandIn(run, {"recognition": RECOGNITION, "cleanup": CLEANUP})
    field = TextField(run)
    app = App(run, standin)
    check(not any("onboarding: presenting" in line for line in app.log()),
          "onboarding was presented although every permission is there")

    signin.sign_in(run, app, "ann@example.com", standin.code)
    session = standin.journal("verify")[-1]["issued"]
    check(keyring_holds_session(), "the session is not in the keyring")

    dictate_and_check(run, app, standin, field, session)


def dictate_and_check(run, app, standin, field, session):
    """One dictation of FINALS into the empty field, checked from every side."""
    speech = Speech(run, "call jon tomorrow")
    field.focus()
    before = len(app.log())

    def while_speaking():
        app.wait_log(r"Indicator -> recording", after=before, timeout=5)
        run.screenshot("recording")
    dictate(speech, during=while_speaking)
    run.screenshot("processing")
    field.wait_text("".join(TOKENS), timeout=15)
    app.wait_log(r"Indicator hidden", after=before)
    run.screenshot("inserted")

    # The far side.
    dictation = [e for e in standin.journal() if e.get("session") == standin.journal("asr.open")[-1]["session"]]
    starts = [e for e in dictation if e["event"] == "asr.start"]
    check(len(starts) == 1, f"{len(starts)} start frames")
    check(starts[0]["languageHints"] == ["zh", "en"], f"language hints {starts[0]['languageHints']}")
    check(starts[0]["dictionary"] == [], f"dictionary {starts[0]['dictionary']}")
    audio = [e for e in dictation if e["event"] == "asr.audio"]
    total = sum(e["bytes"] for e in audio)
    check(total >= 0.8 * speech.seconds * SAMPLE_RATE_BYTES,
          f"{total} bytes of audio for {speech.seconds:.2f} s of speech")
    loud = sum(e["bytes"] for e in audio if e["rms"] > QUIET_RMS)
    check(loud >= 0.5 * speech.seconds * SAMPLE_RATE_BYTES,
          f"only {loud} bytes of audio carry energy for {speech.seconds:.2f} s of speech")
    first_audio = audio[0]["ms"]
    end = [e for e in dictation if e["event"] == "asr.end"]
    check(len(end) == 1, "no end frame")
    voiced = [e for e in dictation if e["event"] == "asr.voiced" and first_audio <= e["ms"] <= end[0]["ms"]]
    check(voiced, "no voiced frame between the first audio and the end frame")
    after_end = [e for e in dictation if e["event"] == "asr.unexpected" or
                 (e["event"] in ("asr.audio", "asr.voiced", "asr.start") and e["ms"] > end[0]["ms"])]
    check(not after_end, f"the client sent after its end frame: {after_end}")

    cleanups = standin.journal("cleanup.request")
    check(len(cleanups) == 1, f"{len(cleanups)} cleanup requests")
    request = cleanups[0]
    check(request["token"] == session, f"cleanup with token {request['token']}, signed in as {session}")
    check(request["headers"].get("authorization") == f"Bearer <{session}>", "no bearer token on the cleanup")
    check(request["headers"].get("accept") == "text/event-stream", "cleanup does not ask for an event stream")
    body = request["body"]
    check(list(body) == sorted(body) and request["bodyText"].index('"dictionary"') < request["bodyText"].index(
        '"transcript"'), "cleanup body keys out of order")
    check(body == {"dictionary": [], "language": "en", "scriptPreference": "simplified", "tone": "neutral",
                   "transcript": "".join(FINALS).strip()}, f"cleanup body {body}")

    # The app's side.
    rows = wait_for("the dictation's log row", lambda: app.store_rows(
        "select app_bundle_id, language, raw_asr, cleaned_text, latency_ms, injection_strategy, success "
        "from dictation_log"))
    check(len(rows) == 1, f"{len(rows)} log rows")
    row = rows[0]
    check(row["raw_asr"] is None and row["cleaned_text"] is None, "texts kept with retention off")
    check(row["success"] == 1 and row["injection_strategy"], f"log row {row}")
    check(row["language"] == "en", f"log row language {row['language']}")
    app.check_log_order([
        r"ASR session started \(langs=zh,en\)",
        r"Captured \d+ chunks",
        r"ASR session done",
        rf"cleanup start tone=neutral lang=en script=simplified chars={len(''.join(FINALS).strip())} bundle=",
        rf"inject succeeded via {re.escape(row['injection_strategy'])}\b",
        r"Indicator hidden",
    ], after=before)


if __name__ == "__main__":
    sys.exit(main(road))
