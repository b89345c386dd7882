"""Many RLogin callers at once from four boards against one game directory:
every caller's round saved in a record of its own board (the names repeat
from board to board), HS.DAT's table what PLAYER.DAT's totals make of it,
and the figures of the run (rounds per second, the longest a reader waited
for the high-score section, the CPU time of the whole server with its
nodes and doors).

QUIZZARO_RLOGIN_CALLERS callers (8 by default, which make test runs;
`make stress` runs 200)."""

import fcntl
import os
import re
import signal
import subprocess
import sys
import threading
import time
import unittest

import harness
from rlogin_callers import RloginCaller

CALLERS = int(os.environ.get("QUIZZARO_RLOGIN_CALLERS", "8"))
BOARDS = ("ALPHA", "BRAVO", "CHARLIE", "DELTA")
# Every call must start within the first faked minute (each door under
# libfaketime starts again at the faked start, and must not find itself
# before the logon minute the bridge wrote): slower clocks for more callers.
SPEED = 8 if CALLERS <= 16 else 3


class HighScoreLockWatch(threading.Thread):
    """A reader that takes the high-score section (byte 1 of ZORB10.LCK,
    shared, as the web's standings do) again and again; the longest it
    waited."""

    def __init__(self, lock_path):
        super().__init__(daemon=True)
        self.lock_path = lock_path
        self.worst = 0.0
        self.looks = 0
        self.stop = threading.Event()

    def run(self):
        while not os.path.exists(self.lock_path) and not self.stop.is_set():
            time.sleep(0.05)
        with open(self.lock_path, "rb") as f:
            while not self.stop.is_set():
                started = time.monotonic()
                fcntl.lockf(f, fcntl.LOCK_SH, 1, 1, os.SEEK_SET)
                self.worst = max(self.worst, time.monotonic() - started)
                fcntl.lockf(f, fcntl.LOCK_UN, 1, 1, os.SEEK_SET)
                self.looks += 1
                time.sleep(0.01)


class RloginStressTest(harness.BridgeTestCase):

    temp_parent = "/tmp"
    BOARD_NAME = "League Stress"
    QUESTIONS = harness.numbered_questions(50)
    SPEED = SPEED

    def setUp(self):
        super().setUp()
        self.questions = self.QUESTIONS
        self.key = harness.answer_key(self.questions)
        self.board.write("boards.txt", "".join("[%s]\nname = Board %s\n" % (b, b.title())
                                               for b in BOARDS))

    def chooser(self, n):
        asked = [0]

        def choose(question, answers):
            asked[0] += 1
            right = self.key[question]
            return ("1" if right != "1" else "2") if (n + asked[0]) % 4 == 0 else right
        return choose

    def test_many_callers_from_four_boards(self):
        argv = self.bridge_args("--rlogin", "0", "--boards", self.path("boards.txt"),
                                "--nodes", str(min(250, CALLERS)))
        server = subprocess.Popen(argv, env=self.env, stderr=subprocess.PIPE, text=True)
        reaped = []

        def stop():
            if reaped:
                return
            server.send_signal(signal.SIGINT)
            _, status, usage = os.wait4(server.pid, 0)
            server.returncode = os.waitstatus_to_exitcode(status)
            reaped.append(usage)
        self.addCleanup(stop)
        port = int(re.search(r"port (\d+)", server.stderr.readline()).group(1))
        # The log is read all along: a full pipe would stop the server.
        log = []
        drain = threading.Thread(target=lambda: log.extend(server.stderr), daemon=True)
        drain.start()
        watch = HighScoreLockWatch(self.path("game", "ZORB10.LCK"))
        watch.start()
        self.addCleanup(watch.stop.set)

        started = time.monotonic()
        callers = []
        for n in range(CALLERS):
            board = BOARDS[n % len(BOARDS)]
            name = "PLAYER %03d" % (n // len(BOARDS) + 1)
            c = RloginCaller(port, name, "[%s]%s" % (board, name), pieces=64,
                             send_window=n % 2 == 0)
            self.addCleanup(c.close)
            callers.append((c, "%s [%s]" % (name, board), n))
        connected = time.monotonic()

        def play(c, n):
            yield from harness.to_menu(c, timeout=60)
            result = yield from harness.play_round(c, self.chooser(n))
            c.send(" ")
            yield harness.on_screen(c, "Press any key to continue", row=21, timeout=60)
            c.send(" ")
            yield harness.Until(lambda: c.exited() and (1,), "the call's end", timeout=60)
            return result
        results = harness.run_calls([(c, play(c, n)) for c, _, n in callers], overall=900)
        ended = time.monotonic()
        watch.stop.set()
        watch.join(5)
        stop()
        usage = reaped[0]
        self.assertEqual(server.returncode, 0)
        drain.join(10)
        server.stderr.close()
        self.assertEqual(sum("call ended, exit code 0" in line for line in log), CALLERS)

        players = harness.players_in(self.board.read("game/PLAYER.DAT"))
        totals = {p.name: p.total_points for p in players}
        self.assertEqual(len(players), CALLERS)
        for (c, player, n), result in zip(callers, results):
            self.assertEqual(totals.get(player), result["total"], player)
        hs = self.board.read("game/HS.DAT")
        self.assertEqual(len(hs), harness.HIGH_SCORE_RECORDS * harness.HIGH_SCORE_RECORD_SIZE)
        table = harness.high_scores_in(hs)[2:]
        self.assertEqual(harness.table_problems(table, players), [])

        cpu = usage.ru_utime + usage.ru_stime
        sys.stderr.write(
            "\nRLogin stress: %d callers from %d boards, %d nodes; connected in %.2f s;"
            " all rounds in %.1f s: %.2f rounds/s; worst wait for the high-score section"
            " %.1f ms (%d looks); CPU of the server, its nodes and doors %.1f s"
            " (%.2f s a round), peak resident size of one process %.1f MiB\n"
            % (CALLERS, len(BOARDS), min(250, CALLERS), connected - started, ended - started,
               CALLERS / (ended - started), watch.worst * 1000, watch.looks, cpu, cpu / CALLERS,
               usage.ru_maxrss / 1024))


if __name__ == "__main__":
    unittest.main()
