"""zorb10 at the local keyboard: a whole round played by keys on the real
program, the screen read through pyte, the clock run fast by libfaketime,
and the game's files checked afterwards."""

import os
import signal
import sys
import unittest

import board_files
import harness

sys.path.insert(0, os.path.join(harness.source_dir(), "scripts"))
import make_board  # noqa: E402  the sample board's PCBOARD.DAT and users file

# Question k has its correct answer at CORRECT[k].
CORRECT = "12341"
QUESTIONS = [("Question %d of the day?" % k,
              ["Choice %d-%d" % (k, a) for a in range(1, 5)], CORRECT[k]) for k in range(5)]
QUESTIONS += [("Spare question %d?" % k, ["A", "B", "C", "D"], "1") for k in range(5)]

SPEED = 5  # the fake clock runs five times as fast as the real one


def player_record(last_played, name, next_question, total, index):
    return board_files.Player(last_played, name, next_question, total, index).encode()


def score_record(data, n):
    """HS.DAT's record n as (name, score, date)."""
    return board_files.high_scores_in(data)[n].key()


def inside(row):
    """The text of a play-screen row between the box's sides."""
    return row[7:73].strip()


class LocalGameTest(harness.TempDirTestCase):

    def setUp(self):
        super().setUp()
        self.board = harness.BoardFixture(self.dir)
        system = self.path("system")
        self.board.write("system/PCBOARD.DAT", make_board.pcboard_dat(system))
        self.board.write("system/USERS", make_board.sysop_record())
        self.board.write_lines("game/ZORB10.CNF", ["FOSSIL", "Tallowbrook Sample Board", "third"])
        self.board.question_dat(QUESTIONS, "game/QUESTION.DAT")
        # The sysop has played before and starts today at record 0.
        self.board.write("game/PLAYER.DAT", player_record("06-14-26", "SYSOP", 0, 0, 0))

    def start_game(self, speed=SPEED):
        env = harness.faketime_env("2026-06-15 14:03:00", speed=speed)
        return self.start("zorb10", ["ZORB10.CNF", self.path("system"), "LOCAL"], env,
                          cwd=self.path("game"))

    def countdown_of(self, game, n):
        """Wait until question n's answers are up and the countdown runs."""
        game.wait_for("eXit game and forfeit turns!", timeout=20, row=18)
        self.assertEqual(game.row(3)[18], str(n), game.dump())

    def test_a_whole_round(self):
        game = self.start_game()
        game.wait_for("Play game  Instructions  View Scores  Quit to bbs", row=19)
        self.assertIn("Tallowbrook PRESENT", game.row(3))
        # The game turns the page bell and the caller alarm off while it
        # runs; the sysop's status row says so from the title on.
        game.drain(0.2)
        self.assertIn(" Bell Off  Alarm Off ", game.row(25), game.dump())
        game.send("p")
        game.wait_for("<Press any key to begin>", row=18)
        self.assertIn("Tallowbrook Sample Board", game.row(21))
        game.send(" ")

        # 1: right at once (100); 2: a wrong answer; 3: right at once (100);
        # 4: no answer at all, the countdown runs out; 5: right (100).
        for n, key in [(1, "1"), (2, "3"), (3, "3"), (4, None), (5, "1")]:
            self.countdown_of(game, n)
            self.assertEqual(inside(game.row(6)), "Question %d of the day?" % (n - 1), game.dump())
            verdict = "You Are CORRECT!" if key == CORRECT[n - 1] else "You Are WRONG!"
            if key:
                game.send(key)
                game.wait_for("Locked in at 100 points.", row=16, timeout=5)
            game.wait_for(verdict, row=18, timeout=30)
            if key is None:
                # The countdown ran to 0 and only the right answer is left.
                self.assertEqual(game.row(3)[41:45], " 0  ", game.dump())
                self.assertEqual(inside(game.row(12)), "4. Choice 3-4", game.dump())
                self.assertEqual(inside(game.row(9)), "1.")

        game.wait_for("<Press any key to continue>", row=18, timeout=30)
        self.assertIn("Today's Points: 300", game.row(12))
        self.assertIn("Total Points: 300", game.row(12))
        self.assertEqual(game.row(3)[68:72], " 300", game.dump())
        game.send(" ")

        game.wait_for("TALLOWBROOK QUIZZARO SCORES Game Resets Monthly", row=3)
        game.wait_for("<Press any key to continue>", row=21, timeout=10)
        self.assertEqual(game.row(10)[:38], "    300  SYSOP" + " " * 16 + "06-15-26", game.dump())
        self.assertEqual(game.row(5)[2:], "All-Time High Score:   300  SYSOP")
        game.send(" ")

        game.wait_for("Returning you to... Tallowbrook Sample Board", row=12, timeout=10)
        self.assertEqual(game.wait_exit(timeout=20), 0)

        self.assertEqual(self.board.read("game/PLAYER.DAT"),
                         player_record("06-15-26", "SYSOP", 5, 300, 0))
        scores = self.board.read("game/HS.DAT")
        self.assertEqual(len(scores), 22 * 54)
        self.assertEqual(score_record(scores, 0), ("SYSOP", 300, "06-15-26"))
        self.assertEqual(score_record(scores, 1), ("NONE YET!", 0, "06-00-00"))
        self.assertEqual(score_record(scores, 2), ("SYSOP", 300, "06-15-26"))
        self.assertEqual([score_record(scores, n) for n in range(3, 22)], [("", 0, "")] * 19)
        asc = self.board.read("game/ZORBBLT.ASC").decode("cp437").split("\r\n")
        self.assertEqual(len(asc), 22)  # 21 lines, each ended
        self.assertEqual(asc[3], "  All-Time High Score:   300  SYSOP")
        self.assertEqual(asc[8][:41], "    300  SYSOP                06-15-26 **")
        ans = self.board.read("game/ZORBBLT.ANS")
        self.assertTrue(ans.startswith(b"\x1b[2J\x1b[2;3H\x1b[0;32;40m" + b"=" * 76 + b"\r\n"))
        self.assertFalse(ans.endswith(b"\r\n"))
        for name in ("ZORBTMP.TMP", "HS.DAT.NEW", "ZORBBLT.ANS.NEW", "ZORBBLT.ASC.NEW"):
            self.assertFalse(self.board.exists("game/" + name), name)

        # A second call the same day may not play again.
        game = self.start_game()
        game.wait_for("Play game", row=19)
        game.send("P")
        game.wait_for("Sorry, You've already played today.", row=12)
        game.wait_for("Play game", row=19, timeout=10)
        game.drain(0.3)
        game.send("q")
        self.assertEqual(game.wait_exit(timeout=20), 0)
        self.assertEqual(self.board.read("game/PLAYER.DAT"),
                         player_record("06-15-26", "SYSOP", 5, 300, 0))

    def test_the_caller_alarm_rings_on_the_sysops_terminal(self):
        # A BEL for the caller (here a board name that beeps, shown when
        # the caller leaves) reaches the sysop's terminal only with the
        # caller alarm on (F6; the game turns it off at the start).
        self.board.write_lines("game/ZORB10.CNF", ["FOSSIL", "@BEEP@Tallowbrook Sample Board", "third"])
        for alarm in (False, True):
            with self.subTest(alarm=alarm):
                game = self.start_game()
                game.wait_for("Play game  Instructions  View Scores  Quit to bbs", row=19)
                game.drain(0.2)
                if alarm:
                    game.send_key("F6")
                    game.wait_for(" Alarm On ", row=25, timeout=5)
                before = len(game.output)
                game.send("q")
                game.wait_for("Returning you to... Tallowbrook Sample Board", row=12, timeout=10)
                self.assertEqual(game.wait_exit(timeout=20), 0)
                self.assertEqual(b"\x07" in game.output[before:], alarm, game.output[before:])

    def test_a_resized_window_is_drawn_again_while_the_door_waits(self):
        # A terminal that changes size may scroll, reflow or blank what it
        # showed; the door, waiting at the menu, draws the whole screen anew
        # on the new size, or the sysop looks at the wreck until the next
        # change.
        game = self.start_game()
        game.wait_for("Play game  Instructions  View Scores  Quit to bbs", row=19)
        game.drain(0.3)
        for rows, columns in ((30, 100), (25, 80)):
            game.child.setwinsize(rows, columns)
            game.screen.resize(rows, columns)
            game.screen.reset()  # what such a terminal shows now
            game.wait_for("Play game  Instructions  View Scores  Quit to bbs", row=19, timeout=2)
            game.wait_for("Tallowbrook PRESENT", row=3, timeout=1)
            self.assertIn("F1 Keys", game.row(25), game.dump())

    def test_a_hang_up_signal_at_the_menu_ends_the_session(self):
        # The BBS (or the sysop's closed terminal) ends a door that waits at
        # the menu: it must log off at once, not after the menu's time-outs.
        game = self.start_game()
        game.wait_for("Play game  Instructions  View Scores  Quit to bbs", row=19)
        game.drain(0.3)
        game.child.kill(signal.SIGTERM)
        self.assertEqual(game.wait_exit(timeout=10), 0)
        log = self.board.read("system/CALLER").decode("cp437")
        self.assertIn("SYSOP Off Abnormally", log)
        self.assertTrue(self.board.exists("game/ZORBBLT.ANS"))


    def test_a_hang_up_signal_before_the_door_has_started(self):
        # The board ends the call the moment it starts the door: the signal
        # is there before the door's handlers; it still logs off in order.
        env = harness.faketime_env("2026-06-15 14:03:00", speed=SPEED)
        argv = harness.early_signal([harness.binary("zorb10"), "ZORB10.CNF", self.path("system"),
                                     "LOCAL"])
        game = harness.Program(argv, self.path("game"), env)
        self.addCleanup(game.close)
        self.assertEqual(game.wait_exit(timeout=10), 0)
        log = self.board.read("system/CALLER").decode("cp437")
        self.assertIn("SYSOP Off Abnormally", log)

if __name__ == "__main__":
    unittest.main()
