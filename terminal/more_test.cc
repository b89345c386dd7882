/*
 * Plays a caller at the More and Enter prompts: the tests set the page length and line counter,
 * queue the typed keys, call the prompt and compare what was sent, the counter and the command
 * line. The keys must be queued first, because the prompt reads them within the call. The line
 * counter links the steps, since it decides whether a check asks and then holds the outcome of the
 * answer. Help topics, file flags and time checks are read from the fixture's hooks.
 */
#include "terminal/more.h"

#include <gtest/gtest.h>

#include "terminal/input.h"
#include "terminal/macros.h"
#include "terminal/output.h"
#include "tests/fixtures/world.h"

namespace {

class MoreTest : public SessionFixture {
 protected:
  MoreTest() {
    s.caller.user_record[users::kPageLength] = 23;
    s.out.file_flag_option = false;  // as after start-up
    // One more than the page length of 23, the lowest count at which a check asks.
    s.out.line_count = 24;
  }
};

TEST_F(MoreTest, Answers) {
  struct Case {
    const char* typed;
    bool stop;
    int16_t line_count;
    const char* command_after;  // CommandLine after the check
    int help = 0, flags = 0;
  };
  const Case cases[] = {
      {"\r", false, 1, ""},
      {"y\r", false, 1, ""},
      {"yes\r", false, 1, ""},
      {"n\r", true, 1000, ""},
      {"no\r", true, 1000, ""},
      {"ns\r", false, kLinesNonStop, ""},
      {"nsx\r", false, kLinesNonStop, ""},
      {"list\r", true, 1000, "LIST"},  // the word waits as the next command
      {"n x y\r", true, 1000, "X Y"},  // words after a stopping N survive
      {"?\ry\r", false, 1, "", 1, 0},
      {"f\r\r", false, 1, "", 0, 1},
  };
  for (const auto& c : cases) {
    // The answer overwrites the count: after the "n" row it is 1000, and the next row would stop
    // without asking.
    s.out.line_count = 24;
    s.in.command_line = "";
    hooks.help_topics.clear();
    hooks.file_flags = 0;
    // Queues one answer per CR, so "?\ry\r" becomes "?\r" for the first prompt and "y\r" for the
    // one after the help.
    for (std::string_view typed = c.typed; !typed.empty();) {
      std::size_t cr = typed.find('\r');
      line.TypeAt(0, typed.substr(0, cr + 1));
      typed.remove_prefix(cr + 1);
    }
    EXPECT_EQ(MorePrompt(s), c.stop) << c.typed;
    EXPECT_EQ(s.out.line_count, c.line_count) << c.typed;
    EXPECT_EQ(s.in.command_line, c.command_after) << c.typed;
    EXPECT_EQ(hooks.help_topics.size(), static_cast<std::size_t>(c.help)) << c.typed;
    EXPECT_EQ(hooks.file_flags, c.flags) << c.typed;
  }
  EXPECT_EQ(hooks.help_topics.front(), "QRVMORE");
}

TEST_F(MoreTest, ThePromptItself) {
  s.caller.ansi_enabled = false;
  line.TypeAt(0, "y\r");
  MorePrompt(s);
  EXPECT_TRUE(TakeSent().starts_with("More: (Enter) or (Y)es, (N)o, (NS)non-stop? y"));
  EXPECT_EQ(hooks.time_statuses, 1);

  s.config.session_mode = 'K';  // the sysop at the local keyboard
  s.out.file_flag_option = true;
  s.out.line_count = 24;
  line.TypeAt(0, "\r");
  MorePrompt(s);
  EXPECT_TRUE(TakeSent().starts_with("More: (Enter) or (Y)es, (N)o, (F)lag, (NS)non-stop? \r"));
  // Still 1, so the prompt in session mode 'K' showed no time status.
  EXPECT_EQ(hooks.time_statuses, 1);
}

TEST_F(MoreTest, AskOnlyWhenAPageIsFull) {
  // Equal to the page length is not yet full.
  s.out.line_count = 23;
  EXPECT_FALSE(MorePrompt(s));
  // Page lengths this small turn the check off, even at 500 lines.
  for (uint8_t page : {0, 1, 5}) {
    s.caller.user_record[users::kPageLength] = page;
    s.out.line_count = 500;
    EXPECT_FALSE(MorePrompt(s)) << int(page);
  }
  s.caller.user_record[users::kPageLength] = 23;
  s.out.line_count = 24;
  s.config.no_pause = true;
  EXPECT_FALSE(MorePrompt(s));
  EXPECT_EQ(TakeSent(), "");
}

TEST_F(MoreTest, StoppedOrEndingChecksStopAtOnce) {
  s.out.line_count = 1000;
  EXPECT_TRUE(MorePrompt(s));
  s.out.line_count = 24;
  s.end.session_ending = true;
  EXPECT_TRUE(MorePrompt(s));
  EXPECT_EQ(TakeSent(), "");
  // The time check runs once per call, even when no prompt is shown.
  EXPECT_EQ(hooks.time_checks, 2);
}

TEST_F(MoreTest, TheCountFollowsACursorThatDrewAScreen) {
  console.CursorGoto(1, 10);
  // Over the page length of 23, yet the check takes the cursor's row, 10, as the count and has no
  // reason to ask.
  s.out.line_count = 40;
  EXPECT_FALSE(MorePrompt(s));
  EXPECT_EQ(s.out.line_count, 10);
  EXPECT_EQ(TakeSent(), "");

  // Near the foot of the screen the cursor tells nothing.
  console.CursorGoto(1, 23);
  s.out.line_count = 40;
  line.TypeAt(0, "\r");
  EXPECT_FALSE(MorePrompt(s));
  EXPECT_NE(TakeSent(), "");
  EXPECT_FALSE(console.CursorMoved());
}

TEST_F(MoreTest, TheCallersColourComesBackInFull) {
  ColourSequence(s, "0;1;31;44");  // @X1C
  std::string colour = s.out.current_colour;
  line.TypeAt(0, "\r");
  MorePrompt(s);
  std::string sent = TakeSent();
  // A shorter text would make the unsigned subtraction below wrap, so the test has to stop here.
  ASSERT_GE(sent.size(), colour.size());
  EXPECT_EQ(sent.substr(sent.size() - colour.size()), colour);
  EXPECT_EQ(s.out.current_colour, colour);
}

TEST_F(MoreTest, CommandLineAndAnswerWordSurviveAGoOn) {
  s.in.command_line = "B 7";
  s.in.answer_word = "A";
  line.TypeAt(0, "y n\r");  // Y goes on; the rest of the line goes with the prompt
  EXPECT_FALSE(MorePrompt(s));
  // Unlike "n x y", which leaves "X Y" behind, a go-on answer keeps the waiting command.
  EXPECT_EQ(s.in.command_line, "B 7");
  EXPECT_EQ(s.in.answer_word, "A");
}

TEST_F(MoreTest, TwentyPromptsInOneCheckEndTheCall) {
  // More answers than one check accepts, so it is the limit that ends the loop and not a lack of
  // keys.
  for (int i = 0; i < 25; ++i) line.TypeAt(0, "?\r");
  EXPECT_TRUE(MorePrompt(s));
  EXPECT_TRUE(s.Ending());
  EXPECT_EQ(hooks.help_topics.size(), 19u);
}

TEST_F(MoreTest, PressEnterLeavesTheTypedWords) {
  s.caller.ansi_enabled = false;
  s.in.command_line = "OLD";
  line.TypeAt(0, "y n\r");
  PressEnter(s);
  // The words replace "OLD" in upper case, and N does not stop anything here.
  EXPECT_EQ(s.in.command_line, "Y N");
  EXPECT_EQ(s.out.line_count, 1);
  std::string sent = TakeSent();
  EXPECT_EQ(sent.substr(0, 29), "\r\nPress (Enter) to continue: ");
  // The prompt line is wiped after the answer.
  EXPECT_EQ(sent.back(), '\r');
}

TEST_F(MoreTest, AskPromptKeepsNonStopOnlyForAskLine) {
  line.TypeAt(0, "list ns\r");
  AskPrompt(s, "Command?", "");
  EXPECT_EQ(s.in.command_line, "LIST");
  // Both calls take NS out of the command line; AskPrompt then leaves the normal count after a
  // prompt, AskLine the non-stop one.
  EXPECT_EQ(s.out.line_count, 1);
  line.TypeAt(0, "list ns\r");
  AskLine(s, "Command?", "(Enter)=none? ");
  EXPECT_EQ(s.in.command_line, "LIST");
  EXPECT_EQ(s.out.line_count, kLinesNonStop);
}

TEST_F(MoreTest, DisplayPromptIsYellowAndGreen) {
  DisplayPrompt(s, "Q?", "(Y/N)");
  // The exact match also shows that one space parts the texts and no line end follows.
  EXPECT_EQ(TakeSent(), Esc("[0;1;33m") + "Q? " + Esc("[0;1;32m") + "(Y/N)");
}

TEST_F(MoreTest, ForceMoreAndTheMoreMacroMakeTheNextCheckAsk) {
  s.caller.user_record[users::kPageLength] = 10;
  console.CursorGoto(1, 5);
  s.out.line_count = 2;
  std::string text = "@MORE@";
  ExpandMacros(s, text);
  // Page length 10 plus one, enough for the next check to ask.
  EXPECT_EQ(s.out.line_count, 11);
  // With the mark still set, the next check would take row 5 as the count and pass silently.
  EXPECT_FALSE(console.CursorMoved());
  line.TypeAt(0, "\r");
  EXPECT_FALSE(MorePrompt(s));
  EXPECT_NE(TakeSent().find("More:"), std::string::npos);
}

TEST_F(MoreTest, PauseIfOutputOnlyAfterOutput) {
  // A count of 1 means nothing was shown since the last prompt, and 1000 means the caller stopped
  // the display.
  s.out.line_count = 1;
  PauseIfOutput(s);
  s.out.line_count = 1000;
  PauseIfOutput(s);
  s.out.line_count = 5;
  s.caller.user_record[users::kExpertMode] = 'Y';
  PauseIfOutput(s);
  EXPECT_EQ(TakeSent(), "");
  s.caller.user_record[users::kExpertMode] = 'N';
  line.TypeAt(0, "\r");
  PauseIfOutput(s);
  EXPECT_NE(TakeSent().find("Press (Enter) to continue:"), std::string::npos);
}

}  // namespace
