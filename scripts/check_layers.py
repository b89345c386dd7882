#!/usr/bin/python3
"""Fails when an #include or a link runs up the layers.

Each folder is one layer and one library. LAYERS says, bottom first, which
folders each one builds on; a folder may include and link those and, through
them, everything they build on in turn, and nothing else. A test file
(*_test.cc and the fakes and fixtures beside it) may also use the shared test
support in tests/ and the folders of TEST_ALSO. The folders of TEST_SIDE hold
only tests, fuzzers and benchmarks and may use every layer.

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

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
LINK = re.compile(r"target_link_libraries\(\s*(\S+)([^)]*)\)", re.S)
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


def is_test_file(name):
    return (name.endswith("_test.cc") or "fixture" in name or name.startswith("fake_")
            or "test_" in name)


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))
    faults = []
    loop = cycle()
    if loop:
        faults.append("the layers form a cycle: " + " -> ".join(loop))
    for f, uses in LAYERS.items():
        for g in uses:
            if g not in LAYERS:
                faults.append(f"{f} builds on {g}, which is no layer")

    folders = sorted(d for d in os.listdir(root)
                     if os.path.isdir(os.path.join(root, d)) and not d.startswith(".")
                     and os.path.exists(os.path.join(root, d, "CMakeLists.txt")))
    for d in folders:
        if d not in LAYERS and d not in TEST_SIDE:
            faults.append(f"{d}/ is no layer: add it to LAYERS in scripts/check_layers.py")
    known = set(LAYERS) | TEST_SIDE

    for d in folders:
        if d in TEST_SIDE or d not in LAYERS:
            continue
        below = closure(d, LAYERS)
        for dirpath, _, names in os.walk(os.path.join(root, d)):
            for name in sorted(names):
                if not name.endswith((".h", ".cc")):
                    continue
                path = os.path.join(dirpath, name)
                rel = os.path.relpath(path, root)
                allowed = set(below)
                if is_test_file(name):
                    allowed |= {"tests"}
                    for g in TEST_ALSO.get(d, []):
                        allowed |= {g} | closure(g, LAYERS)
                with open(path, encoding="utf-8", errors="replace") as fh:
                    text = fh.read()
                for n, line in enumerate(text.split("\n"), 1):
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    target = m.group(1).split("/")[0]
                    if target == d or target not in known or target in allowed:
                        continue
                    faults.append(f"{rel}:{n}: {d} includes {m.group(1)}, above it")

        cmake = os.path.join(root, d, "CMakeLists.txt")
        with open(cmake, encoding="utf-8") as fh:
            text = fh.read()
        for m in LINK.finditer(text):
            target = m.group(1)
            allowed = set(below)
            if target.endswith("_tests"):
                allowed |= {"tests"}
                for g in TEST_ALSO.get(d, []):
                    allowed |= {g} | closure(g, LAYERS)
            for lib in m.group(2).split():
                if lib in known and lib != d and lib not in allowed:
                    faults.append(f"{d}/CMakeLists.txt: {target} links {lib}, above it")
        for m in SOURCE_PATH.finditer(text):
            other = m.group(1)
            if other in known and other != d and other not in below and other != "data":
                faults.append(f"{d}/CMakeLists.txt compiles sources of {other}/")

    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} use(s) against the layers")
        return 1
    print(f"{len(LAYERS)} layers, every include and link downward")
    return 0


if __name__ == "__main__":
    sys.exit(main())
