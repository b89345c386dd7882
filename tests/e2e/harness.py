"""End-to-end harness: the real programs on a pseudo-terminal.

A program is started with pexpect on a pty of 80 x 25; everything it writes
is fed to a pyte screen (the sysop terminal writes UTF-8 on a tty), so tests
read the screen as the sysop would see it, through a terminal emulator that
is not ours. Waits are real-time deadlines on the pty (poll-based); the
program's own clock can be moved with libfaketime (faketime_env).

The harness is split by concern, and this module gives the tests all of it
under one name (harness.X) together with DoorTestCase:
  - programs: the binaries, their environment, Program, TempDirTestCase;
  - board_files: the board's and the game's files from named fields;
  - door_lines: the caller's screen and line, and Door, which starts zorb10
    as a board does;
  - callers: scripted callers (generators of Until conditions) and Calls,
    which runs many of them at once in one loop.

Run with Debian's /usr/bin/python3, which has pyte and pexpect.
"""


from programs import (
    BACKSPACE, COLUMNS, DEFAULT_FAKETIME, ENTER, ESCAPE, FAKETIME_LIB, KEYS, Program, ROWS,
    TempDirTestCase, base_env, binary, early_signal, faketime_env, interrupt, npm_packages,
    sanitized, source_dir, start_listener,
)  # noqa: F401
from board_files import (
    Board, BoardFixture, HIGH_SCORE_RECORDS, HIGH_SCORE_RECORD_SIZE, HighScore, PCBSYS_SIZE,
    PLAYER_RECORD_SIZE, PcbDat, PcbSys, Player, QUESTION_RECORD_SIZE, USERS_RECORD_SIZE,
    UserRecord, answer_key, bulletin_standings, counted, counted_text, decode_question,
    encode_question, filler, get_text, high_scores_in, mbf_double, month_table,
    numbered_questions, players_in, put_text, question_text, shown_name, standings_of,
    table_problems,
)  # noqa: F401
from door_lines import (
    Door, Line, PROBE, PROBE_REPLY, Screen, SocketCaller, TELNET_BINARY, TELNET_DO, TELNET_DONT,
    TELNET_ECHO, TELNET_IAC, TELNET_SB, TELNET_SE, TELNET_SGA, TELNET_WILL, TELNET_WONT,
    TelnetClient, connected_sockets, select_wait,
)  # noqa: F401
from callers import (
    CallFailed, Calls, Until, answer_right, answer_wrong, door_exit, finish_after_round,
    next_turn, on_screen, play_round, round_points, run_call, run_calls, to_first_answers,
    to_menu,
)  # noqa: F401

# -- a test case with a board -------------------------------------------------

SPEED = 40                      # faked seconds per real second
START = "2026-06-15 14:03:00"   # the faked clock at the start of a call


class DoorTestCase(TempDirTestCase):
    """A fresh board in `self.board` (system directory sys/, game directory
    game/ with 12 numbered questions, `self.key` their answers) and door()
    to start zorb10 on it. The board lies under /tmp, so that the paths
    the tests show stay short."""

    temp_parent = "/tmp"

    def setUp(self):
        super().setUp()
        self.board = Board(self.path("sys"), self.path("game"))
        self.questions = numbered_questions(12)
        self.key = answer_key(self.questions)
        self.board.game.question_dat(self.questions)

    def door(self, args=None, line="stdio", start=START, speed=SPEED, env=None,
             answer_probe=True, transport="unix", board=None, preexec_fn=None):
        """zorb10 CONFIG_FILE SYSTEM_DIR (or `args`) in the game directory,
        the clock faked from `start` at `speed`; `preexec_fn` runs in the
        child before the program (to drop privileges, say)."""
        board = board or self.board
        argv = [binary("zorb10")] + (list(args) if args is not None
                                     else ["ZORB10.CNF", board.system_dir])
        d = Door(argv, board.game_dir, faketime_env(start, speed, env), line=line,
                 answer_probe=answer_probe, transport=transport, preexec_fn=preexec_fn)
        self.addCleanup(d.close)
        return d


class BridgeTestCase(TempDirTestCase):
    """A game directory for zorbdoor to start zorb10 in (ZORB10.CNF naming
    `BOARD_NAME` after the `DRIVER` line, `QUESTIONS` in QUESTION.DAT), the
    clock faked from START at `SPEED` in `self.env`, and zorbdoor's command
    line and listener on it."""

    BOARD_NAME = "Test Board"
    DRIVER = "FOSSIL"
    QUESTIONS = numbered_questions(10)
    SPEED = 8

    def setUp(self):
        super().setUp()
        self.board = BoardFixture(self.dir)
        self.board.write_lines("game/ZORB10.CNF", [self.DRIVER, self.BOARD_NAME, "e2e"])
        self.board.question_dat(self.QUESTIONS, "game/QUESTION.DAT")
        self.env = faketime_env(START, speed=self.SPEED)

    def bridge_args(self, *extra, state="state"):
        """zorbdoor running zorb10 on the game directory, its nodes under
        `state`, then `extra`."""
        return [binary("zorbdoor"), "--door", binary("zorb10"),
                "--game-dir", self.path("game"), "--state-dir", self.path(state)] + list(extra)

    def node_log(self, node):
        with open(self.path("state", "node%d" % node, "zorbdoor.log")) as f:
            return f.read()

    def start_listener(self, nodes, env=None):
        return start_listener(
            self, self.bridge_args("--listen", "0", "--nodes", str(nodes)), env or self.env)
