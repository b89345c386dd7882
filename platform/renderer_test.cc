/*
 * Compares the exact bytes that Frame returns for pairs of screen models, so a change in the order
 * of sequences, or one cursor move too many, fails here even if the picture would look the same.
 * Most pairs start as copies of one blank model and differ by a few writes. The last test feeds a
 * full frame and a following diff to a terminal emulator and compares the resulting screen with
 * the model.
 */
#include "platform/renderer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/cp437.h"
#include "screen/screen_model.h"

namespace {

// The search resumes one character after each hit, so overlapping matches count too.
int Count(const std::string& s, const std::string& what) {
  int n = 0;
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

// Example 0x8C: bit 7 gives blink (5), bit 3 gives bold (1), the low three bits hold PC colour 4,
// which maps to ANSI 1 (31), and the background is 0 (40). Bold is written before blink.
TEST(Renderer, SgrFromPcAttribute) {
  struct {
    uint8_t attr;
    const char* sgr;
  } cases[] = {
      {0x07, "\x1b[0;37;40m"}, {0x0F, "\x1b[0;1;37;40m"},   {0x1E, "\x1b[0;1;33;44m"},
      {0x63, "\x1b[0;36;43m"}, {0x8C, "\x1b[0;1;5;31;40m"}, {0x70, "\x1b[0;30;47m"},
      {0x25, "\x1b[0;35;42m"},
  };
  for (const auto& c : cases) EXPECT_EQ(Renderer::Sgr(c.attr), c.sgr) << int(c.attr);
}

TEST(Renderer, FirstFrameDrawsEveryCell) {
  ScreenModel s(25);
  const std::string out = Renderer().Frame(nullptr, s);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test. The
  // terminal is exactly as large as the screen, hence no clear between the two sequences.
  EXPECT_EQ(out.rfind("\x1b[?7l\x1b[1;1H\x1b[0;37;40m", 0), 0u);
  EXPECT_EQ(Count(out, " "), 80 * 25);
  // Drawing column 80 leaves the cursor position unknown, so each row has to begin with its own
  // move.
  EXPECT_EQ(Count(out, "H"), 25 + 1);  // one move per row, one for the cursor
  EXPECT_EQ(Count(out, "\x1b[0;"), 1);
  const std::string tail = "\x1b[1;1H\x1b[?25h";
  EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
}

TEST(Renderer, DiffOnlyWhatChanged) {
  ScreenModel before(25);
  ScreenModel after = before;
  EXPECT_EQ(Renderer().Frame(&before, after), "");

  after.SetAttribute(0x1E);
  after.Write("Hi");
  // After "Hi" the terminal's cursor already stands in column 3, where the model has it, so no
  // closing move is sent.
  EXPECT_EQ(Renderer().Frame(&before, after), "\x1b[1;1H\x1b[0;1;33;44mHi");

  ScreenModel moved = before;
  moved.GotoXY(10, 5);
  // No cell differs, but a cursor that has moved is enough to produce output.
  EXPECT_EQ(Renderer().Frame(&before, moved), "\x1b[5;10H");

  // Two runs on one row in the same attribute: two moves, one rendition;
  // then the cursor goes back where the model has it.
  ScreenModel two = before;
  two.GotoXY(3, 2);
  two.Write("a");
  two.GotoXY(7, 2);
  two.Write("b");
  two.GotoXY(1, 1);
  // After "a" the cursor is in column 4, not 7, so "b" needs a move. The model's cursor is at 1,1
  // in both frames; the closing move comes from the drawing in between having displaced it.
  EXPECT_EQ(Renderer().Frame(&before, two), "\x1b[2;3H\x1b[0;37;40ma\x1b[2;7Hb\x1b[1;1H");
}

TEST(Renderer, LastColumnLeavesCursorUnknown) {
  ScreenModel before(25);
  ScreenModel after = before;
  after.GotoXY(80, 1);
  after.Write("xy");  // x in column 80, y wraps to row 2
  // Column 80 makes the position unknown, so y gets an explicit move rather than relying on a wrap
  // that the first frame turned off.
  EXPECT_EQ(Renderer().Frame(&before, after), "\x1b[1;80H\x1b[0;37;40mx\x1b[2;1Hy");
}

TEST(Renderer, CursorHiddenOffScreenAndShownAgain) {
  ScreenModel shown(25);
  ScreenModel hidden = shown;
  // Row 26 is one below the 25-row screen, which OnTerminal rejects.
  hidden.SetHardwareCursor(1, 26);
  EXPECT_EQ(Renderer().Frame(&shown, hidden), "\x1b[?25l");
  EXPECT_EQ(Renderer().Frame(&hidden, hidden), "");
  ScreenModel back = hidden;
  back.GotoXY(4, 4);
  // The move precedes the show sequence, so the cursor does not appear at its old place first.
  EXPECT_EQ(Renderer().Frame(&hidden, back), "\x1b[4;4H\x1b[?25h");
}

TEST(Renderer, Cp437Glyphs) {
  ScreenModel before(25);
  ScreenModel after = before;
  after.Write("\xdb\xb0\x82");
  EXPECT_EQ(Renderer().Frame(&before, after), "\x1b[1;1H\x1b[0;37;40m\u2588\u2591\u00e9");
  EXPECT_EQ(Cp437Glyph(0x01), "\u263A");
  EXPECT_EQ(Cp437Glyph(0x00), " ");
  EXPECT_EQ(Cp437Glyph(0x7F), "\u2302");
  EXPECT_EQ(Cp437Glyph(0xE1), "\u00df");
  // In a stream, control bytes such as escape, CR and LF pass through unchanged; only 0xC9 becomes
  // a box-drawing character.
  EXPECT_EQ(Cp437StreamToUtf8("\x1b[1mA\xc9\r\n"), "\x1b[1mA\u2554\r\n");
  EXPECT_EQ(Cp437FromUtf8("\u2554"), 0xC9);
  EXPECT_EQ(Cp437FromUtf8("A"), 'A');
  // The euro sign has no place in code page 437, which is answered with -1.
  EXPECT_EQ(Cp437FromUtf8("\u20ac"), -1);
}

TEST(Renderer, ClipsToTheTerminal) {
  ScreenModel s(25);
  const std::string out = Renderer(40, 10).Frame(nullptr, s);
  EXPECT_EQ(Count(out, " "), 40 * 10);
  EXPECT_EQ(out.find("\x1b[11;"), std::string::npos);
  ScreenModel later = s;
  later.GotoXY(41, 1);
  later.Write("x");
  // The change and the cursor lie beyond the terminal: nothing to draw
  // but the cursor hidden.
  EXPECT_EQ(Renderer(40, 10).Frame(&s, later), "\x1b[?25l");
}

// Differing row counts make Frame drop the old model, so all 3440 cells are drawn although both
// screens are blank.
TEST(Renderer, ModelOfAnotherSizeIsRedrawn) {
  ScreenModel small(25), big(43);
  const std::string out = Renderer(80, 50).Frame(&small, big);
  EXPECT_EQ(Count(out, " "), 80 * 43);
}

// Around a screen smaller than the terminal, what the terminal showed before
// would stay: a full frame clears it first; a frame that fits exactly, and a
// frame of changes, does not.
TEST(Renderer, LargerTerminalClearedOnAFullFrame) {
  const std::string clear = "\x1b[0m\x1b[2J";
  ScreenModel s25(25), s43(43);
  ScreenModel changed = s25;
  changed.Write("x");
  struct {
    const char* what;
    int columns, rows;
    const ScreenModel* last;
    const ScreenModel& now;
    bool cleared;
  } cases[] = {
      {"80x25, first frame", 80, 25, nullptr, s25, false},
      {"wider terminal", 100, 25, nullptr, s25, true},
      {"taller terminal", 80, 30, nullptr, s25, true},
      {"screen taller than the terminal", 80, 24, nullptr, s25, false},
      {"screen shrunk from 43 rows", 80, 50, &s43, s25, true},
      {"changes only", 100, 30, &s25, changed, false},
  };
  for (const auto& c : cases) {
    const std::string out = Renderer(c.columns, c.rows).Frame(c.last, c.now);
    if (c.cleared) {
      // The clear must come before the first cell, or it would wipe out what had just been drawn.
      EXPECT_EQ(out.rfind("\x1b[?7l" + clear + "\x1b[1;1H", 0), 0u) << c.what;
    } else {
      EXPECT_EQ(out.find("\x1b[2J"), std::string::npos) << c.what;
    }
  }
}

// An independent terminal emulator reads the renderer's bytes: the screen
// it shows must be the model's, text and colours.
TEST(Renderer, IndependentEmulatorAgrees) {
  const char* python = "/usr/bin/python3";
  if (std::system("/usr/bin/python3 -c 'import pyte' 2>/dev/null") != 0) {
    GTEST_SKIP() << "pyte not available";
  }
  ScreenModel a(25);
  a.SetAttribute(0x1E);
  a.Write("Yellow on blue\r\n");
  a.SetAttribute(0x07);
  a.GotoXY(5, 10);
  a.Write("\xc9\xcd\xbb plain");
  ScreenModel b = a;
  b.GotoXY(1, 24);
  b.SetAttribute(0x4F);
  b.Write(std::string(80, 'S'));
  b.GotoXY(3, 3);
  // Both frames go through one emulator in sequence, so the diff is tested on top of what the full
  // frame really left there.
  const std::string bytes = Renderer().Frame(nullptr, a) + Renderer().Frame(&a, b);

  const std::string dir = testing::TempDir();
  const std::string in = dir + "/renderer_frames.bin";
  const std::string script = dir + "/renderer_check.py";
  // The temporary stream closes at the end of the statement, so the bytes are on disk before the
  // script reads them.
  std::ofstream(in, std::ios::binary) << bytes;
  std::ofstream(script) << R"(
import sys, pyte
screen = pyte.Screen(80, 25)
stream = pyte.ByteStream(screen)
stream.feed(open(sys.argv[1], 'rb').read())
for row in range(25):
    print(''.join(screen.buffer[row][c].data for c in range(80)))
c = screen.buffer[0][0]
print(c.fg, c.bg, c.bold)
c = screen.buffer[23][0]
print(c.fg, c.bg, c.bold)
print(screen.cursor.x, screen.cursor.y)
)";
  const std::string out_file = dir + "/renderer_screen.txt";
  ASSERT_EQ(std::system((std::string(python) + " " + script + " " + in + " > " + out_file).c_str()),
            0);
  std::ifstream result(out_file);
  std::string line;
  for (int row = 1; row <= 25; ++row) {
    ASSERT_TRUE(std::getline(result, line));
    std::string want;
    // The expected text uses the same glyph function as the renderer, so this proves placement,
    // not the glyph table.
    for (int c = 1; c <= 80; ++c) want += Cp437Glyph(b.At(c, row).ch);
    EXPECT_EQ(line, want) << "row " << row;
  }
  std::getline(result, line);
  EXPECT_EQ(line, "brown blue True");  // ANSI 33 with bold: yellow
  std::getline(result, line);
  EXPECT_EQ(line, "white red True");  // bright white on red
  std::getline(result, line);
  EXPECT_EQ(line, "2 2");  // column 3, row 3 counted from 0
}

}  // namespace
