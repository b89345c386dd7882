"""zorbdoor --rlogin: other boards' callers over RLogin, with the real zorb10,
Debian's rlogin and a client of the tests' own (the handshake in pieces, the
window size message): callers of the same name from two boards land in two
records; an unknown tag, a wrong secret and an address the board may not
call from are refused with a line and logged; a hang-up in the countdown
frees the node at once with the points saved; handshakes that are garbage,
too long or never finished leave the server answering with bounded memory."""

import os
import random
import re
import shutil
import socket
import subprocess
import time
import json
import urllib.request
import unittest

import harness
from rlogin_callers import RloginCaller, handshake, hash_secret, read_until_closed, refused
from test_bridge import TelnetCaller

QUESTIONS = harness.numbered_questions(10)
KEY = harness.answer_key(QUESTIONS)
SPEED = 8
SECRET = "open sesame 42"


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


class RloginTest(harness.BridgeTestCase):

    temp_parent = "/tmp"
    BOARD_NAME = "League Server"
    QUESTIONS = QUESTIONS
    SPEED = SPEED

    def setUp(self):
        super().setUp()
        self.board.write("boards.txt", "\n".join([
            "# the league's boards",
            "[FB]", "name = Fred's Board",
            "[SEC]", "name = Secret Board", hash_secret(SECRET),
            "[FAR]", "name = Far Board", "from = 127.0.0.1",
            ""]))

    def start_server(self, nodes=3, env=None, extra=()):
        argv = self.bridge_args("--rlogin", "0", "--boards", self.path("boards.txt"),
                                "--nodes", str(nodes))
        self.server = subprocess.Popen(argv + list(extra), env=env or self.env,
                                       stderr=subprocess.PIPE)
        self.addCleanup(harness.interrupt, self.server)
        self.log = ""
        found = re.search(r"rlogin: listening on 127\.0\.0\.1 port (\d+)",
                          self.read_log("for 3 boards"))
        self.port = int(found.group(1))
        return self.server

    def read_log(self, until, timeout=15):
        """The server's log so far, read until `until` is in it."""
        deadline = time.monotonic() + timeout
        while until not in self.log and time.monotonic() < deadline:
            if harness.select_wait([self.server.stderr], [], 0.2):
                self.log += os.read(self.server.stderr.fileno(), 65536).decode()
        self.assertIn(until, self.log)
        return self.log

    def players(self):
        return {p.name: p for p in harness.players_in(self.board.read("game/PLAYER.DAT"))}

    def debian_rlogin(self, server_user):
        if shutil.which("rlogin") is None:
            self.fail("rlogin is missing: scripts/install-deps.sh installs rsh-redone-client")
        env = dict(harness.base_env(), TERM="ansi")
        door = harness.Door(["rlogin", "-l", server_user, "-p", str(self.port), "127.0.0.1"],
                            self.dir, env, line="stdio")
        self.addCleanup(door.close)
        return door

    def play(self, caller):
        yield from harness.to_menu(caller)
        result = yield from harness.play_round(caller, harness.answer_right(KEY))
        caller.send(" ")
        yield harness.on_screen(caller, "Press any key to continue", row=21)
        caller.send(" ")
        yield harness.Until(lambda: caller.exited() and (1,), "the call's end", timeout=20)
        return result

    def test_two_boards_callers_of_one_name_play_in_two_records(self):
        self.start_server()
        ours = RloginCaller(self.port, SECRET, "[SEC]John  Smith", pieces=2)
        self.addCleanup(ours.close)
        debian = self.debian_rlogin("[FB]John Smith")
        results = harness.run_calls([(ours, self.play(ours)), (debian, self.play(debian))],
                                    overall=240)
        for r in results:
            self.assertEqual(len(r["questions"]), 5)
            self.assertTrue(all(correct for _, _, _, correct in r["questions"]), r)
        players = self.players()
        self.assertEqual(sorted(players), ["JOHN SMITH [FB]", "JOHN SMITH [SEC]"])
        for r, name in zip(results, ("JOHN SMITH [SEC]", "JOHN SMITH [FB]")):
            self.assertEqual(players[name].total_points, r["total"])
        log = self.read_log("call ended")
        # The window size came and was taken out of the keys.
        self.assertIn("window 80x25 (640x400 pixels)", log)
        self.assertNotIn(SECRET, log)
        node_logs = ""
        for n in (1, 2):
            with open(self.path("state", "node%d" % n, "zorbdoor.log")) as f:
                node_logs += f.read()
        self.assertIn("RLogin from board SEC (Secret Board) at 127.0.0.1", node_logs)
        self.assertIn("RLogin from board FB (Fred's Board) at 127.0.0.1", node_logs)
        self.assertNotIn(SECRET, node_logs)

    def test_a_boards_outbound_module_on_the_npm_package(self):
        # Configured as a board's door-server module configures the package:
        # the caller's name, the tag as the sysop typed it before the name,
        # a door code or nothing as the terminal, no speed.
        client = os.path.join(harness.npm_packages(
            "rlogin-client", "rlogin-client", ("package.json", "package-lock.json", "client.js")),
            "client.js")
        self.start_server()

        def board_client(**options):
            options = dict(host="127.0.0.1", port=self.port, terminalSpeed="", **options)
            door = harness.Door(["node", client, json.dumps(options)], self.dir,
                                harness.base_env(), line="stdio")
            self.addCleanup(door.close)
            return door
        # Behind an SSH tunnel: the same module, the secret board's secret.
        # (First and short: a door under libfaketime starts again at the
        # faked start, so every call of a test must begin in its first
        # faked minute.)
        sam = board_client(clientUsername=SECRET, serverUsername="[SEC]Sam", terminalType="")
        harness.run_call(sam, harness.to_menu(sam))
        sam.send("Q")
        self.read_log("node 1: call ended")
        mary = board_client(clientUsername="Mary Jones", serverUsername="[FB]Mary Jones",
                            terminalType="xtrn=QUIZ")
        result = harness.run_call(mary, self.play(mary))
        self.assertEqual(self.players()["MARY JONES [FB]"].total_points, result["total"])
        with open(self.path("state", "node1", "zorbdoor.log")) as f:
            node_log = f.read()
        self.assertIn('RLogin from board FB (Fred\'s Board) at 127.0.0.1, terminal "xtrn=QUIZ", '
                      'speed ""', node_log)
        self.assertIn("MARY JONES [FB]", node_log)
        self.assertIn("SAM [SEC]", node_log)

    def test_the_league_on_the_web(self):
        self.start_server(extra=("--web", "0"))
        url = re.search(r"web page on (http://\S+)/", self.read_log("web page on")).group(1)
        callers = [RloginCaller(self.port, SECRET, "[SEC]John Smith"),
                   RloginCaller(self.port, "John Smith", "[FB]John Smith", terminal="xtrn=QUIZ/"),
                   RloginCaller(self.port, "Ann", "FB Ann", terminal="")]
        for c in callers:
            self.addCleanup(c.close)
        wrong = harness.answer_wrong(KEY)
        right = harness.answer_right(KEY)
        asked = []

        def ann_choice(question, answers):
            # Ann gets the first two wrong, so that the boards' points differ.
            asked.append(question)
            return (wrong if len(asked) <= 2 else right)(question, answers)

        def play(caller, choose):
            yield from harness.to_menu(caller)
            result = yield from harness.play_round(caller, choose)
            caller.send(" ")
            yield harness.on_screen(caller, "Press any key to continue", row=21)
            caller.send(" ")
            yield harness.Until(lambda: caller.exited() and (1,), "the call's end", timeout=20)
            return result
        harness.run_calls([(callers[0], play(callers[0], right)),
                           (callers[1], play(callers[1], right)),
                           (callers[2], play(callers[2], ann_choice))], overall=240)
        players = self.players()
        self.assertEqual(sorted(players), ["ANN [FB]", "JOHN SMITH [FB]", "JOHN SMITH [SEC]"])
        hs = harness.high_scores_in(self.board.read("game/HS.DAT"))

        def fetch(path):
            with urllib.request.urlopen(url + path, timeout=10) as r:
                return json.load(r)
        across = fetch("/scores.json")
        self.assertEqual([(e["name"], e["score"], e["date"], e["board"]) for e in across["month"]],
                         [(e.name, e.score, e.date, e.name.split("[")[1].rstrip("]"))
                          for e in hs[2:] if e.name])
        file_players = harness.players_in(self.board.read("game/PLAYER.DAT"))[:3]
        for board in across["boards"]:
            mine = [p for p in file_players if p.name.endswith("[%s]" % board["tag"])]
            self.assertEqual((board["players"], board["played"], board["rounds"], board["points"]),
                             (len(mine), len(mine), len(mine), sum(p.total_points for p in mine)),
                             board)
        self.assertEqual([b["tag"] for b in across["boards"]], ["FB", "SEC", "FAR"])
        for tag in ("FB", "SEC", "far"):
            own = fetch("/scores.json?board=" + tag)
            self.assertEqual(own["board"]["tag"], tag.upper())
            expected = harness.month_table(
                [p for p in file_players if p.name.endswith("[%s]" % tag.upper())])
            self.assertEqual([(e["name"], e["score"], e["date"]) for e in own["month"]],
                             [(e.name, e.score, e.date) for e in expected])
        with urllib.request.urlopen(url + "/scores?board=FB", timeout=10) as r:
            page = r.read().decode()
        self.assertIn("<td>ANN [FB]</td>", page)
        self.assertNotIn("[SEC]", page)
        with self.assertRaises(urllib.error.HTTPError) as missing:
            urllib.request.urlopen(url + "/scores.json?board=ZZ", timeout=10)
        self.assertEqual(missing.exception.code, 404)

    def test_refusals_are_told_and_logged(self):
        self.start_server(extra=("--listen", "0"))
        cases = [
            (("not-the-secret-9", "[SEC]Mallory"), "127.0.0.1",
             "board SEC's secret does not match", "refused 127.0.0.1 tag SEC: wrong secret"),
            (("Eve", "[ZZ]Eve"), "127.0.0.1",
             "this server does not know board ZZ", "refused 127.0.0.1 tag ZZ: unknown tag"),
            (("Ann", "[FAR]Ann"), "127.0.0.2", "board FAR may not call from this address",
             "refused 127.0.0.2 tag FAR: address not listed"),
        ]
        for (client, server), source, line, logged in cases:
            with self.subTest(server=server):
                said = refused(self.port, client, server, source=source)
                self.assertEqual(said, b"\0\r\nQuizzaro: " + line.encode() + b".\r\n")
                self.read_log(logged)
        # The same board from its own address plays.
        ann = RloginCaller(self.port, "Ann", "[FAR]Ann")
        self.addCleanup(ann.close)
        harness.run_call(ann, harness.to_menu(ann))
        # A wrong secret is never logged either.
        self.assertNotIn("not-the-secret-9", self.log)
        # Nobody at the telnet prompt may pose as a board's caller.
        telnet_port = int(re.search(r"zorbdoor: listening on 127\.0\.0\.1 port (\d+)",
                                    self.log).group(1))
        eve = TelnetCaller(telnet_port)
        self.addCleanup(eve.close)

        def login():
            yield harness.on_screen(eve, "What is your name?")
            eve.send("eve [fb]\r")
            yield from harness.to_menu(eve)
        harness.run_call(eve, login())
        self.read_log("the caller is EVE FB")

    def test_hang_up_in_the_countdown_frees_the_node_at_once(self):
        # On the real clock: the second the node takes to come free is the
        # behaviour.
        self.start_server(nodes=1, env=harness.base_env())
        caller = RloginCaller(self.port, "Jane", "[FB]Jane Doe")
        self.addCleanup(caller.close)
        s = caller.screen()
        locked = {}

        def script():
            yield from harness.to_menu(caller)
            yield from harness.to_first_answers(caller, timeout=15)
            caller.send(KEY[s.at(9, 6, 64).strip()])
            yield harness.Until(lambda: s.at(22, 16, 3).strip().isdigit(), "the locked value")
            locked["points"] = int(s.at(22, 16, 3))
            return True
        harness.run_call(caller, script())
        self.read_log("call started")
        caller.hang_up()
        hung_up = time.monotonic()
        self.read_log("node 1: call ended")
        self.assertLess(time.monotonic() - hung_up, 1.5)
        player = self.players()["JANE DOE [FB]"]
        self.assertEqual(player.total_points, locked["points"])
        # The node is free for the next caller.
        nxt = RloginCaller(self.port, "Bob", "[FB]Bob")
        self.addCleanup(nxt.close)
        harness.run_call(nxt, harness.to_menu(nxt))

    def test_bad_handshakes_leave_the_server_answering(self):
        self.start_server(nodes=2, env=harness.base_env())
        pid = self.server.pid
        before = rss_kib(pid)
        rng = random.Random(27)
        # Random bytes, and fields of 64 KiB.
        for i in range(40):
            s = socket.create_connection(("127.0.0.1", self.port))
            junk = bytes(rng.randrange(256) for _ in range(rng.randrange(1, 2000)))
            if i % 4 == 0:
                junk = b"\0" + b"A" * 65536 + b"\0[FB]x\0\0"
            try:
                s.sendall(junk)
                s.shutdown(socket.SHUT_WR)
                read_until_closed(s, timeout=15)
            except OSError:
                pass  # the server hung up while the junk was still coming
            s.close()
        self.read_log("field is longer than 256 bytes")
        # 500 that never finish: each holds no node, and a caller still plays.
        idle = []
        for i in range(500):
            s = socket.create_connection(("127.0.0.1", self.port))
            s.send(b"\0someone\0")
            idle.append(s)
        self.addCleanup(lambda: [s.close() for s in idle])
        caller = RloginCaller(self.port, "Jane", "[FB]Jane")
        self.addCleanup(caller.close)
        harness.run_call(caller, harness.to_menu(caller))
        self.assertLess(rss_kib(pid) - before, 8 * 1024)
        # Ten seconds after they came, they are let go.
        deadline = time.monotonic() + 20
        for s in idle:
            s.settimeout(max(0.1, deadline - time.monotonic()))
            self.assertIn(b"no RLogin handshake came", read_until_closed(s))
        self.read_log("no handshake within 10 seconds")
        self.assertIsNone(self.server.poll())


if __name__ == "__main__":
    unittest.main()
