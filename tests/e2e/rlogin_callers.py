"""RLogin callers for the tests: a client of the tests' own that speaks the
handshake in pieces and sends its window size, shaped like a door for the
harness's scripts, and the server's boards file."""

import socket
import struct
import subprocess
import time

import harness


def handshake(client_user, server_user, terminal="ansi-bbs/38400"):
    return b"\0" + b"\0".join(f.encode("latin-1") if isinstance(f, str) else f
                              for f in (client_user, server_user, terminal)) + b"\0"


def window_size(rows=25, columns=80, x=640, y=400):
    return b"\xff\xff\x73\x73" + struct.pack(">HHHH", rows, columns, x, y)


def hash_secret(secret):
    out = subprocess.run([harness.binary("zorbdoor"), "--hash-secret"], input=secret + "\n",
                         capture_output=True, text=True, check=True).stdout
    return out.strip()  # "secret = $y$..."


class RloginCaller(harness.SocketCaller):
    """A board's outbound RLogin client: connects (from `source`, an address
    of the loopback range), sends the handshake in `pieces` bytes at a
    time, then its window size as a client does when the server asks."""

    def __init__(self, port, client_user, server_user, terminal="ansi-bbs/38400", pieces=3,
                 source="127.0.0.1", send_window=True):
        sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        sock.bind((source, 0))
        sock.connect(("127.0.0.1", port))
        wire = handshake(client_user, server_user, terminal)
        for at in range(0, len(wire), pieces):
            sock.send(wire[at:at + pieces])
            time.sleep(0.01)
        if send_window:
            sock.send(window_size())
        super().__init__(sock)


def read_until_closed(sock, timeout=10):
    """Everything the server sends until it hangs up."""
    sock.settimeout(timeout)
    out = b""
    while True:
        data = sock.recv(4096)
        if not data:
            return out
        out += data


def refused(port, client_user, server_user, source="127.0.0.1"):
    """What a refused connection is told (after the server's NUL)."""
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        s.bind((source, 0))
        s.connect(("127.0.0.1", port))
        s.sendall(handshake(client_user, server_user))
        return read_until_closed(s)
    finally:
        s.close()
