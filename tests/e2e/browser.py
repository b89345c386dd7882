"""Debian's chromium, driven by playwright-core (tests/browser/driver.mjs),
as callers of zorbdoor's web page.

Browser installs the driver's npm packages from the committed lock file
into the build tree on first use, starts chromium headless and keeps one
JSON line channel to it. Each Tab looks to harness's scripts like a door:
its screen is read from the page's own terminal (xterm.js's buffer,
pushed by the page whenever it changed), its keys are typed into the page
as a person types them, and it has "exited" once the page's connection
has closed. Waits are real seconds.
"""

import json
import os
import shutil
import subprocess
import time

import harness

DRIVER_FILES = ("package.json", "package-lock.json", "driver.mjs")
# The page's states once its connection is gone.
ENDED = ("over", "dropped", "busy")


def driver_dir():
    """The driver and its packages, installed beside the build's programs
    (npm ci from the committed package-lock.json when it changed)."""
    return harness.npm_packages("browser", "browser-test", DRIVER_FILES)


class TabScreen:
    """The rows of a tab's terminal as the page last pushed them; rows and
    columns count from 1, as on harness.Screen."""

    def __init__(self):
        self.rows = [""] * harness.ROWS
        self.cursor_at = (1, 1)

    def lines(self):
        return [r.rstrip() for r in self.rows]

    def row(self, n):
        return self.rows[n - 1].rstrip()

    def text(self):
        return "\n".join(self.lines())

    def at(self, column, row, length):
        line = self.rows[row - 1].ljust(harness.COLUMNS)
        return line[column - 1:column - 1 + length]

    def cursor(self):
        return self.cursor_at

    def dump(self):
        lines = ["%2d|%s" % (i + 1, line) for i, line in enumerate(self.lines())]
        lines.append("cursor %d,%d" % self.cursor_at)
        return "\n".join(lines)


class Tab:
    """One browser tab on the page, shaped like a door for harness's
    scripted callers."""

    def __init__(self, browser, name):
        self.browser = browser
        self.name = name
        self.screen_ = TabScreen()
        self.state = "connecting"
        self.node = None
        self.screens = 0
        self.code = None
        self.closed = False

    def lines(self):
        return [self.browser] if self.browser.alive() else []

    def screen(self, side=None):
        return self.screen_

    def send(self, keys, side=None):
        if isinstance(keys, bytes):
            keys = keys.decode("cp437")
        self.browser.command("keys", tab=self.name, keys=keys)

    def exited(self):
        if self.state in ENDED and self.code is None:
            self.code = 0
        return self.state in ENDED

    def tap(self, selector):
        """`selector`'s element tapped, as a finger on a touch screen taps it."""
        self.browser.call("tap", tab=self.name, selector=selector)

    def eval(self, expr, timeout=10):
        return self.browser.call("eval", timeout=timeout, tab=self.name, expr=expr)

    def screenshot(self, path):
        return self.browser.call("screenshot", tab=self.name, path=path)

    def close(self):
        """The tab closed, as a person closes it."""
        if not self.closed:
            self.closed = True
            self.browser.call("close", tab=self.name)

    def dump(self):
        return "tab %s (%s, node %s):\n%s" % (self.name, self.state, self.node, self.screen_.dump())


class Browser:
    """chromium with the driver; a source of readable lines for harness."""

    def __init__(self, log_path):
        directory = driver_dir()
        self.log = open(log_path, "ab")
        self.proc = subprocess.Popen(["node", os.path.join(directory, "driver.mjs")], cwd=directory,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=self.log)
        self.fd = self.proc.stdout.fileno()
        os.set_blocking(self.fd, False)
        self.buffer = b""
        self.tabs = {}
        self.replies = {}
        self.errors = []
        self.next_id = 1
        self.version = None
        self.wait(lambda: self.version, 60, "the browser to start")

    def fileno(self):
        return self.fd

    def alive(self):
        return self.proc.poll() is None or bool(self.buffer)

    def on_readable(self):
        try:
            data = os.read(self.fd, 1 << 20)
        except BlockingIOError:
            return
        if not data:
            return
        self.buffer += data
        while b"\n" in self.buffer:
            line, self.buffer = self.buffer.split(b"\n", 1)
            self.dispatch(json.loads(line))

    def dispatch(self, message):
        event = message.get("event")
        if event == "ready":
            self.version = message["version"]
        elif event == "screen":
            tab = self.tabs.get(message["tab"])
            if tab is not None:
                tab.screen_.rows = (message["rows"] + [""] * harness.ROWS)[:harness.ROWS]
                tab.screen_.cursor_at = tuple(message["cursor"])
                tab.state = message["state"]
                tab.node = message["node"]
                tab.screens += 1
        elif event == "error":
            self.errors.append(message)
        elif "id" in message:
            self.replies[message["id"]] = message

    def pump(self, timeout):
        if harness.select_wait([self], [], timeout)[0]:
            self.on_readable()

    def wait(self, condition, timeout, what):
        deadline = time.monotonic() + timeout
        while True:
            value = condition()
            if value:
                return value
            if time.monotonic() > deadline:
                raise AssertionError("%s: not seen after %gs\n%s" % (what, timeout, self.dump()))
            if self.proc.poll() is not None and not self.buffer:
                raise AssertionError("%s: the browser driver ended (see %s)" % (what, self.log.name))
            self.pump(0.05)

    def command(self, op, **fields):
        """Sends a command; its answer is kept under the returned id."""
        command_id = self.next_id
        self.next_id += 1
        fields.update(id=command_id, op=op)
        self.proc.stdin.write((json.dumps(fields) + "\n").encode())
        self.proc.stdin.flush()
        return command_id

    def call(self, op, timeout=30, **fields):
        """Sends a command and waits for its answer's value."""
        command_id = self.command(op, **fields)
        reply = self.wait(lambda: self.replies.pop(command_id, None), timeout, op)
        if not reply["ok"]:
            raise AssertionError("%s failed: %s" % (op, reply["error"]))
        return reply["value"]

    def open(self, name, url, viewport=None, touch=False):
        """A tab on `url`; with `viewport` (width, height) in a window of its
        own of that size, a touch screen's with `touch`."""
        tab = Tab(self, name)
        self.tabs[name] = tab
        fields = {}
        if viewport is not None:
            fields = dict(viewport={"width": viewport[0], "height": viewport[1]}, touch=touch)
        self.call("open", tab=name, url=url, **fields)
        return tab

    def dump(self):
        return "\n".join(t.dump() for t in self.tabs.values()) + (
            "\npage errors: %r" % self.errors if self.errors else "")

    def close(self):
        if self.proc.poll() is None:
            try:
                self.call("quit", timeout=10)
            except (AssertionError, BrokenPipeError, OSError):
                pass
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.proc.stdin.close()
        self.proc.stdout.close()
        self.log.close()


def find_chromium():
    return os.environ.get("QUIZZARO_CHROMIUM") or shutil.which("chromium")
