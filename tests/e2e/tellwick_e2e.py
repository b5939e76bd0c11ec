"""The pieces every end-to-end scenario is made of.

A scenario runs inside tests/desktop/run-in-session (Xvfb, openbox, D-Bus, PulseAudio with the
real source "fakemic" fed through the sink "vsink", an unlocked keyring) and drives the real
`tellwick` against the local stand-in service on 127.0.0.1. It looks only at what a person or the
far side could see: the desktop (windows, AT-SPI text, screenshots), the app's log, its store and
the stand-in's journal. Every wait has a deadline.

Everything a run leaves (screenshots, the app's log, the stand-in's terminal and journal) is
written to $TELLWICK_E2E_OUT, emptied at the start of the run and kept afterwards.
"""

import json
import os
import pathlib
import re
import select
import shutil
import signal
import sqlite3
import subprocess
import sys
import threading
import time
import traceback

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

HOTKEY = "Super_R"  # the default hotkey, Right Super
DEFAULT_WAIT = 10.0


class ScenarioFailed(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise ScenarioFailed(message)


def wait_for(what, predicate, timeout=DEFAULT_WAIT, interval=0.05):
    """The predicate's first truthy value, or ScenarioFailed after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise ScenarioFailed(f"timed out after {timeout:.0f} s waiting for {what}")
        time.sleep(interval)


def run_tool(argv, timeout=10.0, **kwargs):
    return subprocess.run(argv, timeout=timeout, check=True, capture_output=True, text=True, **kwargs)


class Run:
    """One scenario's processes and artefacts."""

    def __init__(self, name):
        self.name = name
        self.out = pathlib.Path(os.environ["TELLWICK_E2E_OUT"])
        shutil.rmtree(self.out, ignore_errors=True)
        self.out.mkdir(parents=True)
        self.home = pathlib.Path(os.environ["HOME"])
        self.config = pathlib.Path(os.environ["XDG_CONFIG_HOME"])
        self.data = pathlib.Path(os.environ["XDG_DATA_HOME"])
        self.work = pathlib.Path(os.environ["TELLWICK_SESSION_ROOT"]) / "e2e"
        self.work.mkdir(exist_ok=True)
        self.processes = []
        self.shots = 0
        self.started = time.monotonic()

    def start(self, argv, log_name, terminal=False, reader=False, **kwargs):
        """With `terminal`, the program writes to a terminal, as when a person starts it in one;
        what it writes there is copied to the log. With `reader`, it writes to a pipe whose reader
        copies it to the log until `process.reader.close()` (or, with a number, that many lines),
        and then goes away, as `head` does."""
        log = open(self.out / log_name, "ab")
        if reader:
            read_end, write_end = os.pipe()
            process = subprocess.Popen(argv, stdout=write_end, stderr=write_end, start_new_session=True,
                                       **kwargs)
            os.close(write_end)
            process.reader = PipeReader(read_end, log, None if reader is True else reader)
        elif not terminal:
            process = subprocess.Popen(argv, stdout=log, stderr=subprocess.STDOUT, start_new_session=True,
                                       **kwargs)
        else:
            screen, side = os.openpty()
            process = subprocess.Popen(argv, stdin=side, stdout=side, stderr=side, start_new_session=True, **kwargs)
            os.close(side)
            threading.Thread(target=_copy_terminal, args=(screen, log), daemon=True).start()
        self.processes.append(process)
        return process

    def screenshot(self, moment):
        self.shots += 1
        path = self.out / f"{self.shots:02d}-{moment}.png"
        subprocess.run(["import", "-window", "root", str(path)], timeout=15, capture_output=True)
        return path

    def elapsed(self):
        return time.monotonic() - self.started

    def stop_all(self):
        for process in reversed(self.processes):
            stop(process)


class PipeReader:
    """Copies what arrives on a pipe into a log, until closed: then the pipe has no reader left."""

    def __init__(self, read_end, log, lines=None):
        """With `lines`, it closes by itself once that many lines have come, as `head` does."""
        self.read_end = read_end
        self.log = log
        self.lines = lines
        self.closing = threading.Event()
        self.thread = threading.Thread(target=self._copy, daemon=True)
        self.thread.start()

    def _copy(self):
        while not self.closing.is_set():
            ready, _, _ = select.select([self.read_end], [], [], 0.05)
            data = os.read(self.read_end, 65536) if ready else None
            if data == b"":
                break
            if data and self.lines is not None:
                ends = [at for at, byte in enumerate(data) if byte == ord("\n")]
                if len(ends) >= self.lines:
                    data = data[:ends[self.lines - 1] + 1]
                    self.lines = 0
                else:
                    self.lines -= len(ends)
            if data:
                self.log.write(data)
                self.log.flush()
            if self.lines == 0:
                break
        os.close(self.read_end)
        self.log.close()

    def close(self):
        self.closing.set()
        self.thread.join(timeout=5)
        check(not self.thread.is_alive(), "the pipe's reader did not stop")


def _copy_terminal(screen, log):
    while True:
        try:
            data = os.read(screen, 4096)
        except OSError:  # every program on the terminal has closed it
            data = b""
        if not data:
            os.close(screen)
            log.close()
            return
        log.write(data.replace(b"\r\n", b"\n"))
        log.flush()


def stop(process, grace=5.0):
    if process.poll() is not None:
        return
    os.killpg(process.pid, signal.SIGTERM)
    try:
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait(timeout=grace)


class StandIn:
    """The stand-in service with a script, its journal and its sign-in codes."""

    def __init__(self, run, script=None, port=0):
        self.run = run
        self.program = os.environ["TELLWICK_STAND_IN"]
        self.ca_file = run.work / "stand-in-ca.pem"
        self.code_file = run.work / "sign-in-code"
        self.state_file = run.work / "stand-in.json"
        self.script_file = run.work / "stand-in-script.json"
        self.journal_file = run.out / "stand-in-journal.jsonl"
        self.set_script(script or {})
        self.process = None
        self.port = port
        self.start()

    def start(self):
        self.state_file.unlink(missing_ok=True)
        argv = [self.program, "--port", str(self.port), "--ca-file", str(self.ca_file),
                "--code-file", str(self.code_file), "--state-file", str(self.state_file),
                "--script", str(self.script_file)]
        # A restarted service appends to the same journal.
        journal = self.run.work / f"journal-{time.monotonic_ns()}.jsonl"
        argv += ["--journal", str(journal)]
        self.journals = getattr(self, "journals", []) + [journal]
        self.process = self.run.start(argv, "stand-in.log")
        state = wait_for("the stand-in service to listen", self._state, timeout=15)
        self.port = state["port"]
        self.host = state["hostPort"]

    def _state(self):
        try:
            return json.loads(self.state_file.read_text())
        except (OSError, ValueError):
            check(self.process.poll() is None, "the stand-in service ended at start")
            return None

    def stop(self):
        stop(self.process)
        self._save_journal()

    def set_script(self, script):
        temporary = self.script_file.with_suffix(".tmp")
        temporary.write_text(json.dumps(script))
        temporary.replace(self.script_file)

    def _save_journal(self):
        with open(self.journal_file, "w") as out:
            for journal in self.journals:
                if journal.exists():
                    out.write(journal.read_text())

    def journal(self, event=None):
        self._save_journal()
        lines = []
        for line in self.journal_file.read_text().splitlines():
            entry = json.loads(line)
            if event is None or entry["event"] == event:
                lines.append(entry)
        return lines

    def wait_event(self, event, count=1, timeout=DEFAULT_WAIT):
        return wait_for(f"{count} '{event}' in the stand-in's journal",
                        lambda: (lambda found: found if len(found) >= count else None)(self.journal(event)),
                        timeout=timeout)

    def code(self, timeout=DEFAULT_WAIT):
        def read():
            try:
                return self.code_file.read_text().strip()
            except OSError:
                return None
        return wait_for("a sign-in code", read, timeout=timeout)


class Notifications:
    """The desktop's notification service (notification_service.py) and what it was sent."""

    def __init__(self, run):
        self.record = run.out / "notifications.jsonl"
        self.record.write_text("")
        run.start(["/usr/bin/python3", str(pathlib.Path(__file__).with_name("notification_service.py")),
                   str(self.record)], "notification-service.log")
        wait_for("the notification service on the session bus", lambda: subprocess.run(
            ["busctl", "--user", "status", "org.freedesktop.Notifications"], timeout=10,
            capture_output=True).returncode == 0)

    def received(self):
        return [json.loads(line) for line in self.record.read_text().splitlines() if line]

    def wait_summary(self, pattern, timeout=DEFAULT_WAIT, after=0):
        """The match of the first notification at or after index `after` whose summary matches."""
        expression = re.compile(pattern)

        def find():
            for note in self.received()[after:]:
                found = expression.fullmatch(note["summary"])
                if found:
                    return found
            return None
        return wait_for(f"a notification /{pattern}/", find, timeout=timeout)


APP_ENV = {"QT_QPA_PLATFORM": "xcb", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}


class App:
    """The real tellwick, configured through its preferences file as a user would."""

    def __init__(self, run, standin, preferences=None, env=None, log_name="tellwick.log", reader=False,
                 ready=True):
        self.run = run
        self.log_file = run.out / log_name
        prefs = {"proxyHost": standin.host, "authHost": standin.host, "trustedCAFile": str(standin.ca_file)}
        prefs.update(preferences or {})
        folder = run.config / "tellwick"
        folder.mkdir(parents=True, exist_ok=True)
        (folder / "defaults.json").write_text(json.dumps(prefs, indent=2))
        self.process = run.start([os.environ["TELLWICK_APP"]], log_name, reader=reader,
                                 env=dict(os.environ, **APP_ENV, **(env or {})))
        if ready:
            self.wait_ready()

    def wait_ready(self, after=0):
        """Returns once launched and ready for a person: the hotkey armed and the store open."""
        self.wait_log(r"Tellwick launched", timeout=20, after=after)
        self.wait_log(r"Event tap installed", after=after)
        self.wait_log(r"LocalStore opened", after=after)

    def log(self):
        try:
            return self.log_file.read_text(errors="replace").splitlines()
        except OSError:
            return []

    def wait_log(self, pattern, timeout=DEFAULT_WAIT, after=0, interval=0.05):
        """The index of the first line at or after `after` that matches."""
        expression = re.compile(pattern)

        def find():
            check(self.process.poll() is None, f"tellwick ended (status {self.process.returncode})")
            for index, line in enumerate(self.log()[after:], start=after):
                if expression.search(line):
                    return index + 1
            return None
        return wait_for(f"the log line /{pattern}/", find, timeout=timeout, interval=interval) - 1

    def check_log_order(self, patterns, after=0):
        """Each pattern matches a line after the previous one's; returns the last index."""
        lines = self.log()
        at = after
        for pattern in patterns:
            expression = re.compile(pattern)
            for index in range(at, len(lines)):
                if expression.search(lines[index]):
                    at = index + 1
                    break
            else:
                raise ScenarioFailed(f"the log has no /{pattern}/ after line {at}")
        return at

    def store_rows(self, query):
        path = self.run.data / "Tellwick" / "store.db"
        check(path.exists(), f"no store at {path}")
        with sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=5) as db:
            db.row_factory = sqlite3.Row
            return [dict(row) for row in db.execute(query)]


# --- the desktop ---------------------------------------------------------------------------------

def enable_accessibility():
    """What a user's desktop does when assistive technologies are on, before the app starts."""
    run_tool(["busctl", "--user", "set-property", "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status",
              "IsEnabled", "b", "true"])


def window_ids(name):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name], timeout=10,
                           capture_output=True, text=True)
    return found.stdout.split()


def wait_window(name, timeout=DEFAULT_WAIT):
    return wait_for(f"a window named /{name}/", lambda: window_ids(name), timeout=timeout)[0]


def wait_no_window(name, timeout=DEFAULT_WAIT):
    wait_for(f"no window named /{name}/", lambda: not window_ids(name), timeout=timeout)


def activate(window):
    run_tool(["xdotool", "windowactivate", "--sync", window])


def key(*names):
    run_tool(["xdotool", "key", "--clearmodifiers", *names])


def type_text(text):
    run_tool(["xdotool", "type", "--delay", "30", text], timeout=30)


def hotkey_down():
    # xte sends exactly this key; xdotool would press the left Super key with it.
    run_tool(["xte", f"keydown {HOTKEY}"])


def hotkey_up():
    run_tool(["xte", f"keyup {HOTKEY}"])


class Speech:
    """A sentence spoken by espeak-ng, played into the virtual microphone in real time."""

    def __init__(self, run, text, name="speech"):
        self.path = run.work / f"{name}.wav"
        run_tool(["espeak-ng", "-w", str(self.path), text], timeout=30)
        self.seconds = float(run_tool(["soxi", "-D", str(self.path)]).stdout)

    def play(self):
        run_tool(["paplay", "--device=vsink", str(self.path)], timeout=self.seconds + 15)


def dictate(speech, lead=0.3, tail=0.4, during=None):
    """Holds the hotkey over the speech; `during` runs while the speech plays."""
    hotkey_down()
    try:
        time.sleep(lead)
        if during:
            player = subprocess.Popen(["paplay", "--device=vsink", str(speech.path)])
            during()
            player.wait(timeout=speech.seconds + 15)
        else:
            speech.play()
        time.sleep(tail)
    finally:
        hotkey_up()


class TextField:
    """A one-line text field of another program, read back through AT-SPI."""

    def __init__(self, run, title="E2E Field", program="zenity", received=None):
        """A zenity entry, or with program "xterm" a terminal without accessibility whose every
        received byte goes at once to the file `received`."""
        self.title = title
        if program == "zenity":
            argv = ["zenity", "--entry", f"--title={title}", "--text=Dictate here"]
        else:
            received.write_text("")
            argv = ["xterm", "-title", title, "-geometry", "80x10+100+100", "-e", "/bin/sh", "-c",
                    'stty -icanon -echo; exec cat > "$0"', str(received)]
        self.program = program
        self.process = run.start(argv, f"{program}.log", env=dict(os.environ, GTK_THEME="Adwaita"))
        self.window = wait_window(f"^{re.escape(title)}$", timeout=15)

    def focus(self):
        activate(self.window)

    def _entry(self):
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(index)
            if app is None or app.get_process_id() != self.process.pid:
                continue
            found = _find_role(app, Atspi.Role.TEXT, 0)
            if found is not None:
                return found
        return None

    def text(self):
        # Found once: walking the tree on every read would keep the program busy answering us
        # while the app under test reads the same field.
        if getattr(self, "entry", None) is None:
            self.entry = self._entry()
        check(self.entry is not None, f"no accessible text field in {self.program}")
        return Atspi.Text.get_text(self.entry, 0, -1)

    def wait_text(self, expected, timeout=DEFAULT_WAIT):
        wait_for(f"the field to read {expected!r}", lambda: self.text() == expected, timeout=timeout,
                 interval=0.25)

    def set_text(self, text):
        """Replaces the field's text the way a person does: select all, type."""
        self.focus()
        key("ctrl+a")
        if text:
            type_text(text)
        else:
            key("BackSpace")


def _find_role(node, role, depth):
    if node is None or depth > 25:
        return None
    if node.get_role() == role:
        return node
    for index in range(node.get_child_count()):
        found = _find_role(node.get_child_at_index(index), role, depth + 1)
        if found is not None:
            return found
    return None


def find_accessible(pid, role, name, timeout=DEFAULT_WAIT):
    """The accessible of process `pid` with this role and name (e.g. a push button "Add")."""
    def search():
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(index)
            if app is not None and app.get_process_id() == pid:
                found = _find_named(app, role, name, 0)
                if found is not None:
                    return found
        return None
    return wait_for(f"an accessible {name!r}", search, timeout=timeout)


def _find_named(node, role, name, depth):
    if node is None or depth > 25:
        return None
    if node.get_role() == role and node.get_name() == name:
        return node
    for index in range(node.get_child_count()):
        found = _find_named(node.get_child_at_index(index), role, name, depth + 1)
        if found is not None:
            return found
    return None


def visible_text_field(pid, timeout=DEFAULT_WAIT):
    """The one text field of process `pid` that is on the screen now."""
    def showing(node, depth):
        if node is None or depth > 25:
            return None
        states = node.get_state_set()
        if not states.contains(Atspi.StateType.SHOWING):
            return None
        if node.get_role() == Atspi.Role.TEXT and states.contains(Atspi.StateType.EDITABLE):
            return node
        for index in range(node.get_child_count()):
            found = showing(node.get_child_at_index(index), depth + 1)
            if found is not None:
                return found
        return None

    def search():
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(index)
            if app is not None and app.get_process_id() == pid:
                for window in range(app.get_child_count()):
                    found = showing(app.get_child_at_index(window), 0)
                    if found is not None:
                        return found
        return None
    return wait_for("a text field on the screen", search, timeout=timeout)


def click(accessible):
    """A left click in the middle of the accessible, as a person would."""
    box = Atspi.Component.get_extents(accessible, Atspi.CoordType.SCREEN)
    run_tool(["xdotool", "mousemove", "--sync", str(box.x + box.width // 2), str(box.y + box.height // 2),
              "click", "1"])


def press(accessible):
    action = accessible.get_action_iface()
    check(action is not None, "the accessible has no action")
    Atspi.Action.do_action(action, 0)


class Tray:
    """The desktop's tray host (trayer, a panel at the bottom of the screen) and the app's icon in
    it, used with the pointer as a person would."""

    ICON = re.compile(r'^(\s*)0x[0-9a-f]+ .*\("tellwick" "Tellwick"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)')

    def __init__(self, run):
        self.run = run
        self.process = run.start(["trayer", "--edge", "bottom", "--widthtype", "pixel", "--width", "200",
                                  "--height", "24"], "trayer.log")
        wait_for("the tray host", lambda: subprocess.run(["xdotool", "search", "--class", "trayer"], timeout=10,
                                                         capture_output=True, text=True).stdout.strip())
        # What a person reads off the open menu: the item the arrow keys highlight. The tray menu
        # is a popup, which the application's accessible tree leaves out; its focus events do not.
        self.highlighted = []
        self.listener = Atspi.EventListener.new(self._on_focus)
        self.listener.register("object:state-changed:focused")

    def icon_centre(self):
        """The middle of the app's icon inside the tray host's panel, or None."""
        tree = subprocess.run(["xwininfo", "-root", "-tree"], timeout=10, capture_output=True, text=True).stdout
        panel_indent = None
        for line in tree.splitlines():
            indent = len(line) - len(line.lstrip(" "))
            if '("panel" "trayer")' in line:
                panel_indent = indent
                continue
            if panel_indent is None:
                continue
            if indent <= panel_indent:
                panel_indent = None
                continue
            found = self.ICON.match(line)
            if found:
                width, height, x, y = (int(found.group(i)) for i in range(2, 6))
                return x + width // 2, y + height // 2
        return None

    def open_menu(self):
        """Clicks the icon; the menu opens with nothing highlighted (the pointer is moved off it)."""
        x, y = wait_for("the app's icon in the tray", self.icon_centre, timeout=20)
        self.highlighted.clear()
        run_tool(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"])
        time.sleep(0.3)  # the menu maps; nothing to wait on that a person would see
        run_tool(["xdotool", "mousemove", "--sync", "5", "5"])

    def choose(self, title, screenshot=None):
        """Opens the menu and moves down it with the arrow keys, reading each highlighted item,
        until the item /title/ is highlighted; Return then chooses it. Returns the item's text."""
        expression = re.compile(title)
        seen = self._walk(screenshot, stop_at=expression.fullmatch)
        if seen and expression.fullmatch(seen[-1]):
            key("Return")
            return seen[-1]
        key("Escape")
        raise ScenarioFailed(f"no item /{title}/ in the tray menu: {seen}")

    def item_names(self, screenshot=None):
        """The texts of the menu's items, read by going once round it with the arrow keys."""
        seen = self._walk(screenshot)
        key("Escape")
        return seen

    def _walk(self, screenshot, stop_at=lambda name: False):
        """Opens the menu and reads each item the Down key highlights, once round the menu or
        until stop_at(name) holds for the highlighted one (the last of the list then)."""
        self.open_menu()
        if screenshot:
            self.run.screenshot(screenshot)
        seen = []
        for _ in range(10):
            count = len(self.highlighted)
            key("Down")
            wait_for("an item of the tray menu to be highlighted", lambda: self._pump() or len(self.highlighted) > count,
                     timeout=5)
            name = self.highlighted[-1]
            if seen and name == seen[0]:
                break  # round the menu once
            seen.append(name)
            if stop_at(name):
                break
        return seen

    def _on_focus(self, event):
        source = event.source
        if event.detail1 and source is not None and source.get_role() == Atspi.Role.MENU_ITEM:
            self.highlighted.append(source.get_name())

    def _pump(self):
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass
        return False


def keyring_holds_session():
    """Whether the session item exists; its secret is never printed."""
    found = subprocess.run(["secret-tool", "search", "--all", "service", "com.tellwick.Tellwick.auth"],
                           timeout=10, capture_output=True, text=True)
    return "attribute.account" in found.stdout or "attribute.account" in found.stderr


# --- running scenarios ---------------------------------------------------------------------------

def main(scenario):
    """Runs one scenario function with a fresh Run; exit status 0 when it passed."""
    run = Run(scenario.__name__)
    try:
        scenario(run)
        print(f"e2e {run.name}: passed in {run.elapsed():.1f} s")
        return 0
    except Exception:
        traceback.print_exc()
        run.screenshot("failure")
        print(f"e2e {run.name}: FAILED after {run.elapsed():.1f} s; screenshots, logs and the "
              f"journal are in {run.out}", file=sys.stderr)
        kept = run.out.with_name(run.out.name + ".failed")
        shutil.rmtree(kept, ignore_errors=True)
        shutil.copytree(run.out, kept)
        print(f"(kept as {kept} too, so a later run does not replace it)", file=sys.stderr)
        for log in ("tellwick.log", "stand-in.log"):
            path = run.out / log
            if path.exists():
                print(f"--- last lines of {log}", file=sys.stderr)
                print("\n".join(path.read_text(errors="replace").splitlines()[-30:]), file=sys.stderr)
        return 1
    finally:
        run.stop_all()
