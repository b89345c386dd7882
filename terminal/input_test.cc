#include "terminal/input.h"

#include <gtest/gtest.h>

#include "terminal/output.h"
#include "tests/fixtures/world.h"

namespace {

class GetKeyTest : public SessionFixture {
 protected:
  int64_t Elapsed() const { return clock.NowMs() - Origin(); }
};

TEST_F(GetKeyTest, InactivityWarnsInTheLastNinetySecondsThenExpires) {
  // The setting is in minutes: GetKey makes 60 * 3 = 180 seconds of it.
  s.bbs.keyboard_timeout = 3;
  EXPECT_EQ(GetKey(s), kKeyEnding);
  EXPECT_EQ(Elapsed(), 180000);
  // The bell needs a status second (2, 30, 55 or 58 of a minute) and fewer than 90 seconds left.
  // Second 90 is a status second too, but 180 - 90 = 90 is not below 90, so the first bell comes
  // at 115.
  EXPECT_EQ(line.BellTimes(Origin()),
            (std::vector<int64_t>{115000, 118000, 122000, 150000, 175000, 178000}));
  EXPECT_TRUE(s.Ending());
  EXPECT_EQ(s.end.reason, CallEnd::kKeyboardIdle);
  EXPECT_EQ(hooks.logged, std::vector<std::string>{"Keyboard Time Expired!"});
  EXPECT_LT(clock.Waits(), 400);  // one idle pass per second, not a busy loop
  // Once the call is ending every later call answers at once.
  EXPECT_EQ(GetKey(s), kKeyEnding);
  EXPECT_EQ(Elapsed(), 180000);
}

TEST_F(GetKeyTest, SecondDutiesRunOnTheirSeconds) {
  s.bbs.keyboard_timeout = 0;  // never expires
  // Half a second past 61, so the duties of second 61 are done and those of 62 are not.
  line.TypeAt(Origin() + 61500, "k");
  EXPECT_EQ(GetKey(s), 'k');
  // Node messages at 10, 20, 40; the status line at 2, 30, 55, 58 (and 62 is
  // past the key).
  EXPECT_EQ(hooks.node_checks, 3);
  EXPECT_EQ(hooks.status_refreshes, 4);
  // With a limit of 0 there is no time left to warn about, so the status seconds pass without a
  // bell.
  EXPECT_TRUE(line.BellTimes(Origin()).empty());
  EXPECT_TRUE(s.in.last_key_remote);
}

TEST_F(GetKeyTest, ATimeOutOfZeroNeverExpires) {
  // Two hours are 7200 seconds, still below the 9999 beyond which GetKey restarts its count.
  line.TypeAt(Origin() + 2 * 3600 * 1000, "z");
  EXPECT_EQ(GetKey(s), 'z');
  EXPECT_FALSE(s.Ending());
}

TEST_F(GetKeyTest, PassingMidnightRestartsTheCount) {
  clock.Set({2026, 6, 15, 23, 59, 0, 0});
  int64_t start = clock.NowMs();
  s.bbs.keyboard_timeout = 3;
  EXPECT_EQ(GetKey(s), kKeyEnding);
  // The minute before midnight is forgotten when the count restarts; the full three minutes then
  // run from there.
  EXPECT_EQ(clock.NowMs() - start, 60000 + 180000);
}

// The wall clock set back or forward while a key is awaited: the waits
// last as asked, on the monotonic clock.
class ClockStepTest : public GetKeyTest, public ::testing::WithParamInterface<int64_t> {
 protected:
  // NowMs would include the step of the wall clock; the monotonic reading gives the time really
  // waited.
  int64_t Waited(int64_t since) { return clock.MonotonicMs() - since; }
};

TEST_P(ClockStepTest, TheKeyboardTimeOutComesOnTime) {
  s.bbs.keyboard_timeout = 3;
  const int64_t start = clock.MonotonicMs();
  // The step falls inside the wait, between two whole seconds. A count taken from the wall clock
  // would end early or late by about the size of the step.
  clock.StepWallAt(start + 60500, GetParam());
  EXPECT_EQ(GetKey(s), kKeyEnding);
  EXPECT_EQ(Waited(start), 180000);
  EXPECT_EQ(hooks.logged, std::vector<std::string>{"Keyboard Time Expired!"});
}

TEST_P(ClockStepTest, GetKeyWithinEndsOnTime) {
  const int64_t start = clock.MonotonicMs();
  clock.StepWallAt(start + 1000, GetParam());
  EXPECT_EQ(GetKeyWithin(s, 30000), kKeyNothing);
  // GetKeyWithin returns only once the elapsed time is above the 30000 asked for, so it may
  // overrun slightly but not fall short.
  EXPECT_GE(Waited(start), 30000);
  EXPECT_LE(Waited(start), 30010);
}

// Steps in milliseconds: two minutes, five minutes and an hour back, then an hour forward.
INSTANTIATE_TEST_SUITE_P(Steps, ClockStepTest,
                         ::testing::Values(-120000, -300000, -3600000, 3600000),
                         [](const auto& p) { return fixture::ClockStepName(p.param); });

TEST_F(GetKeyTest, TypeAheadComesFirstThenTheLocalKeyboard) {
  s.out.type_ahead = "ab";
  keyboard.TypeAt(0, "L");
  line.TypeAt(0, "R");
  EXPECT_EQ(GetKey(s), 'a');
  EXPECT_EQ(GetKey(s), 'b');
  // GetKey returns type-ahead before it reaches the line, so nothing is drained yet.
  EXPECT_EQ(line.drains, 0);  // type-ahead needs no wait
  EXPECT_EQ(GetKey(s), 'L');
  EXPECT_FALSE(s.in.last_key_remote);
  EXPECT_EQ(GetKey(s), 'R');
  EXPECT_TRUE(s.in.last_key_remote);
  // The line is drained before the local keyboard is looked at, so the call that returned 'L'
  // counts as well as the one for 'R'.
  EXPECT_EQ(line.drains, 2);
  EXPECT_FALSE(line.Pausing());
}

TEST_F(GetKeyTest, SpecialLocalKeys) {
  keyboard.TypeAt(0, "\xE3");
  EXPECT_EQ(GetKey(s), kKeyNothing);  // a local E3h is never the end of the call
  // The explicit length keeps the leading zero byte, which would otherwise end the string at once.
  keyboard.TypeAt(0, std::string("\0;", 2));
  EXPECT_EQ(GetKey(s), kKeyNothing);
  EXPECT_EQ(hooks.function_keys, 1);
  EXPECT_EQ(GetKey(s), ';');  // the fake hook leaves the scan code unread

  // With function keys off, the zero is handed on as a plain key and the scan code follows on the
  // next call.
  s.out.function_keys_enabled = false;
  keyboard.TypeAt(0, std::string("\0;", 2));
  EXPECT_EQ(GetKey(s), 0);
  EXPECT_EQ(GetKey(s), ';');
}

// A cancel (the caller's Ctrl-K, or output cancelled by the door) is
// answered once; the key typed after it is the caller's again.
TEST_F(GetKeyTest, ACancelIsAnsweredOnceThenKeysComeAgain) {
  for (bool from_line : {false, true}) {
    SCOPED_TRACE(from_line ? "Ctrl-K on the line" : "output cancelled");
    if (from_line) {
      line.abort_requested = true;
    } else {
      s.out.line_count = kLinesCancelled;
    }
    line.TypeAt(0, "V");  // typed after the Ctrl-K, before the door looked
    line.TypeAfter(3000, "Q");
    EXPECT_EQ(GetKey(s), kKeyCancelled);
    EXPECT_EQ(GetKey(s), 'V');
    // The line emptied its queues as the Ctrl-K came in; emptying them
    // again would have lost the V.
    EXPECT_EQ(line.aborts, 0);
    int waits = clock.Waits();
    EXPECT_EQ(GetKey(s), 'Q');
    EXPECT_LT(clock.Waits() - waits, 10);  // the wait for Q is idle, not a spin
    EXPECT_LT(s.out.line_count, kLinesCancelled);
  }
}

// A hang-up is seen before a pending cancel and before keys typed earlier,
// so that a flush of the input ends on a dead line.
TEST_F(GetKeyTest, ALostCarrierComesBeforeACancelAndTypeAhead) {
  s.out.line_count = kLinesAborted;  // a Ctrl-K not shown yet
  s.out.type_ahead = "ab";
  line.TypeAt(0, "xyz");
  line.DropCarrierNow();
  EXPECT_EQ(GetKey(s), kKeyEnding);
  FlushInput(s);  // ends, though the line still has bytes and KeyWaiting stays true
  EXPECT_EQ(GetKey(s), kKeyEnding);
  EXPECT_EQ(s.out.type_ahead, "ab");
}

TEST_F(GetKeyTest, LostCarrierAndTheReceivedEndMarker) {
  line.TypeAt(0, "\xE3x");
  EXPECT_EQ(GetKey(s), 'x');  // a received E3h is skipped
  line.DropCarrierAt(clock.NowMs() + 5000);
  EXPECT_EQ(GetKey(s), kKeyEnding);
  EXPECT_EQ(hooks.carrier_checks, 1);
  // KeyWaiting counts a missing carrier as a waiting key, and GetKey then answers kKeyEnding.
  EXPECT_TRUE(KeyWaiting(s));  // so that waiting callers wake up
}

TEST_F(GetKeyTest, NodeStatusIsPutBack) {
  s.in.node_status = 4;
  struct Changer : fixture::RecordingHooks {
    using fixture::RecordingHooks::RecordingHooks;
    // GetKey calls this hook on each pass of its loop, so the status changes while the key is
    // awaited; NodeStatusKeeper restores it on return.
    void CheckTimeLimit() override { s_.in.node_status = 9; }
  } changer{s};
  changer.InstallIn(s);
  line.TypeAt(0, "k");
  EXPECT_EQ(GetKey(s), 'k');
  EXPECT_EQ(s.in.node_status, 4);
}

TEST_F(GetKeyTest, KeyFromTheInputFile) {
  struct FileKeys : fixture::RecordingHooks {
    using fixture::RecordingHooks::RecordingHooks;
    bool KeyFromInputFile(uint8_t& key) override {
      key = 'f';
      return true;
    }
  } file_keys{s};
  file_keys.InstallIn(s);
  // Set to true first, so that the false below can only come from GetKey.
  s.in.last_key_remote = true;
  EXPECT_EQ(GetKey(s), 'f');
  EXPECT_FALSE(s.in.last_key_remote);
}

TEST_F(GetKeyTest, GetKeyWithinZero) {
  EXPECT_EQ(GetKeyWithin(s, 0), kKeyNothing);
  // The single pass asks for 0 - 0 + 1 = 1 ms, after which the elapsed time is above 0 and the
  // wait ends.
  EXPECT_EQ(clock.Waits(), 1);
  line.TypeAt(0, "q");
  // Keys are looked for before the deadline is tested, so a wait of zero works as a poll.
  EXPECT_EQ(GetKeyWithin(s, 0), 'q');
}

TEST_F(GetKeyTest, GetKeyWithinWaitsForTheDeadlineCheaply) {
  EXPECT_EQ(GetKeyWithin(s, 30000), kKeyNothing);
  EXPECT_GE(Elapsed(), 30000);
  EXPECT_LE(Elapsed(), 30010);  // the clock reads in hundredths
  // Forty waits in 30 seconds means an average sleep of at least 750 ms.
  EXPECT_LE(clock.Waits(), 40);

  int64_t start = clock.NowMs();
  line.TypeAt(start + 4200, "2");
  EXPECT_EQ(GetKeyWithin(s, 30000), '2');
  // The arriving byte ends the sleep at its own time, not at the end of the second.
  EXPECT_EQ(clock.NowMs() - start, 4200);
}

TEST_F(GetKeyTest, GetKeyWithinEndsAtMidnight) {
  clock.Set({2026, 6, 15, 23, 59, 59, 0});
  int64_t start = clock.NowMs();
  EXPECT_EQ(GetKeyWithin(s, 30000), kKeyNothing);
  // Midnight is one second away. Unlike GetKey, which restarts its count there, GetKeyWithin gives
  // up with kKeyNothing.
  EXPECT_LE(clock.NowMs() - start, 1001);
}

TEST_F(GetKeyTest, FlushInputThrowsAwayWaitingKeys) {
  s.out.type_ahead = "abc";
  line.TypeAt(0, "xyz");
  FlushInput(s);
  EXPECT_FALSE(KeyWaiting(s));
  line.DropCarrierNow();
  FlushInput(s);  // a lost carrier keeps KeyWaiting true; this must end
  EXPECT_TRUE(KeyWaiting(s));
}

TEST_F(GetKeyTest, KeyboardTimeExpiredEndsTheSession) {
  KeyboardTimeExpired(s);
  EXPECT_TRUE(s.Ending());
  EXPECT_EQ(TakeSent(), "\r\n");
  EXPECT_EQ(hooks.logged, std::vector<std::string>{"Keyboard Time Expired!"});
}

TEST(FilterKeyTest, RefusesTheKeysLineInputDoesNotTake) {
  fixture::World w(fixture::Terminal::kHeadless);
  Session& s = w.s;
  std::string kept;
  // Zero is FilterKey's answer for a refused key, so byte 0 itself can't show up as kept.
  for (int k = 0; k < 256; ++k)
    if (FilterKey(s, static_cast<uint8_t>(k)) != 0) kept.push_back(static_cast<char>(k));
  // The control bytes between the refused ranges: 8, 9, 13, 27, 28, 29 and 31.
  std::string want = "\x08\x09\x0d\x1b\x1c\x1d\x1f";
  for (int k = 32; k <= 127; ++k) want.push_back(static_cast<char>(k));
  for (int k = 169; k <= 223; ++k) want.push_back(static_cast<char>(k));
  for (int k = 247; k <= 250; ++k) want.push_back(static_cast<char>(k));
  EXPECT_EQ(kept, want);
  s.bbs.allow_all_input = true;
  EXPECT_EQ(FilterKey(s, 3), 3);
  EXPECT_EQ(FilterKey(s, 0xE3), 0xE3);
}

class InputLineTest : public SessionFixture {
 protected:
  InputLineTest() { s.caller.ansi_enabled = false; }  // keep the echo free of colour
  // Types `keys` and reads a line; returns the buffer.
  std::string Read(std::string_view keys, int maximum, std::string buffer = "", bool echo = true,
                   bool auto_enter = false) {
    // Time 0 is already past, so the keys are waiting when InputLine starts.
    line.TypeAt(0, keys);
    InputLine(s, buffer, maximum, echo, auto_enter);
    return buffer;
  }
};

TEST_F(InputLineTest, EditingKeys) {
  struct Case {
    const char* name;
    std::string keys;
    int maximum;
    std::string buffer;  // on entry
    std::string want;
    std::string echo;  // what the caller sees after the default answer
  };
  // Tab adds blanks until the length is a multiple of 4 or the maximum is reached: "ab" grows to
  // 4, while nine characters get one blank and stop at 10. Literals are split after a hex escape
  // where the next letter would be read as another hex digit, as in "\x1b" "d".
  const Case cases[] = {
      {"plain", "abc\r", 10, "", "abc", "abc"},
      {"default kept", "d\r", 10, "ab", "abd", "d"},
      {"tab in empty", "\t\r", 10, "", "    ", "    "},
      {"tab near the end", "\t\r", 10, "123456789", "123456789 ", " "},
      {"tab to the next stop", "ab\t\r", 10, "", "ab  ", "ab  "},
      {"backspace",
       "abc\b\x7f"
       "d\r",
       10, "", "ad", "abc\b \b\b \bd"},
      {"backspace on empty", "\b\r", 10, "", "", ""},
      {"escape erases",
       "abc\x1b"
       "d\r",
       10, "", "d", "abc\b \b\b \b\b \bd"},
      {"over length", "abcd\r", 3, "", "abc", "abc\a\x18\b \b"},
      {"control byte",
       "a\x01"
       "b\r",
       10, "", "ab", "a\x18\x18\x18\b\b\b   \b\b\bb"},
      {"ignored keys", "a\x05\x18\n\r", 10, "", "a", "a"},
      {"filtered high byte",
       "a\x80\xe0"
       "b\r",
       10, "", "ab", "ab"},
      // The mark on a line of its own, then the prompt (empty here) and the
      // buffer drawn again.
      {"ctrl-k",
       std::string("ab\x0b"
                   "c\r"),
       10, "", "abc", "ab^K\r\n\rabc"},
  };
  for (const auto& c : cases) {
    // A low count keeps the redraw at the start of InputLine from adding to the echo.
    s.out.line_count = 5;
    // InputLine takes the current line as its prompt and leaves prompt plus answer there, so the
    // last case's answer would become the prompt redrawn by the next.
    s.out.current_line.clear();
    TakeSent();
    EXPECT_EQ(Read(c.keys, c.maximum, c.buffer), c.want) << c.name;
    EXPECT_EQ(TakeSent(), c.buffer + c.echo) << c.name;
  }
}

TEST_F(InputLineTest, EndOfCallGivesTheOneByteE3) {
  line.DropCarrierNow();
  std::string buffer = "typed";
  InputLine(s, buffer, 10, true, false);
  // The text typed so far is replaced, so a caller recognises the end of the call by this single
  // byte.
  EXPECT_EQ(buffer, "\xE3");
  EXPECT_GE(hooks.carrier_checks, 1);
}

TEST_F(InputLineTest, HiddenInputAndAutoEnter) {
  // The second character reaches the maximum of 2 and completes the line without Enter.
  EXPECT_EQ(Read("pw", 2, "", false, true), "pw");
  EXPECT_EQ(TakeSent(), "..");
  // Escape is a character when the board allows it and auto-Enter is on.
  s.bbs.allow_esc_input = true;
  EXPECT_EQ(Read("\x1b", 1, "", true, true), "\x1b");
}

TEST_F(InputLineTest, CurrentLineIsThePromptAndTheAnswer) {
  EmitText(s, "\r");
  EmitText(s, "Name? ");
  EXPECT_EQ(Read("Joe\r", 20), "Joe");
  // The prompt is copied from the current line on entry, before the answer is echoed, and joined
  // with the answer at the end.
  EXPECT_EQ(s.out.current_line, "Name? Joe");
  EXPECT_EQ(s.out.line_count, 1);
}

TEST_F(InputLineTest, CancelledOutputRedrawsThePrompt) {
  EmitText(s, "\r");
  EmitText(s, "Name? ");
  // InputLine resets this count before its loop tests for cancelled output, so neither the redraw
  // nor the clearing of type-ahead happens.
  s.out.line_count = 2000;
  s.out.type_ahead = "zz";
  std::string buffer = "Jo";
  TakeSent();
  line.TypeAt(0, "e\r");
  InputLine(s, buffer, 20, true, false);
  // Up to 3000 the start does not redraw; the type-ahead is typed.
  EXPECT_EQ(TakeSent(), "Jozze");

  // The prompt is now "Name? Jozze", left by the previous call, and the new default "Jo" is drawn
  // after it.
  s.out.line_count = 3500;  // above 3000: redrawn at the start
  buffer = "Jo";
  line.TypeAt(0, "\r");
  InputLine(s, buffer, 20, true, false);
  EXPECT_EQ(TakeSent(),
            "\rName? Jozze"
            "Jo");
}

TEST_F(InputLineTest, LongLinesWrapAtTheLocalRightMargin) {
  console.LocalGotoXY(80, 5);
  EXPECT_EQ(Read("x\r", 10), "x");
  // The new line goes out before the character because the cursor stands in column 80; the buffer
  // gets only the "x".
  EXPECT_EQ(TakeSent(), "\r\nx");
}

class CommandTest : public SessionFixture {};

// The command is put in upper case before the search, so "ns" matches. A bare "ns" has no
// separator before it, and in "a ns b" the match is not at the end, so both stay whole.
TEST_F(CommandTest, TrailingNonStopIsCutOff) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"dir ns\r", "DIR", true}, {"dir;ns\r", "DIR", true},     {"n s\r", "N S", false},
      {"ns\r", "NS", false},     {"a ns b\r", "A NS B", false},
  };
  for (const auto& [keys, want, non_stop] : cases) {
    s.out.line_count = 5;
    line.TypeAt(0, keys);
    InputCommand(s, 0);
    EXPECT_EQ(s.in.command_line, want) << keys;
    EXPECT_EQ(s.out.line_count == kLinesNonStop, non_stop) << keys;
  }
}

TEST_F(CommandTest, EraseWipesThePromptLineInsteadOfANewLine) {
  s.caller.ansi_enabled = false;
  EmitText(s, "\r");
  EmitText(s, "More:");
  line.TypeAt(0, "y\r");
  TakeSent();
  // The 3 is only tested for being above zero; the extra width comes from the command's length.
  InputCommand(s, 3);
  // The prompt and the answer (6), and the command's length (1) as extra.
  EXPECT_EQ(TakeSent(), "y\r" + std::string(7, ' ') + "\r");
  line.TypeAt(0, "y\r");
  InputCommand(s, 0);
  EXPECT_EQ(TakeSent(), "y\r\n");
}

// Blanks at both ends go first, then one separator is removed with the word. A separator in front
// therefore gives an empty word, and bytes up to the blank, such as tab, separate too.
TEST(NextWordTest, TakesOneWordAndItsSeparator) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"  Y N  ", "Y", "N"}, {"A;B,C", "A", "B,C"}, {"ONE", "ONE", ""},
      {"", "", ""},          {";X", "", "X"},       {"A\tB", "A", "B"},
  };
  for (const auto& [source, word, rest] : cases) {
    std::string text = source;
    EXPECT_EQ(NextWord(text), word) << source;
    EXPECT_EQ(text, rest) << source;
  }
  std::string long_word(200, 'W');
  // The word is cut to 128 characters, but all 200 are removed from the source; the remaining 72
  // are dropped.
  EXPECT_EQ(NextWord(long_word).size(), 128u);
}

TEST_F(CommandTest, AnswerWordsComeOffTheCommandLineAndGoBack) {
  s.in.command_line = "Y N 12";
  // A count in the stopped range, below the cancelled one, is set back to 1 when an answer is
  // taken.
  s.out.line_count = 1000;
  TakeAnswerWord(s);
  EXPECT_EQ(s.in.answer_word, "Y");
  EXPECT_EQ(s.in.command_line, "N 12");
  EXPECT_EQ(s.out.line_count, 1);
  PushBackWord(s);
  EXPECT_EQ(s.in.command_line, "Y N 12");

  s.in.command_line = "A12B;X";
  TakeAnswerWord(s);
  // The number is found between the letters of "A12B".
  EXPECT_EQ(s.in.answer_number, 12);
  PushBackWord(s);
  EXPECT_EQ(s.in.command_line, "A12B X");  // the separator becomes a space

  s.in.command_line = "ONLY";
  TakeAnswerWord(s);
  PushBackWord(s);
  // Pushing back onto an empty command line leaves a blank after the word, which TrimRight
  // removes.
  EXPECT_EQ(s.in.command_line, "ONLY");
}

TEST_F(CommandTest, InterruptOutputMakesLineInputRedraw) {
  s.out.type_ahead = "abc";
  InterruptOutput(s);
  EXPECT_EQ(s.out.type_ahead, "");
  // At this count GetKey answers kKeyCancelled once no local key is waiting.
  EXPECT_EQ(s.out.line_count, kLinesCancelled);
}

}  // namespace
