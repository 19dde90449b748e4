"""fayly started where no display can be opened: one line on stderr naming what is missing, in the locale's
language and code page, and exit code 1 (no abort, no core, none of Qt's own text)."""

import os
import resource
import socket
import subprocess
import tempfile
import unittest

FAYLY = os.path.abspath(os.environ.get("FAYLY", "fayly"))
LOCALES = os.environ["FAYLY_LOCALES"]


def free_x_display():
    """A display number that no X server listens on, by socket file or abstract name."""
    for number in range(700, 1000):
        path = f"/tmp/.X11-unix/X{number}"
        if os.path.exists(path):
            continue
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
            try:
                s.connect("\0" + path)
            except OSError:
                return f":{number}"
    raise AssertionError("no free X display number")


def start(env):
    """fayly under exactly this environment, with no core file whatever happens."""
    return subprocess.run(
        [FAYLY], env=env, capture_output=True, timeout=60,
        preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))


class NoDisplay(unittest.TestCase):
    def setUp(self):
        self.runtime = tempfile.mkdtemp(prefix="fayly-runtime-")
        os.chmod(self.runtime, 0o700)
        self.addCleanup(os.rmdir, self.runtime)

    def test_the_line_names_what_is_missing(self):
        x = free_x_display()
        cases = [
            ({}, "no display: neither DISPLAY nor WAYLAND_DISPLAY is set",
             "нет дисплея: не задан ни DISPLAY, ни WAYLAND_DISPLAY"),
            ({"DISPLAY": x}, f'no display: no X server answers on display "{x}"',
             f"нет дисплея: X-сервер дисплея «{x}» не отвечает"),
            ({"WAYLAND_DISPLAY": "wayland-fayly", "XDG_RUNTIME_DIR": self.runtime},
             'no display: no Wayland compositor answers on "wayland-fayly"; DISPLAY is not set',
             "нет дисплея: композитор Wayland «wayland-fayly» не отвечает; не задан DISPLAY"),
            ({"QT_QPA_PLATFORM": "wayland", "XDG_RUNTIME_DIR": self.runtime},
             'no display: no Wayland compositor answers on "wayland-0"',
             "нет дисплея: композитор Wayland «wayland-0» не отвечает"),
            ({"QT_QPA_PLATFORM": "xcb", "DISPLAY": x}, f'no display: no X server answers on display "{x}"',
             f"нет дисплея: X-сервер дисплея «{x}» не отвечает"),
        ]
        locales = [("C.UTF-8", False, "utf-8"), ("ru_RU.UTF-8", True, "utf-8"), ("ru_RU.CP1251", True, "cp1251")]
        for settings, english, russian in cases:
            for locale, is_russian, charset in locales:
                with self.subTest(settings=settings, locale=locale):
                    env = {"PATH": os.environ["PATH"], "LOCPATH": LOCALES, "LC_ALL": locale, **settings}
                    run = start(env)
                    line = "fayly: " + (russian if is_russian else english) + "\n"
                    self.assertEqual(run.stderr, line.encode(charset))
                    self.assertEqual(run.stdout, b"")
                    self.assertEqual(run.returncode, 1)

    def test_a_display_that_answers_is_not_reported_missing(self):
        # A Wayland socket that takes the connection, but no Wayland plugin in this Qt: the failure is not a
        # missing display, so Qt's own words stand.
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as server:
            path = os.path.join(self.runtime, "wayland-0")
            server.bind(path)
            self.addCleanup(os.unlink, path)
            server.listen(8)
            run = start({"PATH": os.environ["PATH"], "LC_ALL": "C.UTF-8", "QT_QPA_PLATFORM": "wayland",
                         "XDG_RUNTIME_DIR": self.runtime})
        self.assertNotIn(b"no display", run.stderr)
        self.assertIn(b"Qt platform plugin", run.stderr)
        self.assertNotEqual(run.returncode, 1)


if __name__ == "__main__":
    unittest.main()
