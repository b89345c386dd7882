"""The board's and the game's files from named fields: PCBOARD.SYS, the
users file, PCBOARD.DAT, QUESTION.DAT, PLAYER.DAT and HS.DAT (bytes no
field covers carry a pattern, so a file written back shows any byte the
door should have left alone), the directories of a board, and a question
set whose answers the tests can look up.
"""

import os
import re
import struct

# -- board fixtures -----------------------------------------------------------

QUESTION_RECORD_SIZE = 190


def counted(text, capacity, pad=b"\0"):
    """A counted string field: length byte, text, then `pad` over and over
    up to the capacity (zeros unless told; other tools leave other bytes)."""
    data = text.encode("cp437") if isinstance(text, str) else bytes(text)
    data = data[:capacity]
    rest = capacity - len(data)
    return bytes([len(data)]) + data + (pad * rest)[:rest]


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

    def encode(self, pad=b"\0"):
        return (counted(self.name, 40, pad) + struct.pack("<i", self.score)
                + counted(self.date, 8, pad))

    @classmethod
    def decode(cls, r):
        return cls(counted_text(r, 0, 40), struct.unpack_from("<i", r, 41)[0], counted_text(r, 45, 8))

    def key(self):
        return self.name, self.score, self.date

    def __eq__(self, other):
        return isinstance(other, HighScore) and self.key() == other.key()

    def __repr__(self):
        return "HighScore(%r, %d, %r)" % self.key()


def players_in(data):
    """PLAYER.DAT's bytes as its whole records, in file order."""
    return [Player.decode(data[at:at + PLAYER_RECORD_SIZE])
            for at in range(0, len(data) - PLAYER_RECORD_SIZE + 1, PLAYER_RECORD_SIZE)]


def high_scores_in(data):
    """HS.DAT's bytes as its whole records, in file order: the all-time
    high, last month's winner, then the month's table."""
    return [HighScore.decode(data[at:at + HIGH_SCORE_RECORD_SIZE])
            for at in range(0, len(data) - HIGH_SCORE_RECORD_SIZE + 1, HIGH_SCORE_RECORD_SIZE)]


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
        return players_in(self.game.read("PLAYER.DAT"))

    def write_players(self, players):
        self.game.write("PLAYER.DAT", b"".join(p.encode() for p in players))

    def high_scores(self):
        """(all_time_high, last_month_winner, [20 table entries]); raises
        unless HS.DAT is exactly 22 records."""
        data = self.game.read("HS.DAT")
        if len(data) != HIGH_SCORE_RECORDS * HIGH_SCORE_RECORD_SIZE:
            raise AssertionError("HS.DAT of %d bytes" % len(data))
        records = high_scores_in(data)
        return records[0], records[1], records[2:]

    def write_high_scores(self, all_time, last_month, table, pad=b"\0"):
        """HS.DAT; `pad` fills each string beyond its length."""
        table = list(table) + [HighScore()] * (20 - len(table))
        self.game.write("HS.DAT", b"".join(r.encode(pad) for r in [all_time, last_month] + table))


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

