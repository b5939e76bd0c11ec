#!/usr/bin/python3
"""scripts/install-desktop-file from checkouts whose paths hold the characters the Desktop Entry
format reserves: the entry must pass desktop-file-validate, load in GLib, and run exactly
scripts/run of that checkout when launched."""

import os
import pathlib
import shutil
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio  # noqa: E402

SOURCE = pathlib.Path(__file__).resolve().parents[2]
CHECKOUT_NAMES = [
    "with space",
    "a&b#c%d",
    "it's \"quoted\" $HOME `x` \\back;slash <>|*?~()",
]


def install(root, name):
    """A checkout at root/name holding the script, the entry and an scripts/run that records how
    it was called; returns the checkout, the data and config folders."""
    checkout = root / name
    (checkout / "scripts").mkdir(parents=True)
    (checkout / "data").mkdir()
    shutil.copy(SOURCE / "scripts" / "install-desktop-file", checkout / "scripts")
    for data in ("tellwick.desktop", "tellwick.svg"):
        shutil.copy(SOURCE / "data" / data, checkout / "data")
    run = checkout / "scripts" / "run"
    run.write_text('#!/bin/sh\nprintf "%s" "$0" > "$RECORD"\n')
    run.chmod(0o755)
    env = dict(os.environ, XDG_DATA_HOME=str(root / "share"), XDG_CONFIG_HOME=str(root / "config"))
    subprocess.run([str(checkout / "scripts" / "install-desktop-file"), "--autostart"], env=env, check=True,
                   timeout=30, capture_output=True)
    return checkout, root / "share" / "applications" / "tellwick.desktop", root / "config" / "autostart" / "tellwick.desktop"


def launched_path(entry, record):
    try:
        info = Gio.DesktopAppInfo.new_from_filename(str(entry))
    except TypeError:  # the binding's way of saying it returned nothing
        info = None
    if info is None:
        return "GLib refused to load the entry"
    record.unlink(missing_ok=True)
    os.environ["RECORD"] = str(record)
    if not info.launch([], None):
        return "GLib did not launch the entry"
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        if record.exists() and record.stat().st_size:
            return record.read_text()
        time.sleep(0.05)
    return "the entry's program never ran"


def main():
    failures = []
    for name in CHECKOUT_NAMES:
        with tempfile.TemporaryDirectory() as temporary:
            root = pathlib.Path(temporary)
            try:
                checkout, entry, autostart = install(root, name)
            except subprocess.CalledProcessError as error:
                failures.append(f"{name!r}: install-desktop-file failed: {error.stderr}")
                continue
            if entry.read_text() != autostart.read_text():
                failures.append(f"{name!r}: the autostart entry differs from the menu entry")
            validated = subprocess.run(["desktop-file-validate", str(entry)], capture_output=True, text=True,
                                       timeout=30)
            if validated.returncode != 0 or validated.stdout.strip():
                failures.append(f"{name!r}: desktop-file-validate: {validated.stdout}{validated.stderr}")
            expected = str(checkout / "scripts" / "run")
            got = launched_path(entry, root / "record")
            if got != expected:
                failures.append(f"{name!r}: launching ran {got!r}, not {expected!r}")
    for failure in failures:
        print(failure, file=sys.stderr)
    print(f"install-desktop-file: {len(failures)} problems in {len(CHECKOUT_NAMES)} checkouts")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
