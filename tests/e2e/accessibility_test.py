"""fayly as a screen reader sees it through AT-SPI: the window is a frame named by its caption, the edit area
a text with a Russian name and description, a failure box an alert with its message. A D-Bus session of the
test's own carries the accessibility bus; nothing it started is left running."""

import os
import shutil
import signal
import subprocess
import tempfile
import unittest
import uuid

from desktop import (SAVE_BUTTON, DesktopTest, close_failure_box, failure_box, open_file, press_button, type_text,
                     wait_for, write)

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

    def changes(self, name="Текст"):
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
                         [("Текст", "Текст файла с переносом строк; Tab переходит к кнопкам")])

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

    def test_the_text_reads_as_the_file_holds_it_without_display_cuts(self):
        """A line far past the display's cut size: the reader gets the text and its offsets without the cuts,
        one notice for the load, and the offsets of an edit after a cut as the text counts them."""
        Atspi = atspi()
        line = "".join(f"слово{i} " for i in range(40000))  # about 350 000 characters, cut five times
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

        # Typing after the second cut: the notice and the caret count the text's own offsets. The load was
        # one change, with all of the text; the marks of the cuts were no change at all.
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

        # A text no reader would hear out is not sent whole over the bus: the caret tells of the load.
        big = "строка текста\n" * 100000
        write(path, big.encode())
        notices.clear()
        open_file(app, path, discard=True)
        notices.wait(lambda: Atspi.Text.get_character_count(memo) == len(big), "the big text on the bus")
        caret_at_start = lambda: any(e.type == "object:text-caret-moved" and e.detail1 == 0
                                     and e.source.get_name() == "Текст" for e in notices.seen)
        notices.wait(caret_at_start, "the caret's notice")
        self.assertEqual(notices.changes(), [])


if __name__ == "__main__":
    unittest.main()
