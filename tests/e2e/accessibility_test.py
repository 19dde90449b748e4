"""fayly as a screen reader sees it through AT-SPI: the window is a frame named by its caption, the edit area
a text with a Russian name and description and the attributes of its text, the file dialog's messages and
entries told as they come, a failure box an alert with its message, read once it is active. A D-Bus session
of the test's own carries the accessibility bus; nothing it started is left running."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
import unittest
import uuid

from desktop import (SAVE_BUTTON, DesktopTest, close_failure_box, failure_box, key, new_active_window, open_file,
                     press_button, run, screenshot, type_text, wait_for, write)

TEXT_NAME = "Содержимое файла"
LOCPATH = os.environ.get("FAYLY_LOCALES")

MARK = "FAYLY_A11Y_SESSION"
SESSION = {}


def marked_processes(mark):
    """Processes whose environment holds the session's mark: the bus and whatever it started."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                if f"{MARK}={mark}".encode() in f.read().split(b"\0"):
                    found.append(int(pid))
        except OSError:
            pass
    return found


def setUpModule():
    mark = uuid.uuid4().hex
    bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                           env={**os.environ, MARK: mark})
    SESSION.update(bus=bus, mark=mark)
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().strip()
    os.environ.update(QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")


def tearDownModule():
    # The accessibility bus goes with the session bus; what would not go is ended, and then gone for good.
    SESSION["bus"].terminate()
    SESSION["bus"].wait(10)
    SESSION["bus"].stdout.close()
    left = lambda: marked_processes(SESSION["mark"])
    try:
        wait_for(lambda: not left(), timeout=10, what="the accessibility bus to end with the session")
    finally:
        for pid in left():
            os.kill(pid, signal.SIGKILL)
        wait_for(lambda: not left(), timeout=10, what="the session's processes to be gone")


def atspi():
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    return Atspi


def descendants(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield child
            yield from descendants(child)


class Notices:
    """What the text notices of the session carry, as a screen reader registered for them receives them."""

    def __init__(self):
        Atspi = atspi()
        self.seen = []
        self.listener = Atspi.EventListener.new(self.seen.append)
        for kind in ("object:text-changed", "object:text-caret-moved"):
            self.listener.register(kind)

    def pump(self):
        from gi.repository import GLib
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass

    def wait(self, condition, what):
        def pumped():
            self.pump()
            return condition()
        return wait_for(pumped, timeout=30, what=what)

    def changes(self, name=TEXT_NAME):
        """The text changes of the object of that name: the edit area's, not the dialog's."""
        self.pump()
        return [(e.type, e.detail1, e.detail2, e.any_data) for e in self.seen
                if e.type.startswith("object:text-changed") and e.source.get_name() == name]

    def clear(self):
        self.pump()
        self.seen.clear()


class Accessible(DesktopTest):
    def application(self, pid):
        Atspi = atspi()

        def found():
            desktop = Atspi.get_desktop(0)
            for i in range(desktop.get_child_count()):
                app = desktop.get_child_at_index(i)
                if app is not None and app.get_process_id() == pid and app.get_child_count() > 0:
                    return app
            return None
        return wait_for(found, what="fayly on the accessibility bus")

    def test_frame_text_and_alert(self):
        Atspi = atspi()
        app = self.start()
        tree = self.application(app.process.pid)
        # The session's mark reaches what the bus started, so the end of the module can see it go.
        started = [open(f"/proc/{pid}/comm").read().strip() for pid in marked_processes(SESSION["mark"])]
        self.assertIn("at-spi-bus-laun", started)
        windows = [tree.get_child_at_index(i) for i in range(tree.get_child_count())]
        self.assertEqual([(w.get_role(), w.get_name()) for w in windows], [(Atspi.Role.FRAME, "ФАЙЛЫ")])
        nodes = [(n.get_role(), n.get_name()) for n in descendants(windows[0])]
        for button in ("Открыть", "Сохранить", "Сохранить как"):
            self.assertIn((Atspi.Role.PUSH_BUTTON, button), nodes)
        texts = [n for n in descendants(windows[0]) if n.get_role() == Atspi.Role.TEXT]
        self.assertEqual([(t.get_name(), t.get_description()) for t in texts],
                         [(TEXT_NAME, "Строки переносятся по ширине; Tab переходит к кнопкам")])
        # What the text looks like: the window's font (Tahoma, 11 px at 96 dpi) and the edit's colours.
        attributes, start, end = Atspi.Text.get_attribute_run(texts[0], 0, False)
        self.assertEqual((start, end), (0, 0))
        self.assertEqual({k: attributes.get(k) for k in ("family-name", "size", "style", "fg-color", "bg-color")},
                         {"family-name": "Tahoma", "size": "8.25", "style": "normal", "fg-color": "0,0,0",
                          "bg-color": "255,255,255"})

        # Save with no current file fails: the box is an alert that says so.
        press_button(app, SAVE_BUTTON)
        box = failure_box(app, {app.window})

        def alert():
            for i in range(tree.get_child_count()):
                w = tree.get_child_at_index(i)
                if w is not None and w.get_role() == Atspi.Role.ALERT:
                    return w
            return None
        shown = wait_for(alert, what="the alert on the accessibility bus")
        self.assertEqual(shown.get_name(), "Fayly")
        labels = [n.get_name() for n in descendants(shown) if n.get_role() == Atspi.Role.LABEL]
        self.assertIn('Cannot create file "". No such file or directory.', labels)
        close_failure_box(app, box)

    def text_of(self, app):
        Atspi = atspi()
        tree = self.application(app.process.pid)
        frame = tree.get_child_at_index(0)
        return [n for n in descendants(frame) if n.get_role() == Atspi.Role.TEXT][0]

    def test_a_long_line_reads_as_the_file_holds_it(self):
        """A line of some 350 000 characters: the reader gets the text and its offsets, one notice for the
        load, and the offsets of an edit deep in the line as the text counts them."""
        Atspi = atspi()
        line = "".join(f"слово{i} " for i in range(40000))  # about 350 000 characters
        text = "первая строка\n" + line + "\nконец\n"
        folder = tempfile.mkdtemp(prefix="fayly-a11y-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        path = os.path.join(folder, "long-line.txt")
        write(path, text.replace("\n", "\r\n").encode())
        app = self.start()
        memo = self.text_of(app)
        notices = Notices()
        notices.clear()
        open_file(app, path)
        notices.wait(lambda: Atspi.Text.get_character_count(memo) == len(text), "the text on the bus")
        self.assertEqual(Atspi.Text.get_text(memo, 0, -1), text)
        self.assertEqual(Atspi.Text.get_text(memo, 20000, 20010), text[20000:20010])

        # Typing some 130 000 characters into the line: the notice and the caret count the text's own
        # offsets. The load was one change, with all of the text.
        at = text.index("слово15000 ")
        Atspi.Component.grab_focus(memo)
        notices.wait(lambda: memo.get_state_set().contains(Atspi.StateType.FOCUSED), "the text to have the focus")
        Atspi.Text.set_caret_offset(memo, at)
        notices.wait(lambda: Atspi.Text.get_caret_offset(memo) == at, "the caret where it was put")
        type_text("Z")
        notices.wait(lambda: len(notices.changes()) >= 2, "the typed character's notice")
        self.assertEqual(notices.changes(), [("object:text-changed:insert", 0, len(text), text),
                                             ("object:text-changed:insert", at, 1, "Z")])
        self.assertEqual(Atspi.Text.get_text(memo, at - 1, at + 2), " Zс")
        self.assertEqual(Atspi.Text.get_character_count(memo), len(text) + 1)

        # Left 64 Ki into the line, after a line that ends in CR LF: each key moves the caret by one character
        # of the text, and the reader is told each offset.
        deep = text.rindex(" ", 0, text.index("\n") + 1 + 65536) + 1
        Atspi.Text.set_caret_offset(memo, deep + 1)
        notices.wait(lambda: Atspi.Text.get_caret_offset(memo) == deep + 1, "the caret deep in the line")
        for offset in (deep, deep - 1):
            notices.clear()
            key("Left")
            moved = lambda: [e.detail1 for e in notices.seen if e.type == "object:text-caret-moved"]
            notices.wait(moved, "the caret's notice")
            self.assertEqual(moved(), [offset])
            self.assertEqual(Atspi.Text.get_text(memo, offset, offset + 1), text[offset])

        # A text no reader would hear out is not sent whole over the bus: the caret tells of the load.
        big = "строка текста\n" * 100000
        write(path, big.encode())
        notices.clear()
        open_file(app, path, discard=True)
        notices.wait(lambda: Atspi.Text.get_character_count(memo) == len(big), "the big text on the bus")
        caret_at_start = lambda: any(e.type == "object:text-caret-moved" and e.detail1 == 0
                                     and e.source.get_name() == TEXT_NAME for e in notices.seen)
        notices.wait(caret_at_start, "the caret's notice")
        self.assertEqual(notices.changes(), [])

    def test_a_keyboard_cycle_is_heard_whole(self):
        """Open by the keyboard under Windows-1251: the folder list names its entry when the focus comes, a name
        with a character the code page lacks is refused in words a reader is told, each time; the failure box
        after the dialog closes is the window the reader is left in, its message inside, whatever the main
        window did in between."""
        if not LOCPATH:
            self.skipTest("FAYLY_LOCALES names no compiled test locales")
        Atspi = atspi()
        folder = tempfile.mkdtemp(prefix="fayly-a11y-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        write(os.path.join(folder, "a.txt"), b"a\r\n")
        pipe = os.path.join(folder, "pipe")
        os.mkfifo(pipe)
        free = [int(m.group(1)) for m in re.finditer(r"^keycode\s+(\d+) =\s*$", run("xmodmap", "-pke"), re.M)]
        run("xmodmap", "-e", f"keycode {free[0]} = udiaeresis Udiaeresis")  # a key of its own for "ü"
        app = self.start(cwd=folder, env=dict(os.environ, LC_ALL="ru_RU.CP1251", LOCPATH=LOCPATH))
        self.application(app.process.pid)
        seen = []
        listener = Atspi.EventListener.new(seen.append)
        kinds = ("window:activate", "window:deactivate", "focus:", "object:property-change:accessible-name")
        for kind in kinds:
            listener.register(kind)
        self.addCleanup(lambda: [listener.deregister(kind) for kind in kinds])
        notices = Notices()

        def heard(what, condition):
            return notices.wait(lambda: condition(list(seen)), what)

        key("Return")  # the focus starts on Открыть
        dialog = new_active_window(app.process.pid, {app.window}, what="the Open dialog")
        seen.clear()
        key("shift+Tab")  # from the name field back to the folder list: its entry is named after the list

        def entry_after_list(es):
            focus = [e for e in es if e.type == "focus:"]
            at = max((i for i, e in enumerate(focus) if e.source.get_name() == "Содержимое папки"), default=None)
            return at is not None and [e for e in focus[at:] if e.source.get_role() == Atspi.Role.TABLE_CELL]
        entry = heard("an entry of the list told after the list", entry_after_list)
        self.assertEqual(entry[-1].source.get_name(), "a.txt")
        key("Tab")

        refusal = "Знака «ü» нет в кодировке CP1251, и в имени файла его не записать. Измените имя."
        for time in (1, 2):  # a message said again is told again
            seen.clear()
            key("ctrl+a", "u", "udiaeresis", "Return")
            told = heard(f"the refusal told ({time})", lambda es: [e for e in es if e.type.startswith(
                "object:property-change:accessible-name") and e.source.get_name() == refusal])
            self.assertEqual(told[-1].source.get_role(), Atspi.Role.LABEL)
        if os.environ.get("FAYLY_SHOTS"):
            screenshot(os.path.join(os.environ["FAYLY_SHOTS"], "a11y-refusal.png"))

        seen.clear()
        key("ctrl+a")
        type_text(pipe)
        key("Return")
        box = failure_box(app, {app.window, dialog})
        if os.environ.get("FAYLY_SHOTS"):
            screenshot(os.path.join(os.environ["FAYLY_SHOTS"], "a11y-failure-box.png"))

        def left_in_box(es):
            """The last window told is the box, activated, and its button has the focus after that."""
            last = max((i for i, e in enumerate(es) if e.type.startswith("window:")), default=None)
            return last is not None and es[last].type == "window:activate" and \
                es[last].source.get_role() == Atspi.Role.ALERT and \
                any(e.type == "focus:" and e.source.get_name() == "OK" for e in es[last:])
        heard("the box to be the window the reader is left in, and its button told after it", left_in_box)
        shown = [e for e in seen if e.type == "window:activate"][-1].source
        labels = [n.get_name() for n in descendants(shown) if n.get_role() == Atspi.Role.LABEL]
        self.assertTrue(any(label.startswith(f'Cannot open file "{pipe}".') for label in labels), labels)
        close_failure_box(app, box)


if __name__ == "__main__":
    unittest.main()
