"""The sysop's chat (F10) on a caller's real line: both sides' words on the
caller's terminal while it runs, and at its end the caller's screen (read
through pyte) and the sysop's back as the game had drawn them, the game
taking the caller's keys again; then a hang-up ends the call as always."""

import unittest

import harness


class ChatTest(harness.DoorTestCase):

    def test_the_game_screen_comes_back_after_a_chat(self):
        self.board.write()
        door = self.door(line="fd", speed=1)
        caller, sysop = door.screen("caller"), door.screen("sysop")
        seen = {}

        def call():
            yield from harness.to_menu(door, side="caller")
            yield from harness.to_menu(door, side="sysop")
            door.drain()  # the sysop's screen is drawn in frames: the last one
            seen["menu"] = (caller.lines(), caller.cursor())
            seen["sysop menu"] = sysop.lines()[:23]
            door.send(harness.KEYS["F10"], side="sysop")
            yield harness.on_screen(door, "The sysop is here to chat", side="caller")
            door.send("hello there", side="sysop")
            yield harness.on_screen(door, "hello there", side="caller")
            door.send("hi\r", side="caller")
            yield harness.on_screen(door, "hi", side="sysop")
            door.send(harness.KEYS["F10"], side="sysop")
            yield harness.Until(lambda: (caller.lines(), caller.cursor()) == seen["menu"] and (1,),
                                "the menu's screen back on the caller's side")
            yield harness.Until(lambda: sysop.lines()[:23] == seen["sysop menu"] and (1,),
                                "the menu's screen back on the sysop's side")
            # The game goes on from its menu: V shows the scores.
            door.send("V", side="caller")
            yield harness.on_screen(door, "Press any key to continue", row=21, side="caller")
            # The caller hangs up: the door ends as on any lost carrier.
            door.hang_up()
            code, = yield harness.door_exit(door, timeout=20)
            return code
        self.assertEqual(harness.run_call(door, call(), overall=60), 0)
        self.assertNotIn("hello there", caller.text())


if __name__ == "__main__":
    unittest.main()
