"""Nodes of one board on one game directory when things go wrong: a node
that stops while it keeps a shared file's section, a node killed between
saving its player and its table, the same caller on two nodes, a node that
sat at the menu while others played, and a HS.DAT the door may not write.
Every node is a real zorb10 process; a node that stops inside a section is
played by a small process that takes the section's lock on ZORB10.LCK and
is then stopped (SIGSTOP), as the node would be."""

import os
import pwd
import signal
import subprocess
import sys
import time
import unittest

import harness
from harness import CallFailed, HighScore, Player, Until

HOLDER = r"""
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR | os.O_CREAT, 0o666)
fcntl.lockf(fd, fcntl.LOCK_EX, 1, int(sys.argv[2]))
sys.stdout.write("held\n")
sys.stdout.flush()
time.sleep(3600)
"""

PLAYERS_SECTION = 0
HIGH_SCORES_SECTION = 1


class SectionHolder:
    """Another process keeping one of the game's exclusive sections."""

    def __init__(self, game_dir, section):
        self.process = subprocess.Popen(
            [sys.executable, "-c", HOLDER, os.path.join(game_dir, "ZORB10.LCK"), str(section)],
            stdout=subprocess.PIPE)
        if self.process.stdout.readline() != b"held\n":
            raise AssertionError("the section holder did not get its lock")

    def stop(self):
        os.kill(self.process.pid, signal.SIGSTOP)

    def leave(self):
        """Goes on (when stopped) and ends, which lets the section go."""
        if self.process.poll() is None:
            os.kill(self.process.pid, signal.SIGCONT)
            self.process.kill()
        self.process.wait()
        self.process.stdout.close()


def leave_after_round(door):
    """The key at the round's end, the score screen and its key, the way
    out; a file error on the way fails the call. Returns the exit code."""
    s = door.screen()
    door.send(" ")
    yield Until(lambda: "Press any key to continue" in s.row(21) or "FILE ERROR" in s.row(11),
                "the score screen")
    if "FILE ERROR" in s.row(11):
        raise CallFailed("a file error after the round\n" + door.dump())
    door.send(" ")
    yield Until(lambda: door.exited() or "FILE ERROR" in s.row(11), "the program's end", 30)
    if "FILE ERROR" in s.row(11):
        raise CallFailed("a file error on the way out\n" + door.dump())
    return door.code


def play_and_leave(door, key, quit_at=3):
    yield from harness.to_menu(door)
    result = yield from harness.play_round(door, harness.answer_right(key), quit_at=quit_at)
    result["code"] = yield from leave_after_round(door)
    return result


def view_and_leave(door):
    """V at the menu, then Q. Returns the score screen's table rows."""
    s = door.screen()
    yield from harness.to_menu(door)
    door.send("V")
    yield harness.on_screen(door, "Press any key to continue", row=21)
    rows = [s.row(r) for r in range(10, 20)]
    door.send(" ")
    yield harness.on_screen(door, "Quit to bbs", row=19)
    door.send("Q")
    code, = yield harness.door_exit(door)
    if code != 0:
        raise CallFailed("exit code %d\n%s" % (code, door.dump()))
    return rows


class SharedFilesCase(harness.DoorTestCase):

    def setUp(self):
        super().setUp()
        self.board.write_cnf()
        # June's table, empty: no node needs to build it.
        self.board.write_high_scores(HighScore("NONE YET!", 0, "00-00-00"),
                                     HighScore("NONE YET!", 0, "06-00-00"), [])

    def node(self, n, name):
        """Node n's system directory, its caller `name`, on the common game
        directory."""
        board = harness.Board(self.path("node%d" % n), self.board.game_dir)
        board.sys.full_name = name
        board.sys.first_name = name.split()[0]
        board.users = [harness.UserRecord(name=name)]
        board.dat.set(90, "-1").set(91, str(n))
        board.write(cnf=False)
        return board

    def start(self, n, name, speed=harness.SPEED, **kw):
        return self.door(board=self.node(n, name), speed=speed, **kw)

    def totals(self):
        return {p.name: p.total_points for p in self.board.players()}

    def assert_files_agree(self):
        """HS.DAT's month table is what PLAYER.DAT's totals make of it, and
        both bulletins show HS.DAT."""
        all_time, last_month, table = self.board.high_scores()
        self.assertEqual(harness.table_problems(table, self.board.players()), [])
        for name in ("ZORBBLT.ASC", "ZORBBLT.ANS"):
            self.assertEqual(harness.bulletin_standings(self.board.game.read(name)),
                             harness.standings_of(all_time, last_month, table), name)


class StalledNodeTest(SharedFilesCase):

    def test_a_node_stopped_in_the_high_score_section_costs_nobody_points(self):
        holder = SectionHolder(self.board.game_dir, HIGH_SCORES_SECTION)
        self.addCleanup(holder.leave)
        holder.stop()
        ann, bob = self.start(1, "ANN ADAMS"), self.start(2, "BOB BAKER")
        results = harness.run_calls([(ann, play_and_leave(ann, self.key)),
                                     (bob, play_and_leave(bob, self.key, quit_at=2))])
        self.assertEqual([r["code"] for r in results], [0, 0])
        totals = self.totals()
        self.assertEqual((totals["ANN ADAMS"], totals["BOB BAKER"]),
                         (results[0]["today"], results[1]["today"]))
        self.assertGreater(results[0]["today"], results[1]["today"])

        # The stopped node goes on and leaves; the next caller only looks.
        holder.leave()
        cy = self.start(3, "CY CARTER")
        rows = harness.run_call(cy, view_and_leave(cy))
        self.assertIn("ANN ADAMS", rows[0])
        self.assertIn("BOB BAKER", rows[1])
        self.assert_files_agree()

    def test_a_round_whose_node_is_killed_between_its_saves_lands_with_the_next(self):
        holder = SectionHolder(self.board.game_dir, HIGH_SCORES_SECTION)
        self.addCleanup(holder.leave)
        # A slow clock, so that the node waits a while for the section.
        ann = self.start(1, "ANN ADAMS", speed=5)

        def killed_after_saving_the_player(door):
            yield from harness.to_menu(door)
            result = yield from harness.play_round(door, harness.answer_right(self.key), quit_at=2)
            door.send(" ")
            yield Until(lambda: self.totals().get("ANN ADAMS", 0) > 0, "ANN's record saved")
            os.kill(door.pid, signal.SIGKILL)
            yield harness.door_exit(door)
            return result

        result = harness.run_call(ann, killed_after_saving_the_player(ann))
        self.assertEqual(self.totals()["ANN ADAMS"], result["today"])
        self.assertFalse(any(e.name == "ANN ADAMS" for e in self.board.high_scores()[2]))

        holder.leave()
        bob = self.start(2, "BOB BAKER")
        harness.run_call(bob, play_and_leave(bob, self.key, quit_at=2))
        table = self.board.high_scores()[2]
        self.assertEqual(sorted(e.name for e in table[:2]), ["ANN ADAMS", "BOB BAKER"])
        self.assert_files_agree()


class OneCallerTwoNodesTest(SharedFilesCase):

    def test_the_second_node_is_told_the_caller_played_today(self):
        # The second sits at the menu meanwhile: a slower clock keeps its
        # silences from ending the visit.
        first, second = self.start(1, "ANN ADAMS"), self.start(2, "ANN ADAMS", speed=8)

        def second_node(door):
            yield from harness.to_menu(door)
            yield Until(lambda: first.exited(), "the first node's end", 60)
            door.send("P")
            yield harness.on_screen(door, "already played today", row=12)
            yield harness.on_screen(door, "Quit to bbs", row=19)
            door.send("Q")
            yield harness.door_exit(door)

        result, _ = harness.run_calls([(first, play_and_leave(first, self.key)),
                                       (second, second_node(second))])
        self.assertEqual(self.totals(), {"ANN ADAMS": result["today"]})
        self.assertNotIn("Press any key to begin", second.screen().text())
        self.assert_files_agree()

    def test_both_nodes_pressing_p_at_once_get_one_round(self):
        doors = [self.start(1, "ANN ADAMS"), self.start(2, "ANN ADAMS")]
        ready = []

        def node(door):
            s = door.screen()
            yield from harness.to_menu(door)
            ready.append(door)
            yield Until(lambda: len(ready) == 2, "both nodes at the menu")
            door.send("P")
            yield Until(lambda: "Press any key to begin" in s.row(18)
                        or "already played today" in s.row(12), "the round or the refusal")
            if "already played today" in s.row(12):
                yield harness.on_screen(door, "Quit to bbs", row=19)
                door.send("Q")
                yield harness.door_exit(door)
                return None
            # The round counts as played; X leaves it at once.
            door.send(" ")
            while "Press any key to continue" not in s.row(18):
                yield Until(lambda: "eXit" in s.row(18) or "Press any key to continue" in s.row(18),
                            "the answers, or the round's end", 30)
                door.send("X")
                sent = time.monotonic()
                yield Until(lambda: "Press any key to continue" in s.row(18)
                            or time.monotonic() - sent > 0.2, "X taken")
            code = yield from leave_after_round(door)
            return code

        outcomes = harness.run_calls([(d, node(d)) for d in doors])
        self.assertEqual(sorted(outcomes, key=lambda o: o is None), [0, None], outcomes)
        self.assertEqual([p.last_played for p in self.board.players()], ["06-15-26"])


class StaleNodeTest(SharedFilesCase):

    def test_a_node_that_sat_at_the_menu_shows_and_leaves_what_others_played(self):
        ann, bob = self.start(1, "ANN ADAMS", speed=8), self.start(2, "BOB BAKER")
        bob_done = []

        def bob_call(door):
            result = yield from play_and_leave(door, self.key)
            bob_done.append(result)
            return result

        def ann_call(door):
            yield from harness.to_menu(door)
            yield Until(lambda: bob_done, "BOB's round and way out", 60)
            rows = yield from view_and_leave(door)
            return rows

        rows, bob_result = harness.run_calls([(ann, ann_call(ann)), (bob, bob_call(bob))])
        self.assertIn("BOB BAKER", rows[0])
        self.assertIn(str(bob_result["today"]), rows[0])
        # ANN left last: the bulletins are hers, and show BOB's round.
        self.assertEqual(harness.bulletin_standings(self.board.game.read("ZORBBLT.ASC"))[2][0][:2],
                         (bob_result["today"], "BOB BAKER"))
        self.assert_files_agree()


class CarriedOverHighScoreFileTest(SharedFilesCase):

    def test_a_table_with_other_filler_bytes_gets_its_bulletins(self):
        """HS.DAT from another tool: other bytes beyond each string's length.
        The bulletins are written when the caller leaves the menu."""
        history = (HighScore("OLD CHAMP", 9999, "05-30-26"), HighScore("MAY WINNER", 700, "0600-00"),
                   [HighScore("EARLY BIRD", 50, "06-01-26")])
        self.board.write_high_scores(*history, pad=b"\xb0\x5a\x7a\x00")
        door = self.start(1, "ANN ADAMS")
        harness.run_call(door, view_and_leave(door))
        for name in ("ZORBBLT.ASC", "ZORBBLT.ANS"):
            self.assertEqual(harness.bulletin_standings(self.board.game.read(name)),
                             harness.standings_of(history[0], history[1],
                                                  history[2] + [HighScore()] * 19), name)


class ProtectedHighScoreFileTest(SharedFilesCase):
    """HS.DAT that the door's user may not replace, or may not even read:
    run as a user other than root (tests run as root here: the door drops
    to "nobody" before it starts)."""

    HISTORY = (HighScore("OLD CHAMP", 9999, "05-30-26"), HighScore("MAY WINNER", 700, "0600-00"),
               [HighScore("EARLY BIRD", 50, "06-01-26")])

    def setUp(self):
        super().setUp()
        self.drop = None
        self.uid = os.geteuid()
        if self.uid == 0:
            try:
                nobody = pwd.getpwnam("nobody")
            except KeyError:
                self.skipTest("no user 'nobody' to run the door as")
            self.uid, gid = nobody.pw_uid, nobody.pw_gid

            def drop():
                os.setgroups([])
                os.setgid(gid)
                os.setuid(nobody.pw_uid)
            self.drop = drop
        self.board.write_high_scores(*self.HISTORY)

    def protect(self, mode, owner_is_door):
        """The tree belongs to the door's user; HS.DAT gets `mode` and, unless
        `owner_is_door`, stays root's."""
        if self.drop is None and not owner_is_door:
            self.skipTest("another user's file needs root to make")
        os.chmod(self.dir, 0o755)
        for root, dirs, files in os.walk(self.dir):
            for name in dirs + files:
                os.chown(os.path.join(root, name), self.uid, -1)
        hs = self.board.game.path("HS.DAT")
        if not owner_is_door:
            os.chown(hs, 0, 0)
        os.chmod(hs, mode)
        return self.board.game.read("HS.DAT")

    def door_as_user(self):
        board = self.node(1, "ANN ADAMS")
        for root, dirs, files in os.walk(board.system_dir):
            for name in dirs + files + ["."]:
                os.chown(os.path.join(root, name), self.uid, -1)
        return self.door(board=board, preexec_fn=self.drop)

    def test_a_readable_file_that_may_not_be_written_keeps_its_history(self):
        for what, mode, own in (("read-only", 0o444, True), ("another user's", 0o644, False)):
            with self.subTest(what):
                self.board.write_high_scores(*self.HISTORY)
                before = self.protect(mode, own)
                door = self.door_as_user()

                def call(door):
                    s = door.screen()
                    yield from harness.to_menu(door)
                    yield from harness.play_round(door, harness.answer_right(self.key), quit_at=2)
                    door.send(" ")
                    yield harness.on_screen(door, "HIGH SCORE FILE ERROR!! PLEASE NOTIFY THE SYSOP!", row=11)
                    yield Until(lambda: door.exited(), "the program's end", 30)
                    return s

                harness.run_call(door, call(door))
                self.assertEqual(self.board.game.read("HS.DAT"), before)
                self.assertGreater(self.totals()["ANN ADAMS"], 0)  # kept in PLAYER.DAT
                asc = harness.bulletin_standings(self.board.game.read("ZORBBLT.ASC"))
                self.assertEqual(asc[:2], ((9999, "OLD CHAMP"), (700, "MAY WINNER")))
                # This caller's round, which HS.DAT could not take, is in them.
                points = self.totals()["ANN ADAMS"]
                self.assertIn((points, "ANN ADAMS"), [e[:2] for e in asc[2]])
                os.chmod(self.board.game.path("HS.DAT"), 0o644)
                for name in ("PLAYER.DAT", "ZORBBLT.ASC", "ZORBBLT.ANS", "HS.DAT"):
                    os.remove(self.board.game.path(name))

    def test_a_file_that_cannot_be_read_is_never_replaced(self):
        before = self.protect(0o600 if self.drop else 0o000, owner_is_door=self.drop is None)
        door = self.door_as_user()

        def call(door):
            yield harness.on_screen(door, "HIGH SCORE FILE ERROR!! PLEASE NOTIFY THE SYSOP!", row=11,
                                    timeout=30)
            yield Until(lambda: door.exited(), "the program's end", 30)

        harness.run_call(door, call(door))
        self.assertNotIn("Quit to bbs", door.dump())
        os.chmod(self.board.game.path("HS.DAT"), 0o644)
        self.assertEqual(self.board.game.read("HS.DAT"), before)


if __name__ == "__main__":
    unittest.main()
