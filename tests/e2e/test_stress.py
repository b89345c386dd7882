"""Many nodes at once against one game directory: each caller its own zorb10
process, node and system directory, its own faked clock, its line the
standard I/O on a pty.

Three groups of callers, a third of QUIZZARO_STRESS_CALLERS each (8 by
default; `make stress` runs 100):
  June      new players who all start together on the 15th of June, play
            a round and leave;
  holders   players on file since the 14th with points this month, who
            start with them and stop at the end of their round, before it
            is saved;
  July      new players who arrive together on the 2nd of July, once the
            June players have left and while the holders are mid-round: the
            first of them rolls the month over, then all of them play.
Then the holders finish: their points land in July on the totals as the
roll left them. While it all runs, HS.DAT, PLAYER.DAT and the bulletins are
read again and again and must never be torn. At the end: every player once
in PLAYER.DAT with the points of every finished round, HS.DAT 22 whole
records holding the table recomputed from PLAYER.DAT, last month's winner
the June leader, and whole bulletins.
"""

import os
import time
import unittest

import harness
from harness import HighScore, Player, Until

CALLERS = int(os.environ.get("QUIZZARO_STRESS_CALLERS", "8"))
JUNE = "2026-06-15 14:03:00"
JULY = "2026-07-02 14:03:00"
# Many callers share the machine with the screens that read them, and the
# ANSI probe must be answered within six faked seconds: their clocks run
# slower when they are many.
SPEED = 40 if CALLERS <= 8 else 20 if CALLERS <= 30 else 10
# The holders wait at the end of the round for 30 faked seconds; their
# clock runs slower so that the July callers surely roll the month first.
HOLD_SPEED = 10 if CALLERS <= 8 else 5


def chooser(key, n):
    """Caller n answers most questions right and some wrong, so the totals
    differ from caller to caller."""
    asked = [0]

    def choose(question, answers):
        asked[0] += 1
        right = key[question]
        if (n + asked[0]) % 4 == 0:
            return "1" if right != "1" else "2"
        return right
    return choose


class StressTest(harness.DoorTestCase):

    def setUp(self):
        super().setUp()
        self.assertGreaterEqual(CALLERS, 3, "the stress needs three callers at least")
        game = self.board.game_dir
        self.questions = harness.numbered_questions(50)
        self.key = harness.answer_key(self.questions)
        self.board.game.question_dat(self.questions)
        self.board.write_cnf()
        self.nodes = []
        for n in range(CALLERS):
            node = harness.Board(self.path("n%03d" % (n + 1)), game)
            name = "CALLER %03d" % (n + 1)
            node.sys.full_name = name
            node.sys.first_name = "CALLER"
            node.users = [harness.UserRecord(name=name)]
            node.dat.set(90, "-1").set(91, str(n + 1))
            node.write(cnf=False)
            self.nodes.append(node)
        third = CALLERS // 3
        self.june = list(range(0, third))
        self.holders = list(range(third, 2 * third))
        self.july = list(range(2 * third, CALLERS))
        # The holders are on file with this month's points.
        self.preset = {n: 200 + 5 * j for j, n in enumerate(self.holders)}
        self.board.write_players([Player("06-14-26", self.name(n), 7, self.preset[n], j)
                                  for j, n in enumerate(self.holders)])
        self.torn = []

    def name(self, n):
        return "CALLER %03d" % (n + 1)

    def start(self, n, start, speed):
        return self.door(board=self.nodes[n], start=start, speed=speed)

    # -- what every node does -------------------------------------------------

    def call(self, door, n, hold=None):
        yield from harness.to_menu(door, timeout=30)
        if hold is not None:
            hold["menu"] = True
        quit_at = 3 if n == self.june[-1] and len(self.june) > 1 else None
        result = yield from harness.play_round(door, chooser(self.key, n), quit_at=quit_at)
        if hold is not None and "release" in hold:
            # Stop before the round is saved until the month has rolled.
            hold["holding"] = True
            yield Until(lambda: hold["release"], "the release of the holders", 60)
            s = door.screen()
            if "Press any key to continue" not in s.row(18):
                raise harness.CallFailed("caller %d: the hold at the round's end timed out "
                                         "(the machine is slow: lower HOLD_SPEED)\n%s"
                                         % (n, door.dump()))
        code = yield from harness.finish_after_round(door)
        result["code"] = code
        return n, result

    def watch(self, done):
        """Reads the shared files over and over while the calls run."""
        files = self.board.game

        def look():
            for name, whole in (("HS.DAT", lambda n: n == 22 * 54),
                                ("PLAYER.DAT", lambda n: n % 60 == 0)):
                try:
                    data = files.read(name)
                except FileNotFoundError:
                    continue
                if not whole(len(data)):
                    self.torn.append((name, len(data)))
            for name in ("ZORBBLT.ASC", "ZORBBLT.ANS"):
                try:
                    problem = self.bulletin_problem(name, files.read(name))
                except FileNotFoundError:
                    continue
                if problem:
                    self.torn.append((name, problem))
            return done["all"]
        yield Until(look, "the end of all calls", 300)

    def coordinate(self, runner, june_doors, holds, done):
        # The June callers have left and every holder waits at the end of
        # its round.
        yield Until(lambda: all(d.exited() for d in june_doors)
                    and all(h.get("holding") for h in holds.values()),
                    "the June callers gone and the holders holding", 120)
        # July: all at once; the first rolls the month.
        arrivals = {}
        for n in self.july:
            arrivals[n] = {}
            door = self.start(n, JULY, SPEED)
            runner.add(door, self.call(door, n, arrivals[n]))
            yield harness.next_turn()  # the callers started so far get read
        yield Until(lambda: all(a.get("menu") for a in arrivals.values()),
                    "every July caller past the roll, at the menu", 60)
        for h in holds.values():
            h["release"] = True
        yield Until(lambda: all(st["done"] for st in runner.states if st["door"] is not None),
                    "every call finished", 300)
        done["all"] = True

    # -- the checks -------------------------------------------------------------

    @staticmethod
    def bulletin_problem(name, data):
        """What is wrong with a bulletin's shape (None: whole)."""
        if name.endswith(".ASC"):
            if not data.startswith(b"\x0c") or not data.endswith(b"\r\n"):
                return "ends"
            lines = data[:-2].split(b"\r\n")
        else:
            if not data.startswith(b"\x1b[2J") or data.endswith(b"\r\n"):
                return "ends"
            lines = data.split(b"\r\n")
        if len(lines) != 21:
            return "%d lines" % len(lines)
        if not lines[20].endswith(b"=" * 76):
            return "last line"
        return None

    def test_many_nodes_at_once(self):
        runner = harness.Calls()
        done = {"all": False}
        holds = {n: {"release": False} for n in self.holders}
        june_doors = []
        for n in self.june + self.holders:
            door = self.start(n, JUNE, SPEED if n in self.june else HOLD_SPEED)
            if n in self.june:
                june_doors.append(door)
            runner.add(door, self.call(door, n, holds.get(n)))
            runner.step(0)  # the callers started so far get read
        runner.add(None, self.coordinate(runner, june_doors, holds, done))
        runner.add(None, self.watch(done))
        started = time.monotonic()
        results = dict(r for r in runner.run(overall=300) if r is not None)
        elapsed = time.monotonic() - started

        self.assertEqual(sorted(results), list(range(CALLERS)))
        for n, r in results.items():
            self.assertEqual(r["code"], 0, "caller %d" % n)
            points = harness.round_points(r)
            if points is not None:
                self.assertEqual(r["today"], points, "caller %d: %r" % (n, r))
        self.assertEqual(self.torn, [], "files seen torn while the calls ran")

        # Every player exactly once, in the places they were given.
        players = self.board.players()
        self.assertEqual(len(self.board.game.read("PLAYER.DAT")), 60 * CALLERS)
        self.assertEqual(sorted(p.name for p in players), sorted(self.name(n) for n in range(CALLERS)))
        self.assertEqual([p.record_index for p in players], list(range(CALLERS)))
        by_name = {p.name: p for p in players}
        # The roll zeroed the June rounds; the holders' rounds, saved after
        # the roll, count in July on the zeroed totals; July's are July's.
        for n in range(CALLERS):
            p = by_name[self.name(n)]
            expected = 0 if n in self.june else results[n]["today"]
            self.assertEqual(p.total_points, expected, "caller %d: %r" % (n, p))
            self.assertEqual(p.last_played, "07-02-26" if n in self.july else "06-15-26", p)

        # HS.DAT: the July table as PLAYER.DAT has it now.
        all_time, last_month, table = self.board.high_scores()
        expected = harness.month_table(players)
        self.assertEqual([e.score for e in table], [e.score for e in expected] + [0] * (20 - len(expected)))
        self.assertTrue(all(e == HighScore() for e in table[len(expected):]), table)
        # Among equal totals the one placed first stays above, and at the
        # 20th place the first placed keeps it: which of them made the table
        # depends on the order the rounds ended in.
        placed = [e.key() for e in table[:len(expected)]]
        self.assertEqual(len(set(placed)), len(placed), table)
        on_file = {(p.name, p.total_points, p.last_played) for p in players}
        for entry in placed:
            self.assertIn(entry, on_file)
        # Last month's winner: June's leader when the month rolled.
        june_totals = {self.name(n): results[n]["today"] for n in self.june}
        june_totals.update({self.name(n): self.preset[n] for n in self.holders})
        best = max(june_totals.values())
        self.assertEqual((last_month.score, last_month.date), (best, "0700-00"), last_month)
        self.assertIn(last_month.name, [k for k, v in june_totals.items() if v == best])
        # The best monthly total ever, in either month.
        july_totals = {p.name: p.total_points for p in players}
        top = max(best, max(july_totals.values()))
        self.assertEqual(all_time.score, top)
        self.assertIn(all_time.name, [k for k, v in list(june_totals.items()) + list(july_totals.items())
                                      if v == top])

        # The bulletins, whole, list only players on file.
        for name in ("ZORBBLT.ASC", "ZORBBLT.ANS"):
            self.assertIsNone(self.bulletin_problem(name, self.board.game.read(name)), name)
        asc = self.board.game.read("ZORBBLT.ASC").decode("cp437").split("\r\n")
        for line in asc[8:18]:
            for name in (line[9:29].strip(), line[49:69].strip()):
                self.assertTrue(name == "" or name in by_name, line)
        if CALLERS <= 8:
            self.assertLess(elapsed, 60)


if __name__ == "__main__":
    unittest.main()
