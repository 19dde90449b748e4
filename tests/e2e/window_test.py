"""The window under a real window manager: its frame, its controls, typing, closing, the command line."""

import os
import subprocess
import tempfile
import unittest

from desktop import (DISCARD_KEY, DesktopTest, HELPERS, active_window, answer, back_to_main, frame_geometry, key,
                     run, screenshot, type_text,
                     wait_for, window_name, windows)


class Window(DesktopTest):
    def test_frame_stands_at_its_stored_place_and_size(self):
        app = self.start()
        # The frame is fitted to its size and place in two steps, each a round trip to the window manager.
        try:
            wait_for(lambda: frame_geometry(app.window)[0] == (189, 123, 345, 208), timeout=5,
                     what="the frame in its place")
        except AssertionError:
            pass
        outer, client = frame_geometry(app.window)
        self.assertEqual(outer, (189, 123, 345, 208))
        self.assertLess(client[2], 345, "the window manager's frame is part of the outer size")
        self.assertEqual(window_name(app.window), "ФАЙЛЫ")

    def test_alt_f4_ends_at_once_while_nothing_was_typed_and_asks_once_something_was(self):
        app = self.start()
        key("alt+F4")
        self.assertEqual(app.exited(), 0)
        app = self.start()
        key("Tab", "Tab", "Tab")  # Button1 -> Memo1
        type_text("abc")
        key("alt+F4")
        answer(app, {app.window}, "Escape", what="the question about the typed text")
        back_to_main(app)
        self.assertIsNone(app.process.poll(), "Escape keeps the window")
        key("alt+F4")
        answer(app, {app.window}, DISCARD_KEY, what="the question about the typed text")
        self.assertEqual(app.exited(), 0)

    def test_the_close_box_ends_the_program(self):
        app = self.start()
        (x, y, w, _), _ = frame_geometry(app.window)
        run("xdotool", "mousemove", "--sync", str(x + w - 11), str(y + 10), "click", "1")
        self.assertEqual(app.exited(), 0)

    def test_the_command_line_reaches_neither_program_nor_toolkit(self):
        shots = []
        for args in ((), ("-style", "windows", "-geometry", "50x50+0+0", "some.txt")):
            app = self.start(args)
            outer, _ = frame_geometry(app.window)
            self.assertEqual(outer, (189, 123, 345, 208), args)
            path = os.path.join(tempfile.mkdtemp(), "shot.png")
            screenshot(path, outer)
            shots.append(path)
            key("alt+F4")
            self.assertEqual(app.exited(), 0)
        diff = subprocess.run(["compare", "-metric", "AE", *shots, "null:"], capture_output=True, text=True)
        self.assertEqual(diff.stderr.strip(), "0", "the window looks different with arguments")


class StartupFailure(DesktopTest):
    def test_a_broken_layout_shows_the_last_resort_box_and_exits_with_1(self):
        helper = os.path.join(HELPERS, "broken_layout")
        process = subprocess.Popen([helper], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.addCleanup(lambda: process.poll() is None and process.kill())
        box = wait_for(lambda: (windows("^Application Error$", process.pid) or [None])[0],
                       what="the Application Error box")
        wait_for(lambda: process.stdout.readline().startswith("box up"), what="the helper's report")
        wait_for(lambda: active_window() == box, what="the box to be active")
        key("Return")
        self.assertEqual(process.wait(10), 1)
        shown = process.stdout.read()
        lines = shown.splitlines()
        self.assertRegex(lines[0], r"^Exception EReadError in module broken_layout at [0-9A-F]{16}\.$")
        self.assertEqual(lines[1], "Layout line 4: class TNoSuchButton not found.")
        self.assertEqual(len(lines), 2)


if __name__ == "__main__":
    unittest.main()
