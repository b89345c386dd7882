#!/usr/bin/python3
"""Fails when an #include or a link runs up the layers.

Each folder is one layer and one library. LAYERS says, bottom first, which
folders each one builds on; a folder may include and link those and, through
them, everything they build on in turn, and nothing else. That holds for
every file of the folder, its headers and *_main.cc included, and for every
target its CMakeLists.txt links.

A folder's tests are its *_test.cc and the <folder>_tests target that
quizzaro_tests() builds from them (with the libraries named in that call
and in any target_link_libraries of it). They may use what their folder may
use, the folders TEST_ALSO names for it (each with the reason beside it),
and the headers of tests/fixtures; a fixture header counts as what it
includes, through the other fixture headers too, so a test may include it
only when it may use every layer the header pulls in. The folders of
TEST_SIDE hold only tests, fuzzers and benchmarks and may use every layer.

Usage: check_layers.py [SOURCE_DIR]
"""

import os
import re
import sys

LAYERS = {
    "model": [],  # records, byte layouts, control bytes
    "screen": ["model"],  # the local screen as a plain value
    "platform": ["screen"],  # Linux stand-ins for the PC's services
    "files": ["platform", "model"],  # file access with retries
    "serial": ["platform"],  # the caller's line
    "terminal": ["files", "serial"],  # session, pipeline, input, console
    "errors": ["terminal"],  # fatal exit, guards, run-time errors
    "sysop": ["errors"],  # the sysop's console features, the watch socket
    "door": ["sysop"],  # the door session
    "game": ["door"],  # the trivia game
    "converter": ["terminal"],  # the question converter
    "bridge": ["terminal"],  # zorbdoor: the door under today's boards
    "web": ["game", "bridge"],  # zorbdoor --web: the page, the standings, browsers' calls
    "app": ["game", "converter", "bridge", "web"],  # Host and the programs' main()
}
TEST_ALSO = {"bridge": ["door"]}  # the bridge's tests read what the door reads
TEST_SIDE = {"tests", "fuzz", "bench"}
# Folders the build renders or installs that hold no code of their own.
NO_CODE = {"man", "systemd"}
FIXTURES = "tests/fixtures"  # the shared test support

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
LINK = re.compile(r"target_link_libraries\(\s*(\S+)([^)]*)\)", re.S)
CALL = re.compile(r"\b(quizzaro_library|quizzaro_tests)\(([^)]*)\)", re.S)
SOURCE_PATH = re.compile(r"\$\{CMAKE_SOURCE_DIR\}/([A-Za-z_]+)/")


def closure(folder, table):
    seen, todo = set(), list(table.get(folder, []))
    while todo:
        f = todo.pop()
        if f not in seen:
            seen.add(f)
            todo.extend(LAYERS.get(f, []))
    return seen


def cycle():
    state = {}

    def visit(f, path):
        if state.get(f) == "open":
            return path[path.index(f):] + [f]
        if state.get(f) == "done":
            return None
        state[f] = "open"
        for g in LAYERS.get(f, []):
            found = visit(g, path + [f])
            if found:
                return found
        state[f] = "done"
        return None

    for f in LAYERS:
        found = visit(f, [])
        if found:
            return found
    return None


def is_test_file(folder, rel):
    # What quizzaro_tests() compiles: the *_test.cc right in the folder.
    # Every other file, headers and *_main.cc included, is held to the
    # folder's own layer.
    return os.path.dirname(rel) == folder and rel.endswith("_test.cc")


def test_uses(folder):
    """What a folder's tests may use besides the shared test support."""
    uses = closure(folder, LAYERS)
    for g in TEST_ALSO.get(folder, []):
        uses |= {g} | closure(g, LAYERS)
    return uses


def includes(path):
    with open(path, encoding="utf-8", errors="replace") as fh:
        text = fh.read()
    for n, line in enumerate(text.split("\n"), 1):
        m = INCLUDE.match(line)
        if m:
            yield n, m.group(1)


def fixture_reach(root, faults):
    """Maps each header of the fixture folder to the layers it pulls in,
    through the other fixture headers it includes."""
    base = os.path.join(root, FIXTURES)
    direct, pulls = {}, {}
    if os.path.isdir(base):
        for name in sorted(os.listdir(base)):
            if not name.endswith(".h"):
                continue
            rel = f"{FIXTURES}/{name}"
            direct[rel], pulls[rel] = set(), set()
            for n, inc in includes(os.path.join(base, name)):
                top = inc.split("/")[0]
                if top in LAYERS:
                    direct[rel].add(top)
                elif inc.startswith(FIXTURES + "/"):
                    pulls[rel].add(inc)
                elif top in TEST_SIDE:
                    faults.append(f"{rel}:{n}: includes {inc}, outside {FIXTURES}/")
    reach = {}
    for rel in direct:
        seen, todo, layers = set(), [rel], set()
        while todo:
            h = todo.pop()
            if h in seen or h not in direct:
                continue
            seen.add(h)
            layers |= direct[h]
            todo.extend(pulls[h])
        reach[rel] = layers
    return reach


def strip_comments(cmake):
    return re.sub(r"#[^\n]*", "", cmake)


def check(root):
    faults = []
    loop = cycle()
    if loop:
        faults.append("the layers form a cycle: " + " -> ".join(loop))
    for f, uses in list(LAYERS.items()) + list(TEST_ALSO.items()):
        for g in uses:
            if g not in LAYERS:
                faults.append(f"{f} builds on {g}, which is no layer")

    folders = sorted(d for d in os.listdir(root)
                     if os.path.isdir(os.path.join(root, d)) and not d.startswith(".")
                     and os.path.exists(os.path.join(root, d, "CMakeLists.txt")))
    for d in folders:
        if d in NO_CODE:
            for dirpath, _, names in os.walk(os.path.join(root, d)):
                faults += [f"{os.path.join(dirpath, n)}: code in {d}/, which holds none"
                           for n in names if n.endswith((".cc", ".h"))]
        elif d not in LAYERS and d not in TEST_SIDE:
            faults.append(f"{d}/ is no layer: add it to LAYERS in scripts/check_layers.py")
    known = set(LAYERS) | TEST_SIDE
    reach = fixture_reach(root, faults)

    for d in folders:
        if d in TEST_SIDE or d not in LAYERS:
            continue
        below = closure(d, LAYERS)
        for_tests = test_uses(d)
        for dirpath, _, names in os.walk(os.path.join(root, d)):
            for name in sorted(names):
                if not name.endswith((".h", ".cc")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                test = is_test_file(d, rel)
                allowed = for_tests if test else below
                for n, inc in includes(path):
                    target = inc.split("/")[0]
                    if target == d or target not in known or target in allowed:
                        continue
                    if test and inc in reach:
                        for g in sorted(reach[inc] - allowed - {d}):
                            faults.append(f"{rel}:{n}: {d}'s test includes {inc}, "
                                          f"which pulls in {g}, above it")
                    elif test and target == "tests":
                        faults.append(f"{rel}:{n}: {d}'s test includes {inc}, "
                                      f"which is no header of {FIXTURES}/")
                    else:
                        faults.append(f"{rel}:{n}: {d} includes {inc}, above it")

        with open(os.path.join(root, d, "CMakeLists.txt"), encoding="utf-8") as fh:
            text = strip_comments(fh.read())
        test_targets = set()
        for m in CALL.finditer(text):
            call, args = m.group(1), m.group(2).split()
            if len(args) < 2:
                continue
            if args[1] != d:
                faults.append(f"{d}/CMakeLists.txt: {call}({args[0]}) builds "
                              f"the folder {args[1]}/")
            if call == "quizzaro_tests":
                test_targets.add(args[0])
                for lib in args[2:]:
                    if lib in known and lib != d and lib not in for_tests:
                        faults.append(f"{d}/CMakeLists.txt: {args[0]} links {lib}, above it")
        for m in LINK.finditer(text):
            target = m.group(1)
            allowed = for_tests if target in test_targets else below
            for lib in m.group(2).split():
                if lib in known and lib != d and lib not in allowed:
                    faults.append(f"{d}/CMakeLists.txt: {target} links {lib}, above it")
        for m in SOURCE_PATH.finditer(text):
            other = m.group(1)
            if other in known and other != d and other not in below and other != "data":
                faults.append(f"{d}/CMakeLists.txt compiles sources of {other}/")
    return faults


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))
    faults = check(root)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} use(s) against the layers")
        return 1
    print(f"{len(LAYERS)} layers, every include and link downward")
    return 0


if __name__ == "__main__":
    sys.exit(main())
