/*
 * Feeds text, colour codes and local keys into the output pipeline and compares what comes out at
 * the line, console, printer and capture file, along with the session's current line and counter.
 * TakeSent hands over the bytes sent since it was last called, so some tests call it just to
 * discard their set-up output. A colour call only stores and returns its sequence; bytes leave
 * when EmitText gets them. EmitText also polls one local key per call, which is why several tests
 * emit an empty text.
 */
#include "terminal/output.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "tests/fixtures/support.h"
#include "tests/fixtures/world.h"

namespace {

class OutputTest : public SessionFixture {};

TEST_F(OutputTest, TranslateAtXGivesTheSgrOfBothDigits) {
  // The foreground comes first although its digit is second: in "@X1F", F gives ";1" and 1 gives
  // ";44", so "0;1;44". Background 8 adds only the blink, ";5".
  const std::pair<const char*, std::string> cases[] = {
      {"@X0E", Esc("[0;1;33m")},    {"@X0C", Esc("[0;1;31m")},    {"@X01", Esc("[0;34m")},
      {"@X07", Esc("[0m")},         {"@X1F", Esc("[0;1;44m")},    {"@X4F", Esc("[0;1;41m")},
      {"@X70", Esc("[0;30;47m")},   {"@X8F", Esc("[0;1;5m")},     {"@X8C", Esc("[0;1;31;5m")},
      {"@XF0", Esc("[0;30;5;47m")}, {"@X1C", Esc("[0;1;31;44m")},
  };
  for (const auto& [code, want] : cases) {
    EXPECT_EQ(TranslateAtX(s, code), want) << code;
    EXPECT_EQ(s.out.current_colour, want) << code;
  }
  EXPECT_EQ(TakeSent(), "");  // nothing is sent for a code
}

TEST_F(OutputTest, WithoutAnsiCodesVanishAndTheColourIsEmpty) {
  s.caller.ansi_enabled = false;
  s.out.current_colour = Esc("[0;1;31m");
  EXPECT_EQ(TranslateAtX(s, "@X0E"), "");
  EXPECT_EQ(s.out.current_colour, "");
  DisplayText(s, "@X0E$RED$Hello$DEFAULT$");
  DefaultColour(s);
  EXPECT_EQ(TakeSent(), "Hello");
  GotoXY(s, 1, 2);
  ClearScreen(s);
  ClearToEndOfLine(s);
  // Only colours depend on the ANSI switch; cursor and erase sequences go out regardless.
  EXPECT_EQ(TakeSent(), Esc("[2;1f") + Esc("[2J") + Esc("[K"));
}

TEST_F(OutputTest, ColourWordsBecomeTheirSequences) {
  DisplayText(s, "$RED$A$GRAY$-$WHITE$C");
  EXPECT_EQ(TakeSent(), Esc("[0;1;31m") + "A" + Esc("[0m") + "-" + Esc("[0;1;37m") + "C");
  // Entry 0 is looked up at each call, so a changed word counts at once.
  s.out.colour_words[0] = "0;1;37;40";
  DefaultColour(s);
  EXPECT_EQ(TakeSent(), Esc("[0;1;37;40m"));
}

TEST_F(OutputTest, X00RemembersTheLocalColourAndXffBringsItBack) {
  console.SetTextAttribute(0x0E);  // yellow on black
  EXPECT_EQ(TranslateAtX(s, "@X00"), "");
  // Changes the live attribute, so that @XFF can only get yellow from the saved one.
  console.SetTextAttribute(0x07);
  EXPECT_EQ(TranslateAtX(s, "@XFF"), Esc("[0;1;33m"));
  console.SetTextAttribute(0x9C);  // blinking light red on blue
  TranslateAtX(s, "@X00");
  // In 0x9C the low digit C gives ";1;31" and the high digit 9 gives ";5;44".
  EXPECT_EQ(TranslateAtX(s, "@XFF"), Esc("[0;1;31;5;44m"));
}

TEST_F(OutputTest, EmitTextReachesEverySinkInOrder) {
  EmitText(s, "Hello");
  EXPECT_EQ(TakeSent(), "Hello");
  EXPECT_EQ(s.out.current_line, "Hello");
  EXPECT_EQ(console.Screen().RowText(1).substr(0, 5), "Hello");

  // A text beginning with CR starts the current line afresh.
  EmitText(s, "\rX");
  // The X went to the sinks but is not recorded: a text that begins with CR clears the line and
  // adds nothing.
  EXPECT_EQ(s.out.current_line, "");
  NewLine(s);
  // NewLine sends CR and LF as two texts; the first clears the line and the second is appended.
  EXPECT_EQ(s.out.current_line, "\n");
  EmitText(s, "Prompt");
  EXPECT_EQ(s.out.current_line, "\nPrompt");
}

TEST_F(OutputTest, LocalLoginAndDisplayOffLeaveTheirSinksOut) {
  s.caller.local_login = true;
  EmitText(s, "local");
  EXPECT_EQ(TakeSent(), "");
  EXPECT_EQ(console.Screen().RowText(1).substr(0, 5), "local");

  s.caller.local_login = false;
  s.caller.SetSysSwitch(pcbsys::kDisplay, false);
  console.ClearScreen();
  EmitText(s, "remote");
  EXPECT_EQ(TakeSent(), "remote");
  EXPECT_EQ(console.Screen().RowText(1).substr(0, 6), "      ");
  // The current line is kept whichever sinks are switched off.
  EXPECT_EQ(s.out.current_line, "localremote");
}

TEST_F(OutputTest, CurrentLineIsCutAt255) {
  // After 25 texts the line holds 250 characters; the 26th adds five and the rest nothing.
  for (int i = 0; i < 30; ++i) EmitText(s, "0123456789");
  EXPECT_EQ(s.out.current_line.size(), 255u);
}

TEST_F(OutputTest, BellReachesTheLocalLineOnlyWithTheCallerAlarm) {
  EmitText(s, "\aHi");
  EXPECT_EQ(TakeSent(), "\aHi");
  EXPECT_EQ(s.out.current_line, "Hi");

  // With the alarm off, nothing is left of a lone BEL once it is removed, so EmitText returns
  // before the current line.
  Beep(s);
  EXPECT_EQ(TakeSent(), "\a");
  EXPECT_EQ(s.out.current_line, "Hi");

  s.caller.SetSysSwitch(pcbsys::kCallerAlarm, true);
  Beep(s);
  EXPECT_EQ(s.out.current_line, "Hi\a");
}

TEST_F(OutputTest, EmptyTextStillPollsTheLocalKeyboard) {
  keyboard.TypeAt(0, "a");
  // The poll comes before the return for empty text.
  DisplayText(s, "");
  EXPECT_EQ(s.out.type_ahead, "a");
  EXPECT_EQ(TakeSent(), "");

  keyboard.TypeAt(0, "\xE3");  // dropped
  EmitText(s, "");
  keyboard.TypeAt(0, std::string(1, '\0'));
  EmitText(s, "");
  EXPECT_EQ(hooks.function_keys, 1);
  s.out.function_keys_enabled = false;
  keyboard.TypeAt(0, std::string(1, '\0'));
  EmitText(s, "");
  // With function keys off, the zero byte is stored like any other key. The length is given
  // because a plain literal would end at that byte.
  EXPECT_EQ(s.out.type_ahead, std::string("a\0", 2));
}

TEST_F(OutputTest, TypeAheadHoldsAtMost255Keys) {
  s.out.type_ahead.assign(255, 'k');
  keyboard.TypeAt(0, "z");
  EmitText(s, "");
  EXPECT_EQ(s.out.type_ahead, std::string(255, 'k'));
}

TEST_F(OutputTest, CtrlKShowsItsMarkOnALineOfItsOwn) {
  s.out.type_ahead = "xyz";
  s.in.command_line = "Y N";
  keyboard.TypeAt(0, "\x0b");
  EmitText(s, "");  // the local Ctrl-K
  // The key is polled after the check for a count above 8000, so the mark has to wait for the next
  // text.
  EXPECT_EQ(s.out.line_count, kLinesAborted);
  EXPECT_EQ(s.out.type_ahead, "");
  EXPECT_EQ(s.in.command_line, "");
  EXPECT_EQ(line.aborts, 1);

  EmitText(s, "more text");
  EXPECT_EQ(TakeSent(), "^K\r\nmore text");
  // EmitText sets 2000 before it shows the mark, or the nested DisplayLine would show it again
  // without end; the mark's NewLine then adds one.
  EXPECT_EQ(s.out.line_count, 2001);

  // From the caller's side the line reports it.
  line.abort_requested = true;
  EmitText(s, "next");
  // The line's abort is taken before the count is checked, so this mark appears in the same call.
  EXPECT_EQ(TakeSent(), "^K\r\nnext");
  EXPECT_EQ(line.aborts, 1);  // the line emptied its own queues at the Ctrl-K
}

TEST_F(OutputTest, NewLineCountsChecksTheCarrierAndWaitsForTheQueue) {
  s.out.line_count = 5;
  line.queue_busy_until = clock.NowMs() + 700;
  int64_t before = clock.NowMs();
  NewLine(s);
  // The wait goes in steps and may overshoot.
  EXPECT_GE(clock.NowMs() - before, 700);
  EXPECT_EQ(TakeSent(), "\r\n");
  EXPECT_EQ(s.out.line_count, 6);
  EXPECT_EQ(hooks.carrier_checks, 1);

  // No wait for a line that has lost its carrier.
  line.queue_busy_until = clock.NowMs() + 100000;
  line.DropCarrierNow();
  before = clock.NowMs();
  NewLine(s);
  // The carrier is part of the loop's condition; otherwise this would wait for the queue.
  EXPECT_EQ(clock.NowMs(), before);
}

TEST_F(OutputTest, GotoXYTakesTheColumnFirstAndWrapsAt256) {
  GotoXY(s, 28, 11);
  EXPECT_EQ(TakeSent(), Esc("[11;28f"));
  GotoXY(s, 0, 300);
  // The row is taken modulo 256: 300 - 256 = 44.
  EXPECT_EQ(TakeSent(), Esc("[44;0f"));
  EXPECT_EQ(s.out.line_count, 0);
}

TEST_F(OutputTest, ErasePromptLineWipesWithOrWithoutAnsi) {
  EmitText(s, "Prompt: abc");  // 11 characters
  TakeSent();
  ErasePromptLine(s, 4);
  // The extra width plays no part with ANSI, where one sequence clears the line.
  EXPECT_EQ(TakeSent(), "\r" + Esc("[K") + Esc("[0m"));

  // The wipe above ended with the default colour, whose four bytes now stand in the current line
  // and would add to the width.
  s.caller.ansi_enabled = false;
  EmitText(s, "\r");  // a text that begins with CR empties the line
  EmitText(s, "Prompt: abc");
  TakeSent();
  ErasePromptLine(s, 4);
  // 11 recorded characters plus the extra 4; no colour follows without ANSI.
  EXPECT_EQ(TakeSent(), "\r" + std::string(15, ' ') + "\r");

  EmitText(s, "\r");
  EmitText(s, std::string(10, 'x'));
  TakeSent();
  ErasePromptLine(s, 250);  // (250 + 10) modulo 256
  EXPECT_EQ(TakeSent(), "\r    \r");
}

TEST_F(OutputTest, ColourByIndexOutOfRangeIsARangeError) {
  // The entries run from 0 to 8, so 9 is the first one outside.
  EXPECT_EQ(ColourByIndex(s, 9), "");
  EXPECT_EQ(hooks.runtime_errors, std::vector<int>{201});
}

TEST_F(OutputTest, TranslationTraceShowsTheTextInBraces) {
  s.config.env.translate_text = true;
  DisplayText(s, "Hello");
  DisplayText(s, "Hi");  // too short for the trace
  // The trace takes a line of its own ahead of the text; "Hi" is under its minimum of three
  // characters.
  EXPECT_EQ(TakeSent(), "{Hello}\r\nHelloHi");
}

using fixture::FakePrinter;

TEST_F(OutputTest, PrinterCopyStopsForGoodAtATimeOut) {
  FakePrinter printer(5);
  s.printer = &printer;
  s.bbs.printer_port = 2;
  s.out.printer_copy = true;
  s.caller.SetSysSwitch(pcbsys::kPrinter, true);

  EmitText(s, "abc");
  EXPECT_EQ(printer.printed, "abc");
  EXPECT_EQ(printer.last_port, 2);
  EmitText(s, "defgh");
  // The printer takes five characters, "abc" and "de"; the refused "f" ends the copy, and "gh" is
  // not tried.
  EXPECT_EQ(printer.printed, "abcde");
  EXPECT_FALSE(s.out.printer_copy);
  EXPECT_EQ(s.caller.SysText(pcbsys::kPrinter, 2), " 0");
  EXPECT_EQ(TakeSent(), "abcdefgh");  // the caller sees nothing of it
}

TEST_F(OutputTest, PrinterCopyIsCutAt128AndNeedsAPort) {
  FakePrinter printer(1000);
  s.printer = &printer;
  s.out.printer_copy = true;
  EmitText(s, "no port");
  // Port 0 means no printer, but the copy switch stays on for the call below.
  EXPECT_EQ(printer.printed, "");
  s.bbs.printer_port = 1;
  PrinterCopy(s, std::string(200, 'p'));
  EXPECT_EQ(printer.printed.size(), 128u);
}

TEST_F(OutputTest, CaptureFileGetsACopyOfWhatTheCallerIsSent) {
  fixture::TempDir dir("terminal_capture");
  std::string name = dir.File("CAPTURE.OUT");
  s.out.capture = std::make_unique<TextFile>(files, name);
  ASSERT_EQ(s.out.capture->OpenRewrite(), 0);
  DisplayLine(s, "$RED$logged");
  // Closed first, so that the file is complete when it is read back.
  ASSERT_TRUE(s.out.capture->Close());
  std::ifstream in(name, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), Esc("[0;1;31m") + "logged\r\n");
  EXPECT_TRUE(hooks.runtime_errors.empty());
}

TEST_F(OutputTest, ACaptureWriteFailureIsARuntimeError) {
  // On Linux, writes to this device fail as if the disk were full.
  s.out.capture = std::make_unique<TextFile>(files, "/dev/full");
  ASSERT_EQ(s.out.capture->OpenRewrite(), 0);
  // Buffering may delay the failure past the first write, hence several tries.
  for (int i = 0; i < 4 && hooks.runtime_errors.empty(); ++i) EmitText(s, std::string(100, 'c'));
  EXPECT_EQ(hooks.runtime_errors, std::vector<int>{101});
  // The second text failed in the capture file but had already gone to the line, which EmitText
  // serves first.
  EXPECT_EQ(TakeSent(), std::string(200, 'c'));  // the caller was served first
}

}  // namespace
