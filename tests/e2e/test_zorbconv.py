"""zorbconv on a terminal: the screens the sysop sees and the files left."""

import os
import random
import signal
import time
import unittest

import harness

GROUPS = [
    ("Which planet is known as the red planet?", ["Venus", "Mars", "Jupiter", "Saturn"], "2"),
    ("How many legs has a spider?", ["Six", "Eight", "Ten", "Twelve"], "2"),
    ("@X0EColour codes stay as they are", ["one", "two", "three", "four"], "4"),
]


class ZorbconvTest(harness.TempDirTestCase):

    def setUp(self):
        super().setUp()
        self.board = harness.BoardFixture(self.dir)

    def run_to_end(self, args, env=None, keys=None, wait_text=None):
        program = self.start("zorbconv", args, env)
        if wait_text:
            program.wait_for(wait_text)
        if keys:
            program.send(keys)
        code = program.wait_exit()
        return program, code

    def test_text_to_data(self):
        self.board.question_txt(GROUPS)
        program, code = self.run_to_end(["/D"])
        self.assertEqual(code, 0)
        self.assertEqual(program.row(3), "Converting Quizzaro QUESTION.TXT file to QUESTION.DAT file",
                         program.dump())
        self.assertEqual(program.row(4), "Questions found   : 3")
        self.assertEqual(program.row(5), "Questions written : 3")
        self.assertEqual(program.row(6), "")
        self.assertEqual(self.board.question_records(), GROUPS)
        self.assertEqual(len(self.board.read("QUESTION.DAT")), 3 * 190)
        self.assertFalse(self.board.exists("BADQUEST.TXT"))

    def test_invalid_group_waits_for_enter(self):
        groups = GROUPS[:1] + [("Q" * 65, ["a", "b", "c", "d"], "1")] + GROUPS[1:2]
        self.board.question_txt(groups)
        program = self.start("zorbconv", ["/d"], harness.faketime_env(speed=10))
        program.wait_for("Press <Enter> to continue", row=11)
        self.assertEqual(program.row(4), "Questions found   : 3")
        # The last group was valid: the count shows the questions written.
        self.assertEqual(program.row(5), "Questions written : 2")
        self.assertEqual(program.row(6), "Invalid questions : 1")
        self.assertEqual(program.row(8), "Please see BADQUEST.TXT")
        self.assertEqual(program.row(9),
                         "Either the question, answer or correct answer line exceeds limits.")
        # It keeps waiting until Enter.
        program.drain(0.5)
        self.assertFalse(program.eof, program.dump())
        program.send(harness.ENTER)
        self.assertEqual(program.wait_exit(), 0)
        self.assertEqual(self.board.question_records(), [GROUPS[0], GROUPS[1]])
        self.assertEqual(self.board.read("BADQUEST.TXT"), harness.question_text(groups[1:2]))

    def test_data_to_text_and_back(self):
        self.board.question_dat(GROUPS)
        program, code = self.run_to_end(["/T"])
        self.assertEqual(code, 0)
        self.assertEqual(program.row(3), "Converting Quizzaro QUESTION.DAT file to QUESTION.TXT file",
                         program.dump())
        self.assertEqual(program.row(4), "Questions found   : 3")
        self.assertEqual(program.row(5), "Questions written : 3")
        self.assertEqual(self.board.read("QUESTION.TXT"), harness.question_text(GROUPS))

        os.remove(self.board.path("QUESTION.DAT"))
        program, code = self.run_to_end(["/D"])
        self.assertEqual(code, 0)
        self.assertEqual(self.board.question_records(), GROUPS)

    def test_usage_screen(self):
        self.board.question_txt(GROUPS)
        before = self.board.read("QUESTION.TXT")
        for args in ([], ["/DX"], ["/D", "/T"]):
            with self.subTest(args=args):
                program, code = self.run_to_end(args)
                self.assertEqual(code, 0)
                self.assertEqual(program.row(3), "The correct format is:   ZORBCONV /x", program.dump())
                self.assertEqual(program.row(4), " " * 35 + "\u2502")
                self.assertEqual(program.row(5), "Convert .Txt to .Dat, x = D" + "\u2500" * 8 + "\u2524")
                self.assertEqual(program.row(6), "Convert .Dat to .Txt, x = T" + "\u2500" * 8 + "\u2518")
                self.assertEqual(program.row(7), "")
                self.assertEqual(len(program.row(8)), 76)
                self.assertIn("Quizzaro", program.row(8))
                self.assertEqual(self.board.read("QUESTION.TXT"), before)
                self.assertFalse(self.board.exists("QUESTION.DAT"))
                self.assertFalse(self.board.exists("BADQUEST.TXT"))

    def test_missing_source_stops(self):
        program, code = self.run_to_end(["/D"])
        self.assertEqual(code, 0)
        program.wait_for("Error!!! Unable to open QUESTION.TXT")
        self.assertFalse(self.board.exists("QUESTION.DAT"))

    def test_the_error_stop_rings_and_a_good_run_does_not(self):
        for args, source, bells in ((["/T"], None, True), (["/D"], "QUESTION.TXT", False)):
            with self.subTest(args=args):
                if source:
                    self.board.question_txt(GROUPS)
                program, code = self.run_to_end(args)
                self.assertEqual(code, 0)
                self.assertEqual(b"\x07" in program.output, bells, program.output)

    def test_a_killed_conversion_leaves_the_old_file_whole(self):
        # As large as the record count goes, so that a run takes a while
        # (some tens of milliseconds); every kill must leave the target as
        # it was or as a whole run makes it, never in part.
        groups = harness.numbered_questions(32767)
        rng = random.Random(12)
        for arg, source, target in (("/D", "QUESTION.TXT", "QUESTION.DAT"),
                                    ("/T", "QUESTION.DAT", "QUESTION.TXT")):
            with self.subTest(arg):
                for name in os.listdir(self.dir):
                    os.remove(self.board.path(name))
                getattr(self.board, source.lower().replace(".", "_"))(groups)
                # A whole run, timed to the end of its output.
                program = self.start("zorbconv", [arg])
                started = time.monotonic()
                while program.pump(0.01):
                    pass
                took = time.monotonic() - started
                program.wait_exit()
                whole = self.board.read(target)
                old = b"an old " + target.encode()
                self.board.write(target, old)
                mid_run = 0
                for _ in range(12):
                    # The kill comes somewhere within the time a whole run
                    # took; a run still going then is under way.
                    program = self.start("zorbconv", [arg])
                    stop_at = time.monotonic() + rng.uniform(0.2, 0.8) * took
                    while time.monotonic() < stop_at:
                        if not program.pump(max(0.0, stop_at - time.monotonic())):
                            break
                    if program.child.isalive():
                        mid_run += 1
                    try:
                        os.kill(program.child.pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass  # it had finished
                    program.wait_exit()
                    now = self.board.read(target)
                    self.assertTrue(now in (old, whole), "%s of %d bytes after a kill, a whole one has %d"
                                    % (target, len(now), len(whole)))
                    if now == whole:
                        self.board.write(target, old)
                self.assertGreater(mid_run, 3, "too few kills came while the run was under way")
                # A kill between the whole file's link and its rename may
                # leave it under its temporary name too (the next run
                # removes it); nothing else is left.
                left = sorted(set(os.listdir(self.dir)) - {source, target})
                self.assertIn(left, ([], [target + ".NEW"]))
                if left:
                    self.assertEqual(self.board.read(left[0]), whole)


if __name__ == "__main__":
    unittest.main()
