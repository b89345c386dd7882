/*
 * Runs texts through the macro expansion against a session whose caller, board, parameters, clock
 * and hooks each test fills in first, and compares the resulting text. Where a word also acts, the
 * tests look at the characters sent and at the line count. State set in a test stays in force for
 * its later expansions, so the order of the lines matters. Several expected results rest on the
 * position of words in the macro table and on the limit of 19 restarts; moving a row or changing a
 * limit shows up here. Digit grouping and the download allowance are tested without a session.
 */
#include "terminal/macros.h"

#include <gtest/gtest.h>

#include "terminal/caller_values.h"
#include "terminal/helpers.h"
#include "terminal/output.h"
#include "tests/fixtures/world.h"

namespace {

class MacrosTest : public SessionFixture {
 protected:
  // Takes a copy, because ExpandMacros works in place and the tests pass literals.
  std::string Expand(std::string text) {
    ExpandMacros(s, text);
    return text;
  }
};

TEST(GroupThousandsTest, InsertsCommasEveryThreeDigits) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"123", "123"},
      {"1234", "1,234"},
      {"1234567", "1,234,567"},
      {"12345k", "12,345k"},
      {"999k", "999k"},
      {"-1234567", "-1,234,567"},
      {"-123456", "-,123,456"},  // the minus sign counts as a digit
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(GroupThousands(in), want) << in;
}

TEST_F(MacrosTest, TextWithoutMacroCharactersIsLeftAlone) {
  EXPECT_EQ(Expand("plain text"), "plain text");
  // The "$" and "@" get this text past the early return, so here the whole table is searched
  // without a match.
  EXPECT_EQ(Expand("$UNKNOWN$ and @WHAT@"), "$UNKNOWN$ and @WHAT@");
}

TEST_F(MacrosTest, GreetingWithColourAndFirstName) {
  s.caller.first_name = "JOHN";
  EXPECT_EQ(Expand("$GREEN$Thanks for calling, $FIRST$!"),
            Esc("[0;1;32m") + "Thanks for calling, JOHN!");
  // Without ANSI the colour has an empty value, which still replaces its word; the word does not
  // stay visible as an unset one does.
  s.caller.ansi_enabled = false;
  EXPECT_EQ(Expand("$GREEN$Thanks for calling, $FIRST$!"), "Thanks for calling, JOHN!");
}

TEST_F(MacrosTest, MessageParametersInTheirNumberForms) {
  s.params.text = "two";
  s.params.number = 65535;
  s.params.second_number = 7;
  s.params.long_number = 1234;
  s.params.real = RealToMbfSingle(1234.5);
  EXPECT_EQ(Expand("Minutes Used: $7L$"), "Minutes Used: 1,234");
  // 65535 shows as unsigned, and 1234.5 is rounded away from zero to 1,235.
  EXPECT_EQ(Expand("$2$ $5W$ $6W$ $8S$"), "two 65,535 7 1,235");
  s.params.long_number = -2000000000;
  EXPECT_EQ(Expand("$7L$"), "-2,000,000,000");
  // Parameters are cut to 128 characters.
  s.params.failed_file = std::string(200, 'x');
  EXPECT_EQ(Expand("$3$").size(), 128u);
}

TEST_F(MacrosTest, SpeedAndPortFields) {
  s.caller.SetSysText(pcbsys::kDteSpeed, 5, "11520");
  s.caller.SetSysText(pcbsys::kConnectSpeed, 5, "2400 ");
  s.bbs.com_port = 2;
  EXPECT_EQ(Expand("$B$/$C$/@BPS@/$N$"), "115200/2400/2400/2");
  s.caller.SetSysText(pcbsys::kDteSpeed, 5, "2400 ");
  s.caller.local_login = true;
  EXPECT_EQ(Expand("$B$ $N$"), "2400 0");
}

TEST_F(MacrosTest, DownloadLimits) {
  s.caller.SetSysI16(pcbsys::kDownloadKAllowed, 0x7FFF);
  EXPECT_EQ(Expand("@BYTELIMIT@ @BYTESLEFT@"), "Unlimited Unlimited");
  s.caller.SetSysI16(pcbsys::kDownloadKAllowed, 2048);
  auto day = RealToMbfDouble(50000);
  std::copy(day.begin(), day.end(), &s.caller.user_record[users::kDailyDownloadBytes]);
  // 50000 bytes are 48.83k. @DAYBYTES@ drops the fraction, and 2048 less 48.83 leaves 1999 whole,
  // so the two figures add up to one less than the allowance.
  EXPECT_EQ(Expand("@BYTELIMIT@ @BYTESLEFT@ @DAYBYTES@"), "2,048k 1,999k 48k");
}

TEST(DownloadKLeftTest, AllowanceLessTodaysBytes) {
  struct Case {
    int16_t allowed;
    uint16_t extra;
    double today;
    uint16_t want;
  };
  // 150000 bytes are more than 100k, and the result stops at 0. In the last case 32767 and 40000
  // make 72767, which is held at 65535 and does not wrap round to 7231.
  const Case cases[] = {
      {0x7FFF, 0, 1e9, 32767},  // unlimited: today's bytes do not count
      {100, 0, 50000, 51},     {100, 0, 150000, 0}, {100, 10, 0, 110}, {0x7FFF, 40000, 0, 65535},
  };
  for (const auto& c : cases) {
    CallerInfo caller;
    caller.SetSysI16(pcbsys::kDownloadKAllowed, c.allowed);
    le::PutU16(&caller.user_record[users::kExtraDownloadK], c.extra);
    auto today = RealToMbfDouble(c.today);
    std::copy(today.begin(), today.end(), &caller.user_record[users::kDailyDownloadBytes]);
    EXPECT_EQ(DownloadKLeft(caller), c.want) << c.allowed << " " << c.today;
  }
  EXPECT_EQ(TotalCalls(), -1);
}

TEST_F(MacrosTest, CallerRecordFields) {
  s.caller.user_name = "JOHN DOE";
  s.caller.SetUserText(users::kCity, 24, "SPRINGFIELD, IL");
  s.caller.SetUserText(users::kExpiryDate, 6, "941231");
  s.caller.SetUserText(users::kLastTimeOn, 5, "09:05");
  s.caller.SetUserI16(users::kTimesOn, 12345);
  s.caller.security_level = 20;
  hooks.minutes_shown = 42;
  hooks.minutes_used = 7;
  EXPECT_EQ(Expand("@USER@|$NAME$|@CITY@|@EXPDATE@|@LASTTIMEON@|@NUMTIMESON@|@SECURITY@"),
            "JOHN DOE|JOHN DOE|SPRINGFIELD, IL|12-31-94|09:05|12,345|20");
  // The full stop after @INCONF@ shows that the word was replaced by nothing.
  EXPECT_EQ(Expand("@TIMELEFT@ $TIME$ @TIMEUSED@ @NUMCALLS@ @INCONF@."), "42 42 7 -1 .");
  EXPECT_EQ(Expand("$YES$/$NO$/$LASTMSGNO$/$MSGCOUNT$"), "YES/NO/0/0");
}

TEST_F(MacrosTest, DateAndTimeOfTheClock) {
  clock.Set({2001, 3, 5, 9, 5, 0, 0});
  EXPECT_EQ(Expand("@SYSDATE@ @SYSTIME@"), "03-05-01 09:05");
}

TEST_F(MacrosTest, UnsetBoardTextsStayVisible) {
  EXPECT_EQ(Expand("$SYSOP$ @BOARDNAME@ $NODE$"), "$SYSOP$ @BOARDNAME@ $NODE$");
  // The blanks at the end are trimmed, so a single space is left before the board name.
  s.bbs.sysop_name = "THE SYSOP   ";
  s.bbs.board_name = "QUIZ BOARD";
  s.bbs.node_text = "3";
  EXPECT_EQ(Expand("$SYSOP$ @BOARDNAME@ $NODE$"), "THE SYSOP QUIZ BOARD 3");
}

TEST_F(MacrosTest, ElevenOccurrencesNeedTheRescan) {
  s.caller.first_name = "JO";
  std::string text;
  // The first visit to the entry replaces ten and leaves one, which the scan finds after its
  // restart.
  for (int i = 0; i < 11; ++i) text += "$FIRST$ ";
  std::string want;
  for (int i = 0; i < 11; ++i) want += "JO ";
  EXPECT_EQ(Expand(text), want);
}

TEST_F(MacrosTest, ValuesHoldingMacroWordsAreExpandedByTheRescan) {
  s.caller.first_name = "$NAME$";  // entry 13 yields entry 17
  s.caller.user_name = "JOHN DOE";
  EXPECT_EQ(Expand("Hi $FIRST$"), "Hi JOHN DOE");
  // The message slots come last and without rescans.
  s.params.text = "$FIRST$";
  EXPECT_EQ(Expand("$2$"), "$FIRST$");
}

TEST_F(MacrosTest, AfterNineteenRestartsTheScanOnlyGoesForward) {
  s.params.number = 5;
  // Entry 4 lies before entry 17, so only a restart can reach the value.
  s.caller.user_name = "$5W$";  // entry 17 yields entry 4
  EXPECT_EQ(Expand("$NAME$"), "5");
  // An unset $SYSOP$ (entry 16) is found, and restarts the scan, on every
  // pass; once the restarts are used up the scan moves on to $NAME$, whose
  // value is then never scanned for the earlier entry.
  EXPECT_EQ(Expand("$SYSOP$ $NAME$"), "$SYSOP$ $5W$");
}

TEST_F(MacrosTest, ActionWords) {
  // A count other than 1 to begin with, so that the check below proves the reset by @CLS@.
  s.out.line_count = 30;
  EXPECT_EQ(Expand("@CLS@Title"), Esc("[2J") + "\x0c\r \rTitle");
  EXPECT_EQ(s.out.line_count, 1);
  EXPECT_EQ(Expand("a$NONSTOP$b"), "ab");
  EXPECT_EQ(s.out.line_count, kLinesNonStop);
  EXPECT_EQ(Expand("x$CLREOL$"), "x" + Esc("[K"));
  EXPECT_EQ(Expand("$DISP-FILE"), "$DISP-FILE");
  EXPECT_EQ(TakeSent(), "");

  EXPECT_EQ(Expand("@BEEP@@BEEP@Wake"), "Wake");
  EXPECT_EQ(TakeSent(), "\a");  // one BEL: the action runs once, the sweep removes the rest

  s.caller.user_record[users::kPageLength] = 23;
  EXPECT_EQ(Expand("text @MORE@ text"), "");
  // One more than the page length of 23, which is what makes the next MorePrompt stop.
  EXPECT_EQ(s.out.line_count, 24);
}

TEST_F(MacrosTest, BeepGoesOutBeforeTheText) {
  DisplayText(s, "@BEEP@Wake up");
  EXPECT_EQ(TakeSent(), "\aWake up");
}

TEST_F(MacrosTest, WaitPausesAtOnceAndShowsNothingOfItsText) {
  // The key must be waiting beforehand, since the prompt reads it inside the DisplayText call.
  line.TypeAt(0, "\r");
  DisplayText(s, "before @WAIT@ after");
  std::string sent = TakeSent();
  EXPECT_NE(sent.find("Press (Enter) to continue:"), std::string::npos) << sent;
  EXPECT_EQ(sent.find("before"), std::string::npos);
  EXPECT_EQ(sent.find("after"), std::string::npos);
  EXPECT_EQ(s.out.line_count, 1);
}

TEST_F(MacrosTest, IfMemberOfTheMainBoard) {
  EXPECT_EQ(Expand("$IFMEMBER-0$ member"), "YES member");
  s.bbs.highest_conference = 5;
  EXPECT_EQ(Expand("[$IFMEMBER-3$]"), "[NO ]");
  // The action handles only the word at the position found; the second one is answered after a
  // restart.
  EXPECT_EQ(Expand("[$IFMEMBER-0$][$IFMEMBER-4$]"), "[YES][NO ]");
}

TEST_F(MacrosTest, ColourCodeScan) {
  EXPECT_EQ(Expand("@X0EYellow@X07"), Esc("[0;1;33m") + "Yellow" + Esc("[0m"));
  EXPECT_EQ(Expand("@XZZ @X1g @Xa0"), "@xZZ @x1g @xa0");
  // An invalid code stops this scan; the restart finds the valid one after it.
  EXPECT_EQ(Expand("@XZZ@X0C!"), "@xZZ" + Esc("[0;1;31m") + "!");
  s.caller.ansi_enabled = false;
  EXPECT_EQ(Expand("@X0EYellow@X1F"), "Yellow");
  // After a code that vanished the search goes on behind its place, so the
  // code that moved up into it waits for a restart; with the restarts used
  // up (an unset $SYSOP$ takes them all) it stays in the text.
  EXPECT_EQ(Expand("@X01@X02@X03"), "");
  // $SYSOP$ uses up the restarts, so the "@X" row is visited once. Removing @X01 moves @X02 to
  // position 7, and the search goes on from 8. In the next line the "x" takes position 7, so @X02
  // is found at 8 and removed.
  EXPECT_EQ(Expand("$SYSOP$@X01@X02"), "$SYSOP$@X02");
  EXPECT_EQ(Expand("$SYSOP$@X01x@X02"), "$SYSOP$x");
}

TEST_F(MacrosTest, TheWorkingTextStaysWithin255) {
  s.caller.first_name = std::string(20, 'n');
  std::string text;
  for (int i = 0; i < 30; ++i) text += "$FIRST$";  // 210 characters
  // Twelve names make 240 characters with 15 of the old words left behind them; the thirteenth,
  // which needs a restart after the first ten, fills the text to 255 and pushes the rest out.
  EXPECT_EQ(Expand(text), std::string(255, 'n'));
}

}  // namespace
