"""Driving the real fayly binary on the X display of the test session, as a person would."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

# A path is taken from where the tests were started: fayly runs in a folder of its own.
FAYLY = os.environ.get("FAYLY", "fayly")
FAYLY = os.path.abspath(FAYLY) if os.sep in FAYLY else FAYLY
HELPERS = os.environ.get("FAYLY_HELPERS", ".")


def run(*args, check=True):
    return subprocess.run(args, check=check, capture_output=True, text=True, timeout=30).stdout


# Slower builds (the sanitizers) stretch every wait by this factor; a wait still ends as soon as it holds.
TIMEOUT_SCALE = float(os.environ.get("FAYLY_TIMEOUT_SCALE", "1"))


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def wait_for(condition, timeout=10.0, what="condition"):
    deadline = time.monotonic() + timeout * TIMEOUT_SCALE
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"timed out waiting for {what}")


def windows(name, pid=None):
    args = ["xdotool", "search", "--onlyvisible"]
    if pid is not None:
        args += ["--pid", str(pid)]
    args += ["--name", name]
    out = subprocess.run(args, capture_output=True, text=True, timeout=30).stdout
    return [int(w) for w in out.split()]


def frame_geometry(wid):
    """The outer frame: client position less the frame extents, and the size with them."""
    info = run("xwininfo", "-id", str(wid))
    x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
    w = int(re.search(r"Width:\s+(\d+)", info).group(1))
    h = int(re.search(r"Height:\s+(\d+)", info).group(1))
    extents = run("xprop", "-id", str(wid), "_NET_FRAME_EXTENTS")
    m = re.search(r"= (\d+), (\d+), (\d+), (\d+)", extents)
    left, right, top, bottom = (int(v) for v in m.groups()) if m else (0, 0, 0, 0)
    return (x - left, y - top, w + left + right, h + top + bottom), (x, y, w, h)


def window_name(wid):
    out = run("xprop", "-id", str(wid), "_NET_WM_NAME")
    m = re.search(r'= "(.*)"', out)
    return m.group(1) if m else None


def active_window():
    out = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True, timeout=30).stdout
    return int(out) if out.strip() else None


def key(*keys, window=None):
    args = ["xdotool", "key", "--clearmodifiers"]
    if window is not None:
        args += ["--window", str(window)]
    run(*args, *keys)


def type_text(text):
    run("xdotool", "type", "--delay", "20", text)


def click(x, y):
    run("xdotool", "mousemove", "--sync", str(x), str(y), "click", "1")


def click_in_place(x, y):
    """A click that may land where the pointer already is: there xdotool's mousemove --sync never returns.
    The motion and the button go to the server in order, so the click lands at (x, y)."""
    run("xdotool", "mousemove", str(x), str(y), "click", "1")


def screenshot(path, geometry=None):
    args = ["import", "-window", "root"]
    if geometry is not None:
        x, y, w, h = geometry
        args += ["-crop", f"{w}x{h}+{x}+{y}"]
    run(*args, path)


def process_windows(pid):
    """The visible top-level windows of a process."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                         capture_output=True, text=True, timeout=30).stdout
    return [int(w) for w in out.split()]


def new_active_window(pid, known, timeout=10.0, what="a new window"):
    """Waits for a visible window of the process, not among known, to be the active one; keys then go there."""
    def found():
        active = active_window()
        return active if active not in known and active in process_windows(pid) else None
    return wait_for(found, timeout, what)


class Fayly:
    """One running fayly process and its main window."""

    def __init__(self, args=(), cwd=None, env=None, wrapper=()):
        # A folder of its own to run in unless the test gives one; removed when the process is closed.
        self.own_cwd = None if cwd else tempfile.mkdtemp(prefix="fayly-e2e-")
        self.cwd = cwd or self.own_cwd
        map_letters()
        self.process = subprocess.Popen([*wrapper, FAYLY, *args], cwd=self.cwd, env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            self.window = wait_for(lambda: (windows("^ФАЙЛЫ$", self.process.pid) or [None])[0],
                                   what="the main window")
            wait_for(lambda: active_window() == self.window, what="the main window to be active")
            # The frame is fitted once the window manager has decorated the window.
            wait_for(lambda: frame_geometry(self.window)[0][2:] == (345, 208), timeout=5,
                     what="the frame to be fitted")
        except BaseException:
            self.close()
            raise

    def client_origin(self):
        return frame_geometry(self.window)[1][:2]

    def click_client(self, x, y):
        cx, cy = self.client_origin()
        click(cx + x, cy + y)

    def exited(self, timeout=5.0):
        try:
            return self.process.wait(timeout * TIMEOUT_SCALE)
        except subprocess.TimeoutExpired:
            return None

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)
        if self.own_cwd:
            shutil.rmtree(self.own_cwd, ignore_errors=True)


class DesktopTest(unittest.TestCase):
    def start(self, *args, **kwargs):
        app = Fayly(*args, **kwargs)
        self.addCleanup(app.close)
        return app


def cardinals(wid, prop):
    """A CARDINAL property of a window as numbers (xprop would draw an icon as text)."""
    out = run("xprop", "-id", str(wid), "-notype", "-f", prop, "32c", prop)
    _, _, values = out.partition("=")
    return [int(v) for v in values.split(",")] if values.strip() else []


def wm_class(wid):
    """The window's WM_CLASS as (instance, class)."""
    out = run("xprop", "-id", str(wid), "WM_CLASS")
    return tuple(re.findall(r'"([^"]*)"', out))


# Button centres in the main window's client area, as the stored layout places them.
OPEN_BUTTON, SAVE_BUTTON, SAVE_AS_BUTTON = (264, 28), (264, 68), (264, 108)


class WrappedFayly(Fayly):
    """fayly started through a command that execs it (setpriv, fiu-run), so the process id is fayly's."""

    def __init__(self, wrapper, args=(), cwd=None, env=None):
        super().__init__(args, cwd, env, wrapper)


def press_button(app, button):
    cx, cy = app.client_origin()
    click_in_place(cx + button[0], cy + button[1])


def back_to_main(app, timeout=10.0):
    wait_for(lambda: active_window() == app.window, timeout, what="the main window to be active again")


# The Alt letters of the questions' buttons.
SAVE_KEY, DISCARD_KEY, REPLACE_KEY = "alt+Cyrillic_es", "alt+Cyrillic_en", "alt+Cyrillic_ze"
_MAPPED = set()


def map_letters():
    """Gives the Cyrillic letters of the answers keys of their own on this display. xdotool would else bind
    a spare key for each press and take it back at once, and a busy program can read the key after that."""
    display = os.environ.get("DISPLAY")
    if display in _MAPPED:
        return
    free = [int(m.group(1)) for m in re.finditer(r"^keycode\s+(\d+) =\s*$", run("xmodmap", "-pke"), re.M)]
    letters = ["Cyrillic_es", "Cyrillic_en", "Cyrillic_ze"]
    run("xmodmap", *[a for code, letter in zip(free[-len(letters):], letters)
                     for a in ("-e", f"keycode {code} = {letter} {letter.upper().replace('CYRILLIC', 'Cyrillic')}")])
    _MAPPED.add(display)


def answer(app, known, *keys, what="the question"):
    """A question box comes up as a new active window of the process; keys answer it and it goes."""
    box = new_active_window(app.process.pid, known, what=what)
    key(*keys)
    wait_for(lambda: box not in process_windows(app.process.pid), what="the question to close")
    return box


def choose_in_dialog(app, button, path, delay=5, discard=False):
    """Presses a command button and confirms path in its file dialog; returns the dialog's window. With
    discard, the question about the changed text comes first and is answered "Не сохранять"; Save As onto
    a file that is there answers the dialog's question "Заменить"."""
    replacing = button == SAVE_AS_BUTTON and os.path.lexists(path) and not os.path.isdir(path)
    press_button(app, button)
    if discard:
        answer(app, {app.window}, DISCARD_KEY)
    dialog = new_active_window(app.process.pid, {app.window}, what="the file dialog")
    key("ctrl+a")
    run("xdotool", "type", "--delay", str(delay), path)
    key("Return")
    if replacing:
        answer(app, {app.window, dialog}, REPLACE_KEY, what="the question whether to replace the file")
    return dialog


def dialog_closed(app, dialog, timeout=10.0):
    """The dialog is gone and the main window active again: only then does a click reach the main window,
    which the window manager may activate before the program has put the dialog away."""
    wait_for(lambda: dialog not in process_windows(app.process.pid), timeout, what="the dialog to close")
    back_to_main(app, timeout)


def open_file(app, path, timeout=10.0, discard=False):
    """Opens path through the Open dialog and returns once the program has read it, so that what comes
    next is not handled before the load: the file's access time is set to the epoch first, and a read
    moves it. discard: the changed text is dropped when asked."""
    st = os.stat(path)
    os.utime(path, ns=(0, st.st_mtime_ns))
    dialog_closed(app, choose_in_dialog(app, OPEN_BUTTON, path, discard=discard), timeout)
    wait_for(lambda: os.stat(path).st_atime_ns != 0, timeout, what=f"{path} to be read")


def failure_box(app, known, timeout=10.0):
    """The box a failure brings up: a new active window of the process, captioned "Fayly"."""
    box = new_active_window(app.process.pid, known, timeout, what="the failure box")
    name = window_name(box)
    if name != "Fayly":
        raise AssertionError(f"the new window is {name!r}, not the failure box")
    return box


def close_failure_box(app, box):
    """Return closes the box; the main window is active again and the program still runs."""
    key("Return")
    wait_for(lambda: box not in process_windows(app.process.pid), what="the box to close")
    back_to_main(app)
    if app.process.poll() is not None:
        raise AssertionError("the program ended")


def resident_kib(pid):
    """VmRSS of the process in KiB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise AssertionError("no VmRSS")


def open_handles(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))
