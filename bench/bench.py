"""Benchmarks of the real programs: `make bench`.

Prints one table; each figure is the median of several runs (the runs are
given in the table). Measured on the built binaries (--bin, default
build/bin): zorb10 on a board made for the purpose (bench/board.py) and
zorbconv on 32767 questions. A part whose program cannot run yet prints
"n/a" with the reason instead of failing the command.

Run with Debian's /usr/bin/python3 (pyte is used to read screens).
  /usr/bin/python3 bench/bench.py [--bin DIR] [--quick] [--only NAME,...]
                                  [--markdown FILE]
"""

import argparse
import codecs
import datetime
import errno
import fcntl
import os
import platform
import re
import select
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))

import harness  # noqa: E402  (the end-to-end harness: fixtures, environments)
import pyte  # noqa: E402

import board  # noqa: E402
import web_tabs  # noqa: E402

MENU_MARK = "Quit to bbs"           # the title screen's menu line, row 19
INSTRUCTIONS_MARK = "Good Luck"      # the instructions screen, row 20
ANSI_PROBE = b"\x1b[6n"
EXIT_PROMPT = b"it game and forfeit turns!"  # the countdown is about to start
# The value field of the play screen written at (42, 3): position, colour,
# a blank, then the value.
VALUE_SHOW = re.compile(rb"\x1b\[3;42[Hf](?:\x1b\[[0-9;]*m)* (\d+)")


def loopback_pair():
    """Both ends of a loopback TCP connection, Nagle off on each, as a
    telnet caller's line would be."""
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as listener:
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        client = socket.create_connection(listener.getsockname())
        server, _ = listener.accept()
    for s in (client, server):
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return client, server


class NotAvailable(Exception):
    """A part that cannot run yet (a program missing or not far enough)."""


# -- programs on a pseudo-terminal ---------------------------------------------

def _controlling_tty():
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


class Proc:
    """A program on its own pty (80 x 25). Output is read as it comes, with
    the arrival time of every chunk, and fed to a pyte screen in the given
    encoding: UTF-8 for the sysop's screen, CP437 for a caller's line."""

    def __init__(self, argv, cwd, env, encoding="utf-8", pass_fds=(), keep=True):
        master, slave = os.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        self.master = master
        self.started = time.monotonic()
        self.proc = subprocess.Popen(
            argv, cwd=cwd, env=env, stdin=slave, stdout=slave, stderr=slave,
            pass_fds=pass_fds, preexec_fn=_controlling_tty, close_fds=True)
        os.close(slave)
        os.set_blocking(master, False)
        self.pid = self.proc.pid
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)
        self.decoder = codecs.getincrementaldecoder(encoding)(errors="replace")
        self.output = bytearray()
        self.chunks = []  # (arrival time, offset in output, bytes)
        self.eof = False
        self.keep = keep  # False: output is read and thrown away (no screen)

    # Reading ------------------------------------------------------------------

    def _take(self, data, when):
        if not self.keep:
            return
        self.chunks.append((when, len(self.output), data))
        self.output += data
        self.stream.feed(self.decoder.decode(data))

    def pump(self, timeout):
        """Read what comes within `timeout` seconds; True when something came."""
        if self.eof:
            return False
        r, _, _ = select.select([self.master], [], [], max(0.0, timeout))
        if not r:
            return False
        try:
            data = os.read(self.master, 65536)
        except OSError as e:
            if e.errno == errno.EIO:
                self.eof = True
                return False
            if e.errno == errno.EAGAIN:
                return False
            raise
        if not data:
            self.eof = True
            return False
        self._take(data, time.monotonic())
        return True

    def text(self):
        return "\n".join(self.screen.display)

    def wait_screen(self, mark, timeout):
        """Wait until `mark` is on the screen; the arrival time of the chunk
        that put it there."""
        deadline = time.monotonic() + timeout
        while mark not in self.text():
            if self.eof or time.monotonic() > deadline:
                raise NotAvailable("%r not shown within %gs (%s)"
                                   % (mark, timeout, self.describe()))
            self.pump(deadline - time.monotonic())
        return self.chunks[-1][0] if self.chunks else time.monotonic()

    def wait_bytes(self, needle, timeout, start=0):
        """Wait until `needle` is in the output from offset `start`; the
        arrival time of the chunk that completed it, and its end offset."""
        deadline = time.monotonic() + timeout
        while True:
            at = self.output.find(needle, start)
            if at >= 0:
                end = at + len(needle)
                for when, offset, data in self.chunks:
                    if offset + len(data) >= end:
                        return when, end
            if self.eof or time.monotonic() > deadline:
                raise NotAvailable("%r not sent within %gs (%s)"
                                   % (needle, timeout, self.describe()))
            self.pump(deadline - time.monotonic())

    def quiet(self, period, limit=5.0):
        """Read until nothing has come for `period` seconds."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline and self.pump(period):
            pass

    def describe(self):
        code = self.proc.poll()
        state = "running" if code is None else "exit code %s" % code
        rows = [r.rstrip() for r in self.screen.display if r.strip()]
        return "%s; screen: %s" % (state, " | ".join(rows[:6]) or "empty")

    # Writing ------------------------------------------------------------------

    def send(self, data):
        os.write(self.master, data)

    # The end ------------------------------------------------------------------

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.proc.send_signal(signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
        try:
            os.close(self.master)
        except OSError:
            pass


def read_task_counters(pid):
    """(cpu seconds, voluntary switches, involuntary switches) of a process,
    summed over its threads; the CPU time from the scheduler's nanosecond
    count (schedstat), finer than the clock ticks of /proc/PID/stat."""
    cpu = 0.0
    vol = invol = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                cpu += int(f.read().split()[0]) / 1e9
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        vol += int(line.split()[1])
                    elif line.startswith("nonvoluntary_ctxt_switches:"):
                        invol += int(line.split()[1])
        except FileNotFoundError:
            pass
    return cpu, vol, invol


def wait_exit(proc, timeout):
    """Waits in the kernel for a Popen'd child to end (its pidfd, then a
    blocking wait4): the time it ended, and its CPU in proc.rusage. A
    polling wait (Popen.wait, subprocess.call) sleeps in doubling steps and
    puts its own steps into the figures."""
    fd = os.pidfd_open(proc.pid)
    try:
        r, _, _ = select.select([fd], [], [], timeout)
        if not r:
            raise NotAvailable("%s still running after %gs" % (proc.args[0], timeout))
        ended = time.monotonic()
    finally:
        os.close(fd)
    _, status, proc.rusage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    return ended


def memory_rollup(pid):
    """The process's memory from /proc/PID/smaps_rollup, KiB by field
    (Rss, Pss, Private_Dirty, ...)."""
    out = {}
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                parts = line.split()
                if len(parts) == 3 and parts[2] == "kB":
                    out[parts[0].rstrip(":")] = int(parts[1])
    except OSError:
        pass
    return out


# Goals of memory, from a C door measured on this kind of machine: 15.7
# MiB of PSS for 100 sessions, 148 KiB private dirty each, 1900 KiB peak
# RSS of one; the goals allow 1.2 times these.
PEER_TOTAL_PSS_MIB = 15.7
PEER_PRIVATE_DIRTY_KIB = 148
PEER_PEAK_RSS_KIB = 1900


def memory_of(rollups, count):
    """Total PSS and private dirty memory per session of `count` doors at
    the menu (only for many sessions: one session's PSS is its RSS)."""
    if count < 2 or not rollups:
        return []
    total = sum(r.get("Pss", 0) for r in rollups) / 1024.0
    dirty = sum(r.get("Private_Dirty", 0) for r in rollups) / len(rollups)
    at_100 = total * 100.0 / count
    runs = "%d sessions at the menu" % count
    return [
        figure("memory: total PSS of %d sessions" % count, "%.1f MiB" % total, runs, at_100,
               1.2 * PEER_TOTAL_PSS_MIB,
               "<= %.1f MiB for 100 (1.2 x a C door's %.1f)" % (1.2 * PEER_TOTAL_PSS_MIB,
                                                               PEER_TOTAL_PSS_MIB)),
        figure("memory: private dirty per session", "%.0f KiB" % dirty, runs, dirty,
               1.2 * PEER_PRIVATE_DIRTY_KIB,
               "<= %.0f KiB (1.2 x a C door's %d)" % (1.2 * PEER_PRIVATE_DIRTY_KIB,
                                                      PEER_PRIVATE_DIRTY_KIB)),
    ]


def peak_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return None


# -- the door on a board -------------------------------------------------------

class Bench:
    def __init__(self, bin_dir, quick):
        self.bin_dir = bin_dir
        self.quick = quick
        self.root = tempfile.mkdtemp(prefix="quizzaro_bench.")
        self.nodes = 0
        self.rss = []  # peak resident sizes seen, KiB
        self.floor_rss = []  # the same of the floor program
        # Side by side with the references: (measure, ours, reference,
        # ratio, goal), the figures as texts.
        self.compare = []

    def close(self):
        shutil.rmtree(self.root, True)

    def program(self, name):
        # The door as installed, linked whole, where the build has made it;
        # the build tree's own shares the C library for the faked clocks of
        # the end-to-end tests.
        path = os.path.join(self.bin_dir, "static", name)
        if not os.access(path, os.X_OK):
            path = os.path.join(self.bin_dir, name)
        if not os.access(path, os.X_OK):
            raise NotAvailable("%s not built" % path)
        return path

    def env(self, extra=None):
        extra = dict(extra or {})
        extra.setdefault("COMDEV", None)  # not the sysop's own
        return harness.base_env(extra)

    def node(self, remote, graphics="Y"):
        self.nodes += 1
        return board.build_node(self.root, self.nodes, remote=remote, graphics=graphics)

    def local_door(self):
        """zorb10 in LOCAL mode; the sysop's screen and keyboard are the pty."""
        game, system = self.node(remote=False)
        return Proc([self.program("zorb10"), "NONE", system, "LOCAL"], game, self.env())

    def stdio_door(self, graphics="Y"):
        """zorb10 for a remote caller whose line is the pty (COMDEV=stdio)."""
        game, system = self.node(remote=True, graphics=graphics)
        return Proc([self.program("zorb10"), "NONE", system], game,
                    self.env({"COMDEV": "stdio"}), encoding="cp437")

    def telnet_door(self):
        """zorb10 for a caller on a loopback telnet connection (COMDEV=telnet:N);
        the sysop's screen is the pty. Returns (door, client socket)."""
        game, system = self.node(remote=True)
        client, server = loopback_pair()
        fd = server.fileno()
        # The sysop's screen is only drained: reading it into a screen would
        # take the time the caller's answer is to be timed in.
        door = Proc([self.program("zorb10"), "NONE", system], game,
                    self.env({"COMDEV": "telnet:%d" % fd}), pass_fds=(fd,), keep=False)
        server.close()
        return door, TelnetClient(client, door)

    def floor(self):
        """The floor program (only echoes a key) with its line on a pty."""
        return Proc([self.program("bench_floor")], self.root, self.env(), encoding="cp437")

    def telnet_floor(self):
        """The floor program on a loopback TCP connection, as telnet_door."""
        client, server = loopback_pair()
        fd = server.fileno()
        proc = Proc([self.program("bench_floor"), str(fd)], self.root, self.env(),
                    pass_fds=(fd,), keep=False)
        server.close()
        return proc, TelnetClient(client, proc)

    def side_by_side(self, measure, ours, reference, goal, unit="ms", scale=1000.0, digits=2,
                     limit=None):
        """A row of the comparison: the figures (seconds, or `scale` 1 for
        plain numbers), their ratio and whether it meets `limit` (the
        ratio's goal; None: `goal` says it in words)."""
        fmt = "%%.%df %s" % (digits, unit)
        ratio = ours / reference if reference else None
        if limit is not None and ratio is not None:
            verdict = met(ratio <= limit)
        else:
            verdict = "-"
        self.compare.append((measure, fmt % (ours * scale), fmt % (reference * scale),
                             "%.2f" % ratio if ratio is not None else "-", goal, verdict))

    def note_rss(self, door, floor=False):
        try:
            kib = peak_rss_kib(door.pid)
        except OSError:
            return
        if kib:
            (self.floor_rss if floor else self.rss).append(kib)


class TelnetClient:
    """The caller's side of a loopback telnet connection: data with the
    telnet commands taken out, and the arrival time of every data chunk.
    The door's options are neither accepted nor refused; it needs no answer."""

    def __init__(self, sock, sysop=None):
        self.sock = sock
        self.sysop = sysop  # the door's pty, drained so that its screen never blocks it
        sock.setblocking(False)
        self.output = bytearray()
        self.chunks = []
        self.eof = False
        self._iac = b""
        self.screen = pyte.Screen(80, 25)
        self.stream = pyte.Stream(self.screen)
        self.decoder = codecs.getincrementaldecoder("cp437")(errors="replace")

    def _strip(self, data):
        data = self._iac + data
        self._iac = b""
        out = bytearray()
        i = 0
        while i < len(data):
            b = data[i]
            if b != 0xFF:
                out.append(b)
                i += 1
                continue
            if i + 1 >= len(data):
                self._iac = data[i:]
                break
            cmd = data[i + 1]
            if cmd == 0xFF:
                out.append(0xFF)
                i += 2
            elif cmd in (0xFB, 0xFC, 0xFD, 0xFE):
                if i + 2 >= len(data):
                    self._iac = data[i:]
                    break
                i += 3
            elif cmd == 0xFA:
                end = data.find(b"\xff\xf0", i + 2)
                if end < 0:
                    self._iac = data[i:]
                    break
                i = end + 2
            else:
                i += 2
        return bytes(out)

    def pump(self, timeout):
        if self.eof:
            return False
        deadline = time.monotonic() + max(0.0, timeout)
        while True:
            fds = [self.sock] + ([self.sysop.master] if self.sysop and not self.sysop.eof else [])
            r, _, _ = select.select(fds, [], [], max(0.0, deadline - time.monotonic()))
            if self.sock in r:
                break
            if self.sysop and self.sysop.master in r:
                self.sysop.pump(0)
            if time.monotonic() >= deadline:
                return False
        try:
            data = self.sock.recv(65536)
        except BlockingIOError:
            return False
        except OSError:
            self.eof = True
            return False
        if not data:
            self.eof = True
            return False
        when = time.monotonic()
        data = self._strip(data)
        if data:
            self.chunks.append((when, len(self.output), data))
            self.output += data
            self.stream.feed(self.decoder.decode(data))
        return True

    def text(self):
        return "\n".join(self.screen.display)

    wait_screen = Proc.wait_screen
    wait_bytes = Proc.wait_bytes
    quiet = Proc.quiet

    def describe(self):
        rows = [r.rstrip() for r in self.screen.display if r.strip()]
        return "telnet; screen: %s" % (" | ".join(rows[:6]) or "empty")

    def send(self, data):
        self.sock.sendall(data)

    def close(self):
        self.sock.close()


# -- the measurements ------------------------------------------------------------

def median(values):
    return statistics.median(values) if values else None


def percentile(values, p):
    if not values:
        return None
    s = sorted(values)
    k = (len(s) - 1) * p / 100.0
    lo = int(k)
    hi = min(lo + 1, len(s) - 1)
    return s[lo] + (s[hi] - s[lo]) * (k - lo)


def ms(seconds):
    return "%.2f ms" % (seconds * 1000.0)


def met(ok):
    return "met" if ok else "not met"


def figure(measure, text, runs, value, limit, goal=None):
    """A row of the figures: `value` against its goal `limit` (at most),
    the goal in words `goal` (default: "<= limit" in the figure's unit)."""
    if goal is None:
        unit = text.split()[-1] if " " in text else ""
        goal = "<= %g %s" % (limit, unit)
    return (measure, text, runs, goal.strip(), met(value <= limit))


def start_up_local(b):
    runs = 3 if b.quick else 7
    times = []
    for _ in range(runs):
        door = b.local_door()
        try:
            at = door.wait_screen(MENU_MARK, 10)
            times.append(at - door.started)
            b.note_rss(door)
        finally:
            door.stop()
    return [figure("start-up: exec to title screen, LOCAL", ms(median(times)), "%d runs" % runs,
                   median(times) * 1000, 50, "<= 50 ms (start-up in milliseconds)")]


def start_up_remote(b):
    runs = 3 if b.quick else 7
    times = []
    for _ in range(runs):
        door = b.stdio_door(graphics="N")
        try:
            at, _ = door.wait_bytes(ANSI_PROBE, 10)
            times.append(at - door.started)
        finally:
            door.stop()
    return [figure("start-up: exec to ANSI probe, remote (COMDEV=stdio)", ms(median(times)),
                   "%d runs" % runs, median(times) * 1000, 50, "<= 50 ms (start-up in milliseconds)")]


def idle(b, count):
    """CPU per minute and wake-ups per second of `count` doors waiting at
    the menu, each a remote caller on its own pty."""
    window = 5.0 if b.quick else 10.0
    windows = 2 if b.quick else 3
    doors = []
    floor = b.floor() if count == 1 else None
    floor_cpu, floor_wakeups = [], []
    try:
        for _ in range(count):
            doors.append(b.stdio_door())
        for d in doors:
            d.wait_screen(MENU_MARK, 30)
        for d in doors:
            d.quiet(0.2)
        cpu_per_min, wakeups = [], []
        for _ in range(windows):
            before = [read_task_counters(d.pid) for d in doors]
            fb = read_task_counters(floor.pid) if floor else None
            t0 = time.monotonic()
            time.sleep(window)
            elapsed = time.monotonic() - t0
            after = [read_task_counters(d.pid) for d in doors]
            if floor:
                fa = read_task_counters(floor.pid)
                floor_cpu.append((fa[0] - fb[0]) / elapsed * 60.0)
                floor_wakeups.append((fa[1] - fb[1]) / elapsed)
            for d in doors:
                if d.proc.poll() is not None:
                    raise NotAvailable("a door ended while idle at the menu")
            cpu = sum(a[0] - x[0] for a, x in zip(after, before))
            vol = sum(a[1] - x[1] for a, x in zip(after, before))
            cpu_per_min.append(cpu / elapsed * 60.0 / count)
            wakeups.append(vol / elapsed / count)
        for d in doors[:1]:
            b.note_rss(d)
        doors_memory = [memory_rollup(d.pid) for d in doors]
    finally:
        for d in doors:
            d.stop()
        if floor:
            floor.stop()
    if floor:
        b.side_by_side("idle at the menu: CPU time per minute", median(cpu_per_min),
                       median(floor_cpu), "keep (near 0): see the figures")
        b.side_by_side("idle at the menu: wake-ups per second", median(wakeups),
                       median(floor_wakeups), "keep (the door's once-a-second look at the clock)",
                       unit="/s", scale=1.0)
    label = "1 node" if count == 1 else "%d nodes, per node" % count
    runs = "%d windows of %gs" % (windows, window)
    rows = [
        figure("idle at the menu, %s: CPU time per minute" % label,
               "%.1f ms (%.3f%% of a core)" % (median(cpu_per_min) * 1000,
                                               median(cpu_per_min) / 60 * 100),
               runs, median(cpu_per_min) * 1000, 60, "<= 60 ms (0.1% of a core)"),
        figure("idle at the menu, %s: wake-ups per second" % label, "%.2f" % median(wakeups), runs,
               median(wakeups), 2, "<= 2 (a few a second at most)"),
    ]
    return rows + memory_of(doors_memory, count)


def idle_one(b):
    return idle(b, 1)


def idle_hundred(b):
    return idle(b, 20 if b.quick else 100)


def key_latency(line, presses):
    """Key to answer at the menu: I brings the instructions, a key there
    brings the title back; the time from each key to the first byte of the
    answer."""
    samples = []
    line.quiet(0.2)
    screens = [(b"I", INSTRUCTIONS_MARK), (b" ", MENU_MARK)]
    for n in range(presses):
        key, mark = screens[n % 2]
        line.quiet(0.03)
        start_len = len(line.output)
        sent = time.monotonic()
        line.send(key)
        deadline = sent + 5
        while len(line.output) == start_len:
            if time.monotonic() > deadline:
                raise NotAvailable("no answer to a key within 5s (%s)" % line.describe())
            line.pump(deadline - time.monotonic())
        first = next(w for w, off, _ in reversed(line.chunks) if off == start_len)
        samples.append(first - sent)
        line.wait_screen(mark, 5)
    return samples


def floor_latency(line, presses):
    """Key to echo of the floor program: the time from each key to the
    first byte back."""
    samples = []
    for _ in range(presses):
        line.quiet(0.03)
        start_len = len(line.output)
        sent = time.monotonic()
        line.send(b"x")
        deadline = sent + 5
        while len(line.output) == start_len:
            if time.monotonic() > deadline:
                raise NotAvailable("the floor program did not echo within 5s")
            line.pump(deadline - time.monotonic())
        first = next(w for w, off, _ in reversed(line.chunks) if off == start_len)
        samples.append(first - sent)
    return samples


# Key to first byte of a C door measured on this kind of machine (LOCAL,
# a pty, a socket), and its CPU per key on telnet less its idle CPU: the
# goals allow 1.05 times the latencies and the same CPU.
PEER_KEY_P50_MS = {"LOCAL": 0.303, "stdio": 0.298, "telnet": 0.240}
PEER_TELNET_CPU_US = 246


def idle_cpu_rate(proc, seconds=1.0):
    """CPU seconds per second of a program left alone for `seconds`."""
    c0 = read_task_counters(proc.pid)[0]
    t0 = time.monotonic()
    time.sleep(seconds)
    return (read_task_counters(proc.pid)[0] - c0) / (time.monotonic() - t0)


def interleaved(b, name, door, door_line, floor, floor_line, presses):
    """Keys to the door and to the floor program in turn, in rounds of 10;
    key-to-first-byte and CPU per key of both side by side. Returns the
    door's samples and its CPU seconds per key, net of what it spends
    idle in the same time."""
    ours, theirs = [], []
    cpu_ours = cpu_theirs = 0.0
    door_time = 0.0
    idle_rate = idle_cpu_rate(door)
    for _ in range(presses // 10):
        c0 = read_task_counters(door.pid)[0]
        t0 = time.monotonic()
        ours += key_latency(door_line, 10)
        door_time += time.monotonic() - t0
        cpu_ours += read_task_counters(door.pid)[0] - c0
        c0 = read_task_counters(floor.pid)[0]
        theirs += floor_latency(floor_line, 10)
        cpu_theirs += read_task_counters(floor.pid)[0] - c0
    n = len(ours)
    floor_goal = "- (a reading aid: the floor is the machine's own limit)"
    b.side_by_side("key to first byte p50, %s" % name, percentile(ours, 50),
                   percentile(theirs, 50), floor_goal)
    # The floor's tail in the same sitting is the machine's (scheduling,
    # other load): what of ours lies above it is our own.
    b.side_by_side("key to first byte p99, %s" % name, percentile(ours, 99),
                   percentile(theirs, 99), floor_goal)
    b.side_by_side("CPU per key, %s" % name, cpu_ours / n, cpu_theirs / len(theirs),
                   floor_goal, unit="us", scale=1e6, digits=0)
    return ours, cpu_ours / n, max(0.0, cpu_ours - idle_rate * door_time) / n


def syscalls_per_key(door, line, presses):
    """The door's system calls per key (strace -c -f attached for
    `presses` keys at the menu): (total per key, the largest few by name)."""
    out = tempfile.mktemp(prefix="quizzaro_strace.")
    tracer = subprocess.Popen(["strace", "-c", "-f", "-qq", "-o", out, "-p", str(door.pid)],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and not tracer_attached(door.pid):
            time.sleep(0.01)
        line.quiet(0.3)
        key_latency(line, presses)
        line.quiet(0.1)
    finally:
        tracer.send_signal(signal.SIGINT)
        tracer.wait(10)
    counts = strace_counts(out)
    os.remove(out)
    total = counts.pop("total", 0)
    top = sorted(counts.items(), key=lambda kv: -kv[1])[:5]
    return total / presses, ", ".join("%s %.1f" % (k, v / presses) for k, v in top)


def tracer_attached(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("TracerPid:"):
                    return int(line.split()[1]) != 0
    except OSError:
        pass
    return False


def strace_counts(path):
    """Calls by system call name (and "total") from strace -c's table."""
    counts = {}
    try:
        with open(path) as f:
            for line in f:
                parts = line.split()
                if len(parts) >= 5 and parts[0][0].isdigit() and parts[3].isdigit():
                    counts[parts[-1]] = int(parts[3])
    except OSError:
        pass
    return counts


def latency_rows(name, kind, samples, cpu, cpu_net, calls):
    keys = "%d keys" % len(samples)
    p50 = percentile(samples, 50)
    goal = 1.05 * PEER_KEY_P50_MS[kind]
    rows = [figure("key to answer, %s: p50" % name, ms(p50), keys, p50 * 1000, goal,
                   "<= %.3f ms (1.05 x a C door's %.3f)" % (goal, PEER_KEY_P50_MS[kind])),
            figure("key to answer, %s: p99" % name, ms(percentile(samples, 99)), keys,
                   percentile(samples, 99) * 1000, 1.0, "<= 1 ms (well under a millisecond)")]
    if kind == "telnet":
        rows.append(figure("CPU per key, %s, net of idle" % name, "%.0f us" % (cpu_net * 1e6), keys,
                           cpu_net * 1e6, PEER_TELNET_CPU_US,
                           "<= %d us (a C door's, net of idle)" % PEER_TELNET_CPU_US))
    else:
        rows.append(figure("CPU per key, %s" % name, "%.0f us" % (cpu * 1e6), keys, cpu * 1e6,
                           250, "<= 250 us (below a C door's on telnet)"))
    if calls:
        per_key, top = calls
        rows.append(figure("system calls per key, %s" % name, "%.1f" % per_key, top, per_key,
                           28, "<= 28 (the pty path's count before)"))
    return rows


def latency_part(b, kind, label, door, door_line, floor, floor_line, stop):
    presses = 40 if b.quick else 200
    try:
        door_line.wait_screen(MENU_MARK, 10)
        samples, cpu, cpu_net = interleaved(b, label, door, door_line, floor, floor_line, presses)
        b.note_rss(door)
        b.note_rss(floor, floor=True)
        calls = syscalls_per_key(door, door_line, 20 if b.quick else 40) \
            if shutil.which("strace") else None
    finally:
        stop()
    names = {"LOCAL": "LOCAL keyboard on a pty", "stdio": "caller's line on a pty (COMDEV=stdio)",
             "telnet": "caller's line on loopback telnet (COMDEV=telnet:N)"}
    return latency_rows(names[kind], kind, samples, cpu, cpu_net, calls)


def latency_local(b):
    door, floor = b.local_door(), b.floor()
    return latency_part(b, "LOCAL", "LOCAL", door, door, floor, floor,
                        lambda: (door.stop(), floor.stop()))


def latency_stdio(b):
    door, floor = b.stdio_door(), b.floor()
    return latency_part(b, "stdio", "caller on a pty (COMDEV=stdio)", door, door, floor, floor,
                        lambda: (door.stop(), floor.stop()))


def latency_telnet(b):
    door, line = b.telnet_door()
    floor, floor_line = b.telnet_floor()
    return latency_part(b, "telnet", "COMDEV=telnet:N", door, line, floor, floor_line,
                        lambda: (door.stop(), line.close(), floor.stop(), floor_line.close()))


def countdown(b):
    """Plays questions without answering and times the value redraws of
    each countdown: pass k (1 to 11) is due 4000 + 1000 (k - 1) ms after the
    eXit prompt that precedes the countdown."""
    questions = 1 if b.quick else 3
    door = b.stdio_door()
    offsets, overall = [], []
    try:
        door.wait_screen(MENU_MARK, 10)
        door.quiet(0.2)
        door.send(b"P")
        door.wait_screen("Press any key to begin", 10)
        door.quiet(0.2)
        door.send(b" ")
        start = len(door.output)
        for _ in range(questions):
            anchor, start = door.wait_bytes(EXIT_PROMPT, 30, start)
            last = None
            for k in range(1, 12):
                due = anchor + 4.0 + (k - 1)
                while True:
                    m = VALUE_SHOW.search(door.output, start)
                    if m:
                        break
                    if door.eof or time.monotonic() > due + 5:
                        raise NotAvailable("countdown pass %d not shown (%s)"
                                           % (k, door.describe()))
                    door.pump(due + 5 - time.monotonic())
                when = next(w for w, off, data in door.chunks if off + len(data) >= m.end())
                start = m.end()
                offsets.append(when - due)
                last = when - due
            overall.append(last)
        b.note_rss(door)
        if os.environ.get("BENCH_DEBUG"):
            print("countdown offsets (ms):", ["%.1f" % (o * 1000) for o in offsets])
    finally:
        door.stop()
    worst = max(abs(x) for x in offsets)
    # Pass k's length less its 1000 ms (passes 2 to 11), apart from where
    # the first one began.
    lengths = [offsets[i] - offsets[i - 1] for i in range(len(offsets)) if i % 11 != 0]
    runs = "%d questions, %d passes" % (questions, len(offsets))
    # Early or late alike: the worst is the largest distance, never below 0.
    worst_length = max(abs(x) for x in lengths)
    within = "within 5 ms"
    return [
        figure("countdown: pass end from its schedule, median", ms(median(offsets)), runs,
               abs(median(offsets)) * 1000, 5, within),
        figure("countdown: pass end from its schedule, worst (early or late)", ms(worst), runs,
               worst * 1000, 5, within),
        figure("countdown: pass length from 1000 ms, worst (short or long)", ms(worst_length),
               "%d passes" % len(lengths), worst_length * 1000, 5, within),
        figure("countdown: drift over the whole question (pass 11)", ms(median(overall)),
               "%d questions" % questions, abs(median(overall)) * 1000, 5, within),
    ]


def hang_up(b):
    """Hang-ups during a question's countdown, an answer locked in: the
    time from the hang-up to the door's exit, on the real clock. The caller
    closes the pty, or the host sends SIGHUP and keeps the pty open."""
    runs = 3 if b.quick else 10
    rows = []
    for how in ("the pty closed", "SIGHUP, the pty kept open"):
        times = []
        for _ in range(runs):
            door = b.stdio_door()
            try:
                door.wait_screen(MENU_MARK, 10)
                door.quiet(0.2)
                door.send(b"P")
                door.wait_screen("Press any key to begin", 10)
                door.quiet(0.2)
                door.send(b" ")
                door.wait_bytes(EXIT_PROMPT, 30)
                door.send(b"1")
                door.quiet(0.2)
                if how == "the pty closed":
                    hung_up = time.monotonic()
                    os.close(door.master)
                    door.master = -1
                else:
                    hung_up = time.monotonic()
                    door.proc.send_signal(signal.SIGHUP)
                    # Its output is read to the end (the pty closes as it
                    # exits); the wait for its exit then blocks.
                    while not door.eof and time.monotonic() < hung_up + 15:
                        door.pump(hung_up + 15 - time.monotonic())
                times.append(wait_exit(door.proc, 15) - hung_up)
            finally:
                door.stop()
        runs_text = "%d calls" % runs
        goal = "<= 200 ms (well under 200 ms)"
        rows += [figure("hang-up in the countdown to exit, %s: median" % how, ms(median(times)),
                        runs_text, median(times) * 1000, 200, goal),
                 figure("hang-up in the countdown to exit, %s: worst" % how, ms(max(times)),
                        runs_text, max(times) * 1000, 200, goal)]
    return rows


def run_converter(b, argv, work, terminal, strace_out=None):
    """One run of a converter; its time, from exec to exit. With
    `strace_out` it runs under strace -c -f, which writes its counts there
    (the time is then the tracer's, not to be used)."""
    if strace_out:
        argv = ["strace", "-c", "-f", "-qq", "-o", strace_out] + list(argv)
    if terminal:
        proc = Proc(argv, work, b.env(), keep=False)
        t0 = proc.started
        # Its output is read as it comes (a terminal that stopped reading
        # would stop it) until the pty closes, then the wait blocks.
        deadline = t0 + 120
        while not proc.eof and time.monotonic() < deadline:
            proc.pump(deadline - time.monotonic())
        end = wait_exit(proc.proc, max(1.0, deadline - time.monotonic()))
        try:
            os.close(proc.master)
        except OSError:
            pass
        code = proc.proc.returncode
    else:
        t0 = time.monotonic()
        proc = subprocess.Popen(argv, cwd=work, env=b.env(), stdin=subprocess.DEVNULL,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        end = wait_exit(proc, 120)
        code = proc.returncode
    if code != 0:
        raise NotAvailable("%s ended with %s" % (" ".join(argv), code))
    return end - t0


def converter(b):
    """zorbconv on 32767 questions; /D side by side with the reference
    converter (one read, one write), run in turn with it."""
    runs = 2 if b.quick else 5
    program = b.program("zorbconv")
    reference = b.program("bench_reference_converter")
    work = os.path.join(b.root, "CONV")
    os.makedirs(work, exist_ok=True)
    fixture = harness.BoardFixture(work)
    groups = board.questions(32767)
    text = harness.question_text(groups)
    results, reference_times = {}, {}
    for option, terminal in (("/D", True), ("/T", True), ("/D", False), ("/T", False)):
        times, ref_times = [], []
        for _ in range(runs):
            for argv in ([program, option],) + (([reference],) if option == "/D" else ()):
                for name in ("QUESTION.DAT", "QUESTION.TXT", "BADQUEST.TXT"):
                    if fixture.exists(name):
                        os.remove(fixture.path(name))
                if option == "/D":
                    fixture.write("QUESTION.TXT", text)
                else:
                    fixture.question_dat(groups)
                took = run_converter(b, argv, work, terminal)
                if argv[0] == reference:
                    ref_times.append(took)
                    with open(fixture.path("QUESTION.DAT"), "rb") as f:
                        if f.read() != ours:
                            raise NotAvailable("the reference converter's records differ")
                    continue
                times.append(took)
                check = "QUESTION.DAT" if option == "/D" else "QUESTION.TXT"
                with open(fixture.path(check), "rb") as f:
                    ours = f.read()
                expected = 32767 * harness.QUESTION_RECORD_SIZE if option == "/D" else len(text)
                if len(ours) != expected:
                    raise NotAvailable("zorbconv %s wrote %d bytes, not %d"
                                       % (option, len(ours), expected))
        results[option, terminal] = times
        if ref_times:
            reference_times[terminal] = ref_times
    where = {True: "on a terminal (pty)", False: "without a terminal"}
    for terminal in (False, True):
        b.side_by_side("zorbconv /D, 32767 questions, %s" % where[terminal],
                       median(results["/D", terminal]), median(reference_times[terminal]),
                       "<= 1.5", limit=1.5)
    rows = []
    for (option, terminal), times in results.items():
        limit = 1.5 * median(reference_times[terminal]) * 1000
        rows.append(figure("converter: 32767 questions, %s, %s" % (
            "text to records (/D)" if option == "/D" else "records to text (/T)",
            where[terminal]), ms(median(times)), "%d runs" % runs, median(times) * 1000, limit,
            "<= %.1f ms (1.5 x the reference's /D)" % limit))
    # System calls, counted by strace in a run of their own.
    if shutil.which("strace"):
        for terminal in (False, True):
            counts = {}
            for argv in ([program, "/D"], [reference]):
                fixture.write("QUESTION.TXT", text)
                out = os.path.join(b.root, "strace.txt")
                run_converter(b, argv, work, terminal, strace_out=out)
                counts[argv[0]] = strace_counts(out).get("total", 0)
            rows.append(figure("converter: system calls of zorbconv /D, %s" % where[terminal],
                               "%d" % counts[program], "reference: %d" % counts[reference],
                               counts[program], 200, "<= 200"))
    return rows


def memory(b):
    if not b.rss:
        raise NotAvailable("no door session ran")
    if b.floor_rss:
        b.side_by_side("peak RSS", max(b.rss) / 1024.0, max(b.floor_rss) / 1024.0,
                       "- (a reading aid: the floor links only the C library)", unit="MiB",
                       scale=1.0)
    limit = 1.2 * PEER_PEAK_RSS_KIB
    return [figure("memory: peak resident size of one session", "%.0f KiB" % max(b.rss),
                   "largest of %d sessions" % len(b.rss), max(b.rss), limit,
                   "<= %.0f KiB (1.2 x a C door's %d)" % (limit, PEER_PEAK_RSS_KIB))]


def web(b):
    """The web front with 1, 50 and 250 tabs at the menu (1 and 20 with
    --quick): key to first frame, CPU per key, PSS per tab."""
    b.program("zorbdoor")
    rows = []
    presses = 40 if b.quick else 200
    for count in ((1, 20) if b.quick else (1, 50, 250)):
        r = web_tabs.measure(b.bin_dir, b.root, count, presses, b.env(), read_task_counters,
                             memory_rollup)
        keys = "%d keys, %d tabs" % (len(r["samples"]), count)
        p50, p99 = percentile(r["samples"], 50), percentile(r["samples"], 99)
        label = "web front, %d tab%s" % (count, "" if count == 1 else "s")
        peer = "the same as a C web terminal's %.2f ms at 250 tabs" % web_tabs.PEER_P50_MS
        rows += [
            figure("%s: key to first frame p50" % label, ms(p50), keys, p50 * 1000,
                   web_tabs.PEER_P50_MS, "<= %.2f ms (%s)" % (web_tabs.PEER_P50_MS, peer)),
            figure("%s: key to first frame p99" % label, ms(percentile(r["samples"], 99)), keys,
                   p99 * 1000, 1.0, "<= 1 ms (well under a millisecond)"),
            figure("%s: CPU per key, the front" % label, "%.0f us" % (r["cpu_front"] * 1e6), keys,
                   r["cpu_front"] * 1000, 1.2 * web_tabs.PEER_CPU_MS,
                   "<= %.0f us (1.2 x a C web terminal's %.0f)" % (
                       1200 * web_tabs.PEER_CPU_MS, 1000 * web_tabs.PEER_CPU_MS)),
            figure("%s: CPU per key, the front, the pool and the call's bridge" % label,
                   "%.0f us" % (r["cpu_all"] * 1e6),
                   "%s, %d of %d calls with a bridge process" % (keys, r["bridges"],
                                                                   r["keyed"]),
                   r["cpu_all"] * 1000,
                   1.2 * web_tabs.PEER_CPU_MS,
                   "<= %.0f us (the same)" % (1200 * web_tabs.PEER_CPU_MS)),
            figure("%s: PSS per tab (the server's processes, less before the tabs)" % label,
                   "%.0f KiB" % r["pss_per_tab"], "%d processes" % r["processes"],
                   r["pss_per_tab"], 1.5 * web_tabs.PEER_PSS_KIB,
                   "<= %.0f KiB (1.5 x a C web terminal's %d)" % (1.5 * web_tabs.PEER_PSS_KIB,
                                                                  web_tabs.PEER_PSS_KIB)),
        ]
        if count > 1:
            rows.append(figure("%s: the front's PSS after they closed" % label,
                               "%d KiB" % r["front_after"],
                               "%d KiB before they opened" % r["front_before"],
                               r["front_after"], 1.25 * r["front_before"],
                               "<= 1.25 x before they opened"))
    return rows


PARTS = [
    ("startup-local", start_up_local, 1),
    ("startup-remote", start_up_remote, 1),
    ("idle-1", idle_one, 2),
    ("idle-100", idle_hundred, 2),
    ("latency-local", latency_local, 2),
    ("latency-stdio", latency_stdio, 2),
    ("latency-telnet", latency_telnet, 2),
    ("countdown", countdown, 3),
    ("hangup", hang_up, 4),
    ("memory", memory, 1),
    ("converter", converter, 2),
    ("web", web, 2),
]


# -- the machine and the report -----------------------------------------------------

def machine():
    model = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    load = " ".join("%.1f" % v for v in os.getloadavg())
    return [("CPU", model), ("cores (nproc)", str(os.cpu_count())),
            ("kernel", platform.release()), ("load average at the end (1, 5, 15 min)", load),
            ("date", datetime.date.today().isoformat())]


def table(rows):
    """The figures as text: measure, figure, verdict, goal, runs."""
    w0 = max(len(r[0]) for r in rows)
    w1 = max(len(r[1]) for r in rows)
    w3 = max(len(r[3]) for r in rows)
    return ["%-*s  %-*s  %-7s  %-*s  %s" % (w0, r[0], w1, r[1], r[4], w3, r[3], r[2])
            for r in rows]


NOTES_HEADING = "## Reading the ratios"


def markdown(path, rows, command, compare=()):
    lines = [
        "# Benchmarks",
        "",
        "Figures of the real programs (`zorb10`, `zorbconv`, `zorbdoor --web`), each",
        "the median of the runs given, with its goal and whether it is met. Produced",
        "by (`make bench` runs the same on build/bin):",
        "",
        "    " + command,
        "",
        "The door runs on a board made by `bench/board.py`; a caller's line is a",
        "pseudo-terminal (`COMDEV=stdio`) or a loopback telnet connection",
        "(`COMDEV=telnet:N`). Key to answer is the time from a key written to the",
        "door's line to the first byte of its answer (at the menu: I for the",
        "instructions, any key for the title again). A countdown pass is due",
        "4000 ms + 1000 ms per pass after the eXit prompt that opens the countdown;",
        "its end is when the new value arrives on the line. A hang-up is timed from",
        "the caller's pty closed (or SIGHUP sent to the door, the pty left open)",
        "during a countdown, an answer locked in, to the door's exit, on the real",
        "clock. Idle figures are taken",
        "from /proc (CPU time of all threads, voluntary context switches) while",
        "the doors wait at the menu. The door measured is the one installed",
        "(build/bin/static/zorb10, linked whole). The web front's figures come from tabs at the",
        "menu, each a WebSocket of bench/web_tabs.py's own client; a key goes to one",
        "of ten of them in turn and is timed to the first frame of its answer.",
        "",
        "## Machine",
        "",
        "| | |",
        "|---|---|",
    ]
    lines += ["| %s | %s |" % kv for kv in machine()]
    lines += ["", "## Figures", "", "| measure | figure | goal | | runs |",
              "|---|---|---|---|---|"]
    lines += ["| %s | %s | %s | %s | %s |" % (r[0], r[1], r[3], r[4], r[2]) for r in rows]
    if compare:
        lines += [
            "",
            "## Side by side with the references",
            "",
            "Measured in the same run, in turn with the door and the converter: the",
            "door against `bench_floor` (bench/floor.cc), a program that only echoes",
            "each key on the same kind of line, which shows the machine's own limit;",
            "`zorbconv /D` against `bench_reference_converter`",
            "(bench/reference_converter.cc), which makes the same records (checked",
            "byte for byte) with one read and one write. Ratio: ours / reference.",
            "",
            "| measure | ours | reference | ratio | goal | |",
            "|---|---|---|---|---|---|",
        ]
        lines += ["| %s | %s | %s | %s | %s | %s |" % r for r in compare]
    lines += [
        "",
        "Goals of the door: idle near 0% of a core with a few wake-ups a second at",
        "most, key to answer well under a millisecond, a hang-up to exit well",
        "under 200 ms, every countdown pass within",
        "5 ms of its schedule, start-up in milliseconds, a few MB of memory.",
        "",
    ]
    # The hand-written reading of the figures, kept from the file's last
    # version.
    try:
        with open(path) as f:
            old = f.read()
        at = old.find(NOTES_HEADING)
        if at >= 0:
            lines += ["", old[at:].rstrip("\n"), ""]
    except OSError:
        pass
    with open(path, "w") as f:
        f.write("\n".join(lines))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--bin", default=os.path.join(SOURCE, "build", "bin"))
    ap.add_argument("--quick", action="store_true", help="fewer and shorter runs")
    ap.add_argument("--only", default="", help="comma-separated parts (a name before its dash: "
                    "all its parts): " + ",".join(p[0] for p in PARTS))
    ap.add_argument("--markdown", help="also write the table to this file")
    args = ap.parse_args()
    # A name before its dash stands for all its parts ("latency": the three
    # lines' key latency).
    only = set()
    for name in filter(None, args.only.split(",")):
        only |= {p[0] for p in PARTS if p[0].startswith(name + "-")} or {name}
    unknown = only - {p[0] for p in PARTS}
    if unknown:
        ap.error("unknown parts: " + ",".join(sorted(unknown)))

    b = Bench(os.path.abspath(args.bin), args.quick)
    rows = []
    try:
        for name, fn, count in PARTS:
            if only and name not in only:
                continue
            try:
                rows += fn(b)
            except NotAvailable as e:
                rows += [(name, "n/a (not yet available)", str(e)[:160], "-", "not met")] \
                    if count else []
            except Exception as e:  # a part that breaks must not stop the others
                rows.append((name, "n/a (failed)", "%s: %s" % (type(e).__name__, str(e)[:140]),
                             "-", "not met"))
            sys.stdout.flush()
    finally:
        b.close()

    for key, value in machine():
        print("%s: %s" % (key, value))
    print()
    for line in table([("measure", "figure", "runs", "goal", "")] + rows):
        print(line)
    if b.compare:
        print()
        w = max(len(r[0]) for r in b.compare)
        print("%-*s  %12s  %12s  %6s  %-7s  %s" % (w, "side by side", "ours", "reference", "ratio",
                                                   "", "goal"))
        for r in b.compare:
            print("%-*s  %12s  %12s  %6s  %-7s  %s" % (w, r[0], r[1], r[2], r[3], r[5], r[4]))
    missed = [r[0] for r in rows if r[4] == "not met"] + \
        [r[0] for r in b.compare if r[5] == "not met"]
    print("\n%d of %d goals met" % (len(rows) + len(b.compare) - len(missed) -
                                   sum(1 for r in b.compare if r[5] == "-"),
                                   len(rows) + sum(1 for r in b.compare if r[5] != "-")))
    if args.markdown:
        command = " ".join(["/usr/bin/python3", os.path.relpath(os.path.abspath(__file__))]
                           + sys.argv[1:])
        markdown(args.markdown, rows, command, b.compare)
        print("\nwritten to " + args.markdown)


if __name__ == "__main__":
    main()
