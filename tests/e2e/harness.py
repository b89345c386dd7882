"""End-to-end harness: the real programs on a pseudo-terminal.

A program is started with pexpect on a pty of 80 x 25; everything it writes
is fed to a pyte screen (the sysop terminal writes UTF-8 on a tty), so tests
read the screen as the sysop would see it, through a terminal emulator that
is not ours. Waits are real-time deadlines on the pty (poll-based); the
program's own clock can be moved with libfaketime (faketime_env).

Binaries are found through QUIZZARO_BIN (CTest sets it, see
tests/CMakeLists.txt); the default is build/bin of the source tree.

Run with Debian's /usr/bin/python3, which has pyte and pexpect.
"""

import codecs
import os
import shutil
import struct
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
    (kept when QUIZZARO_KEEP_TMP is set, for looking at a failure)."""

    def setUp(self):
        super().setUp()
        self.dir = tempfile.mkdtemp(prefix="quizzaro_e2e.")
        if not os.environ.get("QUIZZARO_KEEP_TMP"):
            self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, *names):
        return os.path.join(self.dir, *names)

    def start(self, program, args=(), env=None, cwd=None):
        """Start a built program in the test's directory; closed at cleanup."""
        p = Program([binary(program)] + list(args), cwd or self.dir, env)
        self.addCleanup(p.close)
        return p


# -- board fixtures -----------------------------------------------------------

QUESTION_RECORD_SIZE = 190


def counted(text, capacity):
    """A counted string field: length byte, text, zeros up to the capacity."""
    data = text.encode("cp437") if isinstance(text, str) else bytes(text)
    data = data[:capacity]
    return bytes([len(data)]) + data + b"\0" * (capacity - len(data))


def encode_question(question, answers, correct):
    """One 190-byte QUESTION.DAT record: question (64), four answers (30
    each) at 65/96/127/158, the correct answer character at 189."""
    assert len(answers) == 4
    record = counted(question, 64) + b"".join(counted(a, 30) for a in answers)
    record += correct.encode("cp437") if isinstance(correct, str) else bytes([correct])
    assert len(record) == QUESTION_RECORD_SIZE
    return record


def decode_question(record):
    """(question, [answers], correct) of one record; text as CP437."""
    def field(at, capacity):
        n = min(record[at], capacity)
        return record[at + 1:at + 1 + n].decode("cp437")
    answers = [field(at, 30) for at in (65, 96, 127, 158)]
    return field(0, 64), answers, chr(record[189])


def question_text(groups):
    """QUESTION.TXT bytes: six CR LF lines a group, as (question, [answers],
    correct-line) tuples."""
    lines = []
    for question, answers, correct in groups:
        lines += [question] + list(answers) + [correct]
    return "".join(line + "\r\n" for line in lines).encode("cp437")


class BoardFixture:
    """Builds the files a program finds in its directory.

    The converter's files are here; the door's (PCBOARD.SYS, PCBOARD.DAT,
    the users file, the game's .CNF) have their builders in the section
    marked below.
    """

    def __init__(self, root):
        self.root = root

    def path(self, *names):
        return os.path.join(self.root, *names)

    def write(self, name, data):
        """Write a file (str is written as CP437) and return its path."""
        if isinstance(data, str):
            data = data.encode("cp437")
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def exists(self, name):
        return os.path.exists(self.path(name))

    def write_lines(self, name, lines):
        """A text file of CR LF lines."""
        return self.write(name, "".join(line + "\r\n" for line in lines))

    # -- the question files ---------------------------------------------------

    def question_txt(self, groups, name="QUESTION.TXT"):
        return self.write(name, question_text(groups))

    def question_dat(self, groups, name="QUESTION.DAT"):
        """QUESTION.DAT from (question, [answers], correct) tuples."""
        return self.write(name, b"".join(encode_question(q, a, c) for q, a, c in groups))

    def question_records(self, name="QUESTION.DAT"):
        data = self.read(name)
        return [decode_question(data[at:at + QUESTION_RECORD_SIZE])
                for at in range(0, len(data) - QUESTION_RECORD_SIZE + 1, QUESTION_RECORD_SIZE)]

    # -- the BBS and door files -------------------------------------------------
    # PCBOARD.SYS, PCBOARD.DAT, the users file, ZORB10.CNF and the door's
    # other input files are built here (by the door's end-to-end tests).
