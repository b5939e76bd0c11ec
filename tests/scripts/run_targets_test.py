#!/usr/bin/python3
"""The targets scripts/run builds make every file it then executes: the front it starts ($app),
the program the front becomes (libexec/tellwick beside it) and the stand-in ($standin). Asked of
Ninja in the build folder the script uses, without building: what a fresh clone's first start
would link is what it must find afterwards.

Usage: run_targets_test.py BUILD_FOLDER"""

import pathlib
import re
import shlex
import subprocess
import sys

CHECKOUT = pathlib.Path(__file__).resolve().parents[2]


def script_values():
    """scripts/run's target list and the two paths it executes, relative to its build folder."""
    text = (CHECKOUT / "scripts" / "run").read_text()
    targets = re.search(r"^targets=\((.*)\)$", text, re.M)
    app = re.search(r"^app=\$build/(\S+)$", text, re.M)
    standin = re.search(r"^standin=\$build/(\S+)$", text, re.M)
    if not (targets and app and standin):
        raise SystemExit("scripts/run no longer names its targets, $app and $standin as this test reads them")
    return shlex.split(targets.group(1)), app.group(1), standin.group(1)


def linked_outputs(build, targets):
    """Every executable the build of `targets` links, as Ninja would run it from nothing."""
    commands = subprocess.run(["ninja", "-C", str(build), "-t", "commands", *targets], capture_output=True,
                              text=True, check=True, timeout=120).stdout
    outputs = set()
    for line in commands.splitlines():
        words = shlex.split(line) if " -o " in line else []
        if "-o" in words and not any(word == "-c" for word in words):
            outputs.add(words[words.index("-o") + 1])
    return outputs


def main(build):
    targets, app, standin = script_values()
    wanted = {app, str(pathlib.PurePosixPath(app).parent / "libexec" / "tellwick"), standin}
    linked = linked_outputs(pathlib.Path(build), targets)
    missing = sorted(wanted - linked)
    if missing:
        print(f"building {targets} links none of {missing} (it links {sorted(linked)})")
        return 1
    print(f"building {targets} links {sorted(wanted)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
