"""The sysop's printer copy on the real door: PCBOARD.DAT's printer port,
ZORB_PRINTER pointing it at a file or a FIFO, F3 on the sysop's console,
the caller-log lines printed while PCBOARD.SYS's Printer switch is on, and
a printer that does not take a byte switching the copy off."""

import os
import unittest

import harness


class PrinterCopyTest(harness.DoorTestCase):

    def call_with_printer(self, printer):
        """A caller at the menu; the sysop turns the printer copy on (F3);
        the caller looks at the scores (V) and hangs up there, which the
        caller log notes. PCBOARD.SYS's Printer switch afterwards."""
        self.board.dat.set(119, "1")
        self.board.sys.printer = "-1"
        self.board.write()
        door = self.door(line="telnet", env={"ZORB_PRINTER": printer})

        def call(door):
            yield from harness.to_menu(door, side="caller")
            door.send(harness.KEYS["F3"], side="sysop")
            yield harness.on_screen(door, "Prn On", row=25, side="sysop")
            door.send("V", side="caller")
            yield harness.on_screen(door, "Press any key to continue", row=21, side="caller")
            door.hang_up()
            yield harness.door_exit(door)

        harness.run_call(door, call(door))
        self.assertEqual(door.code, 0)
        return harness.get_text(self.board.pcbsys_bytes(), harness.PcbSys.PRINTER, 2)

    def test_a_file_gets_the_caller_log_lines_and_the_screen(self):
        out = self.path("printer.out")
        self.assertEqual(self.call_with_printer(out), "-1")
        with open(out, "rb") as f:
            printed = f.read()
        log = self.board.caller_log()
        self.assertTrue(log)
        for line in log:  # printed as logged, before the padding to 62
            self.assertIn(line.rstrip().encode("cp437") + b"\r\n", printed)
        self.assertIn(b"TALLOWBROOK QUIZZARO SCORES", printed)  # the copy of the screen

    def test_a_fifo_nobody_reads_switches_the_printer_off(self):
        fifo = self.path("printer.fifo")
        os.mkfifo(fifo)
        self.assertEqual(self.call_with_printer(fifo), " 0")


if __name__ == "__main__":
    unittest.main()
