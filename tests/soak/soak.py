"""The soak: one fayly process driven through Open / edit / Save / Save As / failure cycles on the X display
of the session (scripts/xsession). After every save the file on disk must be exactly the text typed, after
every failure every file as it was; memory (VmRSS) must stay flat after a warm-up, and the count of open
handles (/proc/PID/fd) must not grow. Bounded by a count of cycles and a time, whichever comes first.

    scripts/xsession python3 tests/soak/soak.py --cycles 2000 --seconds 300
"""

import argparse
import fcntl
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))

from desktop import (SAVE_AS_BUTTON, SAVE_BUTTON, OPEN_BUTTON, Fayly, choose_in_dialog,  # noqa: E402
                     close_failure_box, dialog_closed, failure_box, key, open_file, open_handles, press_button,
                     resident_kib, run)


class Mismatch(Exception):
    pass


class Soak:
    def __init__(self, folder):
        self.dir = folder
        self.files = {}  # every file the soak has made or saved: its expected bytes
        self.memo = b""  # what the edit area holds, as it would be saved
        self.lost = 0  # bytes that differ from what was expected, over all checks
        self.checks = 0
        self.make("a.txt", b"first line\nsecond line\n")  # replaced through a temporary file
        self.make("l.txt", b"linked\r\nfile\r\n")  # two links: rewritten in place
        os.link(self.path("l.txt"), self.path("l2.txt"))
        self.files["l2.txt"] = self.files["l.txt"]
        self.make("immutable.txt", b"never changes\n")
        self.immutable = subprocess.run(["chattr", "+i", self.path("immutable.txt")],
                                        capture_output=True).returncode == 0
        self.make("locked.txt", b"locked by another process\n")
        # An open file description lock, as another program's: unlike a POSIX lock, reading the file here
        # for a check (and closing it) does not release it.
        self.locker = open(self.path("locked.txt"), "r+b")
        fcntl.fcntl(self.locker, fcntl.F_OFD_SETLK, struct.pack("hhqqi4x", fcntl.F_WRLCK, os.SEEK_SET, 0, 0, 0))
        os.mkfifo(self.path("fifo"))

    def path(self, name):
        return os.path.join(self.dir, name)

    def make(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        self.files[name] = data

    def close(self):
        self.locker.close()
        if self.immutable:
            subprocess.run(["chattr", "-i", self.path("immutable.txt")])

    def linked(self, name):
        return ["l.txt", "l2.txt"] if name in ("l.txt", "l2.txt") else [name]

    def saved(self, name):
        for n in self.linked(name):
            self.files[n] = self.memo

    def check(self, names=None, timeout=5.0):
        """Every file (or the named ones) holds exactly what it should; a save may still be on its way."""
        names = names or list(self.files)

        def actual(n):
            try:
                with open(self.path(n), "rb") as f:
                    return f.read()
            except OSError:
                return None

        def right():
            return all(actual(n) == self.files[n] for n in names)
        deadline = time.monotonic() + timeout
        while not right() and time.monotonic() < deadline:
            time.sleep(0.02)
        self.checks += 1
        wrong = [n for n in names if actual(n) != self.files[n]]
        leftovers = [n for n in os.listdir(self.dir) if n.startswith(".fayly-save-")]
        for n in wrong:
            got = actual(n) or b""
            want = self.files[n]
            self.lost += sum(1 for a, b in zip(got, want) if a != b) + abs(len(got) - len(want))
        if wrong or leftovers:
            detail = "; ".join(f"{n}: {actual(n)!r} where {self.files[n]!r} was expected" for n in wrong)
            raise Mismatch(f"wrong: {detail or 'none'}, left behind: {leftovers}")


def cycle(app, soak, n):
    opened = "a.txt" if n % 2 == 0 else "l.txt"
    # Open: the file's text with its breaks made CR LF.
    open_file(app, soak.path(opened))
    soak.memo = soak.files[opened].replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")

    # Edit at the end of the text; now and then a fresh text, so the files stay small.
    cx, cy = app.client_origin()
    run("xdotool", "mousemove", str(cx + 100), str(cy + 80), "click", "1")
    if n % 50 == 49:
        key("ctrl+a")
        token = f"fresh {n}"
        soak.memo = b""
    else:
        key("ctrl+End")
        token = f" {n}"
    run("xdotool", "type", "--delay", "5", token)
    soak.memo += token.encode()
    if n % 7 == 3:
        key("BackSpace")
        soak.memo = soak.memo[:-1]

    # Save: back to the opened file (and its second link).
    press_button(app, SAVE_BUTTON)
    soak.saved(opened)
    soak.check(soak.linked(opened))

    # Save As: a second name, which becomes the current one.
    other = f"b{n % 3}.txt"
    dialog_closed(app, choose_in_dialog(app, SAVE_AS_BUTTON, soak.path(other)))
    soak.saved(other)
    soak.check([other])

    # A failure: the box, Return, and nothing changed anywhere.
    kind = n % 4
    if kind == 1 and not soak.immutable:
        kind = 0
    if kind == 0:
        dialog = choose_in_dialog(app, OPEN_BUTTON, soak.path("missing.txt"))
    elif kind == 1:
        dialog = choose_in_dialog(app, SAVE_AS_BUTTON, soak.path("immutable.txt"))
    elif kind == 2:
        dialog = choose_in_dialog(app, SAVE_AS_BUTTON, soak.path("locked.txt"))
    else:
        dialog = choose_in_dialog(app, OPEN_BUTTON, soak.path("fifo"))
    box = failure_box(app, {app.window, dialog})
    close_failure_box(app, box)
    soak.check()


def handle_targets(pid):
    targets = {}
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            targets[int(fd)] = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            pass
    return targets


def start():
    # Now and then the window manager does not activate a new window: that start is tried again.
    for attempt in range(3):
        app = Fayly.__new__(Fayly)
        try:
            app.__init__()
            return app
        except AssertionError:
            if hasattr(app, "process"):
                app.close()
            if attempt == 2:
                raise


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--cycles", type=int, default=2000, help="at most this many cycles")
    parser.add_argument("--seconds", type=float, default=300, help="at most this long")
    parser.add_argument("--warmup", type=int, default=50, help="cycles before the baseline of memory and handles")
    parser.add_argument("--tolerance-mib", type=float, default=10, help="allowed growth of VmRSS")
    parser.add_argument("--samples", help="write cycle, VmRSS KiB, handles and threads of each cycle here")
    args = parser.parse_args()

    folder = tempfile.mkdtemp(prefix="fayly-soak-")
    soak = Soak(folder)
    app = start()
    pid = app.process.pid
    began = time.monotonic()
    samples = []  # (cycle, VmRSS KiB, handles, threads)
    handles = {}  # what the handles pointed to after the warm-up, and at the end
    failure = None
    done = 0
    try:
        while done < args.cycles and time.monotonic() - began < args.seconds:
            cycle(app, soak, done)
            done += 1
            samples.append((done, resident_kib(pid), open_handles(pid), len(os.listdir(f"/proc/{pid}/task"))))
            if done == args.warmup:
                handles["base"] = handle_targets(pid)
    except Mismatch as e:
        failure = f"cycle {done}: {e}"
    except AssertionError as e:
        failure = f"cycle {done}: {e}"
        if os.environ.get("FAYLY_SOAK_SHOT"):
            run("import", "-window", "root", os.environ["FAYLY_SOAK_SHOT"])
    finally:
        alive = app.process.poll() is None
        if alive:
            handles["end"] = handle_targets(pid)
        app.close()
        soak.close()
        shutil.rmtree(folder, ignore_errors=True)

    elapsed = time.monotonic() - began
    base = samples[min(args.warmup, len(samples)) - 1] if samples else (0, 0, 0, 0)
    end = samples[-1] if samples else (0, 0, 0, 0)
    peak = max((s[1] for s in samples), default=0)
    print(f"soak: {done} cycles in {elapsed:.0f} s ({done / elapsed if elapsed else 0:.1f} a second), "
          f"{soak.checks} file checks")
    print(f"soak: VmRSS {samples[0][1] if samples else 0} KiB after the first cycle, {base[1]} KiB after "
          f"cycle {base[0]}, {end[1]} KiB at the end, {peak} KiB at most; tolerance {args.tolerance_mib:g} MiB")
    print(f"soak: open handles {samples[0][2] if samples else 0} after the first cycle, {base[2]} after cycle "
          f"{base[0]}, {end[2]} at the end; threads {base[3]} after cycle {base[0]}, {end[3]} at the end")
    print(f"soak: bytes lost {soak.lost}")
    problems = []
    if failure:
        problems.append(failure)
    if not alive:
        problems.append("the program ended")
    if done <= args.warmup:
        problems.append(f"only {done} cycles: fewer than the warm-up")
    if end[1] > base[1] + args.tolerance_mib * 1024:
        problems.append(f"memory grew by {(end[1] - base[1]) / 1024:.1f} MiB")
    # Each thread of Qt's pools holds a wake-up handle while it lives; handles beyond those must not grow.
    leaked = end[2] - end[3] > base[2] - base[3]
    if leaked:
        problems.append(f"open handles grew from {base[2]} to {end[2]} with threads from {base[3]} to {end[3]}")
    if soak.lost:
        problems.append(f"{soak.lost} bytes lost")
    if leaked and "base" in handles and "end" in handles:
        added = sorted(set(handles["end"].items()) - set(handles["base"].items()))
        problems.append(f"handles added after the warm-up: {added}")
    if args.samples:
        with open(args.samples, "w") as f:
            f.writelines(f"{c} {r} {h} {t}\n" for c, r, h, t in samples)
    for p in problems:
        print(f"soak: FAILED: {p}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
