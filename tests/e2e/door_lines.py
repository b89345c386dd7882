"""The door on its lines: the caller's screen (pyte, fed CP437), a telnet
client, the caller's line on a pty or on an inherited socket, and Door,
which starts zorb10 as a board does with the sysop's screen on a pty; the
caller answers the ANSI probe.
"""

import codecs
import os
import time

import pyte

from programs import COLUMNS, ROWS

# -- the door on its lines ------------------------------------------------------
#
# A door process has up to two ends we talk on: the caller's line (a pty on
# its standard I/O for COMDEV=stdio, or a socket it inherited for telnet:N
# and fd:N), where it sends CP437 bytes, and the sysop's terminal (a pty on
# its standard output, UTF-8), which a door on standard I/O does not have.
# Each end feeds its own pyte screen.

PROBE = b"\x1b[6n"
PROBE_REPLY = b"\x1b[25;80R"


class Screen:
    """A pyte screen fed with bytes in a given encoding. Rows and columns
    count from 1."""

    def __init__(self, encoding, rows=ROWS, columns=COLUMNS):
        self.screen = pyte.Screen(columns, rows)
        self.stream = pyte.Stream(self.screen)
        self.decoder = codecs.getincrementaldecoder(encoding)(errors="replace")
        self._display = None  # the rows as text, until the next feed

    def feed(self, data):
        self.stream.feed(self.decoder.decode(data))
        self._display = None

    def display(self):
        if self._display is None:
            self._display = self.screen.display
        return self._display

    def lines(self):
        return [line.rstrip() for line in self.display()]

    def row(self, n):
        return self.display()[n - 1].rstrip()

    def text(self):
        return "\n".join(self.lines())

    def at(self, column, row, length):
        """`length` characters from (column, row)."""
        return self.display()[row - 1][column - 1:column - 1 + length]

    def cell(self, column, row):
        """The pyte character at (column, row): .data, .fg, .bold, ..."""
        return self.screen.buffer[row - 1][column - 1]

    def cursor(self):
        return self.screen.cursor.x + 1, self.screen.cursor.y + 1

    def dump(self):
        lines = ["%2d|%s" % (i + 1, line) for i, line in enumerate(self.lines())]
        lines.append("cursor %d,%d" % self.cursor())
        return "\n".join(lines)


TELNET_IAC, TELNET_DONT, TELNET_DO, TELNET_WONT, TELNET_WILL = 255, 254, 253, 252, 251
TELNET_SB, TELNET_SE = 250, 240
TELNET_BINARY, TELNET_ECHO, TELNET_SGA = 0, 1, 3


class TelnetClient:
    """The client's side of telnet, as a terminal program does it: lets the
    server echo and suppress go-ahead, agrees to binary both ways, refuses
    everything else; commands are taken out of the data, a doubled FFh is
    one data byte."""

    def __init__(self, send):
        self._send = send
        self._state = "data"
        self._command = 0
        self.received = []  # (command, option) in the order they came
        self._him = set()   # options the server does
        self._us = set()    # options we do

    def decode(self, data):
        out = bytearray()
        for b in data:
            state = self._state
            if state == "data":
                if b == TELNET_IAC:
                    self._state = "iac"
                else:
                    out.append(b)
            elif state == "iac":
                if b == TELNET_IAC:
                    out.append(b)
                    self._state = "data"
                elif b in (TELNET_WILL, TELNET_WONT, TELNET_DO, TELNET_DONT):
                    self._command = b
                    self._state = "option"
                elif b == TELNET_SB:
                    self._state = "sb"
                else:
                    self.received.append((b, None))
                    self._state = "data"
            elif state == "option":
                self.received.append((self._command, b))
                self._negotiate(self._command, b)
                self._state = "data"
            elif state == "sb":
                if b == TELNET_IAC:
                    self._state = "sb-iac"
            elif state == "sb-iac":
                self._state = "data" if b == TELNET_SE else "sb"
        return bytes(out)

    def _negotiate(self, command, option):
        # Answer only what changes a state, so that no loop can start.
        if command == TELNET_WILL and option not in self._him:
            if option in (TELNET_BINARY, TELNET_ECHO, TELNET_SGA):
                self._him.add(option)
                self._reply(TELNET_DO, option)
            else:
                self._reply(TELNET_DONT, option)
        elif command == TELNET_WONT and option in self._him:
            self._him.discard(option)
            self._reply(TELNET_DONT, option)
        elif command == TELNET_DO and option not in self._us:
            if option in (TELNET_BINARY, TELNET_SGA):
                self._us.add(option)
                self._reply(TELNET_WILL, option)
            else:
                self._reply(TELNET_WONT, option)
        elif command == TELNET_DONT and option in self._us:
            self._us.discard(option)
            self._reply(TELNET_WONT, option)

    def _reply(self, command, option):
        self._send(bytes([TELNET_IAC, command, option]))

    @staticmethod
    def encode(data):
        return data.replace(b"\xff", b"\xff\xff")


class Line:
    """One end of a door's line: a descriptor we read and write, its screen,
    and, for a caller, the answer to the ANSI probe: a fixed position
    (answer_probe True), or with answer_probe "screen" the position the
    emulator's own cursor has when the request comes, counted in the
    characters its encoding makes of the bytes."""

    def __init__(self, fd, encoding, answer_probe=False, telnet=False, name="line", sock=None):
        self.fd = fd
        self.sock = sock         # the socket object that owns fd, if any
        self.name = name
        self.screen = Screen(encoding)
        if answer_probe == "screen":
            self.screen.screen.write_process_input = lambda text: self.send(text.encode("ascii"))
        self.answer_probe = answer_probe
        self.probes = 0          # position requests seen
        self.output = b""        # every byte received (after telnet)
        self.raw = b""           # every byte received (before telnet)
        self.eof = False
        self.telnet = TelnetClient(self._write_raw) if telnet else None

    def fileno(self):
        return self.fd

    def on_readable(self):
        try:
            data = os.read(self.fd, 65536)
        except OSError:  # EIO: the other side of a pty has gone
            data = b""
        if not data:
            self.eof = True
            return
        self.raw += data
        if self.telnet:
            data = self.telnet.decode(data)
        before = len(self.output)
        self.output += data
        self.screen.feed(data)
        if self.answer_probe:
            # A request may arrive in two reads: look a little behind.
            window = self.output[max(0, before - len(PROBE) + 1):]
            for _ in range(window.count(PROBE)):
                self.probes += 1
                if self.answer_probe != "screen":
                    self.send(PROBE_REPLY)

    def _write_raw(self, data):
        view = memoryview(data)
        while view:
            try:
                n = os.write(self.fd, view)
            except BlockingIOError:
                select_wait([], [self.fd], 1.0)
                continue
            view = view[n:]

    def send(self, keys):
        if isinstance(keys, str):
            keys = keys.encode("cp437")
        if self.telnet:
            keys = TelnetClient.encode(keys)
        self._write_raw(keys)

    def close(self):
        if self.fd >= 0:
            if self.sock is not None:
                self.sock.close()
            else:
                os.close(self.fd)
            self.fd = -1
        self.eof = True


class SocketCaller:
    """A caller on a connected socket (telnet or raw), its terminal a Line's
    pyte screen; looks to the harness's scripts like a door. Closing it is
    the caller's hang-up."""

    def __init__(self, sock, encoding="cp437", answer_probe=True, telnet=False, name="caller"):
        self.sock = sock
        sock.setblocking(False)
        self.caller = Line(sock.fileno(), encoding, answer_probe=answer_probe, telnet=telnet,
                           name=name, sock=sock)
        self.code = None

    def lines(self):
        return [self.caller] if not self.caller.eof else []

    def screen(self, side=None):
        return self.caller.screen

    def send(self, keys, side=None):
        self.caller.send(keys)

    def hang_up(self):
        self.close()

    def exited(self):
        if self.caller.eof and self.code is None:
            self.code = 0
        return self.caller.eof

    def dump(self):
        return self.caller.screen.dump()

    def close(self):
        if self.sock is not None:
            self.caller.close()
            self.sock = None


def select_wait(readers, writers, timeout):
    import select
    try:
        return select.select(readers, writers, [], max(0.0, timeout))
    except InterruptedError:
        return [], [], []


def connected_sockets(transport):
    """Two connected stream sockets: a socketpair ("unix") or both ends of
    a loopback TCP connection ("tcp")."""
    import socket
    if transport == "unix":
        return socket.socketpair(socket.AF_UNIX, socket.SOCK_STREAM)
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as server:
        server.bind(("127.0.0.1", 0))
        server.listen(1)
        client = socket.create_connection(server.getsockname())
        accepted, _ = server.accept()
    client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    return client, accepted


class Door:
    """zorb10 (or any program) started as a board starts it.

    line is one of
      "local"   the program's standard I/O is the sysop's terminal (a pty);
      "stdio"   COMDEV=stdio: the pty on its standard I/O is the caller's line;
      "telnet"  COMDEV=telnet:N: a socketpair end inherited as descriptor N
                is the caller's line, the sysop's terminal is a pty;
      "fd"      COMDEV=fd:N, raw bytes on the socket;
      "relay"   a host that relays the caller through the pty on the program's
                standard I/O (the caller's line) and leaves the caller's socket
                open to it as descriptor N as well (COMDEV=telnet:N tells a
                host's script the number); what reaches that socket is read
                into `left_open`, which has no sysop behind it.
    The socket is one of a socketpair, or with transport="tcp" a loopback TCP
    connection. The caller answers the ANSI probe when answer_probe is true.
    """

    def __init__(self, argv, cwd, env, line="stdio", answer_probe=True, transport="unix",
                 preexec_fn=None, caller_encoding="cp437"):
        import ptyprocess
        env = dict(env)
        pass_fds = ()
        self.caller = None
        self.sysop = None
        self._socket = None
        self.left_open = None
        on_pty = line in ("stdio", "relay")  # the pty is the caller's line
        if line in ("telnet", "fd", "relay"):
            ours, theirs = connected_sockets(transport)
            self._socket = ours
            theirs.set_inheritable(True)  # the spawn keeps it open, exec must too
            env["COMDEV"] = "%s:%d" % ("telnet" if line == "relay" else line, theirs.fileno())
            pass_fds = (theirs.fileno(),)
        elif line == "stdio":
            env["COMDEV"] = "stdio"
        else:
            env.pop("COMDEV", None)
        try:
            self.process = ptyprocess.PtyProcess.spawn(list(argv), cwd=cwd, env=env,
                                                       dimensions=(ROWS, COLUMNS),
                                                       pass_fds=pass_fds,
                                                       preexec_fn=preexec_fn)
        finally:
            if pass_fds:
                theirs.close()
        # The pty is ours to close (closing it is the hang-up on stdio).
        fd = os.dup(self.process.fd)
        self.process.fileobj.close()
        self.process.fd = -1
        self.process.closed = True
        pty = Line(fd, caller_encoding if on_pty else "utf-8",
                   answer_probe=answer_probe if on_pty else False,
                   name="caller" if on_pty else "sysop")
        if on_pty:
            self.caller = pty
        else:
            self.sysop = pty
        if self._socket is not None:
            self._socket.setblocking(False)
            socket_end = Line(self._socket.fileno(), caller_encoding,
                              answer_probe=answer_probe and not on_pty,
                              telnet=(line == "telnet"), name="socket" if on_pty else "caller",
                              sock=self._socket)
            if on_pty:
                self.left_open = socket_end
            else:
                self.caller = socket_end
        self.pid = self.process.pid
        self._pidfd = os.pidfd_open(self.pid)
        self.code = None

    # -- reading -----------------------------------------------------------

    def lines(self):
        return [l for l in (self.caller, self.sysop, self.left_open)
                if l is not None and not l.eof]

    def pump(self, timeout=0.05):
        """Reads what the program wrote within `timeout` seconds."""
        readers = self.lines()
        if not readers:
            return False
        ready, _, _ = select_wait(readers, [], timeout)
        for line in ready:
            line.on_readable()
        return True

    def side(self, side=None):
        line = {"caller": self.caller, "sysop": self.sysop}[side] if side else (self.caller or self.sysop)
        if line is None:
            raise AssertionError("this door has no %s side" % side)
        return line

    def screen(self, side=None):
        return self.side(side).screen

    def dump(self):
        parts = []
        for line in (self.caller, self.sysop):
            if line is not None:
                parts.append("%s screen%s:\n%s" % (line.name, " (closed)" if line.eof else "",
                                                    line.screen.dump()))
                # What cleared screens hide.
                parts.append("last bytes: %r" % line.output[-600:])
        if self.code is not None:
            parts.append("exit code %s" % self.code)
        return "\n".join(parts)

    def wait_until(self, condition, timeout, what):
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError("%s: not seen after %gs\n%s" % (what, timeout, self.dump()))
            if not self.pump(min(0.05, max(0.0, deadline - time.monotonic()))):
                if not condition():
                    raise AssertionError("%s: the program closed its lines\n%s" % (what, self.dump()))
                return

    def wait_for(self, text, timeout=10, row=None, side=None):
        """Waits until `text` is on the screen (on row `row` when given)."""
        screen = self.screen(side)
        self.wait_until(lambda: text in (screen.row(row) if row else screen.text()), timeout,
                        "%r%s" % (text, " on row %d" % row if row else ""))

    def wait_gone(self, text, timeout=10, row=None, side=None):
        screen = self.screen(side)
        self.wait_until(lambda: text not in (screen.row(row) if row else screen.text()), timeout,
                        "%r gone" % text)

    def drain(self, quiet=0.2):
        """Reads until nothing has come for `quiet` seconds."""
        while self.lines():
            before = sum(len(l.output) for l in self.lines())
            self.pump(quiet)
            if sum(len(l.output) for l in self.lines()) == before:
                return

    # -- writing -----------------------------------------------------------

    def send(self, keys, side=None):
        self.side(side).send(keys)

    def hang_up(self):
        """The caller is gone: our end of the caller's line is closed."""
        self.caller.close()

    # -- the end -------------------------------------------------------------

    def exited(self):
        if self.code is None:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == 0:
                return False
            self.code = os.waitstatus_to_exitcode(status)
            os.close(self._pidfd)
            self._pidfd = -1
        return True

    def wait_exit(self, timeout=10):
        """The program's exit code (minus the signal number when a signal
        ended it), reading its lines meanwhile."""
        deadline = time.monotonic() + timeout
        while not self.exited():
            left = deadline - time.monotonic()
            if left < 0:
                raise AssertionError("program still running after %gs\n%s" % (timeout, self.dump()))
            readers = self.lines() + [self._pidfd]
            ready, _, _ = select_wait(readers, [], min(left, 0.5))
            for line in ready:
                if isinstance(line, Line):
                    line.on_readable()
        # What it wrote before it ended.
        for line in self.lines():
            while not line.eof and select_wait([line], [], 0)[0]:
                line.on_readable()
        return self.code

    def close(self):
        if not self.exited():
            try:
                os.kill(self.pid, 9)
            except ProcessLookupError:
                pass
            os.waitpid(self.pid, 0)
            self.code = -9
            os.close(self._pidfd)
            self._pidfd = -1
        for line in (self.caller, self.sysop, self.left_open):
            if line is not None:
                line.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

