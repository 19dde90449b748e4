"""fayly as installed: its menu entry, metainfo and icons, and the window the entry starts.

FAYLY names the program under test. A binary in a build tree is first installed with `cmake --install`
into a fresh prefix, whose files are then checked; an installed binary (the package's /usr/bin/fayly)
is checked together with the files around it.
"""

import configparser
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from desktop import FAYLY, DesktopTest, cardinals, run, wait_for, wm_class

APP_ID = "org.fayly.Fayly"
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ICON_SOURCE = os.path.join(SOURCE, "packaging", "icons", "fayly.svg")
MAINICON = os.path.join(SOURCE, "packaging", "icons", "fayly-32.png")
PREFIX = None
STAGED = None


def setUpModule():
    global PREFIX, STAGED
    exe = os.path.realpath(shutil.which(FAYLY))
    build = os.path.dirname(exe)
    if os.path.exists(os.path.join(build, "cmake_install.cmake")):
        PREFIX = STAGED = tempfile.mkdtemp(prefix="fayly-prefix-")
        run("cmake", "--install", build, "--prefix", PREFIX)
    else:
        PREFIX = os.path.dirname(os.path.dirname(exe))


def tearDownModule():
    if STAGED:
        shutil.rmtree(STAGED)


def installed(*parts):
    return os.path.join(PREFIX, "share", *parts)


def desktop_entry():
    parser = configparser.RawConfigParser(interpolation=None)
    parser.optionxform = str  # keys are case-sensitive
    with open(installed("applications", APP_ID + ".desktop"), encoding="utf-8") as f:
        parser.read_file(f)
    return dict(parser["Desktop Entry"])


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


def rgba_pixels(path):
    data = subprocess.run(["convert", path, "-depth", "8", "RGBA:-"], check=True, capture_output=True,
                          timeout=30).stdout
    return [tuple(data[i:i + 4]) for i in range(0, len(data), 4)]


class InstalledFiles(unittest.TestCase):
    def test_entry_and_metainfo_pass_their_validators(self):
        for tool in (["desktop-file-validate", installed("applications", APP_ID + ".desktop")],
                     ["appstreamcli", "validate", "--no-net", installed("metainfo", APP_ID + ".metainfo.xml")]):
            result = subprocess.run(tool, capture_output=True, text=True, timeout=60)
            self.assertEqual(result.returncode, 0, f"{tool[0]}:\n{result.stdout}{result.stderr}")

    def test_entry_starts_the_installed_program_with_no_file_to_open(self):
        entry = desktop_entry()
        expected = {"Type": "Application", "Name": "ФАЙЛЫ", "Exec": "fayly", "Icon": APP_ID,
                    "Terminal": "false", "Categories": "Utility;TextEditor;Qt;", "StartupNotify": "true"}
        self.assertEqual({k: entry.get(k) for k in expected}, expected)
        self.assertNotIn("MimeType", entry, "the program reads no command line: it opens no file")
        for key in ("GenericName", "Comment"):
            self.assertRegex(entry[key], r"^[ -~]+$", f"{key} in English")
            self.assertRegex(entry[key + "[ru]"], r"^[А-Яа-яЁё][А-Яа-яЁё ]+$", f"{key} in Russian")
        exe = shutil.which(entry["Exec"], path=os.path.join(PREFIX, "bin"))
        self.assertIsNotNone(exe, "Exec names the installed binary")
        with open(installed("metainfo", APP_ID + ".metainfo.xml"), encoding="utf-8") as f:
            metainfo = f.read()
        self.assertIn(f"<id>{APP_ID}</id>", metainfo)
        self.assertIn(f'<launchable type="desktop-id">{APP_ID}.desktop</launchable>', metainfo)

    def test_every_icon_is_the_one_drawing_and_the_32_one_is_mainicon(self):
        hicolor = installed("icons", "hicolor")
        ours = [d for d in os.listdir(hicolor)
                if os.path.exists(os.path.join(hicolor, d, "apps", APP_ID + ".png"))]
        sizes = sorted(int(d.split("x")[0]) for d in ours if re.fullmatch(r"\d+x\d+", d))
        self.assertTrue({32, 48} <= set(sizes), sizes)
        with tempfile.TemporaryDirectory() as tmp:
            for size in sizes:
                png = os.path.join(hicolor, f"{size}x{size}", "apps", APP_ID + ".png")
                self.assertEqual(png_size(png), (size, size), png)
                drawn = os.path.join(tmp, f"{size}.png")
                run("rsvg-convert", "-w", str(size), "-h", str(size), ICON_SOURCE, "-o", drawn)
                self.assertEqual(rgba_pixels(png), rgba_pixels(drawn), f"{png} is not fayly.svg at {size}")
        with open(os.path.join(hicolor, "32x32", "apps", APP_ID + ".png"), "rb") as a, open(MAINICON, "rb") as b:
            self.assertEqual(a.read(), b.read(), "the 32 x 32 icon is the window's MAINICON")
        with open(os.path.join(hicolor, "scalable", "apps", APP_ID + ".svg"), "rb") as a, \
                open(ICON_SOURCE, "rb") as b:
            self.assertEqual(a.read(), b.read())

    def test_the_manual_pages_render_without_a_warning_in_both_languages(self):
        for lang, name in (("", "fayly - plain text editor"), ("ru", "fayly - редактор простых текстовых")):
            page = installed("man", lang, "man1", "fayly.1.gz")
            result = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", page], capture_output=True,
                                    text=True, timeout=60, env={**os.environ, "MANWIDTH": "80", "LC_ALL": "C.UTF-8"})
            self.assertEqual((result.returncode, result.stderr), (0, ""), page)
            self.assertIn(name, result.stdout)
        with open(os.path.join(PREFIX, "share", "doc", "fayly", "changelog.gz"), "rb") as f:
            self.assertEqual(f.read(4), b"\x1f\x8b\x08\x00", "gzip without a stored name")


class InstalledWindow(DesktopTest):
    def test_the_window_carries_mainicon_and_the_class_its_entry_names(self):
        app = self.start()
        icon = wait_for(lambda: cardinals(app.window, "_NET_WM_ICON"), what="_NET_WM_ICON")
        self.assertEqual(icon[:2], [32, 32])
        self.assertEqual(len(icon), 2 + 32 * 32, "MAINICON is the only image")
        # Qt holds the pixels premultiplied, so a colour under partial alpha may round by one step.
        for i, (argb, (r, g, b, a)) in enumerate(zip(icon[2:], rgba_pixels(MAINICON))):
            shown = [(argb >> 24) & 255, (argb >> 16) & 255, (argb >> 8) & 255, argb & 255]
            self.assertEqual(shown[0], a, f"alpha of pixel {i}")
            for got, want in zip(shown[1:], (r, g, b)):
                self.assertLessEqual(abs(got * a - want * a) // 255, 1, f"pixel {i}: {shown} for {(a, r, g, b)}")
        self.assertEqual(wm_class(app.window)[1], desktop_entry()["StartupWMClass"],
                         "the task list finds the menu entry of the window")

    def test_a_start_from_the_menu_is_reported_done(self):
        # StartupNotify=true promises the launcher a message once the window is up, or it shows a busy
        # cursor until it gives up.
        with tempfile.NamedTemporaryFile("w+", suffix=".log") as log:
            xev = subprocess.Popen(["stdbuf", "-oL", "xev", "-root", "-event", "property"], stdout=log,
                                   stderr=subprocess.DEVNULL)
            self.addCleanup(lambda: (xev.kill(), xev.wait()))

            def seen():
                log.seek(0)
                return log.read()

            def probe():
                run("xprop", "-root", "-f", "_FAYLY_PROBE", "8s", "-set", "_FAYLY_PROBE", "ready")
                return "_FAYLY_PROBE" in seen()

            wait_for(probe, what="xev to listen")
            self.assertNotIn("_NET_STARTUP_INFO", seen())
            self.start(env=dict(os.environ, DESKTOP_STARTUP_ID="fayly-test_TIME0"))
            wait_for(lambda: "_NET_STARTUP_INFO_BEGIN" in seen(), timeout=5, what="the startup notification")


if __name__ == "__main__":
    unittest.main()
