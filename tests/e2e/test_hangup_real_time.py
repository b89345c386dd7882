"""A hang-up ends the call at once, measured on the real clock: a faked
clock would hide exactly the pauses that used to hold the door up after
the caller had gone. zorbdoor runs the real zorb10 on a pty as a host with
a DOOR32.SYS does; the caller hangs up by closing the pty, or the host
sends SIGHUP and keeps the pty open. Each case measures from the hang-up
to zorbdoor's exit and checks what must still happen on the way out."""

import os
import random
import select
import signal
import time
import unittest

import harness
from test_bridge import TelnetCaller

QUESTIONS = harness.numbered_questions(10)
KEY = harness.answer_key(QUESTIONS)
LIMIT = 2.0  # seconds from the hang-up to the exit; the goal is far below


def door32(name, node):
    return "".join(line + "\r\n" for line in [
        "0", "0", "38400", "Some Host 3.0", "12", name, name.split()[0],
        "20", "45", "1", str(node)])


class HangUpInRealTimeTest(harness.BridgeTestCase):

    temp_parent = "/tmp"
    BOARD_NAME = "Real Time Board"
    QUESTIONS = QUESTIONS

    def setUp(self):
        super().setUp()
        self.board.write("host/node1/DOOR32.SYS", door32("Jane Doe", 1))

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
                yield from harness.to_first_answers(door, timeout=15)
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
                        player = harness.players_in(self.board.read("game/PLAYER.DAT"))[0]
                        self.assertEqual((player.name, player.total_points), ("JANE DOE", locked))



CTRL_K = "\x0b"


def until(*conditions):
    """A script of nothing but waits."""
    for condition in conditions:
        yield condition
EXIT_LIMIT = 1.0  # seconds from a hang-up after a Ctrl-K to the end of the call


class CancelThenHangUpTest(harness.BridgeTestCase):
    """The caller's Ctrl-K on the door's own driver, where the line empties
    its queues and the door answers the cancel: the menu still takes keys
    afterwards, and a hang-up after it ends the call at once with the
    points saved and the node free, on a pty (a host's DOOR32.SYS) and on
    the listener's telnet socket."""

    temp_parent = "/tmp"
    BOARD_NAME = "Real Time Board"
    DRIVER = "Internal"
    QUESTIONS = QUESTIONS

    def setUp(self):
        super().setUp()
        self.board.write("host/node1/DOOR32.SYS", door32("Jane Doe", 1))
        self.listener = None

    def bridge_args(self, line, *extra):
        # A node directory of each line's own: a call left running by a
        # failed case does not hold the other's node.
        return super().bridge_args(*extra, state="state-" + line)

    def start(self, line):
        """A caller at the menu on `line` ("pty" or "listener"); the caller
        and a function that waits for the end of the call and returns its
        exit code."""
        if line == "pty":
            door = harness.Door(self.bridge_args(line, self.path("host", "node1")), self.path("game"),
                                harness.base_env(), line="stdio")
            self.addCleanup(door.close)
            harness.run_call(door, harness.to_menu(door))
            return door, lambda: door.wait_exit(timeout=15)
        if self.listener is None:
            self.listener, self.port = harness.start_listener(
                self, self.bridge_args(line, "--listen", "0", "--nodes", "1"), harness.base_env())
        caller = TelnetCaller(self.port)
        self.addCleanup(caller.close)

        def login():
            yield harness.on_screen(caller, "What is your name?")
            caller.send("Jane Doe\r")
            yield from harness.to_menu(caller)
        harness.run_call(caller, login())
        return caller, self.call_ended

    def call_ended(self):
        said = ""
        deadline = time.monotonic() + 15
        while "call ended" not in said and time.monotonic() < deadline:
            if select.select([self.listener.stderr], [], [], 0.5)[0]:
                said += os.read(self.listener.stderr.fileno(), 4096).decode()
        self.assertIn("node 1: call ended", said)
        return int(said.split("call ended, exit code ")[1].split()[0])

    def hang_up_and_time(self, caller, ended):
        caller.hang_up()
        hung_up = time.monotonic()
        code = ended()
        return code, time.monotonic() - hung_up

    def assert_node_free(self, line):
        """The node takes the next call."""
        if line == "pty":
            self.assertFalse(os.path.exists(self.path("state-pty", "node1", "PCBOARD.SYS")))
            return
        caller = TelnetCaller(self.port)
        self.addCleanup(caller.close)

        def comes_in():
            yield harness.on_screen(caller, "What is your name?")
            return caller.screen().text()
        self.assertIn("node 1", harness.run_call(caller, comes_in()))
        caller.hang_up()

    def test_the_menu_goes_on_after_a_ctrl_k(self):
        for line in ("pty", "listener"):
            with self.subTest(line=line):
                caller, ended = self.start(line)
                caller.send(CTRL_K)
                time.sleep(0.3)  # keys of one burst are flushed at the menu
                caller.send("V")
                harness.run_call(caller, until(
                    harness.on_screen(caller, "All-Time High Score"),
                    harness.on_screen(caller, "Press any key to continue", row=21)))
                caller.send(" ")
                harness.run_call(caller, harness.to_menu(caller, timeout=15))
                # A second Ctrl-K at the menu, then the caller is gone.
                caller.send(CTRL_K)
                harness.run_call(caller, until(harness.next_turn()))
                code, seconds = self.hang_up_and_time(caller, ended)
                self.assertEqual(code, 0)
                self.assertLess(seconds, EXIT_LIMIT)
                self.assert_node_free(line)

    def test_a_hang_up_after_a_ctrl_k_in_the_round(self):
        for line in ("pty", "listener"):
            with self.subTest(line=line):
                for name in ("PLAYER.DAT", "HS.DAT"):
                    if self.board.exists("game/" + name):
                        os.unlink(self.path("game", name))
                caller, ended = self.start(line)
                s = caller.screen()
                first = {}

                def first_question():
                    yield from harness.to_first_answers(caller, timeout=15)
                    first["question"] = s.at(9, 6, 64).strip()
                    caller.send(KEY[first["question"]])
                    yield harness.Until(lambda: s.at(22, 16, 3).strip().isdigit(), "the locked value")
                    first["locked"] = int(s.at(22, 16, 3))
                    # On to question 2's countdown (a key moves the countdown
                    # on): its text replaces the first one's, its answers show.
                    pace = {"at": 0}

                    def question_2():
                        if time.monotonic() - pace["at"] > 0.15:
                            pace["at"] = time.monotonic()
                            caller.send(" ")
                        return (s.at(9, 6, 64).strip() not in ("", first["question"])
                                and "eXit" in s.row(18))
                    yield harness.Until(question_2, "question 2", timeout=30)
                harness.run_call(caller, first_question())
                caller.send(CTRL_K)
                harness.run_call(caller, until(harness.next_turn()))
                code, seconds = self.hang_up_and_time(caller, ended)
                self.assertEqual(code, 0)
                self.assertLess(seconds, EXIT_LIMIT)
                player = harness.players_in(self.board.read("game/PLAYER.DAT"))[0]
                self.assertEqual(player.total_points, first["locked"])
                self.assert_node_free(line)

    def test_a_hang_up_after_a_megabyte_of_random_bytes(self):
        # Everything but the keys that would end the visit by themselves
        # (play a round, quit), so that only the hang-up can end it.
        rng = random.Random(23)
        data = bytes(b for b in rng.randbytes(1 << 20) if b not in b"PpQq")
        caller, ended = self.start("listener")
        sent = 0
        while sent < len(data):
            _, writable, _ = select.select(caller.lines(), [caller.caller], [], 5)
            self.assertTrue(caller.lines(), "the line closed while the bytes went out")
            if writable:
                chunk = data[sent:sent + 4096]
                caller.send(chunk)
                sent += len(chunk)
            for line in caller.lines():
                if select.select([line], [], [], 0)[0]:
                    line.on_readable()
        harness.run_call(caller, until(harness.next_turn()))
        self.assertFalse(caller.exited(), "the call ended before the hang-up")
        code, seconds = self.hang_up_and_time(caller, ended)
        self.assertEqual(code, 0)
        self.assertLess(seconds, EXIT_LIMIT)
        self.assert_node_free("listener")


if __name__ == "__main__":
    unittest.main()
