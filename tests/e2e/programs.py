"""The real programs under test: where the binaries are, their environment
(the sanitizers' options, libfaketime's clock), a program on a pty of
80 x 25 read through a pyte screen, and test cases with a directory of
their own.

Binaries are found through QUIZZARO_BIN (CTest sets it, see
tests/CMakeLists.txt); the default is build/bin of the source tree.
"""

import codecs
import fcntl
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import pexpect
import pyte

ROWS = 25
COLUMNS = 80

FAKETIME_LIB = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1"
DEFAULT_FAKETIME = "2026-06-15 14:03:00"

# Keys as a terminal sends them (xterm).
ENTER = "\r"
ESCAPE = "\x1b"
BACKSPACE = "\x7f"
KEYS = {
    "F1": "\x1bOP", "F2": "\x1bOQ", "F3": "\x1bOR", "F4": "\x1bOS",
    "F5": "\x1b[15~", "F6": "\x1b[17~", "F7": "\x1b[18~", "F8": "\x1b[19~",
    "F9": "\x1b[20~", "F10": "\x1b[21~",
    "UP": "\x1b[A", "DOWN": "\x1b[B", "RIGHT": "\x1b[C", "LEFT": "\x1b[D",
    "HOME": "\x1b[H", "END": "\x1b[F", "PGUP": "\x1b[5~", "PGDN": "\x1b[6~",
    "INS": "\x1b[2~", "DEL": "\x1b[3~",
}


def source_dir():
    """The source tree (QUIZZARO_SOURCE, else two levels above this file)."""
    return os.environ.get(
        "QUIZZARO_SOURCE",
        os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))


def npm_packages(source_name, target_name, files):
    """tests/`source_name`'s `files` (package.json and package-lock.json
    among them) copied beside the build's programs as `target_name`/, and
    its npm packages installed there from the lock file (npm ci) when they
    changed; returns that directory."""
    source = os.path.join(source_dir(), "tests", source_name)
    bin_dir = os.environ.get("QUIZZARO_BIN", os.path.join(source_dir(), "build", "bin"))
    target = os.path.join(os.path.dirname(os.path.abspath(bin_dir)), target_name)
    os.makedirs(target, exist_ok=True)
    stale = False
    for name in files:
        src, dst = os.path.join(source, name), os.path.join(target, name)
        with open(src, "rb") as f:
            data = f.read()
        old = None
        if os.path.exists(dst):
            with open(dst, "rb") as f:
                old = f.read()
        if old != data:
            with open(dst, "wb") as f:
                f.write(data)
            stale = stale or name in ("package.json", "package-lock.json")
    stamp = os.path.join(target, "node_modules", ".installed")
    if stale or not os.path.exists(stamp):
        # One install at a time, should two tests start together.
        with open(os.path.join(target, ".lock"), "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if stale or not os.path.exists(stamp):
                subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--ignore-scripts",
                                "--loglevel=error"], cwd=target, check=True,
                               stdout=subprocess.DEVNULL)
                open(stamp, "w").close()
    return target


def binary(name):
    """Path of a built program, e.g. binary("zorbconv")."""
    bin_dir = os.environ.get("QUIZZARO_BIN", os.path.join(source_dir(), "build", "bin"))
    path = os.path.join(bin_dir, name)
    if not os.access(path, os.X_OK):
        raise FileNotFoundError("program not built: " + path)
    return path


def sanitized():
    """Whether the binaries were built with the sanitizers."""
    return os.environ.get("QUIZZARO_SANITIZE", "").upper() in ("ON", "1", "TRUE", "YES")


def _append(env, name, value, sep):
    old = env.get(name)
    env[name] = value if not old else old + sep + value


def base_env(extra=None):
    """The environment for a child: ours, a UTF-8 locale and an xterm, plus
    `extra` (a value of None removes the variable)."""
    env = dict(os.environ)
    env["TERM"] = "xterm"
    env["LANG"] = "C.UTF-8"
    env["LC_ALL"] = "C.UTF-8"
    # A test must not see the sysop's own settings.
    for name in ("PCB", "OVCRT", "RETRY_COUNT", "QRVDEBUG", "QRVTRNS", "CAPFILE"):
        env.pop(name, None)
    if sanitized():
        # libfaketime comes before the sanitizer runtime in LD_PRELOAD.
        _append(env, "ASAN_OPTIONS", "verify_asan_link_order=0", ":")
    for name, value in (extra or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


def faketime_env(start=DEFAULT_FAKETIME, speed=None, extra=None):
    """An environment whose clock starts at `start` ("YYYY-MM-DD hh:mm:ss",
    local time) and runs `speed` times as fast (None: normal speed)."""
    env = base_env(extra)
    _append(env, "LD_PRELOAD", FAKETIME_LIB, ":")
    faked = "@" + start
    if speed is not None:
        faked += " x%g" % speed
    env["FAKETIME"] = faked
    return env


class Program:
    """One program on a pty, its output kept on a pyte screen.

    Rows and columns are counted from 1, as the programs count them.
    """

    def __init__(self, argv, cwd, env=None, rows=ROWS, columns=COLUMNS):
        self.rows = rows
        self.columns = columns
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.Stream(self.screen)
        self.decoder = codecs.getincrementaldecoder("utf-8")(errors="replace")
        self.output = b""  # everything written, for failure messages
        self.eof = False
        self.child = pexpect.spawn(argv[0], list(argv[1:]), cwd=cwd,
                                   env=env if env is not None else base_env(),
                                   dimensions=(rows, columns), encoding=None)

    # -- reading the screen ------------------------------------------------

    def pump(self, timeout=0.1):
        """Feed what the program wrote within `timeout` seconds to the screen.
        Returns False once the program has closed its terminal."""
        if self.eof:
            return False
        try:
            data = self.child.read_nonblocking(size=65536, timeout=timeout)
        except pexpect.TIMEOUT:
            return True
        except pexpect.EOF:
            self.eof = True
            self.stream.feed(self.decoder.decode(b"", final=True))
            return False
        self.output += data
        self.stream.feed(self.decoder.decode(data))
        return True

    def drain(self, timeout=0.3):
        """Read until the program has been quiet for `timeout` seconds."""
        while not self.eof:
            before = len(self.output)
            self.pump(timeout)
            if len(self.output) == before:
                return

    def lines(self):
        """All rows, trailing blanks removed."""
        return [line.rstrip() for line in self.screen.display]

    def row(self, n):
        """Row n (from 1), trailing blanks removed."""
        return self.screen.display[n - 1].rstrip()

    def text(self):
        return "\n".join(self.lines())

    def cursor(self):
        """(column, row), from 1."""
        return self.screen.cursor.x + 1, self.screen.cursor.y + 1

    def dump(self):
        lines = ["%2d|%s" % (i + 1, line) for i, line in enumerate(self.lines())]
        column, row = self.cursor()
        lines.append("cursor %d,%d  eof %s" % (column, row, self.eof))
        return "\n".join(lines)

    def wait_for(self, text, timeout=10, row=None):
        """Wait until `text` is on the screen (on row `row` when given)."""
        deadline = time.monotonic() + timeout
        while True:
            found = text in (self.row(row) if row else self.text())
            if found:
                return
            if self.eof or time.monotonic() > deadline:
                where = " on row %d" % row if row else ""
                raise AssertionError("%r not on the screen%s after %gs:\n%s"
                                     % (text, where, timeout, self.dump()))
            self.pump(min(0.1, max(0.0, deadline - time.monotonic())))

    def wait_for_row(self, n, expected, timeout=10):
        """Wait until row n is exactly `expected` (trailing blanks aside)."""
        deadline = time.monotonic() + timeout
        while self.row(n) != expected.rstrip():
            if self.eof or time.monotonic() > deadline:
                raise AssertionError("row %d is %r, not %r:\n%s"
                                     % (n, self.row(n), expected, self.dump()))
            self.pump(0.1)

    # -- input ---------------------------------------------------------------

    def send(self, keys):
        """Type keys: a str (sent as UTF-8) or bytes; KEYS has the named ones."""
        if isinstance(keys, str):
            keys = keys.encode("utf-8")
        self.child.send(keys)

    def send_key(self, name):
        self.send(KEYS[name])

    # -- the end -------------------------------------------------------------

    def wait_exit(self, timeout=10):
        """Wait for the program to end; its exit code (minus the signal
        number when a signal ended it)."""
        deadline = time.monotonic() + timeout
        while not self.eof:
            if time.monotonic() > deadline:
                raise AssertionError("program still running after %gs:\n%s"
                                     % (timeout, self.dump()))
            self.pump(0.1)
        while self.child.isalive():
            if time.monotonic() > deadline:
                raise AssertionError("program closed its terminal but did not end")
            self.child.expect([pexpect.EOF, pexpect.TIMEOUT], timeout=0.1)
        self.child.close()
        if self.child.signalstatus is not None:
            return -self.child.signalstatus
        return self.child.exitstatus

    def close(self):
        if self.child.isalive():
            self.child.terminate(force=True)
        self.child.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


# -- temporary directories ----------------------------------------------------

class TempDirTestCase(unittest.TestCase):
    """A test case with a fresh directory `self.dir`, removed afterwards
    (kept when QUIZZARO_KEEP_TMP is set, for looking at a failure).
    `temp_parent` is where it is made (None: the system's default)."""

    temp_parent = None

    def setUp(self):
        super().setUp()
        self.dir = tempfile.mkdtemp(prefix="quizzaro_e2e.", dir=self.temp_parent)
        if not os.environ.get("QUIZZARO_KEEP_TMP"):
            self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def start(self, program, args=(), env=None, cwd=None):
        """Start a built program in the test's directory; closed at cleanup."""
        p = Program([binary(program)] + list(args), cwd or self.dir, env)
        self.addCleanup(p.close)
        return p


def interrupt(proc, timeout=20):
    """Stop a Popen'd server as a sysop's Ctrl-C would (SIGINT), killed if it
    has not gone after `timeout` seconds; its stderr pipe closed."""
    if proc.poll() is None:
        proc.send_signal(signal.SIGINT)
        try:
            proc.wait(timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    proc.stderr.close()


def start_listener(test, argv, env):
    """zorbdoor `argv` (with --listen 0) started for `test`, stopped at its
    cleanup; returns it and the port its first log line names."""
    listener = subprocess.Popen(argv, env=env, stderr=subprocess.PIPE, text=True)
    test.addCleanup(interrupt, listener)
    first = listener.stderr.readline()
    test.assertIn("listening on 127.0.0.1 port", first)
    return listener, int(first.split(" port ")[1].split(",")[0])


def early_signal(argv, signal_name="SIGTERM"):
    """`argv` started with `signal_name` already pending and blocked, as if
    it had arrived before the program's first instruction (a parent that
    keeps it blocked across exec, as zorbdoor does for the door)."""
    code = ("import os, signal, sys; s = getattr(signal, sys.argv[1]); "
            "signal.pthread_sigmask(signal.SIG_BLOCK, {s}); os.kill(os.getpid(), s); "
            "os.execv(sys.argv[2], sys.argv[2:])")
    return ["/usr/bin/python3", "-c", code, signal_name] + list(argv)

