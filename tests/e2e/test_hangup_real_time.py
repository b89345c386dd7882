"""A hang-up ends the call at once, measured on the real clock: a faked
clock would hide exactly the pauses that used to hold the door up after
the caller had gone. zorbdoor runs the real zorb10 on a pty as a host with
a DOOR32.SYS does; the caller hangs up by closing the pty, or the host
sends SIGHUP and keeps the pty open. Each case measures from the hang-up
to zorbdoor's exit and checks what must still happen on the way out."""

import os
import signal
import time
import unittest

import harness

QUESTIONS = harness.numbered_questions(10)
KEY = harness.answer_key(QUESTIONS)
LIMIT = 2.0  # seconds from the hang-up to the exit; the goal is far below


def door32(name, node):
    return "".join(line + "\r\n" for line in [
        "0", "0", "38400", "Some Host 3.0", "12", name, name.split()[0],
        "20", "45", "1", str(node)])


class HangUpInRealTimeTest(harness.TempDirTestCase):

    temp_parent = "/tmp"

    def setUp(self):
        super().setUp()
        self.board = harness.BoardFixture(self.dir)
        self.board.write_lines("game/ZORB10.CNF", ["FOSSIL", "Real Time Board", "e2e"])
        self.board.question_dat(QUESTIONS, "game/QUESTION.DAT")
        self.board.write("host/node1/DOOR32.SYS", door32("Jane Doe", 1))

    def bridge_args(self):
        return [harness.binary("zorbdoor"), "--door", harness.binary("zorb10"),
                "--game-dir", self.path("game"), "--state-dir", self.path("state")]

    def start(self, how):
        if how != "socket closed":
            argv = self.bridge_args() + [self.path("host", "node1")]
            door = harness.Door(argv, self.path("game"), harness.base_env(), line="stdio")
        else:
            # Synchronet's "Socket" method: the caller's TCP socket handed
            # over, its number in DOOR32.SYS, and no terminal.
            script = self.board.write("host/door.sh", "\n".join([
                "#!/bin/sh",
                "n=${COMDEV#telnet:}",
                "unset COMDEV",
                "printf '2\\r\\n%%s\\r\\n38400\\r\\nSome Host\\r\\n5\\r\\nJane Doe\\r\\nJANE\\r\\n20\\r\\n45\\r\\n1\\r\\n1\\r\\n' \"$n\""
                " > '%s'" % self.path("host", "node1", "DOOR32.SYS"),
                "exec " + " ".join("'%s'" % a for a in self.bridge_args() + [self.path("host", "node1")])
                + " </dev/null",
                ""]))
            os.chmod(script, 0o755)
            door = harness.Door([script], self.path("game"), harness.base_env(), line="telnet",
                                transport="tcp")
        self.addCleanup(door.close)
        return door

    def hang_up(self, door, how):
        if how == "SIGHUP, pty kept open":
            os.kill(door.pid, signal.SIGHUP)
        else:
            door.hang_up()

    def call(self, how, where):
        """Runs a call to `where`, hangs up `how`; (exit code, seconds from
        the hang-up to the exit, points locked in)."""
        door = self.start(how)
        s = door.screen()
        result = {}

        def script():
            yield from harness.to_menu(door)
            if where == "countdown":
                door.send("P")
                yield harness.on_screen(door, "Press any key to begin", row=18)
                door.send(" ")
                yield harness.Until(lambda: "eXit" in s.row(18), "the answers", timeout=15)
                digit = KEY[s.at(9, 6, 64).strip()]
                door.send(digit)
                yield harness.Until(lambda: s.at(22, 16, 3).strip().isdigit(), "the locked value")
                result["locked"] = int(s.at(22, 16, 3))
            self.hang_up(door, how)
            hung_up = time.monotonic()
            code, = yield harness.door_exit(door, timeout=15)
            result["seconds"] = time.monotonic() - hung_up
            return code

        code = harness.run_call(door, script())
        return code, result["seconds"], result.get("locked")

    def node_files(self):
        node = self.path("state", "node1")
        with open(os.path.join(node, "zorbdoor.log")) as f:
            return sorted(os.listdir(node)), f.read()

    def test_hang_up_to_exit(self):
        for where in ("menu", "countdown"):
            for how in ("pty closed", "SIGHUP, pty kept open", "socket closed"):
                with self.subTest(how=how, where=where):
                    for name in ("PLAYER.DAT", "HS.DAT"):
                        if self.board.exists("game/" + name):
                            os.unlink(self.path("game", name))
                    code, seconds, locked = self.call(how, where)
                    self.assertEqual(code, 0)
                    self.assertLess(seconds, LIMIT)
                    files, log = self.node_files()
                    # Only the node's lock, the board's PCBOARD.DAT and the
                    # log stay: every caller file is gone, the caller log's
                    # lines carried into the log.
                    self.assertEqual(files, [".lock", "PCBOARD.DAT", "zorbdoor.log"])
                    self.assertIn("caller log:       Carrier Lost ...", log)
                    self.assertRegex(log.splitlines()[-1], r" exit code 0")
                    if locked is not None:
                        # The judged question's points were saved.
                        players = self.board.read("game/PLAYER.DAT")
                        player = harness.Player.decode(players[:harness.PLAYER_RECORD_SIZE])
                        self.assertEqual((player.name, player.total_points), ("JANE DOE", locked))


if __name__ == "__main__":
    unittest.main()
