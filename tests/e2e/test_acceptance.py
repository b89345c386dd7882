"""zorb10 as a board and its callers meet it: remote calls over standard I/O
on a pty and over telnet on a loopback socket, a local session, hang-ups,
the month's roll between two calls and the fatal errors. The caller's
screen is read through pyte (CP437 decoded as CP437), the files the door
leaves are checked byte by byte, and time is faked by libfaketime."""

import os
import re
import signal
import struct
import time
import unittest

import harness
from harness import PcbSys, UserRecord

TODAY = "06-15-26"     # START as the game writes dates
SEPARATOR = "*" * 62


def int16(data, offset):
    return struct.unpack_from("<h", data, offset)[0]


class RemoteCallBase(harness.DoorTestCase):

    def setUp(self):
        super().setUp()
        # A caller whose conference fields tell a normal end (copied into
        # PCBOARD.SYS) from an abnormal one (left alone).
        self.board.users[0] = UserRecord(last_conference_byte=3, last_conference_word=0x0203)
        # Minutes left as the board last wrote them; the door rewrites the
        # field whenever it works them out.
        self.board.sys.minutes_remaining = 77
        self.board.write()
        self.sys_before = self.board.pcbsys_bytes()
        self.users_before = self.board.users_bytes()
        # The users file carries an old time stamp: the door's write-back
        # shows in it even when no byte changes.
        self.old_stamp = time.time() - 3600
        os.utime(self.board.system.path("USERS"), (self.old_stamp, self.old_stamp))
        self.started = time.monotonic()

    def faked_minutes(self):
        """Upper bound of the faked minutes since the call began."""
        return int((time.monotonic() - self.started) * harness.SPEED / 60) + 1

    def expected_sys(self, after, graphics="Y", normal=True):
        """PCBOARD.SYS as the door should have written it back: the probe's
        graphics flag, the minutes left (when the door worked them out), and
        at a normal end the conference fields from the users record; every
        other byte as it was."""
        expected = bytearray(self.sys_before)
        expected[PcbSys.GRAPHICS] = ord(graphics)
        left = int16(after, PcbSys.MINUTES_REMAINING)
        if left != self.board.sys.minutes_remaining:
            # 60 allowed, less the minutes used so far.
            self.assertTrue(60 - self.faked_minutes() <= left <= 60, left)
            struct.pack_into("<h", expected, PcbSys.MINUTES_REMAINING, left)
        if normal:
            expected[PcbSys.CONFERENCE_BYTE] = 3
            struct.pack_into("<H", expected, PcbSys.CONFERENCE_WORD, 0x0203)
        return bytes(expected)

    def assert_users_written_back_unchanged(self):
        self.assertEqual(self.board.users_bytes(), self.users_before)
        self.assertGreater(os.stat(self.board.system.path("USERS")).st_mtime, self.old_stamp + 1)

    def assert_cp437_to_caller(self, door):
        # The title's logo is sent as CP437 box characters, not as UTF-8.
        self.assertIn(b"\xc9\xcd\xcd", door.caller.output)
        self.assertNotIn(b"\xe2\x95", door.caller.output)

    def play_call(self, door, side=None):
        """The menu, a round answered right, the score screen, the end."""
        s = door.screen(side)
        result = {}

        def call():
            yield from harness.to_menu(door, side)
            self.assertEqual(s.at(24, 3, 19), "Tallowbrook PRESENT", s.dump())
            self.assertEqual(s.row(19).strip(), "Play game  Instructions  View Scores  Quit to bbs")
            self.assertEqual(s.row(19).index("Play"), 16)
            # The play screen's frame.
            round_ = yield from harness.play_round(door, harness.answer_right(self.key), side=side)
            self.assertEqual(s.at(7, 2, 68), "\u250c" + "\u2500" * 66 + "\u2510")
            self.assertEqual(s.at(10, 3, 8), "Question")
            self.assertEqual(s.at(20, 12, 16), "Today's Points: ")
            self.assertEqual(s.at(43, 12, 14), "Total Points: ")
            result["round"] = round_
            door.send(" ", side)
            yield harness.on_screen(door, "Press any key to continue", row=21, side=side)
            result["scores"] = [s.row(n) for n in range(1, 26)]
            door.send(" ", side)
            yield harness.on_screen(door, "Returning you to...", row=12, side=side)
            code, = yield harness.door_exit(door)
            return code

        code = harness.run_call(door, call())
        return code, result["round"], result["scores"]

    def check_round_saved(self, round_):
        # Every question was answered right at once.
        for question, choice, locked, correct in round_["questions"]:
            if correct is not None:  # seen judged
                self.assertEqual(choice, self.key[question])
                self.assertTrue(correct)
        today = round_["today"]
        if harness.round_points(round_) is not None:
            self.assertEqual(today, harness.round_points(round_))
        self.assertTrue(0 < today <= 500 and today % 10 == 0, today)
        self.assertEqual(round_["total"], today)
        players = self.board.players()
        self.assertEqual(len(players), 1, players)
        p = players[0]
        self.assertEqual((p.last_played, p.name, p.total_points, p.record_index),
                         (TODAY, "JOHN SMITH", today, 0))
        all_time, last_month, table = self.board.high_scores()
        self.assertEqual(table[0], harness.HighScore("JOHN SMITH", today, TODAY))
        self.assertEqual(table[1:], [harness.HighScore()] * 19)
        self.assertEqual(all_time, harness.HighScore("JOHN SMITH", today, TODAY))
        self.assertEqual(last_month, harness.HighScore("NONE YET!", 0, "06-00-00"))
        return today


class RemoteCallTest(RemoteCallBase):

    def check_normal_call(self, door, side=None):
        code, round_, scores = self.play_call(door, side)
        self.assertEqual(code, 0)
        self.assertEqual(door.caller.probes, 1)
        today = self.check_round_saved(round_)
        # The score screen: the round's entry in the first row of the table.
        self.assertEqual(scores[2][2:29], "TALLOWBROOK QUIZZARO SCORES")
        self.assertEqual(scores[9][1:7], "%6d" % today)
        self.assertEqual(scores[9][9:19], "JOHN SMITH")
        self.assertEqual(scores[9][30:38], TODAY)
        self.assertEqual(scores[4][22:28], "%6d" % today)
        # The files handed back to the board.
        after = self.board.pcbsys_bytes()
        self.assertEqual(after, self.expected_sys(after))
        self.assert_users_written_back_unchanged()
        # A normal end leaves the caller log to the board.
        self.assertEqual(self.board.caller_log(), [])
        asc = self.board.game.read("ZORBBLT.ASC").split(b"\r\n")
        self.assertEqual(asc[8][2:7], b"%5d" % today)
        self.assertEqual(asc[8][9:19], b"JOHN SMITH")

    def test_call_over_standard_io_on_a_pty(self):
        door = self.door(line="stdio")
        self.check_normal_call(door)
        self.assert_cp437_to_caller(door)

    def test_call_over_telnet_on_loopback_tcp(self):
        door = self.door(line="telnet", transport="tcp")
        self.check_normal_call(door)
        self.assert_cp437_to_caller(door)
        # The door speaks as a telnet server: it echoes, suppresses go-ahead
        # and asks for binary both ways.
        received = door.caller.telnet.received
        for command in [(harness.TELNET_WILL, harness.TELNET_ECHO),
                        (harness.TELNET_WILL, harness.TELNET_SGA),
                        (harness.TELNET_WILL, harness.TELNET_BINARY),
                        (harness.TELNET_DO, harness.TELNET_BINARY)]:
            self.assertIn(command, received)
        # The sysop watched the same call on the local screen.
        for text in (b"Tallowbrook PRESENT", b"Today's Points: ", b"Returning you to... "):
            self.assertIn(text, door.sysop.raw)

    def test_second_call_the_same_day_and_quit(self):
        self.board.write_players([harness.Player(TODAY, "JOHN SMITH", 4, 320, 0)])
        door = self.door(line="telnet")
        s = door.screen()
        door.wait_for("Quit to bbs", row=19)
        door.send("p")
        door.wait_for("Sorry, You've already played today.", row=12)
        self.assertEqual(s.at(24, 12, 35), "Sorry, You've already played today.")
        door.wait_for("Quit to bbs", row=19)   # the title again, after 3 seconds
        door.send("q")
        door.wait_for("Returning you to... Quizzaro Test Board", row=12)
        self.assertEqual(s.row(12).index("Returning"), (80 - 39) // 2)
        self.assertEqual(door.wait_exit(), 0)
        # Nothing was played: the player and the table are as they were.
        self.assertEqual([(p.last_played, p.total_points) for p in self.board.players()],
                         [(TODAY, 320)])
        self.assertEqual(self.board.high_scores()[2][0], harness.HighScore("JOHN SMITH", 320, TODAY))
        after = self.board.pcbsys_bytes()
        self.assertEqual(after, self.expected_sys(after))
        self.assert_users_written_back_unchanged()

    def test_a_system_directory_of_120_characters(self):
        # Linux paths run longer than a DOS buffer: the door reads and writes
        # back the board's files there, and logs to the caller log in it.
        deep = self.path("sys")
        while len(deep) < 120:
            deep = os.path.join(deep, "node-directories"[:min(16, 119 - len(deep))])
        self.assertEqual(len(deep), 120)
        board = harness.Board(deep, self.board.game_dir)
        board.sys = self.board.sys
        board.users = self.board.users
        board.write(cnf=False)
        door = self.door(args=["ZORB10.CNF", deep], board=board)
        door.wait_for("Quit to bbs", row=19)
        door.send("q")
        self.assertEqual(door.wait_exit(), 0)
        after = board.pcbsys_bytes()
        self.assertEqual(after, self.expected_sys(after))

    def test_a_watch_directory_others_may_write_into_is_refused_aloud(self):
        # On standard I/O the door has no screen of its own: the caller log
        # says why nobody can watch the node.
        open_dir = self.path("watch")
        os.makedirs(open_dir)
        os.chmod(open_dir, 0o777)
        door = self.door(env={"ZORB_WATCH_DIR": open_dir})
        door.wait_for("Quit to bbs", row=19)
        door.send("q")
        self.assertEqual(door.wait_exit(), 0)
        self.assertEqual([line.rstrip() for line in self.board.caller_log()],
                         ["      No watch socket: dir may be written by other users"])
        self.assertEqual(os.listdir(open_dir), [])

    def test_terminal_without_ansi_is_refused_after_six_seconds(self):
        speed = 20
        door = self.door(line="stdio", answer_probe=False, speed=speed)
        door.wait_until(lambda: harness.PROBE in door.caller.output, 10, "the ANSI probe")
        asked = time.monotonic()
        door.wait_for("YOU MUST HAVE ANSI TO PLAY THIS GAME... SORRY!!", timeout=10)
        waited = (time.monotonic() - asked) * speed
        self.assertGreaterEqual(waited, 5.5)
        self.assertLess(waited, 10, "the refusal came %.1f faked seconds after the probe" % waited)
        # The message stands where the cursor was, the probe's notice wiped.
        self.assertEqual(door.screen().row(1), "YOU MUST HAVE ANSI TO PLAY THIS GAME... SORRY!!")
        self.assertEqual(door.wait_exit(), 0)
        self.assertNotIn(b"\x1b[2J", door.caller.output)
        # A normal end of a caller without graphics; the game loaded nothing.
        after = self.board.pcbsys_bytes()
        self.assertEqual(after, self.expected_sys(after, graphics="N"))
        self.assert_users_written_back_unchanged()
        self.assertFalse(self.board.game.exists("PLAYER.DAT"))


class HangUpTest(RemoteCallBase):

    def hang_up_in_countdown(self, line):
        door = self.door(line=line)
        s = door.screen()
        locked = {}

        def call():
            yield from harness.to_menu(door)
            yield from harness.to_first_answers(door)
            digit = self.key[s.at(9, 6, 64).strip()]
            shown = lambda: s.at(22, 15, 1) == digit and s.at(22, 16, 3).strip()
            while not shown():
                door.send(digit)
                sent = time.monotonic()
                yield harness.Until(lambda: shown() or time.monotonic() - sent > 0.15,
                                    "the choice shown")
            locked["value"] = int(s.at(22, 16, 3))
            self.assertNotIn("You Are", s.row(18))
            door.hang_up()
            hung_up = time.monotonic()
            code, = yield harness.door_exit(door, timeout=5)
            locked["exit"] = time.monotonic() - hung_up
            return code

        code = harness.run_call(door, call())
        self.assertEqual(code, 0)
        self.assertLess(locked["exit"], 5)
        # The judged question's points were saved.
        players = self.board.players()
        self.assertEqual(len(players), 1, players)
        self.assertEqual((players[0].last_played, players[0].total_points),
                         (TODAY, locked["value"]))
        self.assertEqual(self.board.high_scores()[2][0],
                         harness.HighScore("JOHN SMITH", locked["value"], TODAY))
        # An abnormal end: PCBOARD.SYS without the conference fields.
        after = self.board.pcbsys_bytes()
        self.assertEqual(after, self.expected_sys(after, normal=False))
        self.assert_users_written_back_unchanged()
        self.assertEqual(self.board.caller_log(), ["      Carrier Lost ...".ljust(62)])

    def test_hang_up_during_the_countdown_on_a_pty(self):
        self.hang_up_in_countdown("stdio")

    def test_hang_up_during_the_countdown_over_telnet(self):
        self.hang_up_in_countdown("telnet")

    def test_hang_up_at_the_menu_with_pcb_g_logs_off_in_the_door(self):
        self.board.sys.sysop_flag = "X"          # the board ends after this call
        self.board.dat.set(90, "-1").set(91, "3")  # node 3 of a network
        self.board.write()
        self.sys_before = self.board.pcbsys_bytes()
        door = self.door(line="stdio", env={"PCB-G": "1"})
        door.wait_for("Quit to bbs", row=19)
        door.hang_up()
        self.assertEqual(door.wait_exit(5), 0)

        lines = self.board.caller_log("CALLER3")
        self.assertEqual(len(lines), 4, lines)
        self.assertEqual(lines[0], "      Carrier Lost ...".ljust(62))
        used = re.fullmatch(r"      Minutes Used: (\d+) *", lines[1])
        self.assertTrue(used, lines[1])
        self.assertTrue(1 <= int(used.group(1)) <= self.faked_minutes() + 1, lines[1])
        self.assertRegex(lines[2], r"^%s \(14:\d\d\) \(3\) JOHN SMITH Off Abnormally *$" % TODAY)
        self.assertEqual(lines[3], SEPARATOR)
        # The board finds no caller in PCBOARD.SYS: bytes 9 to 127 blank.
        expected = bytearray(self.sys_before)
        expected[9:128] = b" " * 119
        self.assertEqual(self.board.pcbsys_bytes(), bytes(expected))
        self.assertTrue(self.board.system.exists("ENDPCB"))
        # The users record got the door's logoff: date, time and minutes.
        users = self.board.users_bytes()
        expected = bytearray(self.users_before)
        expected[UserRecord.LAST_DATE_ON:UserRecord.LAST_DATE_ON + 6] = b"260615"
        expected[UserRecord.LAST_TIME_ON:UserRecord.LAST_TIME_ON + 5] = b"14:03"
        minutes = int16(users, UserRecord.MINUTES_TODAY)
        self.assertEqual(minutes, int(used.group(1)))
        struct.pack_into("<h", expected, UserRecord.MINUTES_TODAY, minutes)
        self.assertEqual(users, bytes(expected))


class NoLineTest(RemoteCallBase):

    def test_a_remote_call_on_port_0_ends_at_once_as_after_a_lost_carrier(self):
        # PCBOARD.DAT names no port for a caller who is not local: no line,
        # no carrier, and the call ends at the start-up's carrier check.
        self.board.dat.set(52, "NONE")
        self.board.write()
        self.sys_before = self.board.pcbsys_bytes()
        door = self.door(line="local")
        self.assertEqual(door.wait_exit(10), 0)
        self.assertEqual(self.board.caller_log(), ["      Carrier Lost ...".ljust(62)])
        after = self.board.pcbsys_bytes()
        self.assertEqual(after, self.expected_sys(after, graphics=chr(self.sys_before[PcbSys.GRAPHICS]),
                                                  normal=False))
        self.assertFalse(self.board.game.exists("PLAYER.DAT"))


class StoppedDoorTest(RemoteCallBase):

    def test_a_door_stopped_at_the_menu_counts_the_minutes_it_was_stopped(self):
        # Stopped for 6 s at 100 times the speed: 10 minutes on both clocks,
        # which is time the caller spent, as the board counts it; no change
        # of the clock.
        speed = 100
        door = self.door(speed=speed)

        def call():
            yield from harness.to_menu(door)
            os.kill(door.pid, signal.SIGSTOP)
            time.sleep(6)
            os.kill(door.pid, signal.SIGCONT)
            door.send("Q")
            code, = yield harness.door_exit(door)
            return code

        self.assertEqual(harness.run_call(door, call()), 0)
        left = int16(self.board.pcbsys_bytes(), PcbSys.MINUTES_REMAINING)
        used = int((time.monotonic() - self.started) * speed / 60)
        self.assertLessEqual(left, 60 - 9, "the stop was not counted")
        self.assertGreaterEqual(left, 60 - used - 1)


class SystemDirectoryCaseTest(RemoteCallBase):

    def test_the_system_directory_as_typed_among_others_that_differ_in_case(self):
        # The board is in sys/; Sys/ and SYS/ beside it hold nothing.
        for sibling in ("Sys", "SYS"):
            os.makedirs(self.path(sibling))
        door = self.door()

        def call():
            yield from harness.to_menu(door)
            door.send("Q")
            code, = yield harness.door_exit(door)
            return code

        self.assertEqual(harness.run_call(door, call()), 0)
        after = self.board.pcbsys_bytes()
        self.assertEqual(after, self.expected_sys(after))
        self.assertEqual(os.listdir(self.path("SYS")), [])


class MonthChangeTest(RemoteCallBase):

    def test_first_call_of_a_month_rolls_it_over(self):
        # Another player already on file this month; HS.DAT is rebuilt from
        # PLAYER.DAT at the first call.
        self.board.write_players([harness.Player("06-10-26", "ALICE JONES", 3, 40, 0)])
        code, round_, _ = self.play_call(self.door(start="2026-06-15 14:03:00"))
        self.assertEqual(code, 0)
        june = round_["today"]
        self.assertGreater(june, 40)
        _, _, table = self.board.high_scores()
        self.assertEqual(table[:2], [harness.HighScore("JOHN SMITH", june, TODAY),
                                     harness.HighScore("ALICE JONES", 40, "06-10-26")])

        # The same caller on the 2nd of July.
        self.board.write_sys()
        door = self.door(start="2026-07-02 14:03:00")
        s = door.screen()
        result = {}

        def call():
            yield from harness.to_menu(door)
            # Straight after the roll: the totals and the table are empty,
            # June's leader is last month's winner.
            self.assertEqual([p.total_points for p in self.board.players()], [0, 0])
            door.send("V")
            yield harness.on_screen(door, "Press any key to continue", row=21)
            result["scores"] = [s.row(n) for n in range(1, 26)]
            door.send(" ")
            yield from harness.to_menu(door)
            result["round"] = yield from harness.play_round(door, harness.answer_right(self.key))
            code = yield from harness.finish_after_round(door)
            return code

        self.assertEqual(harness.run_call(door, call()), 0)
        scores = result["scores"]
        self.assertEqual(scores[5][2:22], "Last Months Winner :")
        self.assertEqual(scores[5][22:28], "%6d" % june)
        self.assertEqual(scores[5][30:40], "JOHN SMITH")
        self.assertEqual(scores[4][22:28], "%6d" % june)   # the all-time high
        self.assertEqual(scores[9][1:7], "     0")          # an empty table
        self.assertEqual(scores[9][9:39].strip(), "")        # no name, no date
        self.assertEqual(scores[9][39:47], "**     0")

        # July's total starts again from 0.
        july = result["round"]["today"]
        self.assertEqual(result["round"]["total"], july)
        players = self.board.players()
        self.assertEqual([(p.name, p.total_points, p.last_played) for p in players],
                         [("ALICE JONES", 0, "06-10-26"), ("JOHN SMITH", july, "07-02-26")])
        all_time, last_month, table = self.board.high_scores()
        self.assertEqual(last_month, harness.HighScore("JOHN SMITH", june, "0700-00"))
        self.assertEqual(all_time, harness.HighScore("JOHN SMITH", max(june, july),
                                                     "07-02-26" if july > june else TODAY))
        self.assertEqual(table, [harness.HighScore("JOHN SMITH", july, "07-02-26")]
                         + [harness.HighScore()] * 19)
        asc = self.board.game.read("ZORBBLT.ASC").split(b"\r\n")
        self.assertEqual(asc[4], b"  Last Months Winner : %5d  JOHN SMITH" % june)


class LocalSessionTest(harness.DoorTestCase):

    def test_sysop_plays_a_round_at_the_local_keyboard(self):
        self.board.write(sys=False)
        users_before = self.board.users_bytes()
        door = self.door(args=["ZORB10.CNF", self.board.system_dir, "LOCAL"], line="local")

        def call():
            yield from harness.to_menu(door)
            round_ = yield from harness.play_round(door, harness.answer_wrong(self.key))
            code = yield from harness.finish_after_round(door)
            return round_, code

        round_, code = harness.run_call(door, call())
        self.assertEqual(code, 0)
        self.assertNotIn(True, [correct for _, _, _, correct in round_["questions"]])
        self.assertEqual((round_["today"], round_["total"]), (0, 0))
        players = self.board.players()
        self.assertEqual([(p.name, p.total_points, p.last_played) for p in players],
                         [("SYSOP", 0, TODAY)])
        # The sysop's screen took the CP437 frame as UTF-8 box characters.
        self.assertIn("\u2554\u2550".encode(), door.sysop.raw)
        # A local session neither reads nor writes PCBOARD.SYS and logs the
        # sysop on and off itself.
        self.assertFalse(self.board.system.exists("PCBOARD.SYS"))
        self.assertEqual(self.board.users_bytes(), users_before)
        lines = self.board.caller_log()
        self.assertEqual(len(lines), 4, lines)
        self.assertRegex(lines[0], r"^%s \(14:03\)  SYSOP \(Local\) \(N\) zorb10 ZORB10.CNF *$" % TODAY)
        self.assertRegex(lines[1], r"^      Minutes Used: \d+ *$")
        self.assertRegex(lines[2], r"^%s \(14:\d\d\)  SYSOP Off Normally *$" % TODAY)
        self.assertEqual(lines[3], SEPARATOR)


class FatalErrorTest(harness.DoorTestCase):
    """Each fatal error of the start-up: exit code 99, two lines in
    "$door.err", nothing written back. The 15-second pause is quick under a
    clock at 100 times its speed."""

    HEADER = r"%s 14:0\d \((1|\$NODE\$)\)  in (ZORB10|NOSUCH) 3\.50s2 of 06-15-94" % TODAY

    def check_fatal(self, message, args=None, door_name="ZORB10"):
        sys_before = self.board.pcbsys_bytes() if self.board.system.exists("PCBOARD.SYS") else None
        users_before = self.board.users_bytes() if self.board.system.exists("USERS") else None
        door = self.door(args=args, line="local", speed=100)
        self.assertEqual(door.wait_exit(10), 99)
        lines = self.board.door_err()
        self.assertEqual(len(lines), 3, lines)
        self.assertRegex(lines[0], self.HEADER)
        self.assertIn(" in %s " % door_name, lines[0])
        self.assertEqual(lines[1], " " + message)
        self.assertEqual(lines[2], "")   # the last line ends with CR LF
        door.drain()
        text = door.screen().text()
        self.assertIn(message.strip(), text)
        self.assertIn("(15 second delay) Press (Enter):", text)
        # The pause rings on the sysop's terminal: a bell in the frame that
        # shows its prompt, or after it.
        raw = door.sysop.raw
        self.assertGreater(raw.rfind(b"\x07"), raw.find(b"Press (Enter):"), raw[-400:])
        if sys_before is not None:
            self.assertEqual(self.board.pcbsys_bytes(), sys_before)
        if users_before is not None:
            self.assertEqual(self.board.users_bytes(), users_before)
        self.assertFalse(self.board.game.exists("PLAYER.DAT"))
        return door

    def test_no_caller_in_pcboard_sys(self):
        self.board.sys.full_name = ""
        self.board.write()
        self.board.system.write("$DOOR.BAT", "@echo off\r\n")
        self.check_fatal("Error: Not Logged In or Invalid User Number in PCBOARD.SYS! U=1")
        self.assertFalse(self.board.system.exists("$DOOR.BAT"))

    def test_pcboard_dat_missing(self):
        self.board.write(dat=False)
        name = (self.board.system_dir.upper() + "\\PCBOARD.DAT")
        self.check_fatal("Error: [108] Can't open: " + name)

    def test_users_file_missing(self):
        self.board.write(users=False)
        self.check_fatal("Error: [9,999] Can't open: " + os.path.join(self.board.system_dir, "USERS"))

    def test_configuration_file_missing(self):
        self.board.write()
        self.check_fatal("Error: [10,000] Can't open: NOSUCH.CNF",
                         args=["NOSUCH.CNF", self.board.system_dir], door_name="NOSUCH")

    def test_too_few_arguments(self):
        self.board.write()
        door = self.check_fatal("Error:  Invalid command parameters", args=["ZORB10.CNF"])
        self.assertIn("Usage:   ZORB10 CONFIG_FILE SYSTEM_DIR [LOCAL]", door.screen().text())


if __name__ == "__main__":
    unittest.main()
