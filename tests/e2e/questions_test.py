"""The questions before text is lost, answered every way as a person would: closing and Open over typed text,
Save As over a file that is there, Save over a file another program changed; and a file with NUL bytes."""

import os
import shutil
import tempfile
import unittest

from desktop import (DISCARD_KEY, OPEN_BUTTON, REPLACE_KEY, SAVE_AS_BUTTON, SAVE_BUTTON, SAVE_KEY, DesktopTest,
                     answer, back_to_main, close_failure_box, dialog_closed, failure_box, key, new_active_window,
                     open_file, press_button,
                     process_windows, read, run, screenshot, type_text, wait_for, window_name, write)

CLOSE_KEYS = ("alt+F4",)


class Questions(DesktopTest):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="fayly-ask-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def type_at_end(self, app, text):
        cx, cy = app.client_origin()
        run("xdotool", "mousemove", str(cx + 100), str(cy + 80), "click", "1")  # into the edit area
        key("ctrl+End")
        type_text(text)

    def question(self, app, known, *keys):
        """The question is a box captioned with the title; keys answer it."""
        box = new_active_window(app.process.pid, known, what="the question")
        self.assertEqual(window_name(box), "Fayly")
        key(*keys)
        wait_for(lambda: box not in process_windows(app.process.pid), what="the question to close")

    def save_as(self, app, path):
        dialog = new_active_window(app.process.pid, {app.window}, what="the Save As dialog")
        key("ctrl+a")
        run("xdotool", "type", "--delay", "5", path)
        key("Return")
        return dialog

    def assertBytes(self, path, expected):
        try:
            wait_for(lambda: os.path.exists(path) and read(path) == expected, timeout=5, what=path)
        except AssertionError:
            self.assertEqual(read(path) if os.path.exists(path) else None, expected, path)

    def test_closing_typed_text_asks_and_each_answer_does_what_it_says(self):
        a, c = self.path("a.txt"), self.path("c.txt")
        # (title, a file opened first, the answer's keys, the Save As name it needs, ends, a.txt, c.txt)
        rows = [
            ("Escape keeps it", True, ("Escape",), None, False, b"one\n", None),
            ("discard", True, (DISCARD_KEY,), None, True, b"one\n", None),
            ("Return saves to the file", True, ("Return",), None, True, b"one\r\ntyped", None),
            ("save to the file", True, (SAVE_KEY,), None, True, b"one\r\ntyped", None),
            ("no file: save asks for a name", False, (SAVE_KEY,), c, True, b"one\n", b"typed"),
        ]
        for title, opened, keys, name, ends, a_holds, c_holds in rows:
            with self.subTest(title):
                write(a, b"one\n")
                if os.path.exists(c):
                    os.remove(c)
                app = self.start()
                if opened:
                    open_file(app, a)
                self.type_at_end(app, "typed")
                key(*CLOSE_KEYS)
                self.question(app, {app.window}, *keys)
                if name:
                    self.save_as(app, name)
                if ends:
                    self.assertEqual(app.exited(), 0)
                else:
                    back_to_main(app)
                    self.assertIsNone(app.process.poll(), "the window stays")
                self.assertBytes(a, a_holds)
                self.assertEqual(read(c) if os.path.exists(c) else None, c_holds)
                if not ends:
                    # The text is still there: saved now, it is what was typed.
                    press_button(app, SAVE_BUTTON)
                    self.assertBytes(a, b"one\r\ntyped")
                    key(*CLOSE_KEYS)
                    self.assertEqual(app.exited(), 0, "saved text closes without a question")

    def test_unchanged_text_closes_at_once_and_undo_back_counts_as_unchanged(self):
        write(self.path("a.txt"), b"one\n")
        app = self.start()
        open_file(app, self.path("a.txt"))
        self.type_at_end(app, "xy")
        key("ctrl+z")
        key(*CLOSE_KEYS)
        self.assertEqual(app.exited(), 0)

    def test_open_over_typed_text_asks_first(self):
        a, b = self.path("a.txt"), self.path("b.txt")
        write(a, b"one\n")
        write(b, b"two\n")
        app = self.start()
        open_file(app, a)
        self.type_at_end(app, "typed")
        press_button(app, OPEN_BUTTON)
        self.question(app, {app.window}, "Escape")
        back_to_main(app)
        self.assertEqual(process_windows(app.process.pid), [app.window], "Escape: no Open dialog")
        # Saved first, then the Open dialog.
        press_button(app, OPEN_BUTTON)
        self.question(app, {app.window}, SAVE_KEY)
        self.assertBytes(a, b"one\r\ntyped")
        dialog = new_active_window(app.process.pid, {app.window}, what="the Open dialog")
        key("ctrl+a")
        type_text(b)
        key("Return")
        dialog_closed(app, dialog)
        # b.txt unchanged: the next Open goes straight to its dialog; dropping changes opens without saving.
        self.type_at_end(app, "dropped")
        open_file(app, a, discard=True)
        self.assertEqual(read(b), b"two\n")

    def test_save_as_onto_a_file_that_is_there_keeps_it_unless_told_to_replace(self):
        b = self.path("b.txt")
        write(b, b"theirs\n")
        app = self.start()
        self.type_at_end(app, "mine")
        for keys in (("Return",), ("Escape",)):
            press_button(app, SAVE_AS_BUTTON)
            dialog = self.save_as(app, b)
            box = new_active_window(app.process.pid, {app.window, dialog}, what="the question whether to replace")
            self.assertEqual(window_name(box), "Сохранить как")
            key(*keys)
            wait_for(lambda: box not in process_windows(app.process.pid), what="the question to close")
            self.assertIn(dialog, process_windows(app.process.pid), "the dialog stays for another name")
            self.assertEqual(read(b), b"theirs\n")
            # The first Escape may only close the name field's completion list.
            for _ in range(4):
                if dialog not in process_windows(app.process.pid):
                    break
                key("Escape")
                try:
                    wait_for(lambda: dialog not in process_windows(app.process.pid), timeout=1.5)
                except AssertionError:
                    pass
            dialog_closed(app, dialog)
            self.assertEqual(read(b), b"theirs\n")
        press_button(app, SAVE_AS_BUTTON)
        dialog = self.save_as(app, b)
        answer(app, {app.window, dialog}, REPLACE_KEY)
        dialog_closed(app, dialog)
        self.assertBytes(b, b"mine")

    def test_save_over_another_programs_change_asks_and_keeps_it_by_default(self):
        a = self.path("a.txt")
        write(a, b"one\n")
        app = self.start()
        open_file(app, a)
        self.type_at_end(app, " mine")
        with open(a, "ab") as f:
            f.write(b"their line\n")
        for keys, holds in ((("Return",), b"one\ntheir line\n"), ((REPLACE_KEY,), b"one\r\n mine")):
            press_button(app, SAVE_BUTTON)
            self.question(app, {app.window}, *keys)
            back_to_main(app)
            self.assertBytes(a, holds)
        # Saved here, the file is fayly's own again: Save asks nothing.
        self.type_at_end(app, "!")
        press_button(app, SAVE_BUTTON)
        self.assertBytes(a, b"one\r\n mine!")

    def open_with_a_notice(self, app, path, shot):
        """Open by the dialog, then the notice that the file's opening brings, looked at and closed."""
        press_button(app, OPEN_BUTTON)
        dialog = new_active_window(app.process.pid, {app.window}, what="the Open dialog")
        key("ctrl+a")
        type_text(path)
        key("Return")
        box = new_active_window(app.process.pid, {app.window, dialog}, what="the notice")
        self.assertEqual(window_name(box), "Fayly")
        shots = os.environ.get("FAYLY_SHOTS")
        if shots:
            screenshot(os.path.join(shots, shot + "-notice.png"))
        key("Return")
        back_to_main(app)
        if shots:
            screenshot(os.path.join(shots, shot + "-shown.png"))

    def test_a_file_with_nul_bytes_is_said_at_open_shown_with_its_marks_and_saved_whole(self):
        path = self.path("nul.txt")
        data = b"abc\0def\r\nUTF-16: \xff\xfeW\0\0\0\r\n"
        write(path, data)
        app = self.start()
        self.open_with_a_notice(app, path, "nul")
        before = os.stat(path).st_ino
        press_button(app, SAVE_BUTTON)  # no question: the file is as it was read
        wait_for(lambda: os.stat(path).st_ino != before, what="the save, a new file in the old one's place")
        self.assertEqual(read(path), data)
        self.type_at_end(app, "x")
        press_button(app, SAVE_BUTTON)
        self.assertBytes(path, data + b"x")

    def test_a_backup_copy_left_beside_the_file_is_explained_at_open_and_at_save(self):
        path = self.path("linked.txt")
        write(path, b"torn tex")
        os.link(path, self.path("second link.txt"))  # saved in place, behind a backup copy
        backup = path + ".fayly-backup"
        write(backup, b"the whole old text\r\n")
        app = self.start()
        self.open_with_a_notice(app, path, "backup")
        self.type_at_end(app, "t")
        press_button(app, SAVE_BUTTON)  # refused while the copy may hold the only whole old text
        refusal = failure_box(app, {app.window})
        if os.environ.get("FAYLY_SHOTS"):
            screenshot(os.path.join(os.environ["FAYLY_SHOTS"], "backup-refusal.png"))
        close_failure_box(app, refusal)
        self.assertEqual(read(path), b"torn tex")
        self.assertEqual(read(backup), b"the whole old text\r\n")
        os.remove(backup)  # the user looked at both and kept the file
        press_button(app, SAVE_BUTTON)
        self.assertBytes(path, b"torn text")
        self.assertEqual(read(self.path("second link.txt")), b"torn text")
        self.assertFalse(os.path.exists(backup))

if __name__ == "__main__":
    unittest.main()
