"""The file dialog of the real program: a whole cycle by the keyboard alone under UTF-8 and Windows-1251,
names taken as typed, the dialog and boxes owned by the main window, and nothing stored or left running."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from desktop import (FAYLY, OPEN_BUTTON, SAVE_AS_BUTTON, SAVE_BUTTON, DesktopTest, active_window, back_to_main,
                     choose_in_dialog, close_failure_box, dialog_closed, failure_box, frame_geometry, key,
                     new_active_window, press_button, process_windows, read, run, screenshot, wait_for, windows,
                     write)

LOCPATH = os.environ.get("FAYLY_LOCALES")
SHOTS = os.environ.get("FAYLY_SHOTS")
NEW_FOLDER = ("Tab", "Tab", "Tab", "Return")  # from the name field past Сохранить and Отмена to Создать папку


def shot(name):
    if SHOTS:
        screenshot(os.path.join(SHOTS, name + ".png"))


def transient_for(wid):
    out = run("xprop", "-id", str(wid), "WM_TRANSIENT_FOR")
    m = re.search(r"window id # (0x[0-9a-f]+)", out)
    return int(m.group(1), 16) if m else None


def tree(folder):
    """Every file below folder by its path in bytes, with what it holds."""
    files = {}
    for parent, _, names in os.walk(os.fsencode(folder)):
        for name in names:
            path = os.path.join(parent, name)
            files[path] = read(path)
    return files


def setUpModule():
    # Cyrillic letters on keys of their own: typed through the second group, never by remapping a key,
    # which the program may read before it has heard of the new mapping.
    run("setxkbmap", "-layout", "us,ru")


def inside(frame, screen):
    x, y, w, h = frame
    return x >= 0 and y >= 0 and x + w <= screen[0] and y + h <= screen[1]


class FileDialog(DesktopTest):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="fayly-dialog-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, *names):
        return os.path.join(os.fsencode(self.dir), *names)

    def wait_read(self, path):
        wait_for(lambda: os.stat(path).st_atime_ns != 0, what=f"{path!r} to be read")

    def keyboard_cycle(self, locale, encoding):
        """Open a file in a folder by type-ahead and Return, Save As a typed Cyrillic name, go up with
        Backspace, open another, Save: every step by keys, every name in the locale's own bytes."""
        if not LOCPATH:
            self.skipTest("FAYLY_LOCALES names no compiled test locales")
        folder = "Папка".encode(encoding)
        os.mkdir(self.path(folder))
        note = self.path(folder, "заметка.txt".encode(encoding))
        write(note, b"first\nsecond\n")
        write(self.path(b"b.txt"), b"bee\n")
        for path in (note, self.path(b"b.txt")):
            os.utime(path, ns=(0, os.stat(path).st_mtime_ns))
        env = dict(os.environ, LC_ALL=locale, LOCPATH=LOCPATH)
        app = self.start(cwd=self.dir, env=env)

        key("Return")  # the focus starts on Открыть
        dialog = new_active_window(app.process.pid, {app.window}, what="the Open dialog")
        key("shift+Tab")  # from the name field back to the folder list
        run("xdotool", "type", "--delay", "20", "Па")
        key("Return")  # into the folder
        run("xdotool", "type", "--delay", "20", "за")
        key("Return")  # the file: confirmed
        dialog_closed(app, dialog)
        self.wait_read(note)

        key("Tab", "Tab", "Return")  # Сохранить как
        dialog = new_active_window(app.process.pid, {app.window}, what="the Save As dialog")
        run("xdotool", "type", "--delay", "20", "копия (1).txt")  # in the current file's folder
        key("Return")
        dialog_closed(app, dialog)
        copy = self.path(folder, "копия (1).txt".encode(encoding))
        wait_for(lambda: os.path.exists(copy), what="the copy")
        wait_for(lambda: read(copy) == b"first\r\nsecond\r\n", what="the copy's text")

        key("shift+Tab", "shift+Tab", "Return")  # back to Открыть
        dialog = new_active_window(app.process.pid, {app.window}, what="the Open dialog again")
        key("shift+Tab", "BackSpace")  # the list, then up
        run("xdotool", "type", "--delay", "20", "b")
        key("Return")
        dialog_closed(app, dialog)
        self.wait_read(self.path(b"b.txt"))

        key("Tab", "Return")  # Сохранить
        wait_for(lambda: read(self.path(b"b.txt")) == b"bee\r\n", what="b.txt saved")

        key("shift+Tab", "Return")  # Открыть, and Escape leaves all as it was
        dialog = new_active_window(app.process.pid, {app.window}, what="the Open dialog once more")
        key("Escape")
        dialog_closed(app, dialog)
        self.assertEqual(tree(self.dir), {note: b"first\nsecond\n", copy: b"first\r\nsecond\r\n",
                                          self.path(b"b.txt"): b"bee\r\n"})

    def buttons_and_completion(self, locale, encoding):
        """Tab completes a folder and a file; a folder selected in the list is where the accept button goes,
        pressed by Return; Return on Отмена cancels; Save As makes a folder and saves into it; the wheel over
        the folder box leaves the folder as it is."""
        if not LOCPATH:
            self.skipTest("FAYLY_LOCALES names no compiled test locales")
        tag = locale.split(".")[1]
        folder = "Папка".encode(encoding)
        inner = "Вложенная".encode(encoding)
        os.makedirs(self.path(folder, inner))
        note = self.path(folder, "заметка.txt".encode(encoding))
        write(note, b"note\n")
        os.utime(note, ns=(0, os.stat(note).st_mtime_ns))
        env = dict(os.environ, LC_ALL=locale, LOCPATH=LOCPATH)
        app = self.start(cwd=self.dir, env=env)

        key("Return")  # Открыть
        dialog = new_active_window(app.process.pid, {app.window}, what="the Open dialog")
        run("xdotool", "type", "--delay", "20", "Па")
        key("Tab")  # to "Папка/"
        shot(f"dialog-{tag}-tab-folder")
        key("Return")  # into it
        run("xdotool", "type", "--delay", "20", "за")
        key("Tab")  # to "заметка.txt"
        shot(f"dialog-{tag}-tab-file")
        key("Return")
        dialog_closed(app, dialog)
        self.wait_read(note)

        key("Tab", "Tab", "Return")  # Сохранить как
        dialog = new_active_window(app.process.pid, {app.window}, what="the Save As dialog")
        run("xdotool", "type", "--delay", "20", "копия.txt")
        key("shift+Tab")  # the list
        run("xdotool", "type", "--delay", "20", "Вл")  # the folder selected
        key("Tab", "Tab")  # past the name field to Сохранить
        shot(f"dialog-{tag}-folder-selected")
        key("Return")
        dialog_closed(app, dialog)
        copy = self.path(folder, inner, "копия.txt".encode(encoding))
        wait_for(lambda: os.path.exists(copy) and read(copy) == b"note\r\n", what="the copy in the folder selected")

        key("Return")  # Сохранить как again: in the copy's folder
        dialog = new_active_window(app.process.pid, {app.window}, what="the Save As dialog again")
        key(*NEW_FOLDER)
        box = new_active_window(app.process.pid, {app.window, dialog}, what="the new folder's name box")
        key("ctrl+a")
        run("xdotool", "type", "--delay", "20", "a/b")
        key("Return")
        wait_for(lambda: box not in process_windows(app.process.pid), what="the box to close")
        shot(f"dialog-{tag}-new-folder-refused")
        key(*NEW_FOLDER)
        box = new_active_window(app.process.pid, {app.window, dialog}, what="the name box again")
        key("ctrl+a")
        run("xdotool", "type", "--delay", "20", "Свежая")
        shot(f"dialog-{tag}-new-folder-box")
        key("Return")
        wait_for(lambda: box not in process_windows(app.process.pid), what="the box to close again")
        fresh = self.path(folder, inner, "Свежая".encode(encoding))
        wait_for(lambda: os.path.isdir(fresh), what="the new folder")
        wait_for(lambda: active_window() == dialog, what="the dialog active again")
        key("Return")  # the name kept, saved in the new folder
        dialog_closed(app, dialog)
        wait_for(lambda: os.path.exists(os.path.join(fresh, "копия.txt".encode(encoding))), what="the save there")

        key("Return")  # Сохранить как once more: the wheel over the folder box, then a new name
        dialog = new_active_window(app.process.pid, {app.window}, what="the Save As dialog once more")
        _, (cx, cy, cw, _) = frame_geometry(dialog)
        # The middle of the top row is the folder box; motion and clicks reach the server in order.
        run("xdotool", "mousemove", str(cx + cw // 2), str(cy + 18))
        for _ in range(3):
            run("xdotool", "click", "4")  # a notch up
        key("ctrl+a")
        run("xdotool", "type", "--delay", "20", "после колеса.txt")
        shot(f"dialog-{tag}-after-the-wheel")
        key("Return")
        dialog_closed(app, dialog)
        wheeled = os.path.join(fresh, "после колеса.txt".encode(encoding))
        wait_for(lambda: os.path.exists(wheeled), what="the save in the folder the wheel left alone")

        key("shift+Tab", "shift+Tab", "Return")  # Открыть, then Return on Отмена
        dialog = new_active_window(app.process.pid, {app.window}, what="the Open dialog to cancel")
        key("Tab", "Tab")
        shot(f"dialog-{tag}-cancel-focused")
        key("Return")
        dialog_closed(app, dialog)
        self.assertEqual(tree(self.dir), {note: b"note\n", copy: b"note\r\n",
                                          os.path.join(fresh, "копия.txt".encode(encoding)): b"note\r\n",
                                          wheeled: b"note\r\n"})

    def test_buttons_completion_and_a_new_folder_under_utf_8(self):
        self.buttons_and_completion("ru_RU.UTF-8", "utf-8")

    def test_buttons_completion_and_a_new_folder_under_windows_1251(self):
        self.buttons_and_completion("ru_RU.CP1251", "cp1251")

    def test_the_dialogs_stay_on_the_screen_at_twice_the_scale(self):
        # Started here, not by start(): the main window's frame is not the size it has at scale 1.
        process = subprocess.Popen([FAYLY], cwd=self.dir, env=dict(os.environ, QT_SCALE_FACTOR="2"),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(process.wait, 10)
        self.addCleanup(process.kill)
        window = wait_for(lambda: (windows("^ФАЙЛЫ$", process.pid) or [None])[0], what="the main window")
        wait_for(lambda: active_window() == window, what="the main window to be active")
        screen = [int(v) for v in re.search(r"dimensions:\s+(\d+)x(\d+)", run("xdpyinfo")).groups()]
        for name, keys in (("open", ("Return",)), ("save-as", ("Tab", "Tab", "Return"))):
            key(*keys)
            dialog = new_active_window(process.pid, {window}, what=f"the {name} dialog")
            # Placed once it stands framed: the frame is then on the screen whole.
            wait_for(lambda: inside(frame_geometry(dialog)[0], screen), what=f"the {name} dialog on the screen")
            shot(f"dialog-scale-2-{name}")
            key("Escape")
            wait_for(lambda: active_window() == window, what="the main window to be active again")

    def test_a_whole_cycle_by_the_keyboard_alone_under_utf_8(self):
        self.keyboard_cycle("ru_RU.UTF-8", "utf-8")

    def test_a_whole_cycle_by_the_keyboard_alone_under_windows_1251(self):
        self.keyboard_cycle("ru_RU.CP1251", "cp1251")

    def test_a_folder_of_links_that_lead_nowhere_lists_every_name_and_follows_what_is_made(self):
        """The start folder holds links to nothing, to themselves and an editor's lock: its files are listed
        and found by type-ahead; a file made while the dialog is open is listed too."""
        write(self.path(b"a.txt"), b"a\n")
        os.symlink("nowhere", self.path(b"gone"))
        os.symlink("loop", self.path(b"loop"))
        os.symlink("user@host.4321:1700000000", self.path(b".#a.txt"))
        os.utime(self.path(b"a.txt"), ns=(0, os.stat(self.path(b"a.txt")).st_mtime_ns))
        app = self.start(cwd=self.dir)
        key("Return")  # the focus starts on Открыть
        dialog = new_active_window(app.process.pid, {app.window}, what="the Open dialog")
        key("shift+Tab")  # the list, with no entry current yet
        run("xdotool", "type", "--delay", "20", "a")
        shots = os.environ.get("FAYLY_SHOTS")
        if shots:
            screenshot(os.path.join(shots, "dialog-links.png"))
        key("Return")
        dialog_closed(app, dialog)
        self.wait_read(self.path(b"a.txt"))

        key("Return")  # Открыть again: it starts on a.txt, in the name field too
        dialog = new_active_window(app.process.pid, {app.window}, what="the Open dialog again")
        made = self.path(b"made meanwhile.txt")
        write(made, b"new\n")
        os.utime(made, ns=(0, os.stat(made).st_mtime_ns))

        def opened():
            # The name field emptied, "m" in the list: once the list shows the new file that is its name,
            # and Return opens it; until then Return with no name does nothing, and nothing is read again.
            if os.stat(made).st_atime_ns != 0:
                return True
            key("ctrl+a", "BackSpace", "shift+Tab")
            run("xdotool", "type", "--delay", "20", "m")
            key("Tab", "Return")
            return False
        wait_for(opened, what="the new file to be listed and opened")
        back_to_main(app)
        if shots:
            screenshot(os.path.join(shots, "opened-made.png"))

    def test_a_name_in_quotes_is_one_name_and_no_other_file_is_touched(self):
        write(self.path(b"a.txt"), b"keep a\n")
        write(self.path(b"b.txt"), b"keep b\n")
        app = self.start(cwd=self.dir)
        key("Tab", "Tab", "Tab")
        run("xdotool", "type", "--delay", "20", "memo")
        name = '"a.txt" "b.txt"'
        choose_in_dialog(app, SAVE_AS_BUTTON, os.path.join(self.dir, name))
        back_to_main(app)
        target = self.path(name.encode())
        wait_for(lambda: os.path.exists(target) and read(target) == b"memo", what="the quoted name's file")
        self.assertEqual(tree(self.dir), {self.path(b"a.txt"): b"keep a\n", self.path(b"b.txt"): b"keep b\n",
                                          target: b"memo"})

    def test_the_dialog_and_the_failure_box_are_owned_by_the_main_window(self):
        app = self.start(cwd=self.dir)
        press_button(app, OPEN_BUTTON)
        dialog = new_active_window(app.process.pid, {app.window}, what="the Open dialog")
        self.assertEqual(transient_for(dialog), app.window)
        key("Escape")
        dialog_closed(app, dialog)
        press_button(app, SAVE_BUTTON)  # no name yet: a failure
        box = failure_box(app, {app.window})
        self.assertEqual(transient_for(box), app.window)
        close_failure_box(app, box)

    def test_nothing_is_stored_and_no_bus_is_left_running(self):
        home = os.path.join(self.dir, "home")
        fakebin = os.path.join(self.dir, "bin")
        os.mkdir(home)
        os.mkdir(fakebin)
        started = os.path.join(self.dir, "dbus-launch started")
        # Where no session bus is named, libdbus would start one through dbus-launch, found on PATH.
        with open(os.path.join(fakebin, "dbus-launch"), "w") as f:
            f.write(f"#!/bin/sh\ntouch '{started}'\nexit 1\n")
        os.chmod(os.path.join(fakebin, "dbus-launch"), 0o755)
        env = {k: v for k, v in os.environ.items()
               if not k.startswith("XDG_") and k != "DBUS_SESSION_BUS_ADDRESS"}
        env.update(HOME=home, PATH=fakebin + os.pathsep + os.environ["PATH"])
        write(self.path(b"a.txt"), b"text\n")
        app = self.start(cwd=self.dir, env=env)
        choose_in_dialog(app, OPEN_BUTTON, os.path.join(self.dir, "a.txt"))
        back_to_main(app)
        choose_in_dialog(app, SAVE_AS_BUTTON, os.path.join(self.dir, "b.txt"))
        back_to_main(app)
        wait_for(lambda: os.path.exists(self.path(b"b.txt")), what="b.txt")
        key("alt+F4")
        self.assertEqual(app.exited(), 0)
        self.assertEqual([os.path.join(p, n) for p, _, names in os.walk(home) for n in names], [],
                         "nothing written under the home folder")
        self.assertFalse(os.path.exists(started), "a session bus was started")


if __name__ == "__main__":
    unittest.main()
