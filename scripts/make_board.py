#!/usr/bin/python3
"""Lays out a sample board for trying the game at the local keyboard.

    make_board.py --zorbconv PATH --questions QUESTION.TXT BOARD_DIR

BOARD_DIR/game    the game directory: ZORB10.CNF and QUESTION.DAT (converted
                  from QUESTION.TXT by zorbconv /D)
BOARD_DIR/system  the board's system directory: PCBOARD.DAT (local graphics
                  on, so the sysop plays with ANSI) and a users file whose
                  record 1 is the sysop
"""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import time

BOARD_NAME = "Tallowbrook Sample Board"
USERS_RECORD = 400


def pcboard_dat(system_dir):
    """PCBOARD.DAT, lines 1 to 119; only the lines the door reads matter."""
    lines = {n: " 0" for n in range(1, 120)}
    lines.update({
        1: "PCBoard Version     14.5a",
        2: "SYSOP",
        3: "",
        5: "-1",  # local graphics: the sysop's screen takes ANSI
        29: os.path.join(system_dir, "USERS"),
        30: os.path.join(system_dir, "CALLER"),
        33: os.path.join(system_dir, "HELP") + "/",
        41: os.path.join(system_dir, "NODES.DAT"),
        47: os.path.join(system_dir, "LOGOFF"),
        52: "0",
        56: "ATH1",
        89: "3",
        91: "1",
        94: BOARD_NAME,
        96: ".ZIP",
        110: "37;40",
        111: "0",
        113: "04:00",
        114: "5",
    })
    return "".join(lines[n] + "\r\n" for n in range(1, 120))


def text(record, offset, width, value):
    value = value.encode("cp437")[:width]
    record[offset:offset + width] = value.ljust(width, b" ")


def sysop_record():
    """Users record 1: the sysop. MBF numbers of value 0 are all zero bytes."""
    r = bytearray(USERS_RECORD)
    text(r, 0, 25, "SYSOP")
    text(r, 25, 24, "TALLOWBROOK")
    text(r, 61, 13, "000-000-0000")
    text(r, 74, 13, "000-000-0000")
    text(r, 87, 6, time.strftime("%y%m%d"))
    text(r, 93, 5, time.strftime("%H:%M"))
    r[98] = ord("N")          # expert mode off
    r[107] = 110              # security level
    struct.pack_into("<H", r, 108, 1)   # times on
    r[110] = 23               # page length
    text(r, 185, 6, "000000")  # no expiry date
    r[191] = 10
    return bytes(r)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--zorbconv", required=True)
    p.add_argument("--questions", required=True)
    p.add_argument("board")
    a = p.parse_args()

    board = os.path.abspath(a.board)
    game = os.path.join(board, "game")
    system = os.path.join(board, "system")
    os.makedirs(game, exist_ok=True)
    os.makedirs(system, exist_ok=True)

    with open(os.path.join(game, "ZORB10.CNF"), "w", newline="") as f:
        # Line 1 picks the serial driver, line 2 is the board's name for the
        # farewell and the play screen, line 3 is not read by the game.
        f.write("FOSSIL\r\n" + BOARD_NAME + "\r\n" + "Quizzaro sample board\r\n")
    shutil.copyfile(a.questions, os.path.join(game, "QUESTION.TXT"))
    done = subprocess.run([os.path.abspath(a.zorbconv), "/D"], cwd=game, stdin=subprocess.DEVNULL,
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if done.returncode != 0 or not os.path.exists(os.path.join(game, "QUESTION.DAT")):
        sys.exit("zorbconv /D did not make QUESTION.DAT (exit code %d)" % done.returncode)

    with open(os.path.join(system, "PCBOARD.DAT"), "w", newline="") as f:
        f.write(pcboard_dat(system))
    with open(os.path.join(system, "USERS"), "wb") as f:
        f.write(sysop_record())


if __name__ == "__main__":
    main()
