#!/usr/bin/python3
"""A checkout whose path holds a space, "&", "#" and "'" configures and builds: the project's files
are copied into such a folder, configured there with the preset scripts/run uses, and the icon's
resource target is built. (A '"' in the build folder's path defeats CMake's own compiler checks, so
scripts/run refuses such a checkout with a message.)"""

import pathlib
import subprocess
import sys
import tempfile

from checkout_copy import copy_checkout

CHECKOUT_NAME = "it's a b&c #1"
TARGET = "tellwick_icons"


class Failed(Exception):
    pass


def run(step, command, cwd, timeout):
    try:
        done = subprocess.run(command, cwd=cwd, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired as expired:
        raise Failed(f"{step}: still running after {timeout} s: {expired.stdout!s:.2000}") from None
    if done.returncode != 0:
        raise Failed(f"{step} failed ({done.returncode}):\n{done.stdout[-3000:]}{done.stderr[-3000:]}")
    return done.stdout


def build_in(checkout):
    copy_checkout(checkout)
    run("configure", ["cmake", "--preset", "default", "-DTELLWICK_BUILD_BENCH=OFF"], checkout, 600)
    run("build", ["cmake", "--build", "--preset", "default", "--target", TARGET], checkout, 300)
    folder = checkout / "build" / "default" / "src" / "app" / "qt"
    generated = folder / "qrc_tellwick_icons.cpp"
    if not generated.is_file() or "tellwick.svg" not in generated.read_text(errors="replace"):
        raise Failed(f"the icon is not in the compiled resources ({generated})")
    compiled = folder / "CMakeFiles" / f"{TARGET}.dir" / "qrc_tellwick_icons.cpp.o"
    if not compiled.is_file() or compiled.stat().st_size == 0:
        raise Failed(f"the resources were not compiled ({compiled})")


def main():
    with tempfile.TemporaryDirectory() as temporary:
        try:
            build_in(pathlib.Path(temporary) / CHECKOUT_NAME)
        except Failed as failure:
            print(failure)
            return 1
    print("built the icon's resources in a checkout named", repr(CHECKOUT_NAME))
    return 0


if __name__ == "__main__":
    sys.exit(main())
