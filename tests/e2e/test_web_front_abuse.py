"""zorbdoor's web front against hostile HTTP, without a browser: slow
requests that never finish their header, requests whose framing two readers
could read two ways, headers too large for the page, and a call asked for
under another subprotocol. Each is answered with a status a client can act
on (or put out), and a normal request keeps its answer within a second."""

import os
import re
import socket
import subprocess
import time
import unittest

import harness

QUESTIONS = harness.numbered_questions(5)
GET_LIMIT = 1.0  # seconds for a normal GET while the slow requests wait
ATTACKER = "127.0.0.2"  # another address of the loopback network


def read_all(sock, timeout):
    """What arrives until the server closes, or `timeout` passes."""
    sock.settimeout(timeout)
    got = b""
    try:
        while True:
            data = sock.recv(65536)
            if not data:
                return got, True
            got += data
    except socket.timeout:
        return got, False
    except ConnectionResetError:
        return got, True


class WebFrontAbuseTest(harness.BridgeTestCase):

    BOARD_NAME = "Web Test Board"
    QUESTIONS = QUESTIONS

    def setUp(self):
        super().setUp()
        server = subprocess.Popen(self.bridge_args("--web", "0", "--nodes", "1"),
                                  env=harness.base_env(), stderr=subprocess.PIPE)
        self.addCleanup(harness.interrupt, server)
        log = b""
        deadline = time.monotonic() + 20
        while not re.search(rb"web page on http://\S+:(\d+)/", log):
            self.assertLess(time.monotonic(), deadline, log)
            harness.select_wait([server.stderr], [], 1)
            log += os.read(server.stderr.fileno(), 4096)
        self.port = int(re.search(rb"web page on http://\S+:(\d+)/", log).group(1))

    def connect(self, source=None):
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.addCleanup(s.close)
        if source:
            s.bind((source, 0))
        s.connect(("127.0.0.1", self.port))
        return s

    def request(self, raw, source=None):
        """Sends `raw`; what came back before the server closed, and whether
        it closed."""
        s = self.connect(source)
        s.sendall(raw)
        return read_all(s, 5)

    def test_slow_requests_do_not_hold_up_a_normal_one(self):
        slow = []
        for _ in range(300):
            s = self.connect(ATTACKER)
            s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ")
            slow.append(s)
        started = time.monotonic()
        answer, closed = self.request(b"GET /scores.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
        took = time.monotonic() - started
        print("\nGET /scores.json under 300 half-open requests: %.3f s" % took)
        self.assertTrue(answer.startswith(b"HTTP/1.1 200"), answer[:200])
        self.assertTrue(closed)
        self.assertLess(took, GET_LIMIT)
        # None of them is kept beyond the few seconds a header may take.
        for s in slow:
            _, gone = read_all(s, 10)
            self.assertTrue(gone)

    def test_what_is_refused(self):
        get = b"GET /scores.json HTTP/1.1\r\nHost: 127.0.0.1\r\n"
        hidden = b"GET /scores.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
        cases = [
            ("a length and chunks", get + b"Content-Length: 44\r\nTransfer-Encoding: chunked\r\n\r\n"
             + b"0\r\n\r\n" + hidden, 400),
            ("two lengths", get + b"Content-Length: 0\r\nContent-Length: 44\r\n\r\n" + hidden, 400),
            ("a blank before the colon", get + b"Transfer-Encoding : chunked\r\n\r\n0\r\n\r\n"
             + hidden, 400),
            ("a body", get + b"Content-Length: 5\r\n\r\nhello", 400),
            ("a folded line", get + b"X-A: 1\r\n continued\r\n\r\n", 400),
            ("a NUL in the path", b"GET /scor\0es.json HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400),
            ("an 8 KB header", get + b"X-Big: " + b"a" * 8192 + b"\r\n\r\n", 431),
            ("2000 headers", get + b"".join(b"X-%d: 1\r\n" % i for i in range(2000)) + b"\r\n",
             431),
            ("a 100 KB path", b"GET /" + b"p" * 100 * 1024 + b" HTTP/1.1\r\n\r\n", 414),
        ]
        for name, raw, status in cases:
            with self.subTest(name):
                answer, closed = self.request(raw)
                self.assertTrue(answer.startswith(b"HTTP/1.1 %d" % status), answer[:200])
                self.assertEqual(answer.count(b"HTTP/1.1 "), 1, answer)  # nothing hidden answered
                self.assertTrue(closed)

    def test_a_call_under_another_subprotocol_is_refused(self):
        origin = "http://127.0.0.1:%d" % self.port
        for protocol, status in (("notquizzaroX", rb"HTTP/1\.[01] 400 "), ("quizzaro", rb"HTTP/1\.1 101 ")):
            with self.subTest(protocol):
                s = self.connect()
                s.sendall(("GET /call HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nOrigin: %s\r\n"
                           "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                           "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: %s\r\n\r\n"
                           % (self.port, origin, protocol)).encode())
                answer, _ = read_all(s, 2)
                self.assertRegex(answer[:40], status)


if __name__ == "__main__":
    unittest.main()
