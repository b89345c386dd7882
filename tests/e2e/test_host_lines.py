"""zorbdoor with the real zorb10 on the lines hosts really hand over: a host
that relays the caller through a pty while its child still holds the
caller's socket (the caller gets the game on the pty and none of the
sysop's keys, zorbwatch gets the screen and the keys), a host that hands
over the socket alone, the sysop's terminal given back with --console, and
a drop-file directory that still holds another caller's old file."""

import os
import re
import time
import unittest

import harness
from test_bridge import door32

QUESTIONS = harness.numbered_questions(10)
SPEED = 2  # the menu's three silences take 45 real seconds
NODE = 3


def minutes_left(row):
    found = re.search(r"Left (\d+)", row)
    return int(found.group(1)) if found else None


class HostLinesTest(harness.BridgeTestCase):

    temp_parent = "/tmp"  # the watch socket's path stays short
    BOARD_NAME = "Host Lines Board"
    QUESTIONS = QUESTIONS

    def setUp(self):
        super().setUp()
        self.watch_dir = self.path("watch")
        os.mkdir(self.watch_dir, 0o700)
        self.marker = self.path("shell-ran")
        shell = self.board.write("shell.sh", "#!/bin/sh\ntouch '%s'\n" % self.marker)
        os.chmod(shell, 0o755)
        self.env = harness.faketime_env(harness.START, speed=SPEED,
                                        extra={"ZORB_WATCH_DIR": self.watch_dir, "SHELL": shell})

    def host(self, *options, redirect=""):
        """A host's door script: DOOR32.SYS names the caller's socket (the
        descriptor COMDEV tells it) on line 2, then zorbdoor runs with
        `options` and the script's standard I/O redirected by `redirect`."""
        args = self.bridge_args(*options, self.path("host", "node%d" % NODE))
        os.makedirs(self.path("host", "node%d" % NODE), exist_ok=True)
        drop = door32(2, "%s", "Rita Relay", node=NODE).replace("\r\n", "\\r\\n")
        quoted = ['"$n"' if a == "$n" else "'%s'" % a for a in args]
        script = self.board.write("host/door.sh", "\n".join([
            "#!/bin/sh",
            "n=${COMDEV#telnet:}",
            "unset COMDEV",
            "printf '%s' \"$n\" > '%s'" % (drop, self.path("host", "node%d" % NODE, "DOOR32.SYS")),
            "exec " + " ".join(quoted) + " " + redirect,
            ""]))
        os.chmod(script, 0o755)
        return script

    def door_on(self, line, *options, redirect=""):
        door = harness.Door([self.host(*options, redirect=redirect)], self.path("game"), self.env,
                            line=line, transport="tcp")
        self.addCleanup(door.close)
        return door

    def viewer(self):
        viewer = self.start("zorbwatch", [str(NODE)],
                            harness.base_env({"ZORB_WATCH_DIR": self.watch_dir}))
        viewer.wait_for("Quit to bbs", timeout=15)
        viewer.wait_for("F1 Keys", row=25)
        return viewer

    def node_log(self):
        with open(self.path("state", "node%d" % NODE, "zorbdoor.log")) as f:
            return f.read()

    def children_of_the_door(self, door):
        """The processes the door (zorbdoor's one child) has started."""
        def children(pid):
            try:
                with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                    return [int(p) for p in f.read().split()]
            except FileNotFoundError:
                return []
        doors = children(door.pid)
        self.assertEqual(len(doors), 1, doors)
        return children(doors[0])

    def quit(self, door, side=None):
        door.send("Q", side=side)
        self.assertEqual(door.wait_exit(timeout=20), 0)

    def test_a_host_relaying_through_a_pty_gives_the_caller_no_sysop_keys(self):
        # The host runs the door on a pty that it relays to the caller, and
        # its child still holds the caller's socket, named on DOOR32.SYS
        # line 2: the pty is the caller's line.
        door = self.door_on("relay")
        harness.run_call(door, harness.to_menu(door))
        viewer = self.viewer()
        left = minutes_left(viewer.row(24))
        self.assertIsNotNone(left, viewer.dump())

        # The caller's F5, PgUp and Alt-I are plain keys to the game's menu,
        # which takes each one's first byte and drops the rest; then I for
        # the instructions, seen once the others have been read.
        for keys in (harness.KEYS["F5"], harness.KEYS["PGUP"], "\x1bi"):
            door.send(keys)
            door.drain()
        door.send("I")
        door.wait_for("Quizzaro Instructions", timeout=15)
        door.drain()
        self.assertFalse(os.path.exists(self.marker), "a shell ran")
        self.assertEqual(self.children_of_the_door(door), [])
        viewer.drain()
        self.assertLessEqual(minutes_left(viewer.row(24)), left, viewer.dump())
        self.assertNotIn("Keys from file", viewer.text())
        # Nothing of the sysop's reached the caller, nothing went to the socket.
        self.assertNotIn(b"F1 Keys", door.caller.output)
        self.assertNotIn(b"Sec 20", door.caller.output)
        self.assertEqual(door.left_open.raw, b"")

        # zorbwatch has the screen and the keys.
        viewer.wait_for("Quizzaro Instructions")
        viewer.send_key("PGUP")
        deadline = time.monotonic() + 15
        while (minutes_left(viewer.row(24)) or 0) < left + 9 and time.monotonic() < deadline:
            viewer.pump(0.2)
        self.assertGreaterEqual(minutes_left(viewer.row(24)), left + 9, viewer.dump())
        door.send(" ")
        harness.run_call(door, harness.to_menu(door))
        self.quit(door)
        log = self.node_log()
        self.assertIn("COMDEV=stdio", log)
        self.assertIn("standard input is a terminal", log)
        self.assertIn("--socket", log)

    def test_a_socket_without_a_terminal_is_the_line(self):
        # Standard I/O is not the caller (a host's socket method): the
        # socket is taken as before, and the door has no local console.
        door = self.door_on("telnet", redirect="</dev/null >/dev/null")
        harness.run_call(door, harness.to_menu(door))
        self.viewer()
        self.quit(door)
        self.assertRegex(self.node_log(), r"COMDEV=telnet:\d+")
        self.assertNotIn(b"Quit to bbs", door.sysop.output)

    def test_the_socket_asked_for_beside_a_terminal_and_the_console_option(self):
        # --socket takes the socket beside a terminal; the terminal stays
        # the door's own only with --console.
        door = self.door_on("telnet", "--socket", "$n")
        harness.run_call(door, harness.to_menu(door))
        self.quit(door)
        self.assertNotIn(b"Quit to bbs", door.sysop.output)
        self.assertIn("no local console", self.node_log())

        door = self.door_on("telnet", "--socket", "$n", "--console")
        harness.run_call(door, harness.to_menu(door))
        door.wait_for("F1 Keys", row=25, side="sysop")
        # A remote call: the console's keys act on the call, but no shell.
        door.send(harness.KEYS["F5"], side="sysop")
        door.wait_for("from zorbwatch", row=25, side="sysop")
        self.assertFalse(os.path.exists(self.marker))
        self.quit(door, side="caller")
        self.assertIn("local console: zorbdoor's terminal", self.node_log())

    def test_the_console_is_refused_on_the_callers_line(self):
        self.board.write("host/node4/DOOR32.SYS", door32(0, 0, "Sam Stdio", node=4))
        door = harness.Door([harness.binary("zorbdoor"), "--console", "--game-dir",
                             self.path("game"), self.path("host", "node4")],
                            self.path("game"), self.env, line="stdio")
        self.addCleanup(door.close)
        self.assertEqual(door.wait_exit(timeout=15), 1)
        self.assertIn(b"--console: standard I/O is the caller's line", door.caller.output)


if __name__ == "__main__":
    unittest.main()
