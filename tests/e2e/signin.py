"""Signing in the way a person does: the sign-in window, the keyboard, the code from the e-mail."""

import time

from tellwick_e2e import activate, hotkey_down, hotkey_up, key, type_text, wait_no_window, wait_window, window_ids

SIGN_IN_WINDOW = "^Tellwick$"


def sign_in(run, app, email, code, open_window=None):
    """Signs in through the app's window with the keyboard alone, as a person does: the window
    opens (by `open_window`, or by the hotkey pressed while signed out), is brought to the front,
    and the e-mail, Return, the code (`code()`, once the stand-in sent one) and Return are typed
    into whatever has the focus."""
    mark = len(app.log())
    if open_window is None:
        hotkey_down()
        time.sleep(0.1)
        hotkey_up()
        app.wait_log(r"hotkey ignored: not signed in", after=mark)
    else:
        open_window()
    activate(wait_window(SIGN_IN_WINDOW))
    run.screenshot("sign-in")
    type_text(email)
    key("Return")
    app.wait_log(r"auth code sent", after=mark)
    run.screenshot("code-sent")
    type_text(code())
    key("Return")
    app.wait_log(r"auth signed in", after=mark, timeout=15)
    wait_no_window(SIGN_IN_WINDOW)


def window_shown():
    return bool(window_ids(SIGN_IN_WINDOW))


def seed_session(run, standin, email):
    """A session signed in on an earlier run: signs in against the stand-in's own endpoints and
    puts the session into the keyring where the app keeps it, before the app starts. Returns the
    journal's name of the session. The tokens never leave this process but for the keyring."""
    import json
    import ssl
    import subprocess
    import urllib.request

    context = ssl.create_default_context(cafile=str(standin.ca_file))

    def post(path, body):
        request = urllib.request.Request(f"https://{standin.host}/auth/v1/{path}", data=json.dumps(body).encode(),
                                         headers={"Content-Type": "application/json", "apikey": "e2e"})
        with urllib.request.urlopen(request, context=context, timeout=10) as answer:
            return json.loads(answer.read() or b"{}")

    post("otp", {"email": email})
    tokens = post("verify", {"email": email, "token": standin.code(), "type": "email"})
    session = {"accessToken": tokens["access_token"], "refreshToken": tokens["refresh_token"],
               "expiresAt": time.time() - 978307200 + tokens["expires_in"], "email": email}
    subprocess.run(["secret-tool", "store", "--label=Tellwick", "service", "com.tellwick.Tellwick.auth",
                    "account", "session", "xdg:schema", "com.tellwick.Tellwick.auth"],
                   input=json.dumps(session), text=True, timeout=10, check=True, capture_output=True)
    return standin.journal("verify")[-1]["issued"]
