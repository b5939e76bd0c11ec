#!/usr/bin/python3
"""One dictation on a desktop where the person signed in on an earlier run: the session comes
back from the keyring at launch, and the hotkey held over speech puts the cleaned text into
another program's field, checked from the far side, the field, the store and the log."""

import sys

import signin
from road import CLEANUP, RECOGNITION, dictate_and_check
from tellwick_e2e import App, Run, StandIn, TextField, check, enable_accessibility, main


def dictation(run: Run):
    enable_accessibility()
    standin = StandIn(run, {"recognition": RECOGNITION, "cleanup": CLEANUP})
    session = signin.seed_session(run, standin, "ann@example.com")
    field = TextField(run)
    app = App(run, standin)
    app.wait_log(r"auth restored session")
    check(not any("onboarding: presenting" in line for line in app.log()),
          "onboarding was presented although every permission is there")
    dictate_and_check(run, app, standin, field, session)


if __name__ == "__main__":
    sys.exit(main(dictation))
