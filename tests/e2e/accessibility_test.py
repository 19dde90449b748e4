"""fayly as a screen reader sees it through AT-SPI: the window is a frame named by its caption, the edit area
a text with a Russian name and description, a failure box an alert with its message. A D-Bus session of the
test's own carries the accessibility bus; nothing it started is left running."""

import os
import signal
import subprocess
import unittest
import uuid

from desktop import SAVE_BUTTON, DesktopTest, close_failure_box, failure_box, press_button, wait_for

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


if __name__ == "__main__":
    unittest.main()
