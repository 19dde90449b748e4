"""The three file commands through the real file dialogs and failure boxes, checked by the bytes on disk."""

import os
import shutil
import tempfile
import unittest

from desktop import (DISCARD_KEY, DesktopTest, active_window, answer, click_in_place, frame_geometry, key, new_active_window,
                     process_windows, read, run, type_text, wait_for, window_name, write)

# Button centres in the client area, as the stored layout places them.
OPEN, SAVE, SAVE_AS = (264, 28), (264, 68), (264, 108)


class Commands(DesktopTest):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="fayly-cmd-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def press(self, app, button):
        cx, cy = app.client_origin()
        click_in_place(cx + button[0], cy + button[1])

    def back_to_main(self, app):
        # The name field's completion list may outlive its dialog for a moment; it would eat the next click.
        wait_for(lambda: active_window() == app.window and process_windows(app.process.pid) == [app.window],
                 what="the main window alone and active again")

    def dialog(self, app, button, discard=False):
        """Presses a command button; its file dialog is a new window of the process, the name field focused.
        discard: the question about changed text comes first, answered "Не сохранять"."""
        self.press(app, button)
        if discard:
            answer(app, {app.window}, DISCARD_KEY)
        return new_active_window(app.process.pid, {app.window}, what="the file dialog")

    def confirm(self, app, button, path, discard=False):
        dialog = self.dialog(app, button, discard)
        key("ctrl+a")
        type_text(path)
        key("Return")
        return dialog

    def cancel(self, app, dialog):
        # The first Escape may only close the name field's completion list.
        for _ in range(4):
            key("Escape")
            try:
                wait_for(lambda: dialog not in process_windows(app.process.pid), timeout=1.5,
                         what="the dialog to close")
                break
            except AssertionError:
                pass
        self.assertNotIn(dialog, process_windows(app.process.pid), "Escape does not close the dialog")
        self.back_to_main(app)

    def failure_box(self, app, known):
        box = new_active_window(app.process.pid, known, what="the failure box")
        self.assertEqual(window_name(box), "Fayly")
        return box

    def close_box(self, app, box):
        key("Return")
        wait_for(lambda: box not in process_windows(app.process.pid), what="the box to close")
        self.back_to_main(app)
        self.assertIsNone(app.process.poll(), "the program ended")

    def assertBytes(self, path, expected):
        try:
            wait_for(lambda: os.path.exists(path) and read(path) == expected, timeout=5, what=path)
        except AssertionError:
            self.assertEqual(read(path) if os.path.exists(path) else None, expected, path)

    def type_lines(self, *lines):
        """Types into the edit area, focused by tabbing from the start; Return between the lines."""
        key("Tab", "Tab", "Tab")  # Button1 -> Memo1
        for i, line in enumerate(lines):
            if i > 0:
                key("Return")
            type_text(line)

    def test_save_as_writes_the_typed_text_with_cr_lf(self):
        app = self.start()
        self.type_lines("ab", "cd")
        self.confirm(app, SAVE_AS, self.path("new.txt"))
        self.back_to_main(app)
        self.assertBytes(self.path("new.txt"), b"ab\r\ncd")

    def test_open_makes_line_breaks_cr_lf_and_save_writes_back_to_the_opened_file(self):
        write(self.path("a.txt"), b"one\ntwo\n")
        app = self.start()
        self.confirm(app, OPEN, self.path("a.txt"))
        self.back_to_main(app)
        self.press(app, SAVE)
        self.assertBytes(self.path("a.txt"), b"one\r\ntwo\r\n")
        self.assertEqual(os.listdir(self.dir), ["a.txt"])

    def test_save_before_any_name_fails_with_a_box_and_the_program_goes_on(self):
        app = self.start()
        self.type_lines("kept")
        self.press(app, SAVE)
        box = self.failure_box(app, {app.window})
        self.assertEqual(os.listdir(app.cwd), [])
        self.close_box(app, box)
        self.confirm(app, SAVE_AS, self.path("after.txt"))
        self.assertBytes(self.path("after.txt"), b"kept")
        self.assertEqual(os.listdir(app.cwd), [])

    def test_a_failed_open_keeps_the_name_so_save_creates_that_file(self):
        missing = self.path("missing.txt")
        app = self.start()
        self.type_lines("note")
        dialog = self.confirm(app, OPEN, missing, discard=True)
        box = self.failure_box(app, {app.window, dialog})
        self.assertFalse(os.path.exists(missing))
        self.close_box(app, box)
        self.press(app, SAVE)
        self.assertBytes(missing, b"note")

    def test_save_as_moves_save_and_the_open_dialog_to_the_new_name(self):
        write(self.path("a.txt"), b"alpha\n")
        app = self.start()
        self.confirm(app, OPEN, self.path("a.txt"))
        self.back_to_main(app)
        self.confirm(app, SAVE_AS, self.path("b.txt"))
        self.assertBytes(self.path("b.txt"), b"alpha\r\n")
        self.back_to_main(app)

        os.remove(self.path("b.txt"))
        self.press(app, SAVE)
        self.assertBytes(self.path("b.txt"), b"alpha\r\n")
        self.assertEqual(read(self.path("a.txt")), b"alpha\n")

        # The Open dialog starts with b.txt: confirmed as it comes up, it loads b.txt.
        write(self.path("b.txt"), b"beta\n")
        self.dialog(app, OPEN)
        key("Return")
        self.back_to_main(app)
        self.confirm(app, SAVE_AS, self.path("c.txt"))
        self.assertBytes(self.path("c.txt"), b"beta\r\n")
        self.assertEqual(read(self.path("a.txt")), b"alpha\n")

    def test_save_as_after_open_starts_empty_and_an_empty_name_is_not_accepted(self):
        write(self.path("a.txt"), b"one\ntwo\n")
        app = self.start()
        self.confirm(app, OPEN, self.path("a.txt"))
        self.back_to_main(app)
        dialog = self.dialog(app, SAVE_AS)
        # The program takes the keys in the order sent, so the Escape that cancels comes after the Return:
        # had the Return been accepted, the dialog would be gone before it, and a save or a failure box
        # would follow instead of the main window alone and a folder unchanged.
        key("Return")
        self.cancel(app, dialog)
        # A later command runs only after anything the first dialog might have set off.
        self.confirm(app, SAVE_AS, self.path("later.txt"))
        self.assertBytes(self.path("later.txt"), b"one\r\ntwo\r\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.txt", "later.txt"])
        self.assertEqual(read(self.path("a.txt")), b"one\ntwo\n")
        self.assertEqual(os.listdir(app.cwd), [])

    def test_cancelled_dialogs_change_neither_text_nor_name_nor_files(self):
        write(self.path("a.txt"), b"first\nsecond")
        write(self.path("b.txt"), b"other\n")
        app = self.start()
        self.confirm(app, OPEN, self.path("a.txt"))
        self.back_to_main(app)
        for button, name in ((OPEN, "b.txt"), (SAVE_AS, "cancelled.txt")):
            dialog = self.dialog(app, button)
            key("ctrl+a")
            type_text(self.path(name))
            self.cancel(app, dialog)

        self.press(app, SAVE)  # still the opened file
        self.assertBytes(self.path("a.txt"), b"first\r\nsecond")
        self.confirm(app, SAVE_AS, self.path("c.txt"))  # the text is still the opened one
        self.assertBytes(self.path("c.txt"), b"first\r\nsecond")
        self.assertEqual(read(self.path("b.txt")), b"other\n")
        self.assertEqual(sorted(os.listdir(self.dir)), ["a.txt", "b.txt", "c.txt"])

    def assertPlaced(self, wid, rule):
        """The window's outer frame comes to stand where rule(screen size, outer size) says, and stays."""
        screen = tuple(int(v) for v in run("xdotool", "getdisplaygeometry").split())

        def place():
            (x, y, w, h), _ = frame_geometry(wid)
            return (x, y), rule(screen, (w, h)), (w, h)
        try:
            wait_for(lambda: (p := place())[0] == p[1], timeout=3, what="the window in its place")
        except AssertionError:
            pass
        actual, expected, size = place()
        self.assertEqual(actual, expected, f"left, top of the outer frame {size}")

    def test_open_dialog_stands_centred_across_and_a_third_down_the_screen(self):
        app = self.start()
        self.assertPlaced(self.dialog(app, OPEN), lambda s, o: ((s[0] - o[0]) // 2, (s[1] - o[1]) // 3))

    def test_failure_box_stands_centred_on_the_screen(self):
        app = self.start()
        self.press(app, SAVE)
        box = self.failure_box(app, {app.window})
        self.assertPlaced(box, lambda s, o: ((s[0] - o[0]) // 2, (s[1] - o[1]) // 2))
        self.close_box(app, box)

if __name__ == "__main__":
    unittest.main()
