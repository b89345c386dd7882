"""A board for the benchmarks: the BBS's files and the game directory of
one node, built from named fields.

The layout of PCBOARD.SYS, the users record and PCBOARD.DAT is the one the
door reads (model/caller_info.h); tests/fixtures/board_fixture.h builds the
same files for the C++ tests.
"""

import os
import struct
import time

import harness

PCBSYS_SIZE = 144
USER_SIZE = 400


def _text(buf, offset, width, text):
    data = text.encode("cp437")[:width].ljust(width, b" ")
    buf[offset:offset + width] = data


def pcboard_sys(first_name="JOHN", full_name="JOHN SMITH", record=1, graphics="Y",
                connect_speed="14400", logon_minutes=0, time_allowed=120):
    """The 144-byte PCBOARD.SYS of a caller logged in remotely."""
    b = bytearray(b" " * PCBSYS_SIZE)
    _text(b, 0, 2, "-1")      # display
    _text(b, 2, 2, " 0")      # printer
    _text(b, 4, 2, " 0")      # page bell
    _text(b, 6, 2, " 0")      # caller alarm
    _text(b, 9, 2, "-1")      # error corrected
    _text(b, 11, 1, graphics)
    _text(b, 13, 5, "19200")
    _text(b, 18, 5, connect_speed)
    struct.pack_into("<H", b, 23, record)
    _text(b, 25, 15, first_name)
    _text(b, 40, 12, "SECRET")
    struct.pack_into("<h", b, 52, logon_minutes)
    struct.pack_into("<h", b, 54, 0)
    _text(b, 56, 5, "%02d:%02d" % divmod(logon_minutes, 60))
    struct.pack_into("<h", b, 61, time_allowed)
    struct.pack_into("<h", b, 63, 1000)
    b[65] = 0
    struct.pack_into("<h", b, 76, 0)
    struct.pack_into("<h", b, 78, 0)
    _text(b, 80, 4, "")
    _text(b, 84, 25, full_name)
    struct.pack_into("<h", b, 109, time_allowed)
    struct.pack_into("<H", b, 142, 0)
    return bytes(b)


def user_record(name="JOHN SMITH", security=20, page_length=23):
    """One 400-byte users record."""
    b = bytearray(USER_SIZE)
    _text(b, 0, 25, name)
    _text(b, 25, 24, "SPRINGFIELD, IL")
    _text(b, 61, 13, "217-555-0100")
    _text(b, 74, 13, "217-555-0199")
    _text(b, 87, 6, "260614")
    _text(b, 93, 5, "20:15")
    b[107] = security
    struct.pack_into("<H", b, 108, 42)
    b[110] = page_length
    _text(b, 185, 6, "000000")
    b[191] = 10
    return bytes(b)


def pcboard_dat(system_dir, com_port="COM1"):
    """PCBOARD.DAT's 119 lines for a board in `system_dir`."""
    lines = {
        1: "PCBoard Version     14.5a", 2: "FRED SYSOP", 3: "SECRET", 5: "-1",
        29: system_dir + "/USERS", 30: system_dir + "/CALLER", 33: system_dir + "/HELP/",
        41: system_dir + "/NODES.DAT", 47: system_dir + "/LOGOFF", 52: com_port,
        56: "ATH1", 89: "3", 91: "1", 94: "QUIZZARO BENCH BOARD", 96: ".ZIP",
        110: "37;40", 111: "0", 113: "04:00", 114: "5",
    }
    return "".join(lines.get(n, " 0") + "\r\n" for n in range(1, 120)).encode("cp437")


def questions(count):
    """`count` question groups with the right answer going round 1 to 4."""
    out = []
    for n in range(count):
        q = "Benchmark question number %d?" % (n + 1)
        answers = ["Answer %d of %d" % (k, n + 1) for k in range(1, 5)]
        out.append((q, answers, str(n % 4 + 1)))
    return out


def minutes_now():
    now = time.localtime()
    return now.tm_hour * 60 + now.tm_min


def build_node(root, node=1, remote=False, graphics="Y", question_count=50):
    """A node under `root`: SYSTEM (the BBS's files) and GAME (the game's
    directory, the program's current directory). A remote node's
    PCBOARD.DAT names COM1 and its caller logged on this minute, with
    graphics `graphics` ("Y": ANSI known, "N": the door probes). Returns
    (game_dir, system_dir)."""
    system_dir = os.path.join(root, "NODE%d" % node, "SYSTEM")
    game_dir = os.path.join(root, "NODE%d" % node, "GAME")
    os.makedirs(system_dir, exist_ok=True)
    os.makedirs(game_dir, exist_ok=True)
    sysb = harness.BoardFixture(system_dir)
    sysb.write("PCBOARD.DAT", pcboard_dat(system_dir, "COM1" if remote else "NONE"))
    sysb.write("USERS", user_record() + user_record("MARY JONES"))
    name = "JOHN SMITH" if node == 1 else "CALLER NUMBER %d" % node
    sysb.write("PCBOARD.SYS", pcboard_sys(first_name=name.split()[0], full_name=name,
                                          graphics=graphics, logon_minutes=minutes_now()))
    game = harness.BoardFixture(game_dir)
    game.write_lines("ZORB10.CNF", ["NONE", "Quizzaro Bench Board", "3"])
    game.question_dat(questions(question_count))
    return game_dir, system_dir
