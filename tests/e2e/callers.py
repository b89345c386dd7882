"""Scripted callers: a caller's part is a generator of Until conditions
(play_round and the others), so that Calls can run many callers at once
in one loop.
"""

import time

from door_lines import select_wait

# -- scripted callers -------------------------------------------------------------
#
# A caller's part of a call is a generator: it yields Until conditions and is
# resumed when one holds (with the condition's value), so that many callers
# can be run at once by one loop (run_calls) as well as one by one (run_call).
# Time-outs are real seconds.

class Until:
    """Resume a script once `condition()` gives a true value."""

    def __init__(self, condition, what, timeout=10):
        self.condition = condition
        self.what = what
        self.timeout = timeout


def on_screen(door, text, row=None, side=None, timeout=10):
    screen = door.screen(side)
    return Until(lambda: text in (screen.row(row) if row else screen.text()),
                 "%r%s" % (text, " on row %d" % row if row else ""), timeout)


def next_turn():
    """Resume at the loop's next turn (the doors get read meanwhile)."""
    turns = []
    return Until(lambda: turns or turns.append(1), "the next turn")


def door_exit(door, timeout=10):
    """Resume with the exit code once the program has ended."""
    return Until(lambda: door.exited() and (door.code,), "the program's end", timeout)


class CallFailed(AssertionError):
    pass


class Calls:
    """Scripts run together by one loop that reads every door's lines.
    A script may belong to no door (door None): a coordinator that waits
    for the others and starts more calls with add()."""

    def __init__(self):
        self.states = []

    def add(self, door, script):
        st = {"door": door, "script": script, "until": None, "deadline": 0,
              "done": False, "result": None}
        self.states.append(st)
        self._advance(st, None)
        return st

    def _advance(self, st, value):
        while True:
            try:
                until = st["script"].send(value)
            except StopIteration as stop:
                st["done"] = True
                st["result"] = stop.value
                return
            value = until.condition()
            if not value:
                st["until"] = until
                st["deadline"] = time.monotonic() + until.timeout
                return

    def step(self, timeout=0.02, give_up=None):
        """Reads what the doors wrote within `timeout` seconds and moves on
        every script whose condition holds."""
        readers = []
        for st in self.states:
            if st["door"] is not None:
                readers += st["door"].lines()
        if readers:
            ready, _, _ = select_wait(readers, [], timeout)
            for line in ready:
                line.on_readable()
        else:
            select_wait([], [], min(timeout, 0.01))
        now = time.monotonic()
        for i, st in enumerate(list(self.states)):
            if st["done"]:
                continue
            value = st["until"].condition()
            if value:
                self._advance(st, value)
            elif now > st["deadline"] or (give_up is not None and now > give_up):
                raise CallFailed("call %d: %s: not seen after %gs\n%s"
                                 % (i, st["until"].what, st["until"].timeout,
                                    st["door"].dump() if st["door"] else ""))

    def run(self, overall=120):
        """Until every script has ended; their return values, in the order
        they were added. A condition not met in time fails with the screens
        of its door."""
        give_up = time.monotonic() + overall
        while not all(st["done"] for st in self.states):
            self.step(give_up=give_up)
        return [st["result"] for st in self.states]


def run_calls(calls, overall=120):
    """Runs [(door, script)] together; the scripts' return values."""
    runner = Calls()
    for door, script in calls:
        runner.add(door, script)
    return runner.run(overall)


def run_call(door, script, overall=120):
    return run_calls([(door, script)], overall)[0]


def answer_right(key):
    """A chooser that presses the right digit (key: question -> digit)."""
    return lambda question, answers: key[question]


def answer_wrong(key):
    return lambda question, answers: "1" if key[question] != "1" else "2"


def play_round(door, choose, hurry=True, side=None, resend_after=0.15, quit_at=None):
    """From the menu: P, the questions, the round's end. `choose` (question,
    [answers]) gives the key to press once the answers are up (None: press
    nothing). With hurry, Enter ends each later pass of the countdown. X is
    pressed at question `quit_at`.

    Returns {"questions": [(question, choice, locked, correct)], "today": n,
    "total": n} as the screens showed them. A screen that came and went
    between two looks (a busy machine) leaves None in its places; the
    round's end, which waits for a key, is always seen."""
    s = door.screen(side)
    door.send("P", side)
    yield on_screen(door, "Press any key to begin", row=18, side=side)
    door.send(" ", side)

    def ended():
        return "Press any key to continue" in s.row(18)

    def number():
        digit = s.at(19, 3, 1)
        return int(digit) if digit.isdigit() else 0

    questions = []
    while True:
        seen = len(questions)
        yield Until(lambda: ended() or (number() > seen and "eXit" in s.row(18)),
                    "question %d with its answers, or the round's end" % (seen + 1))
        if ended():
            break
        i = number()
        questions += [(None, None, None, None)] * (i - 1 - seen)
        question = s.at(9, 6, 64).strip()
        answers = [s.at(12, 8 + k, 30).strip() for k in range(1, 5)]

        def over():
            return "You Are" in s.row(18) or number() != i or ended()

        if i == quit_at:
            while not ended():
                if over():
                    raise CallFailed("X was not taken in question %d\n%s" % (i, door.dump()))
                door.send("X", side)
                sent = time.monotonic()
                yield Until(lambda: ended() or over() or time.monotonic() - sent > resend_after,
                            "the round ended by X")
            break
        key = choose(question, answers)
        if key is not None:
            # The door throws away keys typed before the countdown's first
            # wait; one that was lost is typed again.
            while s.at(22, 15, 1) != key and not over():
                door.send(key, side)
                sent = time.monotonic()
                yield Until(lambda: s.at(22, 15, 1) == key or over()
                            or time.monotonic() - sent > resend_after,
                            "the choice of question %d shown" % i)
        if hurry:
            while not over():
                value = s.at(43, 3, 3)
                door.send("\r", side)
                yield Until(lambda: s.at(43, 3, 3) != value or over(),
                            "the countdown of question %d moving on" % i)
        yield Until(lambda: "CORRECT!" in s.row(18) or "WRONG!" in s.row(18)
                    or number() != i or ended(), "the judgement of question %d" % i)
        if "CORRECT!" in s.row(18) or "WRONG!" in s.row(18):
            choice = s.at(22, 15, 1).strip()
            locked = s.at(22, 16, 3).strip()
            questions.append((question, choice, int(locked) if locked else 0,
                              "CORRECT!" in s.row(18)))
        else:
            questions.append((question, None, None, None))
    row = s.row(12)
    today = int(row.split("Today's Points:")[1].split()[0])
    total = int(row.split("Total Points:")[1].split()[0])
    return {"questions": questions, "today": today, "total": total}


def round_points(result):
    """The day's points that the questions seen add up to, or None when a
    judgement went by unseen."""
    if any(correct is None for _, _, _, correct in result["questions"]):
        return None
    return sum(locked for _, _, locked, correct in result["questions"] if correct)


def finish_after_round(door, side=None):
    """After the round: the key at its end, the score screen and its key;
    the program ends. Returns the exit code."""
    door.send(" ", side)
    yield on_screen(door, "Press any key to continue", row=21, side=side)
    door.send(" ", side)
    code, = yield door_exit(door)
    return code


def to_menu(door, side=None, timeout=10):
    yield on_screen(door, "Quit to bbs", row=19, side=side, timeout=timeout)


def to_first_answers(door, timeout=10):
    """From the menu: P and a key to begin, until the first question's
    answers are up."""
    s = door.screen()
    door.send("P")
    yield on_screen(door, "Press any key to begin", row=18)
    door.send(" ")
    yield Until(lambda: "eXit" in s.row(18), "the first question's answers", timeout)

