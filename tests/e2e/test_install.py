"""From a build to a running board, as a new sysop goes: the build tree
installed under a scratch DESTDIR and PREFIX, every program's --help and
man page, a game directory laid out by the installed zorbdoor and served by
it to a telnet caller and a browser's request; the servers refusing a game
directory the door cannot use, at start and while running; a web port that
is taken; and the systemd units as systemd itself reads them."""

import os
import re
import shutil
import socket
import stat
import subprocess
import unittest
import urllib.request

import harness
from test_bridge import TelnetCaller

PROGRAMS = ("zorb10", "zorbconv", "zorbdoor", "zorbwatch")
PREFIX = "/opt/qz"


def build_dir():
    return os.path.dirname(os.path.abspath(os.path.dirname(harness.binary("zorbdoor"))))


def run(argv, **kw):
    return subprocess.run(argv, capture_output=True, text=True, timeout=60, **kw)


class InstalledTest(harness.TempDirTestCase):
    """The build installed once for the whole class."""

    @classmethod
    def setUpClass(cls):
        cls.destdir = os.path.join(os.environ.get("TMPDIR", "/tmp"), "qz-install-%d" % os.getpid())
        shutil.rmtree(cls.destdir, ignore_errors=True)
        env = dict(os.environ, DESTDIR=cls.destdir)
        done = run(["cmake", "--install", build_dir(), "--prefix", PREFIX], env=env)
        assert done.returncode == 0, done.stdout + done.stderr
        cls.root = cls.destdir + PREFIX

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.destdir, ignore_errors=True)

    def installed(self, *names):
        return os.path.join(self.root, *names)

    def test_everything_is_installed_and_answers_help(self):
        for name in PROGRAMS:
            with self.subTest(program=name):
                path = self.installed("bin", name)
                self.assertTrue(os.access(path, os.X_OK), path)
                done = run([path, "--help"], stdin=subprocess.DEVNULL)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertTrue(done.stdout.startswith("Usage: "), done.stdout)
                self.assertEqual(done.stderr, "")
                # Position-independent (ELF type 3), however it is linked:
                # the kernel places each session's code somewhere else.
                with open(path, "rb") as f:
                    header = f.read(18)
                self.assertEqual(header[:4], b"\x7fELF")
                self.assertEqual(int.from_bytes(header[16:18], "little"), 3)
        for name in ("QUESTION.DAT", "QUESTION.TXT", "web/index.html", "web/xterm.js"):
            self.assertTrue(os.path.isfile(self.installed("share", "quizzaro", name)), name)

    def test_man_pages_open_and_list_every_option(self):
        env = dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="0", PAGER="cat",
                   MANPAGER="cat")
        pages = {}
        for name in PROGRAMS:
            with self.subTest(page=name):
                path = self.installed("share", "man", "man1", name + ".1")
                done = run(["man", "-l", path], env=env)
                self.assertEqual(done.returncode, 0, done.stderr)
                # Overstrike bold, if any, taken out.
                text = re.sub(".\b", "", done.stdout)
                self.assertIn("NAME", text)
                self.assertIn(name + " - ", text)
                self.assertIn("SYNOPSIS", text)
                pages[name] = text
        usage = run([self.installed("bin", "zorbdoor"), "--help"]).stdout
        options = re.findall(r"^  (--[a-z0-9-]+)", usage, re.M)
        self.assertIn("--init-game", options)
        for option in options:
            self.assertIn(option, pages["zorbdoor"], "zorbdoor(1) misses " + option)

    def test_a_new_game_is_laid_out_once_and_served(self):
        zorbdoor = self.installed("bin", "zorbdoor")
        game = self.path("board", "game")
        done = run([zorbdoor, "--init-game", game, "--board-name", "The Test Board"])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(stat.S_IMODE(os.stat(game).st_mode), 0o750)
        for name in ("ZORB10.CNF", "QUESTION.DAT", "QUESTION.TXT"):
            self.assertEqual(stat.S_IMODE(os.stat(os.path.join(game, name)).st_mode), 0o640)
        with open(os.path.join(game, "QUESTION.DAT"), "rb") as f, \
                open(self.installed("share", "quizzaro", "QUESTION.DAT"), "rb") as g:
            self.assertEqual(f.read(), g.read())
        with open(os.path.join(game, "ZORB10.CNF"), "rb") as f:
            lines = f.read().split(b"\r\n")
        self.assertEqual(lines[1], b"The Test Board")
        # Lines after the third are the sysop's notes.
        self.assertTrue(all(line == b"" or line.startswith(b";") for line in lines[3:]))

        # A second time: refused, nothing touched.
        before = os.stat(os.path.join(game, "ZORB10.CNF")).st_mtime_ns
        again = run([zorbdoor, "--init-game", game])
        self.assertEqual(again.returncode, 1)
        self.assertIn("holds a game already", again.stderr)
        self.assertEqual(os.stat(os.path.join(game, "ZORB10.CNF")).st_mtime_ns, before)

        # Served by the installed programs alone: zorb10 is found beside
        # zorbdoor, the page's files under share/.
        listener = subprocess.Popen([zorbdoor, "--listen", "0", "--web", "0", "--game-dir", game],
                                    env=harness.base_env(), stderr=subprocess.PIPE, text=True)
        self.addCleanup(harness.interrupt, listener)
        # The listener and the web front each log a line, in either order.
        lines = [listener.stderr.readline(), listener.stderr.readline()]
        listen_line = next(line for line in lines if "listening on 127.0.0.1 port" in line)
        port = int(listen_line.split(" port ")[1].split(",")[0])
        web_line = next(line for line in lines if "web page on" in line)
        web_port = int(re.search(r":(\d+)/", web_line).group(1))
        with urllib.request.urlopen("http://127.0.0.1:%d/" % web_port, timeout=10) as page:
            self.assertEqual(page.status, 200)
            self.assertIn(b"xterm.js", page.read())

        caller = TelnetCaller(port)
        self.addCleanup(caller.close)

        def call():
            yield harness.on_screen(caller, "What is your name?")
            caller.send("new sysop\r")
            yield from harness.to_menu(caller, timeout=30)
            caller.send("Q")
            yield harness.Until(lambda: caller.exited() and (1,), "the call's end", timeout=30)
            return caller.screen().text()
        text = harness.run_call(caller, call(), overall=90)
        self.assertIn("Returning you to", caller.caller.output.decode("cp437"))
        self.assertIn("The Test Board", caller.caller.output.decode("cp437"))
        # The listener ends the call on a line of its own in plain colours,
        # where the client's own goodbye goes.
        self.assertTrue(caller.caller.output.endswith(b"\x1b[0m\r\n\x1b[K"),
                        caller.caller.output[-40:])
        column, row = caller.screen().cursor()
        self.assertEqual(column, 1)
        self.assertEqual(caller.screen().row(row), "")
        self.assertIsNotNone(text)


class ServerRefusalTest(harness.BridgeTestCase):

    BOARD_NAME = "Refusal Board"
    QUESTIONS = harness.numbered_questions(5)

    def test_a_game_directory_the_door_cannot_use_stops_the_server_at_start(self):
        def two_lines():
            self.board.write_lines("game/ZORB10.CNF", ["FOSSIL", "Refusal Board"])

        def empty_questions():
            open(self.path("game", "QUESTION.DAT"), "wb").close()

        def no_questions():
            os.remove(self.path("game", "QUESTION.DAT"))
        cases = [
            ("no directory", lambda: shutil.rmtree(self.path("game")), "No such file"),
            ("two lines", two_lines, "the game needs three"),
            ("empty QUESTION.DAT", empty_questions, "is empty"),
            ("no QUESTION.DAT", no_questions, "no QUESTION.DAT"),
        ]
        cases.append(("a file for the state directory",
                      lambda: open(self.path("state"), "w").close(), "is not a directory"))
        for what, spoil, why in cases:
            for server in (["--listen", "0"], ["--web", "0"]):
                with self.subTest(what=what, server=server[0]):
                    self.setUp()
                    shutil.rmtree(self.path("state"), ignore_errors=True)
                    spoil()
                    done = run(self.bridge_args(*server), env=harness.base_env())
                    self.assertEqual(done.returncode, 1)
                    self.assertIn("not serving", done.stderr)
                    self.assertIn(why, done.stderr)

    def test_a_directory_gone_bad_while_running_is_one_line_to_the_caller(self):
        listener, port = harness.start_listener(self, self.bridge_args("--listen", "0"),
                                                harness.base_env())
        os.remove(self.path("game", "QUESTION.DAT"))
        caller = TelnetCaller(port)
        self.addCleanup(caller.close)

        def call():
            yield harness.Until(lambda: caller.exited() and (1,), "the caller dropped")
            return caller.caller.output.decode("cp437")
        said = harness.run_call(caller, call(), overall=30)
        self.assertEqual(said.strip(), "The game is unavailable just now. Please call again later.")
        self.assertNotIn("What is your name?", said)
        harness.interrupt(listener)

    def test_a_web_port_in_use_is_named(self):
        taken = socket.socket()
        self.addCleanup(taken.close)
        taken.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        taken.bind(("127.0.0.1", 0))
        taken.listen(1)
        port = taken.getsockname()[1]
        done = run(self.bridge_args("--web", str(port)), env=harness.base_env())
        self.assertEqual(done.returncode, 1)
        self.assertIn("port %d is in use" % port, done.stderr)

    def test_a_bad_utf8_word_is_named(self):
        done = run(self.bridge_args("--utf8", "maybe", "DOOR.SYS"))
        self.assertEqual(done.returncode, 2)
        self.assertIn("bad value for --utf8: maybe", done.stderr)


class SystemdUnitTest(unittest.TestCase):

    def test_units_pass_systemd_analyze_verify(self):
        analyze = shutil.which("systemd-analyze")
        if analyze is None:
            self.skipTest("no systemd-analyze here")
        units = os.path.join(build_dir(), "lib", "systemd", "system")
        names = sorted(n for n in os.listdir(units) if n.endswith("@.service"))
        self.assertIn("zorbdoor-listen@.service", names)
        self.assertIn("zorbdoor-web@.service", names)
        self.assertIn("zorbdoor-rlogin@.service", names)
        scratch = os.path.join(os.environ.get("TMPDIR", "/tmp"), "qz-units-%d" % os.getpid())
        os.makedirs(scratch, exist_ok=True)
        self.addCleanup(shutil.rmtree, scratch, True)
        env = dict(os.environ, MANPATH=os.path.join(build_dir(), "share", "man"))
        for name in names:
            with self.subTest(unit=name):
                with open(os.path.join(units, name)) as f:
                    text = f.read()
                # The units name the installed zorbdoor; here, the built one.
                text = re.sub(r"/[^\s=']*/bin/zorbdoor", harness.binary("zorbdoor"), text)
                for setting in ("ProtectSystem=strict", "PrivateTmp=true", "NoNewPrivileges=true",
                                "ReadWritePaths=/var/lib/quizzaro/%i"):
                    self.assertIn(setting, text)
                with open(os.path.join(scratch, name), "w") as f:
                    f.write(text)
                instance = os.path.join(scratch, name.replace("@.", "@board."))
                done = run([analyze, "verify", instance], env=env, cwd=scratch)
                if "Failed to connect to bus" in done.stderr or "not been booted" in done.stderr:
                    self.skipTest("systemd-analyze cannot run here: " + done.stderr.strip())
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr.strip(), "")


if __name__ == "__main__":
    unittest.main()
