"""fayly.exe under Wine on the X display of the test session, driven with the keyboard as a person would:
the window's place and size, the dialog keys, the three commands through the system's dialogs, the failure
box, closing, and the start-up show command. The Wine prefix is the test's own: made at the start with
Wine's own window frames (so the X window is the whole window), Tahoma in its Fonts folder, and stopped and
removed at the end. Runs under ru_RU.UTF-8, from which Wine takes code page 1251."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from desktop import (active_window, frame_geometry, key, new_active_window, process_windows, run,  # noqa: E402
                     type_text, wait_for, window_name, windows)

FAYLY = os.path.abspath(os.environ["FAYLY"])
WINE = os.environ.get("FAYLY_WINE", "/usr/lib/wine/wine64")
WINESERVER = os.path.join(os.path.dirname(WINE), "wineserver")
PREFIX = None
ENV = None


def wine_path(path):
    """A Unix path as Wine's drive Z: names it."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def setUpModule():
    global PREFIX, ENV
    PREFIX = tempfile.mkdtemp(prefix="fayly-wine-")
    ENV = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=",
               LC_ALL="ru_RU.UTF-8")
    subprocess.run([WINE, "wineboot", "--init"], env=ENV, check=True, timeout=180, capture_output=True)
    subprocess.run([WINE, "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Decorated", "/d", "N", "/f"],
                   env=ENV, check=True, timeout=60, capture_output=True)
    fonts = os.path.join(PREFIX, "drive_c", "windows", "Fonts")
    os.makedirs(fonts, exist_ok=True)
    # Tahoma for the program's own text; Marlett for the glyphs of Wine's caption buttons.
    for font in ("tahoma.ttf", "marlett.ttf"):
        shutil.copy(os.path.join("/usr/share/wine/fonts", font), fonts)
    # Cyrillic can be typed.
    run("setxkbmap", "-layout", "us,ru")


def tearDownModule():
    if PREFIX is None:
        return
    subprocess.run([WINESERVER, "-k"], env=ENV, timeout=30, capture_output=True)
    subprocess.run([WINESERVER, "-w"], env=ENV, timeout=30, capture_output=True)
    shutil.rmtree(PREFIX, True)


def focused_window():
    out = subprocess.run(["xdotool", "getwindowfocus", "-f"], capture_output=True, text=True, timeout=30).stdout
    return int(out) if out.strip() else None


def read(path):
    with open(path, "rb") as f:
        return f.read()


def read_when_there(path):
    """What path holds, or None while it is not there: Wine replaces a file in steps, not in one rename."""
    try:
        return read(path)
    except FileNotFoundError:
        return None


class FaylyExe:
    """One fayly.exe under Wine and its main window, active."""

    def __init__(self, cwd, command=None):
        # Wine's process is not the one started here, so the window is told by being new: an earlier test's
        # may still be on the display while it goes.
        known = set(windows("^ФАЙЛЫ$"))
        self.process = subprocess.Popen(command or [WINE, FAYLY], cwd=cwd, env=ENV,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.window = wait_for(lambda: next((w for w in windows("^ФАЙЛЫ$") if w not in known), None), timeout=30,
                               what="the main window")
        wait_for(lambda: active_window() == self.window, what="the main window to be active")
        # The window manager names the active window before Wine takes the input focus, and keys sent in
        # between would be lost. Under load Wine now and then never takes it for a window maximised at
        # start (the focus stays with the window manager's own window), where a person would click the
        # window: the activation is asked for again each second until the focus is there.
        polls = iter(range(1_000_000))

        def focused():
            if focused_window() == self.window:
                return True
            if next(polls) % 20 == 19:
                run("xdotool", "windowactivate", str(self.window), check=False)
            return False
        wait_for(focused, what="the main window to have the input focus")
        self.pid = int(run("xdotool", "getwindowpid", str(self.window)))
        # The application's own window, of zero size, which Wine maps as a 1 x 1 window.
        self.own = {w for w in process_windows(self.pid) if w != self.window and window_name(w) == "Fayly"}

    def windows(self):
        """The process's visible windows but the application's own."""
        return [w for w in process_windows(self.pid) if w not in self.own]

    def exited(self, timeout=10.0):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)
        # Wine's process may outlive the one started here: the next test starts once the window is gone.
        wait_for(lambda: self.window not in windows("^ФАЙЛЫ$"), timeout=30, what="the ended program's window to go")


class FaylyUnderWine(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="fayly-wine-e2e-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def start(self, command=None):
        app = FaylyExe(self.dir, command)
        self.addCleanup(app.close)
        return app

    def path(self, name):
        return os.path.join(self.dir, name)

    def back_to_main(self, app):
        wait_for(lambda: active_window() == app.window and app.windows() == [app.window],
                 what="the main window alone and active again")

    def in_dialog(self, app, keys, path, back=True):
        """Runs a command by its keys; in its file dialog types path and confirms. back: waits for the main
        window alone again (not when a box follows)."""
        key(*keys)
        dialog = new_active_window(app.pid, {app.window, *app.own}, what="the file dialog")
        key("ctrl+a")
        type_text(wine_path(path))
        key("Return")
        wait_for(lambda: dialog not in process_windows(app.pid), what="the dialog to close")
        if back:
            self.back_to_main(app)

    def box(self, app, keys, known=(), what="the question box", caption="Fayly"):
        """Waits for a new box of the program to have the input focus, then answers it by keys. caption: the
        program's own boxes carry the application title; None for the system's."""
        box = new_active_window(app.pid, {app.window, *app.own, *known}, what=what)
        if caption is not None:
            self.assertEqual(window_name(box), caption, f"{what} is not the program's box")
        wait_for(lambda: focused_window() == box, what=f"{what} to have the input focus")
        key(*keys)
        wait_for(lambda: box not in process_windows(app.pid), what=f"{what} to close")
        return box

    def failure_box(self, app):
        box = new_active_window(app.pid, {app.window, *app.own}, what="the failure box")
        self.assertEqual(window_name(box), "Fayly")
        key("Return")
        wait_for(lambda: box not in process_windows(app.pid), what="the box to close")
        self.back_to_main(app)
        self.assertIsNone(app.process.poll(), "the program ended")

    # The focus starts on Open; Tab goes Open, Save, Save As, the edit area; Enter runs a focused button.
    OPEN = ("Return",)
    SAVE = ("Tab", "Return")
    SAVE_AS = ("Tab", "Tab", "Return")
    TO_MEMO = ("shift+Tab",)
    # The question whether to save: Сохранить (the default, focused), Не сохранять, Отмена; Escape cancels.
    SAVE_IT = ("Return",)
    DONT_SAVE = ("Tab", "Return")
    CANCEL = ("Escape",)
    # The question whether to replace a file: Заменить, then Отмена (the default, focused).
    REPLACE = ("shift+Tab", "Return")

    def test_the_window_stands_at_its_stored_place_and_size(self):
        app = self.start()
        outer, _ = frame_geometry(app.window)
        self.assertEqual(outer, (189, 123, 345, 208))
        self.assertEqual(window_name(app.window), "ФАЙЛЫ")

    def test_typed_text_saved_as_a_typed_name_then_saved_again(self):
        app = self.start()
        key(*self.TO_MEMO)
        type_text("abc")
        key("Return")
        type_text("где")
        key("Tab")  # back to Open
        target = self.path("new.txt")
        self.in_dialog(app, self.SAVE_AS, target)
        # The save runs once the dialog has closed, and may end after the window manager has made the
        # main window active again.
        wait_for(lambda: read_when_there(target) == "abc\r\nгде".encode("cp1251"), what="the first save")
        # The focus came back to Save As; Tab goes on to the edit area, then round to Open. Save writes
        # to the name Save As made current, without a dialog.
        key("Tab", "ctrl+End", "x", "Tab")
        key(*self.SAVE)
        wait_for(lambda: (read_when_there(target) or b"").endswith(b"x"), what="the second save")
        self.assertEqual(read(target), "abc\r\nгдеx".encode("cp1251"))

    def test_save_right_after_start_fails_with_a_box_and_writes_nothing(self):
        app = self.start()
        key(*self.SAVE)
        self.failure_box(app)
        self.assertEqual(os.listdir(self.dir), [])

    def test_an_lf_file_opened_and_saved_has_crlf(self):
        source = self.path("lf.txt")
        with open(source, "wb") as f:
            f.write(b"one\ntwo\n\xc6\n")
        app = self.start()
        self.in_dialog(app, self.OPEN, source)
        key(*self.SAVE)  # focus is back on Open; Tab to Save
        wait_for(lambda: read_when_there(source) == b"one\r\ntwo\r\n\xc6\r\n", what="the file saved with CR LF")

    def test_a_missing_file_fails_to_open_but_becomes_the_current_name(self):
        missing = self.path("missing.txt")
        app = self.start()
        key(*self.OPEN)
        dialog = new_active_window(app.pid, {app.window, *app.own}, what="the open dialog")
        key("ctrl+a")
        type_text(wine_path(missing))
        key("Return")
        wait_for(lambda: dialog not in process_windows(app.pid), what="the dialog to close")
        self.failure_box(app)
        key(*self.SAVE)
        wait_for(lambda: os.path.exists(missing), what="Save to create the missing file")
        self.assertEqual(read(missing), b"")

    def test_closing_after_typing_asks_and_cancel_keeps_the_window(self):
        current = self.path("current.txt")
        for title, answer, saved in (("Не сохранять", self.DONT_SAVE, b"old"),
                                     ("Сохранить", self.SAVE_IT, b"oldtyped")):
            with self.subTest(title):
                with open(current, "wb") as f:
                    f.write(b"old")
                app = self.start()
                self.in_dialog(app, self.OPEN, current)
                key(*self.TO_MEMO, "ctrl+End")
                type_text("typed")
                key("alt+F4")
                self.box(app, self.CANCEL)
                self.back_to_main(app)
                self.assertIsNone(app.process.poll(), "Отмена ended the program")
                key("alt+F4")
                self.box(app, answer)
                self.assertEqual(app.exited(), 0)
                self.assertEqual(read(current), saved)
                app.close()

    def test_open_after_typing_asks_first(self):
        source = self.path("source.txt")
        with open(source, "wb") as f:
            f.write(b"from the file")
        app = self.start()
        key(*self.TO_MEMO)
        type_text("typed")
        key("Tab", *self.OPEN)
        self.box(app, self.CANCEL)
        self.back_to_main(app)
        # Не сохранять: the dialog comes, and the file's text takes the place of the typed one.
        key(*self.OPEN)
        self.box(app, self.DONT_SAVE)
        dialog = new_active_window(app.pid, {app.window, *app.own}, what="the open dialog")
        key("ctrl+a")
        type_text(wine_path(source))
        key("Return")
        wait_for(lambda: dialog not in process_windows(app.pid), what="the dialog to close")
        self.back_to_main(app)
        key(*self.TO_MEMO, "ctrl+End", "x", "Tab", *self.SAVE)
        wait_for(lambda: read_when_there(source) == b"from the filex", what="the loaded text saved")

    def test_save_as_onto_an_existing_file_asks_the_system_and_no_keeps_it(self):
        existing = self.path("existing.txt")
        with open(existing, "wb") as f:
            f.write(b"keep me")
        app = self.start()
        key(*self.TO_MEMO)
        type_text("new text")
        key("Tab", *self.SAVE_AS)
        dialog = new_active_window(app.pid, {app.window, *app.own}, what="the save dialog")
        key("ctrl+a")
        type_text(wine_path(existing))
        key("Return")
        # The system's question over its dialog; No (after the default Yes) leaves the dialog open.
        self.box(app, ("Tab", "Return"), known={dialog}, what="the overwrite question",
                 caption=None)
        wait_for(lambda: active_window() == dialog, what="the save dialog again")
        wait_for(lambda: focused_window() == dialog, what="the save dialog to have the input focus")
        key("Escape")
        wait_for(lambda: dialog not in process_windows(app.pid), what="the dialog to close")
        self.back_to_main(app)
        self.assertEqual(read(existing), b"keep me")

    def test_save_after_another_program_changed_the_file_asks(self):
        path = self.path("shared.txt")
        with open(path, "wb") as f:
            f.write(b"mine")
        app = self.start()
        self.in_dialog(app, self.OPEN, path)
        with open(path, "wb") as f:
            f.write(b"theirs, longer")
        key(*self.SAVE)
        self.box(app, self.CANCEL)
        self.back_to_main(app)
        self.assertEqual(read(path), b"theirs, longer")
        key("Return")  # Save again, which has the focus back
        self.box(app, self.REPLACE)
        wait_for(lambda: read_when_there(path) == b"mine", what="the text saved over theirs")

    def test_a_file_with_nul_is_shown_up_to_it_with_a_notice_and_save_asks(self):
        path = self.path("binary.dat")
        data = b"ab\r\n\x00cd\x00"
        with open(path, "wb") as f:
            f.write(data)
        app = self.start()
        self.in_dialog(app, self.OPEN, path, back=False)
        self.box(app, ("Return",), what="the notice")
        self.back_to_main(app)
        key(*self.SAVE)
        self.box(app, self.CANCEL)
        self.back_to_main(app)
        self.assertEqual(read(path), data)
        # Заменить writes what the window shows.
        key("Return")
        self.box(app, self.REPLACE)
        wait_for(lambda: read_when_there(path) == b"ab\r\n", what="the cut text saved")

    def test_started_maximised_the_window_is_maximised(self):
        app = self.start([WINE, "start", "/max", "/wait", wine_path(FAYLY)])
        state = run("xprop", "-id", str(app.window), "_NET_WM_STATE")
        self.assertIn("_NET_WM_STATE_MAXIMIZED_VERT", state)
        self.assertIn("_NET_WM_STATE_MAXIMIZED_HORZ", state)
        key("alt+F4")
        self.assertEqual(app.exited(), 0)


if __name__ == "__main__":
    unittest.main()
