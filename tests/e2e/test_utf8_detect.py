"""Which terminals get UTF-8: zorbdoor asks the caller's terminal before
the door starts. Callers are pyte screens that answer the position request
from their own cursor, one decoding UTF-8 (a two-byte character is one
column) and one CP437 (two columns); and the real telnet client under tmux.
The probe leaves nothing on the name prompt's screen, the boxes arrive as
boxes on both kinds, and the door's own ANSI probe still works after it."""

import os
import shutil
import socket
import subprocess
import time
import unittest

import harness

SPEED = 8
BOX = "\u2554\u2550\u2550"  # the title's top left corner and rule
UTF8_BOX = BOX.encode("utf-8")
CP437_BOX = b"\xc9\xcd\xcd"


class Caller:
    """A telnet caller of the listener whose terminal is a pyte screen in
    `encoding`; looks to the harness's scripts like a door."""

    def __init__(self, port, encoding):
        self.sock = socket.create_connection(("127.0.0.1", port))
        self.sock.setblocking(False)
        self.caller = harness.Line(self.sock.fileno(), encoding, answer_probe="screen",
                                   telnet=True, name=encoding, sock=self.sock)

    def lines(self):
        return [self.caller] if not self.caller.eof else []

    def screen(self, side=None):
        return self.caller.screen

    def send(self, keys, side=None):
        if isinstance(keys, str):
            keys = keys.encode("ascii")
        self.caller.send(keys)

    def exited(self):
        return self.caller.eof

    def dump(self):
        return self.caller.screen.dump()

    def close(self):
        if self.sock is not None:
            self.caller.fd = -1
            self.caller.eof = True
            self.sock.close()
            self.sock = None


def prompt_screen(screen, node):
    """What a clean name prompt shows: its two lines, the cursor after it."""
    return ([line for line in screen.lines() if line] ==
            ["Quizzaro, node %d" % node, "What is your name?"]
            and screen.cursor() == (len("What is your name? ") + 1, 4))


class ListenerBoard(harness.BridgeTestCase):
    """A board for zorbdoor, and its listener."""

    BOARD_NAME = "Charset Test Board"
    SPEED = SPEED


class Utf8DetectTest(ListenerBoard):

    def assert_boxes(self, caller, menu, utf8):
        """`menu`: the screen's text at the menu."""
        self.assertIn(BOX, menu)
        text = menu
        self.assertNotIn("\ufffd", text)
        output = caller.caller.output
        if utf8:
            self.assertIn(UTF8_BOX, output)
            self.assertNotIn(CP437_BOX, output)
        else:
            self.assertIn(CP437_BOX, output)
            self.assertNotIn(b"\xe2\x95", output)

    def test_listener_tells_a_utf8_terminal_from_a_cp437_one(self):
        listener, port = self.start_listener(3)
        utf8, cp437 = Caller(port, "utf-8"), Caller(port, "cp437")
        self.addCleanup(utf8.close)
        self.addCleanup(cp437.close)
        # A third caller types the name at once: the keys come while the
        # probe waits, and still make the name.
        early = Caller(port, "utf-8")
        self.addCleanup(early.close)
        early.send("tim\r")

        def call(caller, node, name):
            if name:
                yield harness.on_screen(caller, "What is your name?")
                yield harness.Until(lambda: prompt_screen(caller.screen(), node) and (1,),
                                    "a clean name prompt")
                caller.send(name + "\r")
            yield from harness.to_menu(caller)
            menu = caller.screen().text()
            self.assertEqual(caller.caller.probes, 1)  # ours; the door knows ANSI already
            caller.send("Q")
            yield harness.Until(lambda: caller.exited() and (1,), "the call's end", timeout=20)
            return menu

        menus = harness.run_calls([(utf8, call(utf8, 1, "ursula")), (cp437, call(cp437, 2, "carl")),
                                   (early, call(early, 3, None))], overall=120)
        self.assert_boxes(utf8, menus[0], utf8=True)
        self.assert_boxes(cp437, menus[1], utf8=False)
        self.assert_boxes(early, menus[2], utf8=True)
        names = self.board.read("game/PLAYER.DAT")
        for name in (b"URSULA", b"CARL", b"TIM"):
            self.assertIn(name, names)
        for node, found in ((1, "column 2: UTF-8"), (2, "column 3: CP437"), (3, "column 2: UTF-8")):
            self.assertIn(found, self.node_log(node))
        self.assertIn(", UTF-8", self.node_log(1))
        self.assertNotIn(", UTF-8", self.node_log(2))

    def test_a_host_line_on_auto(self):
        # A host that says the caller has no ANSI: our probe first, then
        # the door's own, both answered by the caller's terminal. A host
        # that says the line is seven-bit: the door's probe alone.
        cases = [("NG", "utf-8", 2, "column 2: UTF-8"), ("NG", "cp437", 2, "column 3: CP437"),
                 ("7E", "utf-8", 1, "seven-bit: CP437, no probe")]
        for node, (graphics, encoding, probes, note) in enumerate(cases, 1):
            with self.subTest(graphics=graphics, encoding=encoding):
                self.board.write("host/node%d/DOOR.SYS" % node, "".join(l + "\r\n" for l in [
                    "COM0:", "38400", "8", str(node), "Y", "Y", "N", "Y", "Y", "HOLLY HOST",
                    "Berlin", "", "", "", "20", "1", "06/14/26", "2700", "45", graphics, "24"]))
                door = harness.Door(
                    self.bridge_args("--utf8", "auto", self.path("host", "node%d" % node)),
                    self.path("game"), self.env, line="stdio", answer_probe="screen",
                    caller_encoding=encoding)
                self.addCleanup(door.close)

                def script():
                    yield from harness.to_menu(door)
                    menu = door.screen().text()
                    door.send(b"Q")
                    code, = yield harness.door_exit(door, timeout=20)
                    return code, menu
                code, menu = harness.run_call(door, script())
                self.assertEqual(code, 0)
                self.assertEqual(door.caller.probes, probes)
                self.assertIn(note, self.node_log(node))
                if graphics != "7E":
                    self.assert_boxes(door, menu, utf8=encoding == "utf-8")


@unittest.skipUnless(shutil.which("telnet") and shutil.which("tmux"), "telnet and tmux needed")
class RealTelnetTest(ListenerBoard):
    """Debian's telnet client in a tmux pane: an ordinary UTF-8 terminal."""

    def tmux(self, *args, check=True):
        env = dict(os.environ, LANG="C.UTF-8", TERM="xterm-256color")
        env.pop("TMUX", None)
        return subprocess.run(["tmux", "-u", "-f", "/dev/null", "-S", self.path("tmux.sock")]
                              + list(args), env=env, check=check, capture_output=True,
                              encoding="utf-8", errors="replace", timeout=20).stdout

    def pane(self):
        """The pane's text; None once telnet has ended and the pane with it."""
        try:
            return self.tmux("capture-pane", "-p", "-t", "quiz")
        except subprocess.CalledProcessError:
            return None

    def wait_pane(self, condition, what, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            text = self.pane()
            if condition(text):
                return text
            if text is None:
                break
            time.sleep(0.2)
        self.fail("no %s; the pane:\n%s" % (what, self.pane()))

    def test_telnet_in_tmux_shows_the_boxes(self):
        listener, port = self.start_listener(1)
        self.tmux("new-session", "-d", "-s", "quiz", "-x", "80", "-y", "25",
                  "telnet", "127.0.0.1", str(port))
        self.addCleanup(self.tmux, "kill-server", check=False)
        telnet_lines = ("Trying ", "Connected to ", "Escape character is ")
        text = self.wait_pane(lambda t: t and "What is your name?" in t, "name prompt")
        shown = [l.rstrip() for l in text.splitlines()
                 if l.strip() and not l.startswith(telnet_lines)]
        self.assertEqual(shown, ["Quizzaro, node 1", "What is your name?"], text)
        self.tmux("send-keys", "-t", "quiz", "tess", "Enter")
        text = self.wait_pane(lambda t: t and "Quit to bbs" in t, "menu")
        self.assertIn(BOX, text)
        for mojibake in ("\u037b", "\u00cd", "\ufffd"):  # what CP437 bytes make of UTF-8
            self.assertNotIn(mojibake, text)
        self.tmux("send-keys", "-t", "quiz", "Q")
        self.wait_pane(lambda t: t is None or "Connection closed" in t, "hang-up")
        self.assertIn("column 2: UTF-8", self.node_log(1))


if __name__ == "__main__":
    unittest.main()
