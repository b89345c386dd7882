#include "terminal/console.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "tests/fixtures/fakes.h"

namespace {

using fixture::FakeSysopTerminal;

// For an all-blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole text is
// erased and the row compares equal to "".
std::string Trimmed(const ScreenModel& s, int row) {
  std::string t = s.RowText(row);
  t.erase(t.find_last_not_of(' ') + 1);
  return t;
}

// ---------------------------------------------------------------------------
// The interpreter: each case pushes its writes in order into a fresh console
// (cursor at 1,1, attribute 07h) and checks cursor, attribute and rows.

struct RowCheck {
  int row;
  std::string text;  // trailing blanks trimmed
};

// Each entry of `writes` is a separate Write call, so a sequence cut in two entries checks that
// the interpreter keeps its state between calls.
struct InterpreterCase {
  // Becomes part of the gtest name, so it must be unique in the table and hold only letters,
  // digits and underscores.
  const char* name;
  std::vector<std::string> writes;
  int x, y;
  // Foreground in the low four bits, background in bits 4 to 6, blink in bit 7: 0x1E is 14 on 1,
  // yellow on blue.
  int attr;
  bool cursor_moved;
  // Empty by default, so a case that is only about cursor or colours can leave it out.
  std::vector<RowCheck> rows = {};
};

class InterpreterTest : public testing::TestWithParam<InterpreterCase> {};

TEST_P(InterpreterTest, PushBytes) {
  const InterpreterCase& c = GetParam();
  // Built anew for each case; a shared console would carry colours, a half-read sequence or the
  // moved flag into the next one.
  LocalConsole con;
  con.Init(false, 25);
  for (const std::string& w : c.writes) con.Write(w);
  const ScreenModel& s = con.Screen();
  EXPECT_EQ(con.WhereX(), c.x) << s.Dump();
  EXPECT_EQ(con.WhereY(), c.y) << s.Dump();
  EXPECT_EQ(con.TextAttribute(), c.attr);
  EXPECT_EQ(con.CursorMoved(), c.cursor_moved);
  for (const RowCheck& r : c.rows) EXPECT_EQ(Trimmed(s, r.row), r.text) << "row " << r.row;
}

// ANSI numbers its colours with red as bit 0 and blue as bit 2, the attribute byte the other way
// round. So 31;42 gives 0x24: red 1 becomes 4, green stays 2 and goes to the high half. In 36;43,
// cyan 6 becomes 3 and brown 3 becomes 6, hence 0x63. An empty first parameter counts as 1, which
// for "m" means bold: ";5" adds 0x08 and 0x80 to 0x07 and gives 0x8F.
const InterpreterCase kInterpreterCases[] = {
    {"HomeDefaultsBothToOne", {"\x1b[5;10H", "\x1b[H"}, 1, 1, 0x07, true},
    {"RowOnlyGoesToColumnOne", {"abc\x1b[10H"}, 1, 10, 0x07, true},
    {"RowThenColumn", {"\x1b[5;10H*"}, 11, 5, 0x07, true, {{5, "         *"}}},
    {"LowerCaseFIsH", {"\x1b[7;3f"}, 3, 7, 0x07, true},
    {"EmptyFirstParameterStaysOne", {"\x1b[;5m"}, 1, 1, 0x8F, false},
    {"ZeroMovesByZero", {"\x1b[3;3H", "\x1b[0A"}, 3, 3, 0x07, true},
    {"UpDownRightLeft", {"\x1b[10;10H\x1b[2A\x1b[3B\x1b[4C\x1b[5D"}, 9, 11, 0x07, true},
    {"UpPastTopRaisedToRowOne", {"\x1b[2;4H\x1b[5A"}, 4, 1, 0x07, true},
    {"LeftPastEdgeRaisedToColumnOne", {"\x1b[2;4H\x1b[9D"}, 1, 2, 0x07, true},
    // Below the window the move is ignored, but the flag is still set.
    {"DownPastBottomIgnored", {"\x1b[20;4H\x1b[10B"}, 4, 20, 0x07, true},
    {"RightPastEdgeIgnored", {"\x1b[2;75H\x1b[9C"}, 75, 2, 0x07, true},
    {"PositionOutsideScreenIgnored", {"\x1b[3;3H\x1b[30;1H"}, 3, 3, 0x07, true},
    {"SplitSequenceSetsYellow", {"\x1b[1;3", "3m"}, 1, 1, 0x0E, false},
    {"SplitAtEscape", {"ab\x1b", "[1;33mc"}, 4, 1, 0x0E, false, {{1, "abc"}}},
    {"SplitAfterBracket", {"\x1b[", "7;2H"}, 2, 7, 0x07, true},
    {"TwoSequencesAfterSplitOne",
     {"\x1b[1;3", "3m\x1b[5;10H\x1b[44mX"},
     11,
     5,
     0x1E,
     true,
     {{5, "         X"}}},
    {"YellowOnBlue", {"\x1b[0;1;33;44m"}, 1, 1, 0x1E, false},
    {"AnsiColourTable", {"\x1b[31;42m"}, 1, 1, 0x24, false},
    {"AnsiColourTableCyanOnBrown", {"\x1b[36;43m"}, 1, 1, 0x63, false},
    {"ResetClearsBoldAndBlink", {"\x1b[1;5;32m", "\x1b[0m"}, 1, 1, 0x07, false},
    {"ColoursKeptBetweenSequences", {"\x1b[34m", "\x1b[1m"}, 1, 1, 0x09, false},
    {"UnknownSgrIgnored", {"\x1b[1;4;7;39m"}, 1, 1, 0x0F, false},
    // A value stored at ";" is capped at 255 (ignored here); the value
    // that ends the sequence keeps only its low byte (286 -> 30: black).
    {"SemicolonValueCappedAt255", {"\x1b[1m\x1b[256;32m"}, 1, 1, 0x0A, false},
    {"FinalValueLowByte", {"\x1b[286m"}, 1, 1, 0x00, false},
    {"EleventhParameterNotStored",
     {"\x1b[1;1;1;1;1;1;1;1;1;1;31mok"},
     3,
     1,
     0x0F,
     false,
     {{1, "ok"}}},
    {"ClearWhateverParameter", {"abc\x1b[4;4Hd\x1b[0J"}, 1, 1, 0x07, true, {{1, ""}, {4, ""}}},
    {"ClearToEndOfLine", {"abcdef\x1b[1;3H\x1b[K"}, 3, 1, 0x07, true, {{1, "ab"}}},
    {"SaveAndRestore", {"\x1b[4;6H\x1b[s\x1b[10;10H\x1b[u"}, 6, 4, 0x07, true},
    {"RestoreWithoutSaveGoesHome", {"\x1b[4;6H\x1b[u"}, 1, 1, 0x07, true},
    {"ByteAfterEscapeNotRead",
     {"\x1b"
      "XBz"},
     2,
     2,
     0x07,
     true,
     {{2, "z"}}},
    {"ByteAfterEscapeNotReadAcrossWrites", {"\x1b", "5m"}, 1, 1, 0x07, false},
    {"OtherBytesInsideSequenceIgnored",
     {"\x1b[1\r\n;3\x1b"
      "3m"},
     1,
     1,
     0x0E,
     false},
    {"UnknownLetterEndsSequence", {"\x1b[5Zab"}, 3, 1, 0x07, false, {{1, "ab"}}},
    {"PlainTextDoesNotMoveFlag", {"hello\r\n"}, 1, 2, 0x07, false, {{1, "hello"}}},
    {"TextTakesAttribute", {"\x1b[1;31mR"}, 2, 1, 0x0C, false},
};

INSTANTIATE_TEST_SUITE_P(Console, InterpreterTest, testing::ValuesIn(kInterpreterCases),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(Interpreter, TextWrittenInAttribute) {
  LocalConsole con;
  con.Init(false, 25);
  // The reset changes only what is written after it; the Y already on the screen keeps its
  // colours.
  con.Write("\x1b[1;33;44mY\x1b[0mn");
  EXPECT_EQ(con.Screen().At(1, 1), (Cell{'Y', 0x1E}));
  EXPECT_EQ(con.Screen().At(2, 1), (Cell{'n', 0x07}));
}

TEST(Interpreter, BareSgrRebuildsFromAnsiColours) {
  LocalConsole con;
  con.Init(false, 25);
  con.SetTextAttribute(0xCF);  // set directly: blink, bold, red back
  // No parameter is not a reset here. Of 0xCF the blink bit 0x80 and the bold bit 0x08 stay, and
  // the kept colours 7 on 0 replace the rest: 0x80 + 0x08 + 0x07 = 0x8F.
  con.Write("\x1b[m");
  // Bold and blink come from the attribute, the colours from the last
  // sequence (none yet: those of start-up, grey on black).
  EXPECT_EQ(con.TextAttribute(), 0x8F);
}

TEST(Interpreter, InitTakesAnsiColoursFromAttribute) {
  LocalConsole con;
  // Must come before Init, which picks up the colours 5 on 3 from here. Bold then adds 8 to the
  // foreground: 0x35 becomes 0x3D.
  con.SetTextAttribute(0x35);
  con.Init(false, 25);
  con.Write("\x1b[1m");
  EXPECT_EQ(con.TextAttribute(), 0x3D);
}

// ---------------------------------------------------------------------------
// Teletype output and the window.

TEST(Teletype, ControlBytes) {
  ScreenModel s;
  // CR brings x over the A, and LF goes down in column 2, where YZ is written. Two backspaces
  // return to column 2, W replaces Y and the cursor ends in column 3.
  s.Write("ABCD\rx\nYZ\b\bW\a");
  EXPECT_EQ(Trimmed(s, 1), "xBCD");
  EXPECT_EQ(Trimmed(s, 2), " WZ");  // LF keeps the column; BS does not erase
  EXPECT_EQ(s.Bells(), 1);
  EXPECT_EQ(s.WhereX(), 3);
  s.Write("\r\b\b");
  EXPECT_EQ(s.WhereX(), 1);  // BS stops at the left edge
  s.Write("\x0c");           // other control bytes are glyphs
  EXPECT_EQ(s.At(1, 2).ch, 0x0C);
}

TEST(Teletype, WrapsAtRightEdge) {
  ScreenModel s;
  // The wrap comes with the 80th character itself and does not wait for the 81st, so the cursor is
  // already on row 2.
  s.Write(std::string(80, 'a'));
  EXPECT_EQ(s.WhereX(), 1);
  EXPECT_EQ(s.WhereY(), 2);
  s.Write("b");
  EXPECT_EQ(s.At(1, 2).ch, 'b');
}

TEST(Teletype, ScrollsAtBottomInAttribute) {
  ScreenModel s;
  // The last line gets no line end, so 25 lines fill the screen without scrolling. The one scroll
  // then happens after the attribute is set, and the fresh bottom row shows it.
  for (int i = 1; i <= 25; ++i) s.Write("line" + std::to_string(i) + (i < 25 ? "\r\n" : ""));
  s.SetAttribute(0x17);
  s.Write("\r\n");
  EXPECT_EQ(Trimmed(s, 1), "line2");
  EXPECT_EQ(Trimmed(s, 24), "line25");
  EXPECT_EQ(Trimmed(s, 25), "");
  EXPECT_EQ(s.At(1, 25).attr, 0x17);
  EXPECT_EQ(s.WhereY(), 25);
}

TEST(Teletype, WrapOnLastCellScrolls) {
  ScreenModel s;
  s.GotoXY(80, 25);
  // Writing the last cell wraps at once, and a wrap on the bottom row scrolls, so the z is found
  // on row 24.
  s.Write("z");
  EXPECT_EQ(s.At(80, 24).ch, 'z');
  EXPECT_EQ(s.WhereX(), 1);
  EXPECT_EQ(s.WhereY(), 25);
}

TEST(Window, ScrollKeepsRowsBelow) {
  ScreenModel s;
  // The status row is written while the window is still the whole screen, since positions count
  // within the window.
  s.GotoXY(1, 25);
  s.Write("status");
  s.SetWindow(1, 1, 80, 23);
  EXPECT_EQ(s.WhereX(), 1);  // a new window homes the cursor
  s.Write("top");
  s.GotoXY(1, 23);
  // A line feed on the window's last row scrolls rows 1 to 23 only: "top" is pushed out and row 25
  // stays.
  s.Write("\n");
  EXPECT_EQ(Trimmed(s, 1), "");
  EXPECT_EQ(Trimmed(s, 25), "status");
  EXPECT_EQ(s.WhereY(), 23);
}

TEST(Window, NarrowWindowWrapsAndClearsInside) {
  ScreenModel s;
  s.Write(std::string(80, '.'));
  s.SetWindow(11, 2, 20, 4);
  // The window is ten columns wide, so the digits fill its first row and AB goes to the second.
  // WhereX and WhereY count from the window's corner, the hardware position from the screen's: 11
  // + 3 - 1 = 13 and 2 + 2 - 1 = 3.
  s.Write("0123456789AB");
  // RowText gives the full screen row and substr counts from 0, so index 10 is column 11.
  EXPECT_EQ(s.RowText(2).substr(10, 10), "0123456789");
  EXPECT_EQ(s.RowText(3).substr(10, 2), "AB");
  EXPECT_EQ(s.WhereX(), 3);
  EXPECT_EQ(s.WhereY(), 2);
  EXPECT_EQ(s.HardwareX(), 13);
  EXPECT_EQ(s.HardwareY(), 3);
  s.GotoXY(11, 1);  // outside the window: ignored
  EXPECT_EQ(s.WhereX(), 3);
  s.ClearWindow();
  EXPECT_EQ(s.RowText(2), std::string(80, ' '));  // row 2 was blank beside the window
  EXPECT_EQ(Trimmed(s, 1), std::string(80, '.'));
}

TEST(Window, BadWindowIgnored) {
  ScreenModel s;
  // One call for each broken rule: right edge past column 80, right edge left of the left one,
  // bottom past the last row. A refused window leaves the old one whole.
  s.SetWindow(1, 1, 81, 25);
  s.SetWindow(5, 5, 4, 10);
  s.SetWindow(1, 1, 80, 26);
  EXPECT_EQ(s.WindowRight(), 80);
  EXPECT_EQ(s.WindowBottom(), 25);
  EXPECT_EQ(s.WindowLeft(), 1);
}

TEST(Console, FortyThreeRows) {
  LocalConsole con;
  con.Init(false, 43);
  EXPECT_EQ(con.ScreenRows(), 43);
  EXPECT_EQ(con.Screen().WindowBottom(), 43);
  // A position outside the window would be ignored, so reaching row 43 shows that Init enlarged
  // the window too.
  con.Write("\x1b[43;1H");
  EXPECT_EQ(con.WhereY(), 43);
  // The cursor is hidden by parking it one row below the screen, 43 + 1 = 44, so the place depends
  // on the row count.
  con.HideCursor();
  EXPECT_EQ(con.Screen().HardwareX(), 1);
  EXPECT_EQ(con.Screen().HardwareY(), 44);
  con.WindowRows(41);
  EXPECT_EQ(con.Screen().WindowBottom(), 41);
  con.FullWindow();
  EXPECT_EQ(con.Screen().WindowBottom(), 43);
}

TEST(Console, LocalGotoRaisesToOneWithoutFlag) {
  LocalConsole con;
  con.Init(false, 25);
  // Values below 1 are raised to 1. LocalGotoXY leaves the moved flag alone; CursorGoto sets it,
  // and it stays set until cleared.
  con.LocalGotoXY(0, -3);
  EXPECT_EQ(con.WhereX(), 1);
  EXPECT_FALSE(con.CursorMoved());
  con.CursorGoto(7, 0);
  EXPECT_EQ(con.WhereX(), 7);
  EXPECT_EQ(con.WhereY(), 1);
  EXPECT_TRUE(con.CursorMoved());
  con.ClearCursorMoved();
  EXPECT_FALSE(con.CursorMoved());
}

TEST(Console, ColourSetters) {
  LocalConsole con;
  // Every setter replaces the whole attribute, so one console serves all rows. Blinking status is
  // SetColours(16, 7): 16 gives blink and foreground 0, hence 0x80 + 0x70.
  struct {
    void (LocalConsole::*set)();
    int attr;
  } cases[] = {{&LocalConsole::NormalColours, 0x0F},
               {&LocalConsole::StatusColours, 0x70},
               {&LocalConsole::BlinkStatusColours, 0xF0}};
  for (const auto& c : cases) {
    (con.*c.set)();
    EXPECT_EQ(con.TextAttribute(), c.attr);
  }
  // 30 is 16 + 14, blink and yellow; background 9 keeps its low three bits, 1. Together 0x80 +
  // 0x10 + 0x0E = 0x9E.
  con.SetColours(30, 9);  // 16 and up: blink plus the low four bits
  EXPECT_EQ(con.TextAttribute(), 0x9E);
  con.SaveAttribute();
  // Changes the attribute between save and restore; otherwise a restore that did nothing would
  // pass as well.
  con.NormalColours();
  con.RestoreAttribute();
  EXPECT_EQ(con.TextAttribute(), 0x9E);
  EXPECT_EQ(con.SavedAttribute(), 0x9E);
}

// ---------------------------------------------------------------------------
// The sysop terminal is kept up to date.

TEST(ConsoleTerminal, DirectVideoDrawsBiosPassesThrough) {
  VirtualClock clock;
  FakeSysopTerminal direct(clock), bios(clock);
  FakeSysopTerminal stream(clock);
  // This terminal gets the bytes although its console is set to direct video below.
  stream.SetStreamOnly(true);
  LocalConsole a(&direct), b(&bios), c(&stream);
  a.Init(false, 25);
  b.Init(true, 25);
  c.Init(false, 25);
  // Draws made by Init are kept out of the count.
  const int draws_after_init = direct.draws();
  for (LocalConsole* con : {&a, &b, &c}) {
    con->Write("\x1b[1;3");
    con->Write("3mhi\r\n");
  }
  // One draw for each Write, even for the first, which ends inside a sequence and changes no cell.
  EXPECT_EQ(direct.draws(), draws_after_init + 2);
  EXPECT_EQ(direct.passed(), "");
  EXPECT_TRUE(a.DirectVideo());
  EXPECT_EQ(bios.draws(), 0);
  EXPECT_EQ(bios.passed(), "\x1b[1;33mhi\r\n");
  EXPECT_FALSE(b.DirectVideo());
  EXPECT_EQ(stream.draws(), 0);
  EXPECT_EQ(stream.passed(), "\x1b[1;33mhi\r\n");
  // The interpreter runs in every mode.
  EXPECT_EQ(b.TextAttribute(), 0x0E);
  EXPECT_EQ(Trimmed(c.Screen(), 1), "hi");
}

// Paced, a change is drawn when the program waits (Flush), or once it has
// been held a whole interval while the program keeps busy, never sooner
// than an interval after the last frame.
TEST(ConsoleTerminal, FramePacingHoldsChangesToTheInterval) {
  VirtualClock clock;
  FakeSysopTerminal term(clock);
  LocalConsole con(&term);
  con.Init(false, 25);
  int64_t now = 1000;
  con.SetFramePacing([&now] { return now; }, 16);
  const int start = term.draws();
  con.Write("a");
  con.Write("b");
  EXPECT_EQ(term.draws(), start);   // the caller's output goes first
  EXPECT_EQ(con.Flush(false), -1);  // the program waits: drawn now
  EXPECT_EQ(term.draws(), start + 1);
  EXPECT_EQ(con.Flush(false), -1);  // nothing held: nothing drawn
  EXPECT_EQ(term.draws(), start + 1);

  now += 5;
  con.Write("c");
  EXPECT_EQ(con.Flush(false), 11);  // 5 ms after a frame: due in 11
  EXPECT_EQ(term.draws(), start + 1);
  EXPECT_EQ(con.Flush(true), -1);  // a sleep or the end: at once
  EXPECT_EQ(term.draws(), start + 2);

  // The caller's line was just sent the same: the wait begins before the
  // frame is drawn, which it is when the wait runs the hook again. A sleep
  // draws at once still, and with nothing held there is nothing to wait for.
  now += 100;
  con.Write("d");
  con.LetCallerGoFirst();
  EXPECT_EQ(con.Flush(false), LocalConsole::kCallerFirstMs);
  EXPECT_EQ(term.draws(), start + 2);
  EXPECT_EQ(con.Flush(false), -1);
  EXPECT_EQ(term.draws(), start + 3);
  now += 100;
  con.Write("e");
  con.LetCallerGoFirst();
  EXPECT_EQ(con.Flush(true), -1);
  EXPECT_EQ(term.draws(), start + 4);
  con.LetCallerGoFirst();
  EXPECT_EQ(con.Flush(false), -1);
  const int before_busy = term.draws();

  // Busy output: one frame per interval.
  for (int ms = 0; ms < 100; ++ms) {
    ++now;
    con.Write("x");
  }
  EXPECT_GE(term.draws(), before_busy + 5);
  EXPECT_LE(term.draws(), before_busy + 7);
  con.Flush(true);
  EXPECT_EQ(Trimmed(con.Screen(), 1), "abcde" + std::string(75, 'x'));
}

TEST(ConsoleTerminal, KeysFromTerminalOrNone) {
  VirtualClock clock;
  FakeSysopTerminal term(clock);
  // The length is given because the text starts with a zero byte, where a plain literal would end.
  term.TypeAt(0, std::string("\0\x3b", 2));
  LocalConsole con(&term);
  ASSERT_TRUE(con.KeyPressed());
  EXPECT_EQ(con.ReadKey(), 0);
  EXPECT_EQ(con.ReadKey(), 0x3B);
  EXPECT_FALSE(con.KeyPressed());
  LocalConsole headless;
  EXPECT_TRUE(headless.Headless());
  EXPECT_FALSE(headless.KeyPressed());
  headless.Write("no terminal");  // nothing to draw on; must not fail
}

TEST(ConsoleEnv, BiosModeFromPcbAndOvcrt) {
  struct {
    const char* pcb;
    const char* ovcrt;
    bool bios;
  } cases[] = {
      {nullptr, nullptr, false}, {"/BIO", nullptr, true}, {"/FOO/BIO:x", nullptr, true},
      {"/bio", nullptr, false},  {nullptr, "1", true},    {"/X", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ConsoleBiosMode(c.pcb, c.ovcrt), c.bios)
        << (c.pcb ? c.pcb : "-") << " " << (c.ovcrt ? c.ovcrt : "-");
  }
}

}  // namespace
