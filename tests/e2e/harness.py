"""End-to-end harness: the real programs on a pseudo-terminal.

A program is started with pexpect on a pty of 80 x 25; everything it writes
is fed to a pyte screen (the sysop terminal writes UTF-8 on a tty), so tests
read the screen as the sysop would see it, through a terminal emulator that
is not ours. Waits are real-time deadlines on the pty (poll-based); the
program's own clock can be moved with libfaketime (faketime_env).

For the door there is more:
  - PcbSys, UserRecord, PcbDat and Board build a board's files from named
    fields (bytes no field covers carry a pattern, so a file written back
    shows any byte the door should have left alone), and read back the
    caller log, "$door.err", PLAYER.DAT and HS.DAT;
  - Door starts zorb10 as a board does, its caller on a pty (COMDEV=stdio)
    or on an inherited socket (telnet:N, fd:N) with the sysop's screen on a
    pty; the caller's screen is fed CP437, and the caller answers the ANSI
    probe;
  - a caller's part is a generator of Until conditions (play_round and the
    others), so that Calls can run many callers at once in one loop.

Binaries are found through QUIZZARO_BIN (CTest sets it, see
tests/CMakeLists.txt); the default is build/bin of the source tree.

Run with Debian's /usr/bin/python3, which has pyte and pexpect.
"""

import codecs
import os
import re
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


def early_signal(argv, signal_name="SIGTERM"):
    """`argv` started with `signal_name` already pending and blocked, as if
    it had arrived before the program's first instruction (a parent that
    keeps it blocked across exec, as zorbdoor does for the door)."""
    code = ("import os, signal, sys; s = getattr(signal, sys.argv[1]); "
            "signal.pthread_sigmask(signal.SIG_BLOCK, {s}); os.kill(os.getpid(), s); "
            "os.execv(sys.argv[2], sys.argv[2:])")
    return ["/usr/bin/python3", "-c", code, signal_name] + list(argv)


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
    # PCBOARD.SYS, PCBOARD.DAT, the users file and the game's files: see
    # PcbSys, UserRecord, PcbDat and Board below.


# -- the board's binary files, from named fields ------------------------------
#
# PCBOARD.SYS and the users record are fixed-width records of the board; the
# door owns a few of their fields and must hand every other byte back as it
# found it. Bytes no field covers are filled with a pattern, so a comparison
# of a file written back notices any byte the door should have left alone.

PCBSYS_SIZE = 144
USERS_RECORD_SIZE = 400


def filler(offset):
    return (offset * 7 + 3) & 0xFF


def mbf_double(value):
    """The board's 8-byte binary format number: mantissa bytes 0 to 6 (least
    significant first, the sign in the top bit of byte 6, the leading 1
    implied), exponent with bias 129 in byte 7; zero is all zero bytes."""
    import math
    if value == 0:
        return bytes(8)
    mantissa, exponent = math.frexp(abs(value))  # 0.5 <= mantissa < 1
    bits = int(mantissa * (1 << 56)) & ((1 << 55) - 1)
    if value < 0:
        bits |= 1 << 55
    return bits.to_bytes(7, "little") + bytes([exponent + 128])


def put_text(buffer, offset, width, text):
    data = text.encode("cp437") if isinstance(text, str) else bytes(text)
    buffer[offset:offset + width] = data[:width].ljust(width, b" ")


def get_text(buffer, offset, width):
    """A fixed-width text field as the board reads it: trailing characters
    up to 20h removed."""
    return bytes(buffer[offset:offset + width]).rstrip(bytes(range(33))).decode("cp437")


class PcbSys:
    """PCBOARD.SYS, field by field. Offsets of the fields the door uses."""

    DISPLAY, PRINTER, PAGE_BELL, CALLER_ALARM = 0, 2, 4, 6
    SYSOP_FLAG, ERROR_CORRECTED, GRAPHICS = 8, 9, 11
    DTE_SPEED, CONNECT_SPEED, USER_RECORD_NUMBER = 13, 18, 23
    FIRST_NAME, PASSWORD, LOGON_MINUTES, USED_TODAY = 25, 40, 52, 54
    LOGON_TIME_TEXT, TIME_ALLOWED, DOWNLOAD_K_ALLOWED = 56, 61, 63
    CONFERENCE_BYTE, ADDED_MINUTES, CREDIT_MINUTES = 65, 76, 78
    LANGUAGE, FULL_NAME, MINUTES_REMAINING, NODE_NUMBER, CONFERENCE_WORD = 80, 84, 109, 111, 142

    def __init__(self, **fields):
        self.display = "-1"
        self.printer = " 0"
        self.page_bell = "-1"
        self.caller_alarm = "-1"
        self.sysop_flag = " "
        self.error_corrected = "-1"
        self.graphics = "N"          # the probe decides
        self.dte_speed = "19200"
        self.connect_speed = "19200"  # equal speeds: a quick hang-up
        self.user_record_number = 1
        self.first_name = "JOHN"
        self.password = "SECRET"
        self.logon_minutes = 14 * 60 + 3
        self.used_today = 0
        self.logon_time_text = "14:03"
        self.time_allowed = 60
        self.download_k_allowed = 100
        self.conference_byte = 0
        self.added_minutes = 0
        self.credit_minutes = 0
        self.language = ""
        self.full_name = "JOHN SMITH"
        self.minutes_remaining = 0
        self.node_number = None      # None: the filler byte
        self.conference_word = 0
        self.length = PCBSYS_SIZE   # bytes of the record written (<= 144)
        self.tail = b""             # bytes after the record
        for name, value in fields.items():
            if not hasattr(self, name):
                raise AttributeError("PcbSys has no field " + name)
            setattr(self, name, value)

    def image(self):
        b = bytearray(filler(i) for i in range(PCBSYS_SIZE))
        put_text(b, self.DISPLAY, 2, self.display)
        put_text(b, self.PRINTER, 2, self.printer)
        put_text(b, self.PAGE_BELL, 2, self.page_bell)
        put_text(b, self.CALLER_ALARM, 2, self.caller_alarm)
        put_text(b, self.SYSOP_FLAG, 1, self.sysop_flag)
        put_text(b, self.ERROR_CORRECTED, 2, self.error_corrected)
        put_text(b, self.GRAPHICS, 1, self.graphics)
        put_text(b, self.DTE_SPEED, 5, self.dte_speed)
        put_text(b, self.CONNECT_SPEED, 5, self.connect_speed)
        struct.pack_into("<H", b, self.USER_RECORD_NUMBER, self.user_record_number)
        put_text(b, self.FIRST_NAME, 15, self.first_name)
        put_text(b, self.PASSWORD, 12, self.password)
        struct.pack_into("<hh", b, self.LOGON_MINUTES, self.logon_minutes, self.used_today)
        put_text(b, self.LOGON_TIME_TEXT, 5, self.logon_time_text)
        struct.pack_into("<hh", b, self.TIME_ALLOWED, self.time_allowed, self.download_k_allowed)
        b[self.CONFERENCE_BYTE] = self.conference_byte
        struct.pack_into("<hh", b, self.ADDED_MINUTES, self.added_minutes, self.credit_minutes)
        put_text(b, self.LANGUAGE, 4, self.language)
        put_text(b, self.FULL_NAME, 25, self.full_name)
        struct.pack_into("<h", b, self.MINUTES_REMAINING, self.minutes_remaining)
        if self.node_number is not None:
            b[self.NODE_NUMBER] = self.node_number
        struct.pack_into("<H", b, self.CONFERENCE_WORD, self.conference_word)
        return bytes(b)

    def file_bytes(self):
        return self.image()[:self.length] + bytes(self.tail)


class UserRecord:
    """One 400-byte record of the users file, field by field."""

    NAME, CITY, BUSINESS_PHONE, HOME_PHONE = 0, 25, 61, 74
    LAST_DATE_ON, LAST_TIME_ON, SECURITY, TIMES_ON = 87, 93, 107, 108
    PAGE_LENGTH, UPLOADS, DOWNLOADS, DAILY_DOWNLOAD_BYTES = 110, 111, 113, 115
    MINUTES_TODAY, EXPIRY_DATE, EXPIRED_SECURITY = 183, 185, 191
    LAST_CONFERENCE_BYTE, TOTAL_DOWNLOAD_BYTES, TOTAL_UPLOAD_BYTES = 192, 208, 216
    SCRATCH_NUMBER, EXTRA_DOWNLOAD_K, LAST_CONFERENCE_WORD = 394, 396, 398

    def __init__(self, **fields):
        self.name = "JOHN SMITH"
        self.city = "SPRINGFIELD, IL"
        self.business_phone = "217-555-0100"
        self.home_phone = "217-555-0199"
        self.last_date_on = "260614"
        self.last_time_on = "20:15"
        self.security = 20
        self.times_on = 42
        self.page_length = 23
        self.uploads = 3
        self.downloads = 7
        self.daily_download_bytes = 0
        self.minutes_today = 0
        self.expiry_date = "000000"
        self.expired_security = 10
        self.last_conference_byte = 0
        self.total_download_bytes = 123456
        self.total_upload_bytes = 7890
        self.scratch_number = 0
        self.extra_download_k = 0
        self.last_conference_word = 0
        for name, value in fields.items():
            if not hasattr(self, name):
                raise AttributeError("UserRecord has no field " + name)
            setattr(self, name, value)

    def record(self):
        b = bytearray(filler(i + 11) for i in range(USERS_RECORD_SIZE))
        put_text(b, self.NAME, 25, self.name)
        put_text(b, self.CITY, 24, self.city)
        put_text(b, self.BUSINESS_PHONE, 13, self.business_phone)
        put_text(b, self.HOME_PHONE, 13, self.home_phone)
        put_text(b, self.LAST_DATE_ON, 6, self.last_date_on)
        put_text(b, self.LAST_TIME_ON, 5, self.last_time_on)
        b[self.SECURITY] = self.security
        struct.pack_into("<H", b, self.TIMES_ON, self.times_on)
        b[self.PAGE_LENGTH] = self.page_length
        struct.pack_into("<HH", b, self.UPLOADS, self.uploads, self.downloads)
        b[self.DAILY_DOWNLOAD_BYTES:self.DAILY_DOWNLOAD_BYTES + 8] = mbf_double(self.daily_download_bytes)
        struct.pack_into("<h", b, self.MINUTES_TODAY, self.minutes_today)
        put_text(b, self.EXPIRY_DATE, 6, self.expiry_date)
        b[self.EXPIRED_SECURITY] = self.expired_security
        b[self.LAST_CONFERENCE_BYTE] = self.last_conference_byte
        b[self.TOTAL_DOWNLOAD_BYTES:self.TOTAL_DOWNLOAD_BYTES + 8] = mbf_double(self.total_download_bytes)
        b[self.TOTAL_UPLOAD_BYTES:self.TOTAL_UPLOAD_BYTES + 8] = mbf_double(self.total_upload_bytes)
        b[self.SCRATCH_NUMBER] = self.scratch_number
        struct.pack_into("<H", b, self.EXTRA_DOWNLOAD_K, self.extra_download_k)
        struct.pack_into("<H", b, self.LAST_CONFERENCE_WORD, self.last_conference_word)
        return bytes(b)


class PcbDat:
    """PCBOARD.DAT: lines by number (1 is the first); unset lines up to
    `count` get plausible values."""

    PLAUSIBLE = {
        1: "PCBoard Version     14.5a",
        2: "FRED SYSOP",
        3: "SECRET",
        5: "-1",
        52: "COM1",
        56: "ATH1",
        89: "3",
        91: "1",
        94: "QUIZZARO TEST BOARD",
        96: ".ZIP",
        110: "37;40",
        111: "0",
        113: "04:00",
        114: "5",
    }

    def __init__(self, lines=None, count=119):
        self.lines = dict(lines or {})
        self.count = count

    @classmethod
    def for_board(cls, system_dir):
        """The users file USERS and the caller log CALLER in `system_dir`."""
        return cls({
            29: os.path.join(system_dir, "USERS"),
            30: os.path.join(system_dir, "CALLER"),
            33: os.path.join(system_dir, "HELP") + "/",
            41: os.path.join(system_dir, "NODES.DAT"),
            47: os.path.join(system_dir, "LOGOFF"),
        })

    def set(self, line, text):
        self.lines[line] = text
        return self

    def text(self):
        return "".join(self.lines.get(n, self.PLAUSIBLE.get(n, " 0")) + "\r\n"
                       for n in range(1, self.count + 1))


# -- the game's files ---------------------------------------------------------

PLAYER_RECORD_SIZE = 60
HIGH_SCORE_RECORD_SIZE = 54
HIGH_SCORE_RECORDS = 22


def counted_text(data, at, capacity):
    n = min(data[at], capacity)
    return bytes(data[at + 1:at + 1 + n]).decode("cp437")


class Player:
    """One PLAYER.DAT record."""

    def __init__(self, last_played="00-00-00", name="", next_question=0,
                 total_points=0, record_index=0):
        self.last_played = last_played
        self.name = name
        self.next_question = next_question
        self.total_points = total_points
        self.record_index = record_index

    def encode(self):
        return (counted(self.last_played, 8) + counted(self.name, 40)
                + struct.pack("<hii", self.next_question, self.total_points, self.record_index))

    @classmethod
    def decode(cls, r):
        next_question, total, index = struct.unpack_from("<hii", r, 50)
        return cls(counted_text(r, 0, 8), counted_text(r, 9, 40), next_question, total, index)

    def __repr__(self):
        return "Player(%r, %r, next=%d, total=%d, index=%d)" % (
            self.last_played, self.name, self.next_question, self.total_points, self.record_index)


class HighScore:
    """One HS.DAT record: name, score, date."""

    def __init__(self, name="", score=0, date=""):
        self.name, self.score, self.date = name, score, date

    def encode(self):
        return counted(self.name, 40) + struct.pack("<i", self.score) + counted(self.date, 8)

    @classmethod
    def decode(cls, r):
        return cls(counted_text(r, 0, 40), struct.unpack_from("<i", r, 41)[0], counted_text(r, 45, 8))

    def key(self):
        return self.name, self.score, self.date

    def __eq__(self, other):
        return isinstance(other, HighScore) and self.key() == other.key()

    def __repr__(self):
        return "HighScore(%r, %d, %r)" % self.key()


def month_table(players):
    """The month's table as the game builds it from players taken in file
    order: (name, total, date) of the best 20 totals above 0, highest first,
    an earlier player staying above a later one with the same total."""
    ranked = sorted((p for p in players if p.total_points > 0),
                    key=lambda p: -p.total_points)  # stable: file order on ties
    return [HighScore(p.name, p.total_points, p.last_played) for p in ranked[:20]]


def table_problems(table, players):
    """How HS.DAT's 20 table places differ from what the players' totals
    make of them ([] when they agree). Among equal totals the one placed
    first stays above, and at the 20th place the first placed keeps it, so
    which of them stand where depends on the order the rounds ended in:
    only the scores are compared place by place, and each entry must be a
    player as on file (name, total, date of the last round), once."""
    expected = month_table(players)
    problems = []
    scores = [e.score for e in table]
    if scores != [e.score for e in expected] + [0] * (20 - len(expected)):
        problems.append("scores %r, from the players %r" % (scores, [e.score for e in expected]))
    if any(e != HighScore() for e in table[len(expected):]):
        problems.append("entries past the players' %d: %r" % (len(expected), table[len(expected):]))
    placed = [e.key() for e in table[:len(expected)]]
    if len(set(e[0] for e in placed)) != len(placed):
        problems.append("a name twice: %r" % placed)
    on_file = {(p.name, p.total_points, p.last_played) for p in players}
    problems += ["%r is no player as on file" % (e,) for e in placed if e not in on_file]
    return problems


def shown_name(entry):
    """How the score screen and the bulletins name the all-time high and
    last month's winner (names of at most 20 characters)."""
    return entry.name if entry.name else "NONE YET!"


def bulletin_standings(data):
    """What a bulletin (ZORBBLT.ASC or ZORBBLT.ANS) shows, read back from its
    text: ((score, name) of the all-time high, (score, name) of last month's
    winner, [(score, name, date)] of the 20 table places). Both files put
    their values at the same columns once the ANSI sequences are taken out."""
    text = re.sub(rb"\x1b\[[0-9;]*[A-Za-z]", b"", data).decode("cp437")
    lines = text.split("\r\n")

    def headline(line):
        rest = line.split(": ", 1)[1]
        return int(rest[:5]), rest[5:].strip()

    left, right = [], []
    for line in lines[8:18]:
        line = line.ljust(79)
        for part, at in ((left, 2), (right, 42)):
            part.append((int(line[at:at + 5]), line[at + 7:at + 27].strip(),
                         line[at + 28:at + 36].strip()))
    return headline(lines[3]), headline(lines[4]), left + right


def standings_of(all_time, last_month, table):
    """bulletin_standings as HS.DAT's records say they should be."""
    return ((all_time.score, shown_name(all_time)), (last_month.score, shown_name(last_month)),
            [(e.score, e.name, e.date) for e in table])


class Board:
    """A board as a node sees it: the system directory with PCBOARD.SYS,
    PCBOARD.DAT and the users file, and the game directory the door runs
    in, with ZORB10.CNF and QUESTION.DAT. Each part is built from named
    fields; write() puts them on disk."""

    def __init__(self, system_dir, game_dir):
        self.system_dir = system_dir
        self.game_dir = game_dir
        self.sys = PcbSys()
        self.dat = PcbDat.for_board(system_dir)
        self.users = [UserRecord()]
        self.cnf_lines = ["FOSSIL", "Quizzaro Test Board", "e2e"]
        self.system = BoardFixture(system_dir)
        self.game = BoardFixture(game_dir)
        os.makedirs(system_dir, exist_ok=True)
        os.makedirs(game_dir, exist_ok=True)

    def write_sys(self):
        return self.system.write("PCBOARD.SYS", self.sys.file_bytes())

    def write_dat(self):
        return self.system.write("PCBOARD.DAT", self.dat.text())

    def write_users(self):
        return self.system.write("USERS", b"".join(u.record() for u in self.users))

    def write_cnf(self):
        return self.game.write_lines("ZORB10.CNF", self.cnf_lines)

    def write(self, sys=True, dat=True, users=True, cnf=True):
        """Writes the board's files (those not turned off)."""
        if sys:
            self.write_sys()
        if dat:
            self.write_dat()
        if users:
            self.write_users()
        if cnf:
            self.write_cnf()
        return self

    # -- reading back ---------------------------------------------------------

    def pcbsys_bytes(self):
        return self.system.read("PCBOARD.SYS")

    def users_bytes(self):
        return self.system.read("USERS")

    def caller_log(self, name="CALLER"):
        """The caller log's lines, without their CR LF; raises unless every
        line is 62 characters and CR LF."""
        if not self.system.exists(name):
            return []
        data = self.system.read(name)
        if len(data) % 64:
            raise AssertionError("caller log of %d bytes, not whole 64-byte lines: %r" % (len(data), data))
        lines = [data[at:at + 64] for at in range(0, len(data), 64)]
        for line in lines:
            if not line.endswith(b"\r\n"):
                raise AssertionError("caller log line without CR LF: %r" % line)
        return [line[:62].decode("cp437") for line in lines]

    def door_err(self):
        """"$door.err" in the game directory, as CR LF lines (None if absent)."""
        if not self.game.exists("$door.err"):
            return None
        return self.game.read("$door.err").decode("cp437").split("\r\n")

    def players(self):
        if not self.game.exists("PLAYER.DAT"):
            return []
        data = self.game.read("PLAYER.DAT")
        return [Player.decode(data[at:at + PLAYER_RECORD_SIZE])
                for at in range(0, len(data) - PLAYER_RECORD_SIZE + 1, PLAYER_RECORD_SIZE)]

    def write_players(self, players):
        self.game.write("PLAYER.DAT", b"".join(p.encode() for p in players))

    def high_scores(self):
        """(all_time_high, last_month_winner, [20 table entries]); raises
        unless HS.DAT is exactly 22 records."""
        data = self.game.read("HS.DAT")
        if len(data) != HIGH_SCORE_RECORDS * HIGH_SCORE_RECORD_SIZE:
            raise AssertionError("HS.DAT of %d bytes" % len(data))
        records = [HighScore.decode(data[at:at + HIGH_SCORE_RECORD_SIZE])
                   for at in range(0, len(data), HIGH_SCORE_RECORD_SIZE)]
        return records[0], records[1], records[2:]

    def write_high_scores(self, all_time, last_month, table):
        table = list(table) + [HighScore()] * (20 - len(table))
        self.game.write("HS.DAT", b"".join(r.encode() for r in [all_time, last_month] + table))


# -- a question set whose answers the tests can look up -------------------------

def numbered_questions(count, correct=None):
    """`count` question groups "QUESTION NUMBER n?" with four answers; the
    correct one is named "RIGHT n", the others "WRONG n a". `correct`
    (a function of n, default 1 + n % 4) places it."""
    groups = []
    for n in range(count):
        k = correct(n) if correct else 1 + n % 4
        answers = ["WRONG %d %s" % (n, "abc"[i if i < k - 1 else i - 1]) if i != k - 1 else "RIGHT %d" % n
                   for i in range(4)]
        groups.append(("QUESTION NUMBER %d?" % n, answers, str(k)))
    return groups


def answer_key(groups):
    """question text -> correct digit."""
    return {q: c for q, _, c in groups}


# -- the door on its lines ------------------------------------------------------
#
# A door process has up to two ends we talk on: the caller's line (a pty on
# its standard I/O for COMDEV=stdio, or a socket it inherited for telnet:N
# and fd:N), where it sends CP437 bytes, and the sysop's terminal (a pty on
# its standard output, UTF-8), which a door on standard I/O does not have.
# Each end feeds its own pyte screen.

PROBE = b"\x1b[6n"
PROBE_REPLY = b"\x1b[25;80R"


class Screen:
    """A pyte screen fed with bytes in a given encoding. Rows and columns
    count from 1."""

    def __init__(self, encoding, rows=ROWS, columns=COLUMNS):
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.Stream(self.screen)
        self.decoder = codecs.getincrementaldecoder(encoding)(errors="replace")
        self._display = None  # the rows as text, until the next feed

    def feed(self, data):
        self.stream.feed(self.decoder.decode(data))
        self._display = None

    def display(self):
        if self._display is None:
            self._display = self.screen.display
        return self._display

    def lines(self):
        return [line.rstrip() for line in self.display()]

    def row(self, n):
        return self.display()[n - 1].rstrip()

    def text(self):
        return "\n".join(self.lines())

    def at(self, column, row, length):
        """`length` characters from (column, row)."""
        return self.display()[row - 1][column - 1:column - 1 + length]

    def cell(self, column, row):
        """The pyte character at (column, row): .data, .fg, .bold, ..."""
        return self.screen.buffer[row - 1][column - 1]

    def cursor(self):
        return self.screen.cursor.x + 1, self.screen.cursor.y + 1

    def dump(self):
        lines = ["%2d|%s" % (i + 1, line) for i, line in enumerate(self.lines())]
        lines.append("cursor %d,%d" % self.cursor())
        return "\n".join(lines)


TELNET_IAC, TELNET_DONT, TELNET_DO, TELNET_WONT, TELNET_WILL = 255, 254, 253, 252, 251
TELNET_SB, TELNET_SE = 250, 240
TELNET_BINARY, TELNET_ECHO, TELNET_SGA = 0, 1, 3


class TelnetClient:
    """The client's side of telnet, as a terminal program does it: lets the
    server echo and suppress go-ahead, agrees to binary both ways, refuses
    everything else; commands are taken out of the data, a doubled FFh is
    one data byte."""

    def __init__(self, send):
        self._send = send
        self._state = "data"
        self._command = 0
        self.received = []  # (command, option) in the order they came
        self._him = set()   # options the server does
        self._us = set()    # options we do

    def decode(self, data):
        out = bytearray()
        for b in data:
            state = self._state
            if state == "data":
                if b == TELNET_IAC:
                    self._state = "iac"
                else:
                    out.append(b)
            elif state == "iac":
                if b == TELNET_IAC:
                    out.append(b)
                    self._state = "data"
                elif b in (TELNET_WILL, TELNET_WONT, TELNET_DO, TELNET_DONT):
                    self._command = b
                    self._state = "option"
                elif b == TELNET_SB:
                    self._state = "sb"
                else:
                    self.received.append((b, None))
                    self._state = "data"
            elif state == "option":
                self.received.append((self._command, b))
                self._negotiate(self._command, b)
                self._state = "data"
            elif state == "sb":
                if b == TELNET_IAC:
                    self._state = "sb-iac"
            elif state == "sb-iac":
                self._state = "data" if b == TELNET_SE else "sb"
        return bytes(out)

    def _negotiate(self, command, option):
        # Answer only what changes a state, so that no loop can start.
        if command == TELNET_WILL and option not in self._him:
            if option in (TELNET_BINARY, TELNET_ECHO, TELNET_SGA):
                self._him.add(option)
                self._reply(TELNET_DO, option)
            else:
                self._reply(TELNET_DONT, option)
        elif command == TELNET_WONT and option in self._him:
            self._him.discard(option)
            self._reply(TELNET_DONT, option)
        elif command == TELNET_DO and option not in self._us:
            if option in (TELNET_BINARY, TELNET_SGA):
                self._us.add(option)
                self._reply(TELNET_WILL, option)
            else:
                self._reply(TELNET_WONT, option)
        elif command == TELNET_DONT and option in self._us:
            self._us.discard(option)
            self._reply(TELNET_WONT, option)

    def _reply(self, command, option):
        self._send(bytes([TELNET_IAC, command, option]))

    @staticmethod
    def encode(data):
        return data.replace(b"\xff", b"\xff\xff")


class Line:
    """One end of a door's line: a descriptor we read and write, its screen,
    and, for a caller, the answer to the ANSI probe: a fixed position
    (answer_probe True), or with answer_probe "screen" the position the
    emulator's own cursor has when the request comes, counted in the
    characters its encoding makes of the bytes."""

    def __init__(self, fd, encoding, answer_probe=False, telnet=False, name="line", sock=None):
        self.fd = fd
        self.sock = sock         # the socket object that owns fd, if any
        self.name = name
        self.screen = Screen(encoding)
        if answer_probe == "screen":
            self.screen.screen.write_process_input = lambda text: self.send(text.encode("ascii"))
        self.answer_probe = answer_probe
        self.probes = 0          # position requests seen
        self.output = b""        # every byte received (after telnet)
        self.raw = b""           # every byte received (before telnet)
        self.eof = False
        self.telnet = TelnetClient(self._write_raw) if telnet else None

    def fileno(self):
        return self.fd

    def on_readable(self):
        try:
            data = os.read(self.fd, 65536)
        except OSError:  # EIO: the other side of a pty has gone
            data = b""
        if not data:
            self.eof = True
            return
        self.raw += data
        if self.telnet:
            data = self.telnet.decode(data)
        before = len(self.output)
        self.output += data
        self.screen.feed(data)
        if self.answer_probe:
            # A request may arrive in two reads: look a little behind.
            window = self.output[max(0, before - len(PROBE) + 1):]
            for _ in range(window.count(PROBE)):
                self.probes += 1
                if self.answer_probe != "screen":
                    self.send(PROBE_REPLY)

    def _write_raw(self, data):
        view = memoryview(data)
        while view:
            try:
                n = os.write(self.fd, view)
            except BlockingIOError:
                select_wait([], [self.fd], 1.0)
                continue
            view = view[n:]

    def send(self, keys):
        if isinstance(keys, str):
            keys = keys.encode("cp437")
        if self.telnet:
            keys = TelnetClient.encode(keys)
        self._write_raw(keys)

    def close(self):
        if self.fd >= 0:
            if self.sock is not None:
                self.sock.close()
            else:
                os.close(self.fd)
            self.fd = -1
        self.eof = True


def select_wait(readers, writers, timeout):
    import select
    try:
        return select.select(readers, writers, [], max(0.0, timeout))
    except InterruptedError:
        return [], [], []


def connected_sockets(transport):
    """Two connected stream sockets: a socketpair ("unix") or both ends of
    a loopback TCP connection ("tcp")."""
    import socket
    if transport == "unix":
        return socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as server:
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        client = socket.create_connection(server.getsockname())
        accepted, _ = server.accept()
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return client, accepted


class Door:
    """zorb10 (or any program) started as a board starts it.

    line is one of
      "local"   the program's standard I/O is the sysop's terminal (a pty);
      "stdio"   COMDEV=stdio: the pty on its standard I/O is the caller's line;
      "telnet"  COMDEV=telnet:N: a socketpair end inherited as descriptor N
                is the caller's line, the sysop's terminal is a pty;
      "fd"      COMDEV=fd:N, raw bytes on the socket.
    The socket is one of a socketpair, or with transport="tcp" a loopback TCP
    connection. The caller answers the ANSI probe when answer_probe is true.
    """

    def __init__(self, argv, cwd, env, line="stdio", answer_probe=True, transport="unix",
                 preexec_fn=None, caller_encoding="cp437"):
        import ptyprocess
        env = dict(env)
        pass_fds = ()
        self.caller = None
        self.sysop = None
        self._socket = None
        if line in ("telnet", "fd"):
            ours, theirs = connected_sockets(transport)
            self._socket = ours
            theirs.set_inheritable(True)  # the spawn keeps it open, exec must too
            env["COMDEV"] = "%s:%d" % (line, theirs.fileno())
            pass_fds = (theirs.fileno(),)
        elif line == "stdio":
            env["COMDEV"] = "stdio"
        else:
            env.pop("COMDEV", None)
        try:
            self.process = ptyprocess.PtyProcess.spawn(list(argv), cwd=cwd, env=env,
                                                       dimensions=(ROWS, COLUMNS),
                                                       pass_fds=pass_fds,
                                                       preexec_fn=preexec_fn)
        finally:
            if pass_fds:
                theirs.close()
        # The pty is ours to close (closing it is the hang-up on stdio).
        fd = os.dup(self.process.fd)
        self.process.fileobj.close()
        self.process.fd = -1
        self.process.closed = True
        pty = Line(fd, caller_encoding if line == "stdio" else "utf-8",
                   answer_probe=answer_probe if line == "stdio" else False,
                   name="caller" if line == "stdio" else "sysop")
        if line == "stdio":
            self.caller = pty
        else:
            self.sysop = pty
        if self._socket is not None:
            self._socket.setblocking(False)
            self.caller = Line(self._socket.fileno(), caller_encoding, answer_probe=answer_probe,
                               telnet=(line == "telnet"), name="caller", sock=self._socket)
        self.pid = self.process.pid
        self._pidfd = os.pidfd_open(self.pid)
        self.code = None

    # -- reading -----------------------------------------------------------

    def lines(self):
        return [l for l in (self.caller, self.sysop) if l is not None and not l.eof]

    def pump(self, timeout=0.05):
        """Reads what the program wrote within `timeout` seconds."""
        readers = self.lines()
        if not readers:
            return False
        ready, _, _ = select_wait(readers, [], timeout)
        for line in ready:
            line.on_readable()
        return True

    def side(self, side=None):
        line = {"caller": self.caller, "sysop": self.sysop}[side] if side else (self.caller or self.sysop)
        if line is None:
            raise AssertionError("this door has no %s side" % side)
        return line

    def screen(self, side=None):
        return self.side(side).screen

    def dump(self):
        parts = []
        for line in (self.caller, self.sysop):
            if line is not None:
                parts.append("%s screen%s:\n%s" % (line.name, " (closed)" if line.eof else "",
                                                    line.screen.dump()))
                # What cleared screens hide.
                parts.append("last bytes: %r" % line.output[-600:])
        if self.code is not None:
            parts.append("exit code %s" % self.code)
        return "\n".join(parts)

    def wait_until(self, condition, timeout, what):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError("%s: not seen after %gs\n%s" % (what, timeout, self.dump()))
            if not self.pump(min(0.05, max(0.0, deadline - time.monotonic()))):
                if not condition():
                    raise AssertionError("%s: the program closed its lines\n%s" % (what, self.dump()))
                return

    def wait_for(self, text, timeout=10, row=None, side=None):
        """Waits until `text` is on the screen (on row `row` when given)."""
        screen = self.screen(side)
        self.wait_until(lambda: text in (screen.row(row) if row else screen.text()), timeout,
                        "%r%s" % (text, " on row %d" % row if row else ""))

    def wait_gone(self, text, timeout=10, row=None, side=None):
        screen = self.screen(side)
        self.wait_until(lambda: text not in (screen.row(row) if row else screen.text()), timeout,
                        "%r gone" % text)

    def drain(self, quiet=0.2):
        """Reads until nothing has come for `quiet` seconds."""
        while self.lines():
            before = sum(len(l.output) for l in self.lines())
            self.pump(quiet)
            if sum(len(l.output) for l in self.lines()) == before:
                return

    # -- writing -----------------------------------------------------------

    def send(self, keys, side=None):
        self.side(side).send(keys)

    def hang_up(self):
        """The caller is gone: our end of the caller's line is closed."""
        self.caller.close()

    # -- the end -------------------------------------------------------------

    def exited(self):
        if self.code is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == 0:
                return False
            self.code = os.waitstatus_to_exitcode(status)
            os.close(self._pidfd)
            self._pidfd = -1
        return True

    def wait_exit(self, timeout=10):
        """The program's exit code (minus the signal number when a signal
        ended it), reading its lines meanwhile."""
        deadline = time.monotonic() + timeout
        while not self.exited():
            left = deadline - time.monotonic()
            if left < 0:
                raise AssertionError("program still running after %gs\n%s" % (timeout, self.dump()))
            readers = self.lines() + [self._pidfd]
            ready, _, _ = select_wait(readers, [], min(left, 0.5))
            for line in ready:
                if isinstance(line, Line):
                    line.on_readable()
        # What it wrote before it ended.
        for line in self.lines():
            while not line.eof and select_wait([line], [], 0)[0]:
                line.on_readable()
        return self.code

    def close(self):
        if not self.exited():
            try:
                os.kill(self.pid, 9)
            except ProcessLookupError:
                pass
            os.waitpid(self.pid, 0)
            self.code = -9
            os.close(self._pidfd)
            self._pidfd = -1
        for line in (self.caller, self.sysop):
            if line is not None:
                line.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


# -- scripted callers -------------------------------------------------------------
#
# A caller's part of a call is a generator: it yields Until conditions and is
# resumed when one holds (with the condition's value), so that many callers
# can be run at once by one loop (run_calls) as well as one by one (run_call).
# Time-outs are real seconds.

class Until:
    """Resume a script once `condition()` gives a true value."""

    def __init__(self, condition, what, timeout=10):
        self.condition = condition
        self.what = what
        self.timeout = timeout


def on_screen(door, text, row=None, side=None, timeout=10):
    screen = door.screen(side)
    return Until(lambda: text in (screen.row(row) if row else screen.text()),
                 "%r%s" % (text, " on row %d" % row if row else ""), timeout)


def next_turn():
    """Resume at the loop's next turn (the doors get read meanwhile)."""
    turns = []
    return Until(lambda: turns or turns.append(1), "the next turn")


def door_exit(door, timeout=10):
    """Resume with the exit code once the program has ended."""
    return Until(lambda: door.exited() and (door.code,), "the program's end", timeout)


class CallFailed(AssertionError):
    pass


class Calls:
    """Scripts run together by one loop that reads every door's lines.
    A script may belong to no door (door None): a coordinator that waits
    for the others and starts more calls with add()."""

    def __init__(self):
        self.states = []

    def add(self, door, script):
        st = {"door": door, "script": script, "until": None, "deadline": 0,
              "done": False, "result": None}
        self.states.append(st)
        self._advance(st, None)
        return st

    def _advance(self, st, value):
        while True:
            try:
                until = st["script"].send(value)
            except StopIteration as stop:
                st["done"] = True
                st["result"] = stop.value
                return
            value = until.condition()
            if not value:
                st["until"] = until
                st["deadline"] = time.monotonic() + until.timeout
                return

    def step(self, timeout=0.02, give_up=None):
        """Reads what the doors wrote within `timeout` seconds and moves on
        every script whose condition holds."""
        readers = []
        for st in self.states:
            if st["door"] is not None:
                readers += st["door"].lines()
        if readers:
            ready, _, _ = select_wait(readers, [], timeout)
            for line in ready:
                line.on_readable()
        else:
            select_wait([], [], min(timeout, 0.01))
        now = time.monotonic()
        for i, st in enumerate(list(self.states)):
            if st["done"]:
                continue
            value = st["until"].condition()
            if value:
                self._advance(st, value)
            elif now > st["deadline"] or (give_up is not None and now > give_up):
                raise CallFailed("call %d: %s: not seen after %gs\n%s"
                                 % (i, st["until"].what, st["until"].timeout,
                                    st["door"].dump() if st["door"] else ""))

    def run(self, overall=120):
        """Until every script has ended; their return values, in the order
        they were added. A condition not met in time fails with the screens
        of its door."""
        give_up = time.monotonic() + overall
        while not all(st["done"] for st in self.states):
            self.step(give_up=give_up)
        return [st["result"] for st in self.states]


def run_calls(calls, overall=120):
    """Runs [(door, script)] together; the scripts' return values."""
    runner = Calls()
    for door, script in calls:
        runner.add(door, script)
    return runner.run(overall)


def run_call(door, script, overall=120):
    return run_calls([(door, script)], overall)[0]


def answer_right(key):
    """A chooser that presses the right digit (key: question -> digit)."""
    return lambda question, answers: key[question]


def answer_wrong(key):
    return lambda question, answers: "1" if key[question] != "1" else "2"


def play_round(door, choose, hurry=True, side=None, resend_after=0.15, quit_at=None):
    """From the menu: P, the questions, the round's end. `choose` (question,
    [answers]) gives the key to press once the answers are up (None: press
    nothing). With hurry, Enter ends each later pass of the countdown. X is
    pressed at question `quit_at`.

    Returns {"questions": [(question, choice, locked, correct)], "today": n,
    "total": n} as the screens showed them. A screen that came and went
    between two looks (a busy machine) leaves None in its places; the
    round's end, which waits for a key, is always seen."""
    s = door.screen(side)
    door.send("P", side)
    yield on_screen(door, "Press any key to begin", row=18, side=side)
    door.send(" ", side)

    def ended():
        return "Press any key to continue" in s.row(18)

    def number():
        digit = s.at(19, 3, 1)
        return int(digit) if digit.isdigit() else 0

    questions = []
    while True:
        seen = len(questions)
        yield Until(lambda: ended() or (number() > seen and "eXit" in s.row(18)),
                    "question %d with its answers, or the round's end" % (seen + 1))
        if ended():
            break
        i = number()
        questions += [(None, None, None, None)] * (i - 1 - seen)
        question = s.at(9, 6, 64).strip()
        answers = [s.at(12, 8 + k, 30).strip() for k in range(1, 5)]

        def over():
            return "You Are" in s.row(18) or number() != i or ended()

        if i == quit_at:
            while not ended():
                if over():
                    raise CallFailed("X was not taken in question %d\n%s" % (i, door.dump()))
                door.send("X", side)
                sent = time.monotonic()
                yield Until(lambda: ended() or over() or time.monotonic() - sent > resend_after,
                            "the round ended by X")
            break
        key = choose(question, answers)
        if key is not None:
            # The door throws away keys typed before the countdown's first
            # wait; one that was lost is typed again.
            while s.at(22, 15, 1) != key and not over():
                door.send(key, side)
                sent = time.monotonic()
                yield Until(lambda: s.at(22, 15, 1) == key or over()
                            or time.monotonic() - sent > resend_after,
                            "the choice of question %d shown" % i)
        if hurry:
            while not over():
                value = s.at(43, 3, 3)
                door.send("\r", side)
                yield Until(lambda: s.at(43, 3, 3) != value or over(),
                            "the countdown of question %d moving on" % i)
        yield Until(lambda: "CORRECT!" in s.row(18) or "WRONG!" in s.row(18)
                    or number() != i or ended(), "the judgement of question %d" % i)
        if "CORRECT!" in s.row(18) or "WRONG!" in s.row(18):
            choice = s.at(22, 15, 1).strip()
            locked = s.at(22, 16, 3).strip()
            questions.append((question, choice, int(locked) if locked else 0,
                              "CORRECT!" in s.row(18)))
        else:
            questions.append((question, None, None, None))
    row = s.row(12)
    today = int(row.split("Today's Points:")[1].split()[0])
    total = int(row.split("Total Points:")[1].split()[0])
    return {"questions": questions, "today": today, "total": total}


def round_points(result):
    """The day's points that the questions seen add up to, or None when a
    judgement went by unseen."""
    if any(correct is None for _, _, _, correct in result["questions"]):
        return None
    return sum(locked for _, _, locked, correct in result["questions"] if correct)


def finish_after_round(door, side=None):
    """After the round: the key at its end, the score screen and its key;
    the program ends. Returns the exit code."""
    door.send(" ", side)
    yield on_screen(door, "Press any key to continue", row=21, side=side)
    door.send(" ", side)
    code, = yield door_exit(door)
    return code


def to_menu(door, side=None, timeout=10):
    yield on_screen(door, "Quit to bbs", row=19, side=side, timeout=timeout)


# -- a test case with a board -------------------------------------------------

SPEED = 40                      # faked seconds per real second
START = "2026-06-15 14:03:00"   # the faked clock at the start of a call


class DoorTestCase(TempDirTestCase):
    """A fresh board in `self.board` (system directory sys/, game directory
    game/ with 12 numbered questions, `self.key` their answers) and door()
    to start zorb10 on it. The board lies under /tmp, so that the paths
    the tests show stay short."""

    temp_parent = "/tmp"

    def setUp(self):
        super().setUp()
        self.board = Board(self.path("sys"), self.path("game"))
        self.questions = numbered_questions(12)
        self.key = answer_key(self.questions)
        self.board.game.question_dat(self.questions)

    def door(self, args=None, line="stdio", start=START, speed=SPEED, env=None,
             answer_probe=True, transport="unix", board=None, preexec_fn=None):
        """zorb10 CONFIG_FILE SYSTEM_DIR (or `args`) in the game directory,
        the clock faked from `start` at `speed`; `preexec_fn` runs in the
        child before the program (to drop privileges, say)."""
        board = board or self.board
        argv = [binary("zorb10")] + (list(args) if args is not None
                                     else ["ZORB10.CNF", board.system_dir])
        d = Door(argv, board.game_dir, faketime_env(start, speed, env), line=line,
                 answer_probe=answer_probe, transport=transport, preexec_fn=preexec_fn)
        self.addCleanup(d.close)
        return d
