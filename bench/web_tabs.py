"""The web front under many browser tabs: `zorbdoor --web` with 1, 50 and
250 tabs at the menu, each a WebSocket of its own (a minimal client here,
as a browser's tab speaks it). Key to the first frame of the answer, the
CPU the server spends per key and the memory per tab.
"""

import base64
import codecs
import os
import re
import select
import socket
import struct
import subprocess
import time

import pyte

import harness

NAME_PROMPT = b"What is your name? "
MENU_MARK = "Quit to bbs"
INSTRUCTIONS_MARK = "Good Luck"

# A C web terminal (its own event loop on epoll) measured on this kind of
# machine at 250 tabs: key to first frame p50 0.48 ms, CPU per key
# 0.34 to 0.39 ms, 106 KiB of PSS per tab. The goals: the same latency,
# 1.2 times the CPU, 1.5 times the memory.
PEER_P50_MS = 0.48
PEER_CPU_MS = 0.39
PEER_PSS_KIB = 106


class Tab:
    """One tab's call: a WebSocket to /call; the door's output (UTF-8)
    with the arrival time of each binary frame, read into a screen."""

    def __init__(self, host, port):
        self.sock = socket.create_connection((host, port), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((
            "GET /call HTTP/1.1\r\nHost: {h}:{p}\r\nUpgrade: websocket\r\n"
            "Connection: Upgrade\r\nSec-WebSocket-Key: {k}\r\nSec-WebSocket-Version: 13\r\n"
            "Sec-WebSocket-Protocol: quizzaro\r\nOrigin: http://{h}:{p}\r\n\r\n"
        ).format(h=host, p=port, k=key).encode())
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise OSError("the web front closed the connection at the upgrade")
            data += chunk
        head, _, self.buf = data.partition(b"\r\n\r\n")
        if b" 101 " not in head.split(b"\r\n")[0] + b" ":
            raise OSError("no upgrade: %r" % head.split(b"\r\n")[0])
        self.sock.setblocking(False)
        self.output = bytearray()
        self.frames = []  # arrival times of binary frames
        self.notices = []
        self.closed = False
        self.named = False
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)
        self.decoder = codecs.getincrementaldecoder("utf-8")(errors="replace")

    def fileno(self):
        return self.sock.fileno()

    def _send_frame(self, opcode, payload):
        mask = os.urandom(4)
        n = len(payload)
        if n < 126:
            head = struct.pack("!BB", 0x80 | opcode, 0x80 | n)
        else:
            head = struct.pack("!BBH", 0x80 | opcode, 0x80 | 126, n)
        masked = bytes(c ^ mask[i % 4] for i, c in enumerate(payload))
        self.sock.sendall(head + mask + masked)

    def send(self, keys):
        self._send_frame(0x2, keys)

    def read(self):
        """Takes what has come; False once the connection has closed."""
        try:
            chunk = self.sock.recv(65536)
        except BlockingIOError:
            return True
        except OSError:
            chunk = b""
        when = time.monotonic()
        if not chunk:
            self.closed = True
            return False
        self.buf += chunk
        while len(self.buf) >= 2:
            length, at = self.buf[1] & 0x7F, 2
            if length >= 126:
                size = 2 if length == 126 else 8
                if len(self.buf) < 2 + size:
                    break
                length, at = int.from_bytes(self.buf[2:2 + size], "big"), 2 + size
            if len(self.buf) < at + length:
                break
            opcode, payload = self.buf[0] & 0x0F, self.buf[at:at + length]
            self.buf = self.buf[at + length:]
            if opcode == 0x2:
                self.frames.append((when, len(self.output)))
                self.output += payload
                self.stream.feed(self.decoder.decode(payload))
            elif opcode == 0x1:
                self.notices.append(payload)
            elif opcode == 0x9:
                self._send_frame(0xA, payload)
            elif opcode == 0x8:
                self.closed = True
        return not self.closed

    def text(self):
        return "\n".join(self.screen.display)

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


def pump(tabs, timeout):
    """Reads every tab that has something within `timeout` seconds."""
    poller = select.poll()
    by_fd = {}
    for t in tabs:
        if not t.closed:
            poller.register(t.fileno(), select.POLLIN)
            by_fd[t.fileno()] = t
    for fd, _ in poller.poll(max(0, int(timeout * 1000))):
        by_fd[fd].read()


def wait_for(tabs, done, timeout, what):
    deadline = time.monotonic() + timeout
    while not all(done(t) for t in tabs):
        if any(t.closed for t in tabs) or time.monotonic() > deadline:
            late = [t for t in tabs if not done(t)]
            raise RuntimeError("%d of %d tabs not %s (one shows: %s)" % (
                len(late), len(tabs), what,
                " | ".join(r.rstrip() for r in late[0].screen.display if r.strip())[:120]))
        pump(tabs, min(0.5, deadline - time.monotonic()))


def processes():
    """{pid: (parent pid, command name)} of every process."""
    out = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        out[int(name)] = (ppid, comm)
    return out


def tree(root):
    """The pids of `root` and all its descendants."""
    procs = processes()
    children = {}
    for pid, (ppid, _) in procs.items():
        children.setdefault(ppid, []).append(pid)
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo += children.get(pid, [])
    return out, procs


class Server:
    """zorbdoor --web and --listen on free ports, for `nodes` callers."""

    def __init__(self, bin_dir, root, nodes, env):
        game = os.path.join(root, "WEBGAME%d" % nodes)
        os.makedirs(game, exist_ok=True)
        fixture = harness.BoardFixture(game)
        fixture.write_lines("ZORB10.CNF", ["FOSSIL", "Quizzaro Bench Board", "3"])
        import board
        fixture.question_dat(board.questions(50))
        # The door as installed (linked whole) where the build has made it.
        door = os.path.join(bin_dir, "static", "zorb10")
        if not os.access(door, os.X_OK):
            door = os.path.join(bin_dir, "zorb10")
        self.proc = subprocess.Popen(
            [os.path.join(bin_dir, "zorbdoor"), "--door", door,
             "--game-dir", game, "--state-dir", os.path.join(root, "WEBSTATE%d" % nodes),
             "--web", "0", "--listen", "0", "--nodes", str(nodes)],
            env=env, stderr=subprocess.PIPE)
        os.set_blocking(self.proc.stderr.fileno(), False)
        self.log = b""
        deadline = time.monotonic() + 20
        while not re.search(rb"web page on http://([\d.]+):(\d+)/", self.log):
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise RuntimeError("the web front did not start: %r" % self.log[-300:])
            select.select([self.proc.stderr], [], [], 0.5)
            self.drain()
        m = re.search(rb"web page on http://([\d.]+):(\d+)/", self.log)
        self.host, self.port = m.group(1).decode(), int(m.group(2))

    def drain(self):
        try:
            self.log += self.proc.stderr.read() or b""
        except (BlockingIOError, ValueError):
            pass

    def front_pid(self):
        """The web front: the server's child that is not a call's bridge
        (it has no door under it and was there first)."""
        procs = processes()
        kids = sorted(pid for pid, (ppid, _) in procs.items() if ppid == self.proc.pid)
        return kids[0] if kids else None

    def stop(self):
        harness.interrupt(self.proc)


def door_of_node(pids, procs, node):
    """The door of a node: its environment names the node's directory."""
    mark = re.compile(rb"node%d(?![0-9])" % node)
    for pid in pids:
        if procs[pid][1] != "zorb10":
            continue
        try:
            with open("/proc/%d/environ" % pid, "rb") as f:
                if mark.search(f.read()):
                    return pid
        except OSError:
            pass
    return None


def cpu_of(pids, read_task_counters):
    total = 0.0
    for pid in pids:
        try:
            total += read_task_counters(pid)[0]
        except OSError:
            pass
    return total


def measure(bin_dir, root, count, presses, env, read_task_counters, memory_rollup):
    """One server with `count` tabs at the menu; keys to a few of them in
    turn. Returns a dict of the figures."""
    server = Server(bin_dir, root, count, env)
    tabs = []
    try:
        front = server.front_pid()
        front_pss_before = memory_rollup(front).get("Pss", 0)
        base_pss = sum(memory_rollup(p).get("Pss", 0) for p in tree(server.proc.pid)[0])
        for _ in range(count):
            tabs.append(Tab(server.host, server.port))
            pump(tabs, 0)

        def prompted(t):
            if not t.named and NAME_PROMPT in t.output:
                t.named = True
                t.send(b"BENCH %d\r" % (tabs.index(t) + 1))
            return t.named
        wait_for(tabs, prompted, 60 + count, "asked for a name")
        wait_for(tabs, lambda t: MENU_MARK in t.text(), 60 + count, "at the menu")
        pump(tabs, 0.3)
        # Memory: every process of the server, per tab.
        pids, procs = tree(server.proc.pid)
        pss = sum(memory_rollup(p).get("Pss", 0) for p in pids)
        # The keys go to up to 10 tabs in turn; each tab's answer is timed
        # from the key to the first frame.
        keyed = tabs[:min(10, count)]
        nodes = []
        for t in keyed:
            m = [re.search(rb'"node": *(\d+)', n) for n in t.notices]
            nodes.append(int(next(x for x in m if x).group(1)))
        # A call's bridge: the door's parent, when that is a process of the
        # call's own rather than the pool.
        bridges = []
        for node in nodes:
            door = door_of_node(pids, procs, node)
            if door and procs[door][0] != server.proc.pid:
                bridges.append(procs[door][0])
        watched = [front, server.proc.pid] + bridges
        samples = []
        c_front, c_all = cpu_of([front], read_task_counters), cpu_of(watched, read_task_counters)
        for n in range(presses):
            t = keyed[n % len(keyed)]
            key, mark = (b"I", INSTRUCTIONS_MARK) if (n // len(keyed)) % 2 == 0 else \
                (b" ", MENU_MARK)
            pump(tabs, 0.02)
            start = len(t.frames)
            sent = time.monotonic()
            t.send(key)
            deadline = sent + 5
            while len(t.frames) == start:
                if t.closed or time.monotonic() > deadline:
                    raise RuntimeError("no answer to a key within 5s")
                pump([t], deadline - time.monotonic())
            samples.append(t.frames[start][0] - sent)
            deadline = time.monotonic() + 5
            while mark not in t.text():
                if t.closed or time.monotonic() > deadline:
                    raise RuntimeError("%r not shown after a key" % mark)
                pump([t], deadline - time.monotonic())
        cpu_front = (cpu_of([front], read_task_counters) - c_front) / presses
        cpu_all = (cpu_of(watched, read_task_counters) - c_all) / presses
        for t in tabs:
            t.close()
        tabs = []
        # The tabs gone: what the front keeps.
        time.sleep(2.0)
        front_pss_after = memory_rollup(front).get("Pss", 0)
        return {"samples": samples, "cpu_front": cpu_front, "cpu_all": cpu_all,
                "pss_per_tab": (pss - base_pss) / count, "front_before": front_pss_before,
                "bridges": len(bridges), "keyed": len(keyed),
                "front_after": front_pss_after, "processes": len(pids)}
    finally:
        for t in tabs:
            t.close()
        server.stop()
