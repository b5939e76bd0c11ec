"""Signing in the way a person does: the hotkey while signed out, then the sign-in window."""

import time

from tellwick_e2e import activate, hotkey_down, hotkey_up, key, type_text, wait_no_window, wait_window, window_ids

SIGN_IN_WINDOW = "^Tellwick$"


def sign_in(run, app, standin, email):
    """Signs in through the app's window; returns the journal's name of the session issued."""
    mark = len(app.log())
    hotkey_down()
    time.sleep(0.1)
    hotkey_up()
    app.wait_log(r"hotkey ignored: not signed in", after=mark)
    window = wait_window(SIGN_IN_WINDOW)
    run.screenshot("sign-in")
    activate(window)
    type_text(email)
    key("Return")
    standin.wait_event("otp")
    code = standin.code()
    app.wait_log(r"auth code sent", after=mark)
    type_text(code)
    key("Return")
    app.wait_log(r"auth signed in", after=mark, timeout=15)
    wait_no_window(SIGN_IN_WINDOW)
    return standin.journal("verify")[-1]["issued"]


def window_shown():
    return bool(window_ids(SIGN_IN_WINDOW))
