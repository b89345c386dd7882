"""zorbwatch on a terminal, attached to a node played here by the test: the
node's screen drawn on the viewer's terminal (read through pyte), the
sysop's keys arriving at the node as PC key bytes, the shell run at the
viewer when the node asks for it, and the ways out."""

import os
import socket
import struct
import time
import unittest

import harness

NODE = 3


def frame(kind, payload=b""):
    return kind + struct.pack("<H", len(payload)) + payload


def header(rows=25, column=1, row=1):
    return frame(b"H", struct.pack("<HHH", rows, column, row))


def screen_row(n, text, attr=0x07):
    """Row n: `text` as CP437 bytes (a str is taken as ASCII), padded."""
    data = text if isinstance(text, bytes) else text.encode("ascii")
    data = data[:80].ljust(80, b" ")
    return frame(b"R", bytes([n]) + b"".join(bytes([c, attr]) for c in data))


class FakeNode:
    """The node's side of the watch socket, as the door keeps it."""

    def __init__(self, directory):
        os.makedirs(directory, mode=0o700, exist_ok=True)
        self.path = os.path.join(directory, "node%d.sock" % NODE)
        self.listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.listener.bind(self.path)
        os.chmod(self.path, 0o600)
        self.listener.listen(1)
        self.link = None
        self.received = b""

    def accept(self, timeout=10):
        self.listener.settimeout(timeout)
        self.link, _ = self.listener.accept()
        self.link.settimeout(0.1)

    def send(self, data):
        self.link.sendall(data)

    def messages(self, timeout=5, until=None):
        """Frames received so far as (type, payload); waits until one of
        type `until` is there (or the time is up)."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                chunk = self.link.recv(4096)
                if chunk == b"":
                    return self.parse(), True
                self.received += chunk
            except socket.timeout:
                pass
            found = self.parse()
            if until is None or any(t == until for t, _ in found) or time.monotonic() > deadline:
                return found, False

    def parse(self):
        out, data = [], self.received
        while len(data) >= 3:
            (length,) = struct.unpack_from("<H", data, 1)
            if len(data) < 3 + length:
                break
            out.append((data[:1], data[3:3 + length]))
            data = data[3 + length:]
        return out

    def close(self):
        if self.link:
            self.link.close()
        self.listener.close()


class ZorbwatchTest(harness.TempDirTestCase):

    def setUp(self):
        super().setUp()
        self.watch_dir = self.path("watch")
        self.node = FakeNode(self.watch_dir)
        self.addCleanup(self.node.close)

    def viewer(self, extra=None):
        env = {"ZORB_WATCH_DIR": self.watch_dir}
        env.update(extra or {})
        program = self.start("zorbwatch", [str(NODE)], harness.base_env(env))
        self.node.accept()
        return program

    def keys_received(self, until=b"K"):
        found, _ = self.node.messages(until=until)
        return b"".join(p for t, p in found if t == b"K")

    def test_the_nodes_screen_is_drawn(self):
        program = self.viewer()
        self.node.send(header(25, 7, 2) + screen_row(1, b"Hello from the node \xc9\xcd\xbb")
                       + screen_row(24, " JOHN DOE   Node 3", 0x70))
        program.wait_for("Hello from the node", row=1)
        self.assertEqual(program.row(1), "Hello from the node ╔═╗")
        program.wait_for("JOHN DOE", row=24)
        self.assertEqual(program.cursor(), (7, 2))
        # Black on light grey, as the status rows are drawn.
        cell = program.screen.buffer[23][2]
        self.assertEqual((cell.fg, cell.bg), ("black", "white"))

    def test_keys_go_to_the_node_as_the_local_keyboard_gives_them(self):
        program = self.viewer()
        self.node.send(header() + screen_row(1, "ready"))
        program.wait_for("ready")
        program.send("a")
        program.send_key("F8")
        program.send_key("PGUP")
        deadline = time.monotonic() + 5
        keys = b""
        while keys != b"a\x00\x42\x00\x49" and time.monotonic() < deadline:
            keys = self.keys_received()
        self.assertEqual(keys, b"a\x00\x42\x00\x49")

    def test_ctrl_bracket_leaves_and_the_node_goes_on(self):
        program = self.viewer()
        self.node.send(header() + screen_row(1, "ready"))
        program.wait_for("ready")
        program.send(b"\x1d")
        self.assertEqual(program.wait_exit(), 0)
        self.assertIn("Stopped watching node 3", program.text())
        _, closed = self.node.messages(timeout=2)
        self.assertTrue(closed)
        self.assertNotIn(b"\x1d", self.keys_received(until=None))

    def test_the_end_of_the_call_ends_the_viewer(self):
        program = self.viewer()
        self.node.send(header() + screen_row(1, "ready"))
        program.wait_for("ready")
        self.node.link.close()
        self.node.link = None
        self.assertEqual(program.wait_exit(), 0)
        self.assertIn("The call has ended on node 3", program.text())

    def test_the_shell_runs_at_the_viewer(self):
        marker = self.path("shell-ran")
        shell = self.path("shell.sh")
        with open(shell, "w") as f:
            f.write("#!/bin/sh\necho ran > '%s'\n" % marker)
        os.chmod(shell, 0o755)
        program = self.viewer({"SHELL": shell})
        self.node.send(header() + screen_row(1, "before the shell"))
        program.wait_for("before the shell")
        self.node.send(frame(b"X"))
        found, _ = self.node.messages(until=b"D")
        self.assertIn((b"D", b""), found)
        self.assertTrue(os.path.exists(marker))
        # The viewer draws the node's screen again after the shell.
        self.node.send(screen_row(2, "after the shell"))
        program.wait_for("after the shell", row=2)
        program.wait_for("before the shell", row=1)

    def test_no_node_on_that_number(self):
        self.node.close()
        os.unlink(self.node.path)
        program = self.start("zorbwatch", [str(NODE)],
                             harness.base_env({"ZORB_WATCH_DIR": self.watch_dir}))
        self.assertEqual(program.wait_exit(), 1)
        # The words as the terminal shows them, wrapped at its width.
        said = "".join(program.text().split())
        self.assertIn("node%doffersnowatchsocketin%s" % (NODE, self.watch_dir), said)

    def test_a_directory_others_may_write_into_is_refused(self):
        # Also when it was opened up after the node made its socket there:
        # the socket in it could be anybody's by now.
        for mode in (0o770, 0o777, 0o722):
            os.chmod(self.watch_dir, mode)
            program = self.start("zorbwatch", [str(NODE)],
                                 harness.base_env({"ZORB_WATCH_DIR": self.watch_dir}))
            self.assertEqual(program.wait_exit(), 1)
            said = "".join(program.text().split())
            self.assertIn("notwatching:%smaybewrittenbyotherusers" % self.watch_dir, said)
        os.chmod(self.watch_dir, 0o700)

    def test_usage_and_a_missing_directory(self):
        program = self.start("zorbwatch", [], harness.base_env())
        self.assertEqual(program.wait_exit(), 2)
        self.assertIn("Usage:", program.text())
        program = self.start("zorbwatch", ["3"], harness.base_env({"ZORB_WATCH_DIR": None}))
        self.assertEqual(program.wait_exit(), 1)
        self.assertIn("ZORB_WATCH_DIR is not set", program.text())


if __name__ == "__main__":
    unittest.main()
