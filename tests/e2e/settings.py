#!/usr/bin/python3
"""A term added by hand: Settings opened from the tray menu, the Dictionary tab chosen with the
pointer, "heard as" and its spelling typed on the keyboard with Tab between them, and Return adds
the term, as a person does it. The term shows in the list, lands in the store, and the next
dictation's start frame asks for it."""

import sys

import signin
from road import CLEANUP, RECOGNITION
from tellwick_e2e import (App, Run, Speech, StandIn, TextField, Tray, check, click, dictate, enable_accessibility,
                          find_accessible, key, main, type_text, visible_text_field, wait_for, wait_window)
from gi.repository import Atspi


def settings(run: Run):
    enable_accessibility()
    standin = StandIn(run, {"recognition": RECOGNITION, "cleanup": CLEANUP})
    signin.seed_session(run, standin, "ann@example.com")
    tray = Tray(run)
    field = TextField(run)
    app = App(run, standin)
    app.wait_log(r"auth restored session")

    tray.choose(r"Settings…")
    wait_window("^Tellwick Settings$")
    click(find_accessible(app.process.pid, Atspi.Role.PAGE_TAB, "Dictionary"))
    heard_as = visible_text_field(app.process.pid)
    click(heard_as)
    mark = len(app.log())
    type_text("jon")
    key("Tab")
    type_text("John")
    key("Return")

    rows = wait_for("the term in the store", lambda: app.store_rows(
        "select phrase, canonical from dictionary_entries where phrase = 'jon'"))
    check([(row["phrase"], row["canonical"]) for row in rows] == [("jon", "John")], f"stored {rows}")
    app.wait_log(r"dictionary loaded: 1 bias terms", after=mark)
    find_accessible(app.process.pid, Atspi.Role.LIST_ITEM, "John")
    check(Atspi.Text.get_text(heard_as, 0, -1) == "", "the add row kept its text after Return")
    run.screenshot("dictionary-added")

    field.focus()
    dictate(Speech(run, "call jon tomorrow"))
    starts = wait_for("the dictation's start frame", lambda: standin.journal("asr.start"), timeout=15)
    check(starts[-1]["dictionary"] == ["John"], f"start frame's dictionary {starts[-1]['dictionary']}")
    app.wait_log(r"inject succeeded via", after=mark, timeout=20)


if __name__ == "__main__":
    sys.exit(main(settings))
