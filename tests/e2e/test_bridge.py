"""zorbdoor with the real zorb10: whole calls as today's hosts start the
door (on standard I/O, on a telnet socket, with a PCBOARD.SYS to carry
back, in UTF-8), and the telnet listener with several callers at once, one
of whom hangs up, and one who finds every node busy."""

import os
import select
import signal
import socket
import stat
import struct
import time
import unittest

import harness

QUESTIONS = harness.numbered_questions(10)
KEY = harness.answer_key(QUESTIONS)
SPEED = 8  # the door's clock runs eight times as fast as the real one


def door32(comm_type, handle, name, minutes=45, node=1):
    """DOOR32.SYS as a host writes it."""
    return "".join(line + "\r\n" for line in [
        str(comm_type), str(handle), "38400", "Some Host 3.0", "12", name, name.split()[0],
        "20", str(minutes), "1", str(node)])


class BridgeTest(harness.BridgeTestCase):

    BOARD_NAME = "Bridge Test Board"
    SPEED = SPEED

    def player_names(self):
        return [p.name for p in harness.players_in(self.board.read("game/PLAYER.DAT"))]

    def assert_node_private(self, node):
        node_dir = self.path("state", "node%d" % node)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("state")).st_mode), 0o700)
        self.assertEqual(stat.S_IMODE(os.stat(node_dir).st_mode), 0o700)
        # The caller's files are gone once the call is over.
        self.assertFalse(os.path.exists(os.path.join(node_dir, "PCBOARD.SYS")))
        self.assertFalse(os.path.exists(os.path.join(node_dir, "USERS")))
        with open(os.path.join(node_dir, "zorbdoor.log")) as f:
            return f.read()

    def play_whole_call(self, door):
        def script():
            yield from harness.to_menu(door)
            result = yield from harness.play_round(door, harness.answer_right(KEY))
            code = yield from harness.finish_after_round(door)
            return result, code
        return harness.run_call(door, script())

    # -- a host's door ---------------------------------------------------------

    def test_a_whole_call_on_standard_io(self):
        self.board.write("host/node2/DOOR32.SYS", door32(0, 0, "Jane Doe", node=2))
        door = harness.Door(self.bridge_args(self.path("host", "node2")), self.path("game"),
                            self.env, line="stdio")
        self.addCleanup(door.close)
        result, code = self.play_whole_call(door)
        self.assertEqual(code, 0)
        self.assertTrue(all(correct for _, _, _, correct in result["questions"]), result)
        self.assertEqual(self.player_names(), ["JANE DOE"])
        log = self.assert_node_private(2)
        self.assertIn("COMDEV=stdio", log)
        self.assertIn("exit code 0", log)

    def test_a_whole_call_on_a_telnet_socket(self):
        # The host hands over the caller's TCP socket and no terminal; its
        # door script puts the descriptor's number into DOOR32.SYS.
        script = self.board.write("host/door.sh", "\n".join([
            "#!/bin/sh",
            "n=${COMDEV#telnet:}",
            "unset COMDEV",
            "mkdir -p '%s'" % self.path("host", "node3"),
            "printf '2\\r\\n%%s\\r\\n38400\\r\\nSome Host\\r\\n5\\r\\nTom Telnet\\r\\nTOM\\r\\n20\\r\\n45\\r\\n1\\r\\n3\\r\\n' \"$n\""
            " > '%s'" % self.path("host", "node3", "DOOR32.SYS"),
            "exec " + " ".join("'%s'" % a for a in self.bridge_args(self.path("host", "node3")))
            + " </dev/null",
            ""]))
        os.chmod(script, 0o755)
        door = harness.Door([script], self.path("game"), self.env, line="telnet", transport="tcp")
        self.addCleanup(door.close)
        result, code = self.play_whole_call(door)
        self.assertEqual(code, 0)
        self.assertEqual(len(result["questions"]), 5)
        self.assertEqual(self.player_names(), ["TOM TELNET"])
        log = self.assert_node_private(3)
        self.assertRegex(log, r"COMDEV=telnet:\d+")

    def test_a_pcboard_sys_host_gets_its_record_back(self):
        # A host writes PCBOARD.SYS with USERS.SYS beside it; the sysop is
        # on the host's own console ("Local"), still on standard I/O. The
        # node is the file's node byte, the directory's name has no digits.
        sys_record = harness.PcbSys(full_name="MARY MAJOR", first_name="MARY", connect_speed="Local",
                                    graphics="Y", time_allowed=60, logon_minutes=14 * 60 + 3,
                                    node_number=4)
        host = self.board.write("host/board/PCBOARD.SYS", sys_record.file_bytes())
        users_sys = bytearray(40 + 218)
        struct.pack_into("<HiH", users_sys, 0, 1500, 1, 218)
        users_sys[40:40 + 10] = b"MARY MAJOR"
        struct.pack_into("<hH", users_sys, 40 + 105, 50, 9)
        self.board.write("host/board/USERS.SYS", bytes(users_sys))
        door = harness.Door(self.bridge_args(host), self.path("game"), self.env, line="stdio")
        self.addCleanup(door.close)

        def script():
            yield from harness.to_menu(door)
            door.send("Q")
            code, = yield harness.door_exit(door, timeout=20)
            return code
        self.assertEqual(harness.run_call(door, script()), 0)
        back = self.board.read("host/board/PCBOARD.SYS")
        self.assertEqual(len(back), 144)
        remaining = struct.unpack_from("<h", back, harness.PcbSys.MINUTES_REMAINING)[0]
        self.assertTrue(50 <= remaining <= 60, remaining)
        # Everything the door does not change is the host's.
        original = sys_record.file_bytes()
        for offset in range(12, 76):
            self.assertEqual(back[offset], original[offset], offset)
        self.assertEqual(back[84:109], original[84:109])
        self.assert_node_private(4)

    def test_a_hang_up_signal_as_the_call_starts(self):
        # The host's SIGTERM is there before zorbdoor's first instruction:
        # zorbdoor passes it on to the door, which takes it once its handlers
        # are in place (not before, which would kill it) and ends in order.
        self.board.write("host/node5/DOOR32.SYS", door32(0, 0, "Early Bird", node=5))
        door = harness.Door(harness.early_signal(self.bridge_args(self.path("host", "node5"))),
                            self.path("game"), self.env, line="stdio")
        self.addCleanup(door.close)
        self.assertEqual(door.wait_exit(timeout=15), 0)
        log = self.assert_node_private(5)
        self.assertIn("exit code 0", log)

    def test_utf8_caller(self):
        self.board.write("host/node1/DOOR.SYS", "".join(l + "\r\n" for l in [
            "COM0:", "38400", "8", "1", "Y", "Y", "N", "Y", "Y", "ULRIKE UTF", "Berlin", "", "",
            "", "20", "1", "06/14/26", "2700", "45", "GR", "24"]))
        door = harness.Door(self.bridge_args("--utf8", self.path("host", "node1")),
                            self.path("game"), self.env, line="stdio")
        self.addCleanup(door.close)
        door.caller.screen = harness.Screen("utf-8")

        def script():
            yield from harness.to_menu(door)
            return door.screen().text()
        text = harness.run_call(door, script())
        self.assertIn("\u2554\u2550\u2550", text)  # the title's box, drawn in UTF-8
        self.assertNotIn("\ufffd", text)
        # A UTF-8 letter the door has no key for is ignored; Q still quits.
        door.send("\u00e9".encode("utf-8"))
        door.send(b"Q")
        self.assertEqual(door.wait_exit(timeout=20), 0)

    # -- the listener ------------------------------------------------------------

    def test_listen_with_several_callers(self):
        listener, port = self.start_listener(3)
        alice, bob, carol = (TelnetCaller(port) for _ in range(3))
        for c in (alice, bob, carol):
            self.addCleanup(c.close)
        crowd = TelnetCaller(port)
        self.addCleanup(crowd.close)

        def login(caller, name):
            yield harness.on_screen(caller, "What is your name?")
            caller.send(name + "\r")
            yield from harness.to_menu(caller)

        def player(caller, name):
            yield from login(caller, name)
            result = yield from harness.play_round(caller, harness.answer_right(KEY))
            yield from harness.finish_after_round(caller)
            return result

        def hangs_up(caller):
            yield from login(caller, "CAROL")
            caller.hang_up()
            return True

        def busy(caller):
            yield harness.Until(lambda: caller.exited() and (1,), "the busy caller closed")
            return caller.screen().text()

        results = harness.run_calls([(alice, player(alice, "alice")), (bob, player(bob, "Bob B")),
                                     (carol, hangs_up(carol)), (crowd, busy(crowd))], overall=240)
        self.assertIn("All 3 nodes are busy", results[3])
        for result in results[:2]:
            self.assertEqual(len(result["questions"]), 5)
            self.assertTrue(all(correct for _, _, _, correct in result["questions"]), result)
        self.assertEqual(sorted(self.player_names()), ["ALICE", "BOB B", "CAROL"])

        # The node Carol left is free again.
        dave = TelnetCaller(port)
        self.addCleanup(dave.close)

        def comes_in():
            yield harness.on_screen(dave, "What is your name?")
            return dave.screen().text()
        self.assertIn("node", harness.run_call(dave, comes_in()))
        dave.hang_up()

        listener.send_signal(signal.SIGINT)
        self.assertEqual(listener.wait(30), 0)
        log = listener.stderr.read()
        self.assertRegex(log, r"a caller from 127\.0\.0\.1 port \d+ found every node busy")
        self.assertRegex(log, r"node [123]: call started from 127\.0\.0\.1 port \d+")
        self.assertRegex(log, r"node [123]: the caller is BOB B\n")
        for node in (1, 2, 3):
            self.assertIn("exit code 0", self.assert_node_private(node))


    def test_a_caller_who_stops_reading_is_a_locked_line(self):
        # On the real clock, so that no time-out of the game's comes first.
        listener, port = self.start_listener(1, env=harness.base_env())
        caller = TelnetCaller(port, rcvbuf=1024)
        self.addCleanup(caller.close)

        def login():
            yield harness.on_screen(caller, "What is your name?")
            caller.send("stuck\r")
            yield from harness.to_menu(caller)
        harness.run_call(caller, login())
        # Screens asked for, and nothing read any more: the caller's window
        # closes and the door's output stops moving.
        caller.sock.send(b"VIVIVI")
        started = time.monotonic()
        said = ""
        while "call ended" not in said and time.monotonic() - started < 60:
            if select.select([listener.stderr], [], [], 1)[0]:
                said += os.read(listener.stderr.fileno(), 4096).decode()
        took = time.monotonic() - started
        self.assertIn("node 1: call ended, exit code 0", said)
        # 20 s, well before the menu's 90 s or the keyboard's 3 minutes.
        self.assertGreater(took, 19)
        self.assertLess(took, 35)

        def hung_up():
            # What the door sent before is still there to read, then the end.
            yield harness.Until(lambda: caller.exited() and (1,), "the line hung up")
            return True
        self.assertTrue(harness.run_call(caller, hung_up(), overall=20))

    @unittest.skipUnless(os.geteuid() == 0, "needs root to leave a directory of another user's")
    def test_a_node_that_cannot_be_used_is_passed_over(self):
        # node 1's directory left behind by another user (root's, for a
        # listener running as a board user).
        os.makedirs(self.path("state", "node1"), mode=0o700)
        os.chown(self.path("state", "node1"), 65534, 65534)
        listener, port = self.start_listener(2)
        first = TelnetCaller(port)
        self.addCleanup(first.close)

        def comes_in():
            yield harness.on_screen(first, "What is your name?")
            return first.screen().text()
        self.assertIn("node 2", harness.run_call(first, comes_in()))
        # Node 2 is taken, node 1 still cannot be used: the board is not
        # available, rather than busy or a name prompt that goes nowhere.
        second = TelnetCaller(port)
        self.addCleanup(second.close)

        def turned_away():
            yield harness.Until(lambda: second.exited() and (1,), "the caller turned away")
            return second.screen().text()
        self.assertIn("The board is not available now", harness.run_call(second, turned_away()))
        first.hang_up()
        listener.send_signal(signal.SIGINT)
        self.assertEqual(listener.wait(30), 0)
        log = listener.stderr.read()
        self.assertEqual(log.count("node 1 skipped: "), 1, log)
        self.assertIn("belongs to another user", log)
        self.assertIn("found no node usable", log)


class TelnetCaller(harness.SocketCaller):
    """A caller of the listener, on a TCP connection with a telnet
    client's manners."""

    def __init__(self, port, rcvbuf=None):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if rcvbuf is not None:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        sock.connect(("127.0.0.1", port))
        super().__init__(sock, telnet=True)


if __name__ == "__main__":
    unittest.main()
