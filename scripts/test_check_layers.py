#!/usr/bin/python3
"""The layer check on small made-up trees: a clean one passes, and each way
up the layers (an include, a test's link, a fixture header's include, a
production file named like test support) is reported at its place."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

# A tree whose every use runs down: a terminal test on the shared world, the
# bridge's test on the door's fixture (its standing exception), a door
# program's main().
CLEAN = {
    "model/CMakeLists.txt": ("quizzaro_library(model model)\n"
                             "quizzaro_tests(model_tests model model)\n"),
    "model/record.h": "#pragma once\n",
    "terminal/CMakeLists.txt": (
        "quizzaro_library(terminal terminal)\n"
        "target_link_libraries(terminal PUBLIC model)\n"
        "# quizzaro_tests(terminal_tests terminal terminal door) in a comment\n"
        "quizzaro_tests(terminal_tests terminal terminal)\n"),
    "terminal/session.h": '#include "model/record.h"\n',
    "terminal/session_test.cc": '#include "tests/fixtures/world.h"\n',
    "door/CMakeLists.txt": (
        "quizzaro_library(door door)\n"
        "target_link_libraries(door PUBLIC terminal)\n"
        "add_executable(zorb door_main.cc)\ntarget_link_libraries(zorb PRIVATE door)\n"
        "quizzaro_tests(door_tests door door)\n"),
    "door/door.h": '#include "terminal/session.h"\n',
    "door/door_main.cc": '#include "door/door.h"\n',
    "door/door_test.cc": '#include "tests/fixtures/door_world.h"\n',
    "bridge/CMakeLists.txt": (
        "quizzaro_library(bridge bridge)\n"
        "quizzaro_tests(bridge_tests bridge bridge door)\n"),
    "bridge/node_test.cc": '#include "tests/fixtures/door_world.h"\n',
    "tests/CMakeLists.txt": "\n",
    "tests/fixtures/support.h": "#pragma once\n",
    "tests/fixtures/world.h": ('#include "terminal/session.h"\n'
                               '#include "tests/fixtures/support.h"\n'),
    "tests/fixtures/door_world.h": ('#include "door/door.h"\n'
                                    '#include "tests/fixtures/world.h"\n'),
}

# Each change to the clean tree, and the one fault it must bring.
FAULTS = [
    ("an upward include", {"model/record.h": '#include "terminal/session.h"\n'},
     "model/record.h:1: model includes terminal/session.h, above it"),
    ("an upward include in a program's main()",
     {"terminal/tool_main.cc": '#include "door/door.h"\n'},
     "terminal/tool_main.cc:1: terminal includes door/door.h, above it"),
    ("a test linking upward in quizzaro_tests()",
     {"model/CMakeLists.txt": "quizzaro_tests(model_tests model model terminal)\n"},
     "model/CMakeLists.txt: model_tests links terminal, above it"),
    ("a test linking upward afterwards",
     {"terminal/CMakeLists.txt": ("quizzaro_tests(terminal_tests terminal terminal)\n"
                                  "target_link_libraries(terminal_tests PRIVATE door)\n")},
     "terminal/CMakeLists.txt: terminal_tests links door, above it"),
    ("tests built from another folder",
     {"model/CMakeLists.txt": "quizzaro_tests(model_tests terminal model)\n"},
     "model/CMakeLists.txt: quizzaro_tests(model_tests) builds the folder terminal/"),
    ("a fixture header pulling an upper layer into a lower layer's test",
     {"terminal/input_test.cc": '#include "tests/fixtures/door_world.h"\n'},
     "terminal/input_test.cc:1: terminal's test includes tests/fixtures/door_world.h, "
     "which pulls in door, above it"),
    ("a fixture header pulling it in through another",
     {"tests/fixtures/support.h": '#include "door/door.h"\n'},
     "terminal/session_test.cc:1: terminal's test includes tests/fixtures/world.h, "
     "which pulls in door, above it"),
    ("a production header named like a fixture",
     {"bridge/drop_fixture.h": '#include "door/door.h"\n'},
     "bridge/drop_fixture.h:1: bridge includes door/door.h, above it"),
    ("a test's name in a subfolder, which quizzaro_tests() does not compile",
     {"bridge/tools/drop_test.cc": '#include "door/door.h"\n'},
     "bridge/tools/drop_test.cc:1: bridge includes door/door.h, above it"),
    ("production code named like a test reaching the test support",
     {"terminal/test_screen.cc": '#include "tests/fixtures/world.h"\n'},
     "terminal/test_screen.cc:1: terminal includes tests/fixtures/world.h, above it"),
]


class CheckLayersTest(unittest.TestCase):
    def check(self, changes):
        with tempfile.TemporaryDirectory() as root:
            for rel, text in {**CLEAN, **changes}.items():
                path = os.path.join(root, rel)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8") as fh:
                    fh.write(text)
            return check_layers.check(root)

    def test_clean_tree_passes(self):
        self.assertEqual(self.check({}), [])

    def test_each_upward_use_is_caught(self):
        for what, changes, fault in FAULTS:
            with self.subTest(what):
                self.assertEqual(self.check(changes), [fault])


if __name__ == "__main__":
    unittest.main()
