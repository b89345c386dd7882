#!/usr/bin/python3
"""Checks a QUESTION.TXT before it goes to the converter.

Usage: check_questions.py [QUESTION.TXT]   (default: data/QUESTION.TXT of this repo)

A question is six CR LF lines: the question (1-64 characters), four answers
(1-30 characters each) and the number of the correct answer ("1" to "4").
Only printable ASCII is allowed, and never "@" or "$": the door's display
reads those as colour codes and macros. Prints every problem with its line
number, then a summary; exits 1 when anything is wrong.
"""

import collections
import os
import re
import sys

QUESTION_MAX = 64
ANSWER_MAX = 30
FORBIDDEN = "@$"


def default_path():
    here = os.path.dirname(os.path.abspath(__file__))
    return os.path.join(here, "..", "data", "QUESTION.TXT")


def normalised(text):
    """The question reduced to lower-case words, for spotting repeats."""
    return " ".join(re.findall(r"[a-z0-9]+", text.lower()))


def split_lines(data, problems):
    """Splits the file into lines, reporting any not ended by CR LF."""
    if not data:
        problems.append("file is empty")
        return []
    pieces = data.split(b"\n")
    terminated = not pieces[-1]
    if terminated:
        pieces.pop()
    else:
        problems.append("file does not end with CR LF")
    lines = []
    for number, piece in enumerate(pieces, 1):
        if piece.endswith(b"\r"):
            piece = piece[:-1]
        elif terminated or number < len(pieces):
            problems.append("line %d: ended by LF alone (lines must end with CR LF)" % number)
        if b"\r" in piece:
            problems.append("line %d: stray CR inside the line" % number)
        lines.append(piece)
    return lines


def check_text(number, raw, limit, what, problems):
    for byte in raw:
        if byte < 0x20 or byte > 0x7E:
            problems.append("line %d: %s has a byte %02Xh that is not printable ASCII"
                            % (number, what, byte))
            break
    text = raw.decode("ascii", errors="replace")
    for mark in FORBIDDEN:
        if mark in text:
            problems.append('line %d: %s contains "%s"' % (number, what, mark))
    if not text.strip():
        problems.append("line %d: %s is empty" % (number, what))
    elif text != text.strip():
        problems.append("line %d: %s has leading or trailing blanks" % (number, what))
    if len(raw) > limit:
        problems.append("line %d: %s is %d characters (limit %d): %s"
                        % (number, what, len(raw), limit, text))
    return text


def check(data):
    problems = []
    lines = split_lines(data, problems)
    if len(lines) % 6:
        problems.append("%d lines is not a whole number of six-line questions" % len(lines))
    positions = collections.Counter()
    seen = {}
    count = 0
    for start in range(0, len(lines) - len(lines) % 6, 6):
        count += 1
        first = start + 1
        question = check_text(first, lines[start], QUESTION_MAX, "question", problems)
        answers = [check_text(first + k, lines[start + k], ANSWER_MAX, "answer %d" % k, problems)
                   for k in range(1, 5)]
        correct = lines[start + 5]
        if correct not in (b"1", b"2", b"3", b"4"):
            problems.append("line %d: correct answer must be a single digit 1-4, found %r"
                            % (first + 5, correct.decode("ascii", errors="replace")))
        else:
            positions[int(correct)] += 1
        folded = [a.strip().lower() for a in answers]
        if len(set(folded)) != 4:
            problems.append("line %d: two answers of one question are the same" % first)
        key = normalised(question)
        if key in seen:
            problems.append("line %d: question repeats the one at line %d: %s"
                            % (first, seen[key], question))
        else:
            seen[key] = first
    return count, positions, problems


def main(argv):
    if len(argv) > 2:
        print("usage: check_questions.py [QUESTION.TXT]", file=sys.stderr)
        return 2
    path = argv[1] if len(argv) == 2 else default_path()
    try:
        with open(path, "rb") as handle:
            data = handle.read()
    except OSError as error:
        print("%s: %s" % (path, error.strerror), file=sys.stderr)
        return 1
    count, positions, problems = check(data)
    for problem in problems:
        print("%s: %s" % (path, problem))
    print("%s: %d questions; correct answer at 1: %d, 2: %d, 3: %d, 4: %d"
          % (path, count, positions[1], positions[2], positions[3], positions[4]))
    if problems:
        print("%d problem(s) found" % len(problems))
        return 1
    print("OK")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
