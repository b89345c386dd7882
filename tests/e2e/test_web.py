"""zorbdoor --web with the real zorb10, played in Debian's headless
chromium: the name asked first, a whole round in the page's terminal (its
boxes read from the terminal's own buffer), a tab that finds the only node
busy, the standings against HS.DAT, only the page's own files and
origin; a browser gone silent, hung up; and, in real time, a tab closed in
the middle of the countdown: a lost carrier, the points saved, the node
free at once, and a page that says so when the connection drops."""

import json
import os
import re
import signal
import socket
import struct
import subprocess
import time
import unittest
import urllib.error
import urllib.request

import browser
import harness

QUESTIONS = harness.numbered_questions(10)
KEY = harness.answer_key(QUESTIONS)
SPEED = 8
TODAY = "06-15-26"
# The PC's sixteen colours, as the page's computed styles give them.
PC_COLOURS = {"rgb(%d, %d, %d)" % c for c in [
    (0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170), (170, 85, 0),
    (170, 170, 170), (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255), (255, 85, 85),
    (255, 85, 255), (255, 255, 85), (255, 255, 255)]}

# The colours of every glyph on the page's screen, once the terminal has
# drawn what its buffer holds (at the next frames).
SCREEN_COLOURS = """new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() =>
    done([...new Set([...document.querySelectorAll('.xterm-rows span')]
        .filter(s => s.textContent.trim()).map(s => getComputedStyle(s).color))]))))"""


# The rendered colour of each piece of text in row N of the page's screen
# (the DOM renderer's spans), once the terminal has drawn its buffer.
ROW_COLOURS = """new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() =>
    done([...document.querySelectorAll('.xterm-rows > div')[%d - 1].querySelectorAll('span')]
        .filter(s => s.textContent.trim())
        .map(s => [s.textContent.trim(), getComputedStyle(s).color])))))"""

# Where the terminal's 80 x 25 cells are on the page, and what of the page
# is out of the window.
LAYOUT = """(() => {
    const box = document.querySelector('#terminal .xterm-screen').getBoundingClientRect();
    const keys = document.getElementById('keys');
    return {left: box.left, right: box.right, top: box.top, bottom: box.bottom,
            width: innerWidth, height: innerHeight,
            scrollWidth: document.documentElement.scrollWidth,
            cols: quizzaro.term.cols, rows: quizzaro.term.rows,
            keys: keys.offsetParent !== null,
            keysBottom: keys.getBoundingClientRect().bottom,
            noticeOpacity: getComputedStyle(document.getElementById('notice')).backgroundColor};
})()"""
WHITE = "rgb(255, 255, 255)"


class Tapping:
    """A tab played with the on-screen keys only, as on a phone: every key
    the game takes is a tap on its button."""

    BUTTONS = {"\r": "Enter", "\b": "Backspace"}

    def __init__(self, tab):
        self.tab = tab

    def __getattr__(self, name):
        return getattr(self.tab, name)

    def send(self, keys, side=None):
        for key in keys.decode("cp437") if isinstance(keys, bytes) else keys:
            self.tab.tap('#keys button[data-key="%s"]' % self.BUTTONS.get(key, key.upper()))


def text_colour(spans, text):
    """The colour the page shows `text` in, among ROW_COLOURS' spans."""
    for shown, colour in spans:
        if text in shown:
            return colour
    raise AssertionError("%r not among %r" % (text, spans))


def screenshot_path():
    bin_dir = os.environ.get("QUIZZARO_BIN", os.path.join(harness.source_dir(), "build", "bin"))
    return os.path.join(os.path.dirname(os.path.abspath(bin_dir)), "web-screenshot.png")


class WebTest(harness.BridgeTestCase):

    BOARD_NAME = "Web Test Board"
    QUESTIONS = QUESTIONS

    def start_server(self, env, nodes=1):
        """zorbdoor --web and --listen on free ports; the page's address."""
        server = subprocess.Popen(
            self.bridge_args("--web", "0", "--listen", "0", "--nodes", str(nodes)),
            env=env, stderr=subprocess.PIPE)
        self.addCleanup(harness.interrupt, server)
        os.set_blocking(server.stderr.fileno(), False)
        self.server, self.server_log = server, b""
        self.wait_log(rb"web page on (http://\S+)/", 20)
        self.wait_log(rb"listening on 127\.0\.0\.1 port \d+", 20)
        self.telnet_port = int(re.search(rb"listening on 127\.0\.0\.1 port (\d+)", self.server_log).group(1))
        return re.search(rb"web page on (http://\S+)/", self.server_log).group(1).decode()

    def read_server_log(self):
        """What the server has logged since; False once its log is closed."""
        try:
            data = self.server.stderr.read()
        except BlockingIOError:
            data = None
        self.server_log += data or b""
        return data != b""

    def wait_log(self, pattern, timeout):
        """Reads the server's log until `pattern` is in it; the time it came.
        Blocks until the log grows; a server that has gone ends the wait."""
        deadline = time.monotonic() + timeout
        while not re.search(pattern, self.server_log):
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("%r not in the server's log:\n%s" % (pattern, self.server_log.decode()))
            harness.select_wait([self.server.stderr], [], left)
            if not self.read_server_log() and not re.search(pattern, self.server_log):
                raise AssertionError("the server ended without %r in its log:\n%s"
                                     % (pattern, self.server_log.decode()))
        return time.monotonic()

    def start_browser(self):
        b = browser.Browser(self.path("browser.log"))
        self.addCleanup(b.close)
        return b

    def players(self):
        return harness.players_in(self.board.read("game/PLAYER.DAT"))

    def high_scores(self):
        return harness.high_scores_in(self.board.read("game/HS.DAT"))

    def log_in(self, tab, typed):
        """The name prompt as the telnet listener asks it."""
        yield harness.on_screen(tab, "What is your name?", timeout=15)
        tab.send(typed)
        yield from harness.to_menu(tab, timeout=20)

    # -- a whole round, on a faked clock -----------------------------------------

    def test_a_whole_round_in_the_browser(self):
        url = self.start_server(harness.faketime_env("2026-06-15 14:03:00", speed=SPEED))
        b = self.start_browser()
        tab = b.open("jane", url + "/")
        s = tab.screen()
        found = {}

        def call():
            # Typing mistakes mended with Backspace; blanks squeezed.
            yield from self.log_in(tab, "  jane   doe\bx\be\r")
            found["node"] = tab.node
            found["menu"] = s.text()
            found["colours"] = tab.eval(SCREEN_COLOURS)
            tab.screenshot(screenshot_path())
            # A second tab finds the only node busy.
            other = b.open("crowd", url + "/")
            yield harness.Until(lambda: other.exited() and (1,), "the busy page")
            found["busy"] = (other.state, other.eval("document.getElementById('notice').innerText"))
            other.close()
            # The telnet port shares the pool: its caller finds the node taken too.
            with socket.create_connection(("127.0.0.1", self.telnet_port), timeout=10) as telnet:
                found["telnet"] = b""
                while True:
                    chunk = telnet.recv(1024)
                    if not chunk:
                        break
                    found["telnet"] += chunk

            result = yield from harness.play_round(tab, harness.answer_right(KEY))
            found["frame"] = (s.at(7, 2, 68), s.at(10, 3, 8), s.at(20, 12, 16), s.at(43, 12, 14))
            code = yield from harness.finish_after_round(tab)
            found["ended"] = (tab.state, tab.eval("document.getElementById('notice').innerText"))
            return result, code

        result, code = harness.run_call(tab, call(), overall=180)
        self.assertEqual(code, 0)
        self.assertEqual(found["node"], 1)
        # The title's logo and boxes, in the PC's glyphs and colours.
        self.assertIn("\u2554\u2550\u2550\u2550\u2550\u2550\u2557", found["menu"])
        self.assertIn("Play game  Instructions  View Scores  Quit to bbs", found["menu"])
        self.assertTrue(set(found["colours"]) <= PC_COLOURS, found["colours"])
        self.assertGreaterEqual(len(found["colours"]), 3, found["colours"])
        self.assertEqual(found["busy"][0], "busy")
        self.assertIn("The only node is busy", found["busy"][1])
        self.assertIn(b"The only node is busy", found["telnet"])
        # The play screen's frame, from the page's terminal.
        self.assertEqual(found["frame"], ("\u250c" + "\u2500" * 66 + "\u2510", "Question",
                                          "Today's Points: ", "Total Points: "))
        self.assertEqual(len(result["questions"]), 5)
        self.assertTrue(all(correct for _, _, _, correct in result["questions"]), result)
        self.assertEqual(found["ended"][0], "over")
        self.assertIn("The call is over", found["ended"][1])
        self.assertTrue(os.path.getsize(screenshot_path()) > 10000)

        # The caller's files hold the round.
        today = result["today"]
        self.assertTrue(0 < today <= 500, result)
        players = self.players()
        self.assertEqual([(p.name, p.last_played, p.total_points) for p in players],
                         [("JANE DOE", TODAY, today)])
        scores = self.high_scores()
        self.assertEqual(scores[2], harness.HighScore("JANE DOE", today, TODAY))
        self.assertEqual(scores[3:], [harness.HighScore()] * 19)

        # The standings as a board's web site fetches them.
        with urllib.request.urlopen(url + "/scores.json", timeout=10) as r:
            self.assertEqual(r.headers["Access-Control-Allow-Origin"], "*")
            standings = json.load(r)
        self.assertEqual(standings["all_time_high"],
                         {"name": scores[0].name, "score": scores[0].score, "date": scores[0].date})
        self.assertEqual(standings["last_month_winner"],
                         {"name": scores[1].name, "score": scores[1].score})
        self.assertEqual(standings["period_month"], int(scores[1].date[:2]))
        self.assertEqual(standings["month"], [{"rank": 1, "name": "JANE DOE", "score": today,
                                               "date": TODAY}])
        with urllib.request.urlopen(url + "/scores", timeout=10) as r:
            page = r.read().decode()
        self.assertIn("<td>JANE DOE</td>", page)
        self.assertIn("Web Test Board", page)

        # Only the page's own files, and calls only from the page's own origin.
        for path in ("/../../game/HS.DAT", "/ZORB10.CNF", "/%2e%2e/game/PLAYER.DAT", "/package.json"):
            with self.assertRaises(urllib.error.HTTPError) as refused:
                urllib.request.urlopen(url + path, timeout=10)
            self.assertEqual(refused.exception.code, 404, path)
        host = url[len("http://"):]
        status, _ = self.upgrade(host, "http://evil.example")
        self.assertIn(b" 403 ", status)
        # The page's own origin gets a call; a frame too big for keys ends it.
        status, closing = self.upgrade(host, "http://" + host, send=b"x" * 5000)
        self.assertIn(b" 101 ", status)
        self.assertEqual(closing, 1009)
        self.assertEqual(b.errors, [])

    def upgrade(self, host, origin, send=None):
        """A WebSocket upgrade to the call from `origin`: its status line
        and, after `send` went as one binary frame, the close code that
        came back."""
        sock, status, data = self.open_call(host, origin)
        with sock:
            if send is None:
                return status, None
            mask = b"\x01\x02\x03\x04"
            header = struct.pack("!BBH", 0x82, 0x80 | 126, len(send)) + mask
            sock.sendall(header + bytes(c ^ mask[i % 4] for i, c in enumerate(send)))
            # Frames from the server (unmasked) up to its close frame.
            while True:
                opcode, payload, data = self.next_frame(sock, data)
                if opcode is None:
                    return status, None
                if opcode == 0x8:
                    return status, struct.unpack("!H", payload[:2])[0] if len(payload) >= 2 else None

    @staticmethod
    def open_call(host, origin, timeout=10):
        """A raw WebSocket to the call: the socket, the status line and
        the bytes that came after the response's header."""
        address, port = host.rsplit(":", 1)
        sock = socket.create_connection((address, int(port)), timeout=timeout)
        sock.sendall(("GET /call HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\n"
                      "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                      "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Protocol: quizzaro\r\n"
                      "Origin: %s\r\n\r\n" % (host, origin)).encode())
        data = b""
        while b"\r\n\r\n" not in data:
            chunk = sock.recv(4096)
            if not chunk:
                break
            data += chunk
        head, _, rest = data.partition(b"\r\n\r\n")
        return sock, head.split(b"\r\n")[0] + b" ", rest

    @staticmethod
    def next_frame(sock, data):
        """(opcode, payload, the bytes after it) of the next frame; opcode
        None when the connection closed first."""
        def need(n):
            nonlocal data
            while len(data) < n:
                chunk = sock.recv(65536)
                if not chunk:
                    return False
                data += chunk
            return True
        if not need(2):
            return None, b"", data
        length, at = data[1] & 0x7F, 2
        if length >= 126:
            size = 2 if length == 126 else 8
            if not need(2 + size):
                return None, b"", data
            length, at = int.from_bytes(data[2:2 + size], "big"), 2 + size
        if not need(at + length):
            return None, b"", data
        return data[0] & 0x0F, data[at:at + length], data[at + length:]

    # -- a phone and a desktop ------------------------------------------------------

    def test_the_page_fits_a_phone_and_a_desktop_and_shows_bold_as_white(self):
        url = self.start_server(harness.faketime_env("2026-06-15 14:03:00", speed=SPEED), nodes=2)
        b = self.start_browser()
        found = {}

        def layout_of(tab):
            layout = tab.eval(LAYOUT)
            # Every column and row on the window, nothing to scroll sideways to.
            self.assertEqual((layout["cols"], layout["rows"]), (80, 25))
            self.assertGreaterEqual(layout["left"], 0, layout)
            self.assertLessEqual(layout["right"], layout["width"], layout)
            self.assertLessEqual(layout["scrollWidth"], layout["width"], layout)
            self.assertLessEqual(layout["bottom"], layout["height"], layout)
            return layout

        # The desktop keeps its 18 px and has no on-screen keys.
        desk = b.open("desk", url + "/", viewport=(1280, 800))

        def at_prompt(tab):
            yield harness.on_screen(tab, "What is your name?", timeout=15)
            return layout_of(tab)
        self.assertFalse(harness.run_call(desk, at_prompt(desk))["keys"])
        self.assertEqual(desk.eval("quizzaro.fontSize"), 18)
        desk.close()

        phone = b.open("phone", url + "/", viewport=(400, 800), touch=True)

        def call():
            found["phone"] = yield from at_prompt(phone)
            # The name on the phone's own keyboard; all else by tapping.
            phone.tap("#type")
            phone.send("thumbs\r")
            yield from harness.to_menu(phone, timeout=20)
            result = yield from harness.play_round(Tapping(phone), harness.answer_right(KEY))
            # The round's end waits for a key: its prompt and figures are
            # bold on the default colour, which a PC shows bright white.
            found["prompt"] = text_colour(phone.eval(ROW_COLOURS % 18), "Press any key")
            found["points"] = phone.eval(ROW_COLOURS % 12)
            code = yield from harness.finish_after_round(Tapping(phone))
            found["notice"] = phone.eval(LAYOUT)["noticeOpacity"]
            return result, code

        result, code = harness.run_call(phone, call(), overall=180)
        self.assertEqual(code, 0)
        self.assertEqual(len(result["questions"]), 5)
        self.assertTrue(all(correct for _, _, _, correct in result["questions"]), result)
        self.assertTrue(found["phone"]["keys"])
        self.assertLessEqual(found["phone"]["keysBottom"], 800, found["phone"])
        self.assertEqual(found["prompt"], WHITE)
        figures = [colour for text, colour in found["points"] if text[:1].isdigit()]
        self.assertTrue(figures and all(c == WHITE for c in figures), found["points"])
        self.assertEqual(found["notice"], "rgb(0, 0, 170)")  # opaque
        self.assertEqual([(p.name, p.total_points) for p in self.players()],
                         [("THUMBS", result["today"])])
        # The log says who played, and from where.
        self.wait_log(rb"node \d: a browser at 127\.0\.0\.1", 5)
        self.wait_log(rb"node \d: the caller is THUMBS\n", 5)

        self.assertEqual(b.errors, [])

    # -- a browser that has gone silent ----------------------------------------

    def test_a_silent_browser_is_hung_up(self):
        # Its connection stays open but it answers no ping: after the
        # front's patience (45 seconds, on the faked clock) the line is dead.
        url = self.start_server(harness.faketime_env("2026-06-15 14:03:00", speed=SPEED))
        host = url[len("http://"):]
        sock, status, data = self.open_call(host, "http://" + host, timeout=20)
        with sock:
            self.assertIn(b" 101 ", status)
            started = time.monotonic()
            opcodes = []
            while True:
                opcode, _, data = self.next_frame(sock, data)
                if opcode is None or opcode == 0x8:
                    break
                opcodes.append(opcode)
            gone = time.monotonic() - started
        self.assertIn(0x9, opcodes)  # pinged first
        self.assertTrue(30 / SPEED < gone < 60 / SPEED, gone)
        self.wait_log(rb"node 1: call ended", 5)

    # -- a tab closed in the countdown, in real time ----------------------------

    def test_closing_the_tab_in_the_countdown_is_a_lost_carrier(self):
        url = self.start_server(harness.base_env())
        b = self.start_browser()
        tab = b.open("leaver", url + "/")
        s = tab.screen()
        locked = {}

        def call():
            yield from self.log_in(tab, "Tab Closer\r")
            yield from harness.to_first_answers(tab)
            digit = KEY[s.at(9, 6, 64).strip()]
            shown = lambda: s.at(22, 15, 1) == digit and s.at(22, 16, 3).strip()
            while not shown():
                tab.send(digit)
                sent = time.monotonic()
                yield harness.Until(lambda: shown() or time.monotonic() - sent > 0.3, "the choice shown")
            locked["value"] = int(s.at(22, 16, 3))
            self.assertNotIn("You Are", s.row(18))
            return True

        harness.run_call(tab, call(), overall=90)
        closed = time.monotonic()
        tab.close()
        ended = self.wait_log(rb"node 1: call ended", 10)
        self.assertLess(ended - closed, 1.0, self.server_log.decode())

        # The locked answer's points are saved, as for a telnet caller.
        players = self.players()
        self.assertEqual([(p.name, p.total_points) for p in players], [("TAB CLOSER", locked["value"])])
        self.assertEqual(self.high_scores()[2].key()[:2], ("TAB CLOSER", locked["value"]))

        # The node is free again: the next tab gets it, not the busy page.
        again = b.open("again", url + "/")

        def comes_in():
            yield harness.on_screen(again, "What is your name?", timeout=15)
            return again.node
        self.assertEqual(harness.run_call(again, comes_in()), 1)

        # The connection drops (the web front dies under the caller): the
        # page says so, and the board, without its front, ends.
        os.kill(self.web_front(), signal.SIGKILL)
        b.wait(lambda: again.exited(), 10, "the page's end")
        self.assertEqual(again.state, "dropped")
        self.assertIn("The connection was lost", again.eval("document.getElementById('notice').innerText"))
        self.assertEqual(self.server.wait(10), 1)
        self.read_server_log()
        self.assertIn(b"the web front has ended", self.server_log)

    def web_front(self):
        """The web front's process: the server's oldest child (the calls
        are started after it)."""
        pid = self.server.pid
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            children = [int(c) for c in f.read().split()]

        def started(child):
            with open("/proc/%d/stat" % child) as f:
                return int(f.read().rsplit(")", 1)[1].split()[19])
        return min(children, key=started)


if __name__ == "__main__":
    unittest.main()
