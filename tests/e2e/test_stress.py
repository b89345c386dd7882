"""Many nodes at once against one game directory: each caller its own zorb10
process, node and system directory, its own faked clock, its line the
standard I/O on a pty.

Three groups of callers, a third of QUIZZARO_STRESS_CALLERS each (8 by
default; `make stress` runs 100), and troubled nodes among the last:
  June      new players who all start together on the 15th of June, play
            a round and leave;
  holders   players on file since the 14th with points this month, who
            start with them and stop at the end of their round, before it
            is saved;
  July      new players who arrive together on the 2nd of July, once the
            June players have left and while the holders are mid-round: the
            first of them rolls the month over, then all of them play;
  troubled  half of the July group, whose nodes in turn are killed just
            after the round's end (between saving the player and the
            table), stopped there for a while and let go on, killed in the
            middle of the round, or stopped in the middle and let go on.
Then the holders finish: their points land in July on the totals as the
roll left them. A June caller calls again with the July group and sits at
the menu through it all; once every other call has ended, the caller looks
at the scores and leaves. Whatever a killed or stopped node left behind,
the screen and the bulletins of that stale node show the table as
PLAYER.DAT's totals make it, and HS.DAT holds it. While it all runs, HS.DAT, PLAYER.DAT and the bulletins are
read again and again and must never be torn. At the end: every player once
in PLAYER.DAT with the points of every finished round, HS.DAT 22 whole
records holding the table recomputed from PLAYER.DAT, last month's winner
the June leader, and bulletins that show HS.DAT.
"""

import os
import random
import signal
import sys
import time
import unittest

import harness
from harness import Player, Until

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
# What happens to the troubled nodes, in turn, and how long a stopped one
# stays stopped (real seconds: longer than the others' wait for a section).
TROUBLES = ("kill after round", "stop after round", "kill in round", "stop in round")
STOP_SECONDS = 1.5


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
        half = len(self.july) // 2
        self.july, self.troubled = self.july[:half], self.july[half:]
        self.trouble = {n: TROUBLES[i % len(TROUBLES)] for i, n in enumerate(self.troubled)}
        self.rng = random.Random(CALLERS)
        self.go = []  # the closing call's signal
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

    @staticmethod
    def pause(door):
        """Stops the node for STOP_SECONDS, then lets it go on."""
        os.kill(door.pid, signal.SIGSTOP)
        stopped = time.monotonic()
        yield Until(lambda: time.monotonic() - stopped > STOP_SECONDS, "the end of a stop",
                    STOP_SECONDS + 10)
        os.kill(door.pid, signal.SIGCONT)

    @staticmethod
    def kill(door):
        os.kill(door.pid, signal.SIGKILL)
        yield harness.door_exit(door)

    def troubled_call(self, door, n, arrival):
        how = self.trouble[n]
        s = door.screen()
        yield from harness.to_menu(door, timeout=30)
        arrival["menu"] = True
        result = {"killed": how.startswith("kill"), "today": 0, "code": None}
        if how.endswith("in round"):
            # Through P and into the answers of a question: the first to be
            # killed, the second to be stopped.
            target = 1 if how.startswith("kill") else 2
            round_ = harness.play_round(door, chooser(self.key, n))
            value = None
            while True:
                try:
                    until = round_.send(value)
                except StopIteration as end:
                    result.update(end.value)
                    break
                if s.at(19, 3, 1) == str(target) and "eXit" in s.row(18):
                    if how.startswith("kill"):
                        yield from self.kill(door)
                        return n, result
                    yield from self.pause(door)
                    target = None
                value = yield until
        else:
            result.update((yield from harness.play_round(door, chooser(self.key, n))))
            result["killed"] = how.startswith("kill")
            door.send(" ")
            if how.startswith("kill"):
                time.sleep(self.rng.uniform(0, 0.03))
                yield from self.kill(door)
                return n, result
            yield from self.pause(door)
            yield harness.on_screen(door, "Press any key to continue", row=21, timeout=30)
            door.send(" ")
            code, = yield harness.door_exit(door, timeout=30)
            result["code"] = code
            return n, result
        result["code"] = yield from harness.finish_after_round(door)
        return n, result

    def closing_call(self, door, arrival, go):
        """A caller at the menu until `go`, pressing keys the menu ignores
        so that no silence ends the visit; then V, and Q. Returns the names
        the score screen showed, place by place."""
        s = door.screen()
        yield from harness.to_menu(door, timeout=30)
        arrival["menu"] = True
        while not go:
            door.send("z")
            pressed = time.monotonic()
            yield Until(lambda: go or time.monotonic() - pressed > 0.3, "a while at the menu", 300)
        door.send("V")
        yield harness.on_screen(door, "Press any key to continue", row=21, timeout=30)
        names = ([s.at(10, row, 20).strip() for row in range(10, 20)]
                 + [s.at(50, row, 20).strip() for row in range(10, 20)])
        door.send(" ")
        yield harness.on_screen(door, "Quit to bbs", row=19, timeout=30)
        door.send("Q")
        code, = yield harness.door_exit(door, timeout=30)
        if code != 0:
            raise harness.CallFailed("the closing call ended with %d\n%s" % (code, door.dump()))
        return names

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
        # The June caller who calls again, slowly, so that the minutes
        # allowed last out the whole visit.
        again = self.june[0]
        self.nodes[again].write(cnf=False)
        arrivals["again"] = {}
        door = self.start(again, JULY, HOLD_SPEED)
        closing = runner.add(door, self.closing_call(door, arrivals["again"], self.go))
        yield harness.next_turn()
        for n in self.july + self.troubled:
            arrivals[n] = {}
            door = self.start(n, JULY, SPEED)
            if n in self.troubled:
                runner.add(door, self.troubled_call(door, n, arrivals[n]))
            else:
                runner.add(door, self.call(door, n, arrivals[n]))
            yield harness.next_turn()  # the callers started so far get read
        yield Until(lambda: all(a.get("menu") for a in arrivals.values()),
                    "every July caller past the roll, at the menu", 60)
        for h in holds.values():
            h["release"] = True
        yield Until(lambda: all(st["done"] for st in runner.states
                                if st["door"] is not None and st is not closing),
                    "every call finished", 300)
        self.go.append(True)
        yield Until(lambda: closing["done"], "the closing call", 60)
        self.closing_names = closing["result"]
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

    def report(self, results, elapsed):
        """What the run did, for the sysop who ran `make stress`: the callers,
        how their calls ended, the rounds on file, HS.DAT against PLAYER.DAT."""
        players = self.board.players()
        by_name = {p.name: p for p in players}
        outcomes = {}
        for n in range(CALLERS):
            r = results.get(n, {})
            how = self.trouble.get(n)
            if how is None:
                how = "left with X" if n == self.june[-1] and len(self.june) > 1 else "played"
                if r.get("code") not in (0, None):
                    how += " (exit code %s)" % r.get("code")
            how = {"kill after round": "killed after the round",
                   "stop after round": "stopped after the round and let go on",
                   "kill in round": "killed in the round",
                   "stop in round": "stopped in the round and let go on"}.get(how, how)
            outcomes[how] = outcomes.get(how, 0) + 1
        # A round is on file when the player's total holds it (June's were
        # zeroed by the July roll, as they should be).
        saved = played = 0
        for n in self.holders + self.july + self.troubled:
            if self.trouble.get(n) == "kill in round" or n not in results:
                continue
            played += 1
            p = by_name.get(self.name(n))
            saved += p is not None and p.total_points == results[n]["today"]
        try:
            all_time, last_month, table = self.board.high_scores()
            problems = harness.table_problems(table, players)
            check = ("the month's table is PLAYER.DAT's (%d places filled)"
                     % sum(1 for e in table if e.name) if not problems
                     else "DIFFERS: " + "; ".join(problems))
            best = "all-time high %d %s, last month's winner %d %s" % (
                all_time.score, all_time.name, last_month.score, last_month.name)
        except (FileNotFoundError, ValueError) as e:
            check, best = "HS.DAT unreadable: %s" % e, ""
        lines = [
            "%d callers: %d in June, %d holding their round over the roll, %d in July, "
            "%d troubled July nodes, 1 June caller again" % (
                CALLERS, len(self.june), len(self.holders), len(self.july), len(self.troubled)),
            "outcomes: " + ", ".join("%d %s" % (v, k) for k, v in sorted(outcomes.items())),
            "rounds saved in PLAYER.DAT: %d of %d (June's %d zeroed by the July roll; a node "
            "killed after its round may or may not have saved it)" % (saved, played, len(self.june)),
            "HS.DAT against PLAYER.DAT: " + check,
        ] + ([best] if best else []) + [
            "files seen torn while running: %d" % len(self.torn),
            "took %.1f s" % elapsed,
        ]
        sys.stderr.write("\n" + "\n".join("stress: " + line for line in lines) + "\n")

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
        results = dict(r for r in runner.run(overall=300) if isinstance(r, tuple))
        elapsed = time.monotonic() - started
        self.report(results, elapsed)

        self.assertEqual(sorted(results), list(range(CALLERS)))
        for n, r in results.items():
            if r.get("killed"):
                continue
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
        # A node killed after the round's end may or may not have saved it.
        for n in range(CALLERS):
            p = by_name[self.name(n)]
            expected = 0 if n in self.june else results[n]["today"]
            if self.trouble.get(n) == "kill after round":
                self.assertIn(p.total_points, (0, expected), "caller %d: %r" % (n, p))
            elif self.trouble.get(n) == "kill in round":
                self.assertEqual(p.total_points, 0, "caller %d: %r" % (n, p))
            else:
                self.assertEqual(p.total_points, expected, "caller %d: %r" % (n, p))
            july = n in self.july or n in self.troubled
            self.assertEqual(p.last_played, "07-02-26" if july else "06-15-26", p)

        # HS.DAT: the July table as PLAYER.DAT has it now.
        all_time, last_month, table = self.board.high_scores()
        self.assertEqual(harness.table_problems(table, players), [])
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

        # The stale node's score screen and its bulletins, whole, show HS.DAT.
        self.assertEqual(self.closing_names, [e.name for e in table])
        for name in ("ZORBBLT.ASC", "ZORBBLT.ANS"):
            data = self.board.game.read(name)
            self.assertIsNone(self.bulletin_problem(name, data), name)
            self.assertEqual(harness.bulletin_standings(data),
                             harness.standings_of(all_time, last_month, table), name)
        if CALLERS <= 8:
            self.assertLess(elapsed, 60)


if __name__ == "__main__":
    unittest.main()
