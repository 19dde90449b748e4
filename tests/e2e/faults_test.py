"""The fault matrix through the real program and its dialogs. Each row: the box captioned "Fayly" comes up,
Return closes it, the program goes on (the next Save As writes the text exactly), and the folder holds byte
for byte what it held, without a temporary file. The exact messages are checked in-process
(tests/textfile/Edges_test.cpp, SystemCallFaults_test.cpp); X shows the box, not its text."""

import os
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from desktop import (OPEN_BUTTON, SAVE_AS_BUTTON, SAVE_BUTTON, DesktopTest, Fayly, WrappedFayly, back_to_main,
                     choose_in_dialog, close_failure_box, failure_box, key, open_file, press_button, resident_kib, run,
                     type_text, wait_for)

UNDER_ASAN = bool(os.environ.get("FAYLY_ASAN_RUNTIME"))

IS_ROOT = os.geteuid() == 0


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data, mode=0o644):
    with open(path, "wb") as f:
        f.write(data)
    os.chmod(path, mode)


def snapshot(folder):
    """Every entry below folder: a file's bytes (its size and time when large), else its kind."""
    entries = {}
    for parent, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(parent, name)
            st = os.lstat(path)
            rel = os.path.relpath(path, folder)
            if stat.S_ISREG(st.st_mode):
                entries[rel] = read(path) if st.st_size <= 1 << 20 else ("large", st.st_size, st.st_mtime_ns)
            elif stat.S_ISLNK(st.st_mode):
                entries[rel] = ("link", os.readlink(path))
            else:
                entries[rel] = ("kind", stat.S_IFMT(st.st_mode))
    return entries


class FaultRows(DesktopTest):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="fayly-faults-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.count = 0

    def start(self, *args, **kwargs):
        return self.started(Fayly, *args, **kwargs)

    def started(self, kind, *args, **kwargs):
        # Now and then the window manager does not activate a new window: that start is tried again.
        for attempt in range(3):
            app = kind.__new__(kind)
            try:
                app.__init__(*args, **kwargs)
                break
            except AssertionError:
                if hasattr(app, "process"):
                    app.close()
                if attempt == 2:
                    raise
        self.addCleanup(app.close)
        return app

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def start_with_text(self, text, app=None):
        app = app or self.start()
        key("Tab", "Tab", "Tab")  # Button1 -> Memo1
        type_text(text)
        return app

    def goes_on(self, app, expected):
        """After a failure the program still saves: Save As to a fresh file writes the memo's text."""
        self.count += 1
        target = os.path.join(tempfile.mkdtemp(prefix="fayly-after-"), f"after{self.count}.txt")
        self.addCleanup(shutil.rmtree, os.path.dirname(target), True)
        choose_in_dialog(app, SAVE_AS_BUTTON, target)
        back_to_main(app)
        try:
            wait_for(lambda: os.path.exists(target) and read(target) == expected, timeout=5, what=target)
        except AssertionError:
            self.assertEqual(read(target) if os.path.exists(target) else None, expected, target)

    def fails_with_a_box(self, app, act, watched=None):
        """act() brings up the failure box; everything under the watched folder stays as it was."""
        watched = watched or self.dir
        before = snapshot(watched)
        known = {app.window}
        dialog = act()
        if dialog is not None:
            known.add(dialog)
        box = failure_box(app, known)
        close_failure_box(app, box)
        self.assertEqual(snapshot(watched), before)
        leftovers = [n for n in before if os.path.basename(n).startswith(".fayly-save-")]
        self.assertEqual(leftovers, [])

    def hold_write_lock(self, path):
        """Another process holding a write lock on the whole file until the test ends."""
        holder = subprocess.Popen(
            [sys.executable, "-c",
             "import fcntl, sys, time\n"
             "f = open(sys.argv[1], 'r+b')\n"
             "fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB)\n"
             "print('locked', flush=True)\n"
             "time.sleep(600)\n", path],
            stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (holder.kill(), holder.wait()))
        self.assertEqual(holder.stdout.readline().strip(), "locked")


class LoadFaults(FaultRows):
    def test_opening_what_cannot_be_read(self):
        app = self.start_with_text("kept")

        def fifo():
            os.mkfifo(self.path("fifo"))
            return self.path("fifo")

        def bound_socket():
            s = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
            s.bind(self.path("socket"))
            self.addCleanup(s.close)
            return self.path("socket")

        def device(name, major, minor):
            def make():
                # A node of its own in the test's folder: the system's devices are never touched.
                os.mknod(self.path(name), 0o666 | stat.S_IFCHR, os.makedev(major, minor))
                return self.path(name)
            return make

        def locked():
            write(self.path("locked.txt"), b"locked text\n")
            self.hold_write_lock(self.path("locked.txt"))
            return self.path("locked.txt")

        rows = [("missing file", lambda: self.path("missing.txt")), ("FIFO", fifo), ("socket", bound_socket)]
        if IS_ROOT:
            rows += [("zero device", device("zero", 1, 5)), ("random device", device("urandom", 1, 9))]
        rows.append(("write lock held by another process", locked))
        for i, (title, make) in enumerate(rows):
            with self.subTest(title):
                path = make()
                started = time.monotonic()
                # The typed text is asked about until goes_on has saved it.
                self.fails_with_a_box(app, lambda: choose_in_dialog(app, OPEN_BUTTON, path, discard=i == 0))
                self.assertLess(time.monotonic() - started, 30, "no endless read")
                self.goes_on(app, b"kept")

    def test_a_sparse_file_over_the_capacity_is_refused_and_its_memory_never_taken(self):
        path = self.path("sparse.txt")
        with open(path, "wb") as f:
            f.truncate((4 << 30) + 1)
        app = self.start_with_text("kept")
        before = resident_kib(app.process.pid)
        self.fails_with_a_box(app, lambda: choose_in_dialog(app, OPEN_BUTTON, path, discard=True))
        after = resident_kib(app.process.pid)
        # ASan keeps freed memory in quarantine on purpose, so the bound says nothing there.
        if not UNDER_ASAN:
            self.assertLessEqual(after, before + 20 * 1024, f"VmRSS {before} KiB before, {after} KiB after")
        self.goes_on(app, b"kept")

    @unittest.skipIf(UNDER_ASAN, "the sanitizer's shadow memory does not run under an address-space limit")
    def test_a_file_the_memory_limit_cannot_hold_is_refused_and_the_text_kept(self):
        path = self.path("big.txt")
        line = b"x" * 70 + b"\r\n"
        with open(path, "wb") as f:
            f.write(line * ((255 << 20) // len(line)))
        app = self.start_with_text("kept")
        # Room for 200 MiB beyond what the running program takes: less than the text would.
        with open(f"/proc/{app.process.pid}/status") as f:
            size = next(int(line.split()[1]) for line in f if line.startswith("VmSize:"))
        run("prlimit", f"--pid={app.process.pid}", f"--as={(size << 10) + (200 << 20)}")
        self.fails_with_a_box(app, lambda: choose_in_dialog(app, OPEN_BUTTON, path, discard=True))
        self.assertIsNone(app.process.poll())
        self.goes_on(app, b"kept")


class SaveFaults(FaultRows):
    def test_saving_where_it_cannot_be_saved(self):
        app = self.start_with_text("new text")
        rows = []

        def immutable():
            write(self.path("immutable.txt"), b"old text\n")
            if subprocess.run(["chattr", "+i", self.path("immutable.txt")], capture_output=True).returncode:
                self.skipTest("the file system cannot make a file immutable here")
            self.addCleanup(subprocess.run, ["chattr", "-i", self.path("immutable.txt")])
            return self.path("immutable.txt")

        def loop():
            os.symlink("loop2", self.path("loop"))
            os.symlink("loop", self.path("loop2"))
            return self.path("loop")

        def locked():
            write(self.path("locked.txt"), b"old text\n")
            self.hold_write_lock(self.path("locked.txt"))
            return self.path("locked.txt")

        if IS_ROOT:
            rows.append(("immutable file", immutable))
        rows += [("symlink loop", loop), ("write lock held by another process", locked)]
        for title, make in rows:
            with self.subTest(title):
                path = make()
                self.fails_with_a_box(app, lambda: choose_in_dialog(app, SAVE_AS_BUTTON, path))
                self.goes_on(app, b"new text")

    def test_the_opened_file_replaced_by_a_folder_or_its_folder_removed_before_save(self):
        app = self.start()
        os.mkdir(self.path("sub"))
        write(self.path("sub", "a.txt"), b"opened\n")
        write(self.path("b.txt"), b"other\n")
        for title, opened, change in (
                ("replaced by a folder", self.path("b.txt"),
                 lambda: (os.remove(self.path("b.txt")), os.mkdir(self.path("b.txt")))),
                ("folder removed", self.path("sub", "a.txt"), lambda: shutil.rmtree(self.path("sub")))):
            with self.subTest(title):
                expected = read(opened).replace(b"\n", b"\r\n")
                open_file(app, opened)
                change()
                self.fails_with_a_box(app, lambda: press_button(app, SAVE_BUTTON))
                self.goes_on(app, expected)

    @unittest.skipUnless(IS_ROOT, "needs root to mount a small tmpfs")
    def test_a_full_file_system_keeps_the_old_file(self):
        small = self.path("small")
        os.mkdir(small)
        if subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k", "tmpfs", small]).returncode:
            self.skipTest("cannot mount a tmpfs here")
        self.addCleanup(subprocess.run, ["umount", "-l", small])
        write(os.path.join(small, "f.txt"), b"old\n")
        os.link(os.path.join(small, "f.txt"), os.path.join(small, "g.txt"))
        write(os.path.join(small, "plain.txt"), b"old\n")
        with open(os.path.join(small, "filler"), "wb", buffering=0) as f:
            for block in (b"f" * 4096, b"f"):
                try:
                    while True:
                        f.write(block)
                except OSError:
                    pass
        # A text larger than the old file's block, so that even in place it needs new space.
        big = b"".join(b"line %05d\r\n" % i for i in range(2000))
        write(self.path("big.txt"), big)
        app = self.start()
        open_file(app, self.path("big.txt"))
        for name in ("plain.txt", "f.txt"):  # replaced, and rewritten in place (two links)
            with self.subTest(name):
                target = os.path.join(small, name)
                self.fails_with_a_box(app, lambda: choose_in_dialog(app, SAVE_AS_BUTTON, target))
                self.goes_on(app, big)


@unittest.skipUnless(IS_ROOT, "needs root to drop its capabilities")
class WithoutPermissionOverride(FaultRows):
    """Root without the capabilities that override file permissions, as an unprivileged user would be."""

    def test_no_read_no_write_no_new_file(self):
        app = self.started(WrappedFayly, ["setpriv", "--bounding-set=-dac_override,-dac_read_search", "--"])
        self.start_with_text("new text", app)
        write(self.path("secret.txt"), b"secret\n", 0o000)
        write(self.path("ro.txt"), b"old text\n", 0o444)
        os.mkdir(self.path("ro"), 0o555)
        os.chmod(self.path("ro"), 0o555)
        self.addCleanup(os.chmod, self.path("ro"), 0o755)
        for title, button, path in (("no read permission", OPEN_BUTTON, self.path("secret.txt")),
                                    ("read-only file", SAVE_AS_BUTTON, self.path("ro.txt")),
                                    ("folder without write permission", SAVE_AS_BUTTON,
                                     self.path("ro", "new.txt"))):
            with self.subTest(title):
                self.fails_with_a_box(app, lambda: choose_in_dialog(app, button, path, discard=button == OPEN_BUTTON))
                self.goes_on(app, b"new text")


@unittest.skipUnless(shutil.which("fiu-run") and shutil.which("fiu-ctrl"), "needs libfiu's fiu-run")
@unittest.skipIf(UNDER_ASAN, "libfiu's preloaded wrappers replace malloc, which ASan's runtime must own")
class FailingSystemCalls(FaultRows):
    """fayly under libfiu's POSIX wrappers; each call fails from just before Save until the box is up."""

    def test_write_and_fsync_failures_keep_the_old_file(self):
        ctrl = os.path.join(self.dir, "fiu")
        os.mkdir(ctrl)
        app = self.started(WrappedFayly, ["fiu-run", "-x", "-f", os.path.join(ctrl, "ctl")])
        self.start_with_text("new text", app)
        write(self.path("f.txt"), b"old text\n")
        write(self.path("g.txt"), b"old text\n")
        os.link(self.path("g.txt"), self.path("h.txt"))
        wait_for(lambda: any(n.startswith("ctl") for n in os.listdir(ctrl)), what="libfiu's control pipe")

        def fiu(command):
            run("fiu-ctrl", "-f", os.path.join(ctrl, "ctl"), "-c", command, str(app.process.pid))

        for point, error in (("posix/io/rw/pwrite", 5), ("posix/io/rw/pwrite", 28), ("posix/io/sync/fsync", 5),
                             ("posix/io/sync/fsync", 28)):
            for name in ("f.txt", "g.txt"):  # replaced, and rewritten in place (two links)
                with self.subTest(point=point, errno=error, file=name):
                    with open(self.path(name), "r+b") as f:  # in place: g.txt keeps its second link
                        f.truncate(0)
                        f.write(b"old text\n")
                    def act():
                        fiu(f"enable name={point},failinfo={error}")
                        return choose_in_dialog(app, SAVE_AS_BUTTON, self.path(name))
                    try:
                        self.fails_with_a_box(app, act)
                    finally:
                        fiu(f"disable name={point}")
                    self.goes_on(app, b"new text")


if __name__ == "__main__":
    unittest.main()
