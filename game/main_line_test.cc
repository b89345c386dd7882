/*
 * Plays whole visits to the game, from start-up to exit, and checks what the screen showed, how
 * long it stood and what the files hold afterwards. A test first arranges the game directory and
 * the board's data, then scripts keys and snapshots, and then calls RunLocal or RunRemote, because
 * the script must be in place before the run uses it. Scripted keys wait for a text on a given
 * screen row, and snapshots keep the screen and the time at which their condition held. Screen
 * positions are given as column, then row, both counted from 1.
 */
#include "game/main_line.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "game/bulletins.h"
#include "game/high_scores.h"
#include "game/player_file.h"
#include "tests/fixtures/game_world.h"

namespace {

using game_test::Bytes;
using game_test::GameRunTest;
using game_test::Player;
using game_test::RowHas;

class StartUpTest : public GameRunTest {};

TEST_F(StartUpTest, WithoutZorb10CnfOnlyTheLocalScreenIsTold) {
  std::filesystem::remove(dir.File("ZORB10.CNF"));
  EXPECT_EQ(RunLocal(), 0);
  EXPECT_EQ(Text(Screen(), 28, 11, 26), "ERROR ZORB10.CNF NOT FOUND");
  EXPECT_EQ(Text(Screen(), 22, 12, 37), "THIS FILE MUST EXIST TO RUN THIS DOOR");
  // The error stands for exactly five seconds, and nothing else in this early exit may use up
  // time.
  EXPECT_EQ(clock.MonotonicMs() - started_ms, 5000);
  EXPECT_FALSE(fixture::FileExists(board.File("CALLER")));  // the session never started
}

TEST_F(StartUpTest, ADirectoryThatCannotBeWrittenEndsWithoutTheShutDown) {
  // A directory that already holds the name makes creating the file fail, without any change to
  // permissions.
  std::filesystem::create_directory(dir.File("ZORBTMP.TMP"));
  EXPECT_EQ(RunRemote(), 0);
  EXPECT_EQ(Text(Screen(), 32, 13, 19), "ERROR WRITING FILE!");
  // This exit draws no farewell, unlike the file errors further down, which show it on row 13.
  EXPECT_EQ(Screen().Dump().find("Returning"), std::string::npos);
  EXPECT_EQ(fixture::ReadFileBytes(board.File("PCBOARD.SYS")),
            board.sys.FileBytes());  // not written back
  EXPECT_FALSE(Exists("PLAYER.DAT"));
}

TEST_F(StartUpTest, AWriteTestFileLeftByAnotherNodeIsNoFailure) {
  Write("ZORBTMP.TMP", "another node's");
  keys.After(0, "Q");
  EXPECT_EQ(RunLocal(), 0);
  EXPECT_FALSE(Exists("ZORBTMP.TMP"));
  // The player record is created after the write test, so its presence shows that start-up went on
  // past it.
  EXPECT_TRUE(Exists("PLAYER.DAT"));
}

// One failure of a game file: how to cause it and where its message must stand on row 11. The
// column centres the message on 80 columns, rounding down: 44 characters leave 36, half is 18, so
// the text starts in column 19; 47 characters leave 33, half is 16, so it starts in column 17.
struct FileErrorCase {
  const char* what;
  // Takes the fixture as an argument because the table is built outside any test and has no
  // fixture of its own to capture.
  std::function<void(GameRunTest&)> setup;
  int column;
  std::string message;
};

// The parameter is an index into the table in ErrorCase. The test body treats 3 (bulletin file)
// and 4 (configuration) specially, so reordering the table means changing those numbers too.
class FileErrorTest : public GameRunTest, public ::testing::WithParamInterface<int> {};

// The table is a static local, built at the first call, so the returned reference stays valid for
// the rest of the program. The index is not checked and must be 0 to 5.
const FileErrorCase& ErrorCase(int i) {
  static const std::vector<FileErrorCase> cases = {
      {"player file",
       [](GameRunTest& t) { std::filesystem::create_directory(t.dir.File("PLAYER.DAT")); }, 19,
       "PLAYER FILE ERROR!! PLEASE NOTIFY THE SYSOP!"},
      {"question file",
       [](GameRunTest& t) { fixture::WriteFileBytes(t.dir.File("QUESTION.DAT"), std::string()); },
       18, "QUESTION FILE ERROR!! PLEASE NOTIFY THE SYSOP!"},
      {"high-score file",
       [](GameRunTest& t) { fixture::WriteFileBytes(t.dir.File("HS.DAT"), std::string(100, 'x')); },
       17, "HIGH SCORE FILE ERROR!! PLEASE NOTIFY THE SYSOP!"},
      {"bulletin file",
       [](GameRunTest& t) {
         // The bulletins are written on the way out, so this case has to get through the menu with
         // Q before it can fail. That is why its wait is longer than the others'.
         std::filesystem::create_directory(t.dir.File("ZORBBLT.ANS"));
         t.keys.After(0, "Q");
       },
       18, "BULLETIN FILE ERROR!! PLEASE NOTIFY THE SYSOP!"},
      {"configuration",
       [](GameRunTest& t) {
         fixture::WriteFileBytes(t.dir.File("ZORB10.CNF"),
                                 std::string("FOSSIL\r\nTallowbrook Test Board\r\n"));
       },
       17, "CONFIGURE FILE ERROR!! PLEASE NOTIFY THE SYSOP!"},
      {"no question file",
       [](GameRunTest& t) { std::filesystem::remove(t.dir.File("QUESTION.DAT")); }, 13,
       "QUESTION.DAT DOES NOT EXIST!!!! PLEASE NOTIFY THE SYSOP"},
  };
  return cases[static_cast<std::size_t>(i)];
}

TEST_P(FileErrorTest, ShowsItsMessageForTenSeconds) {
  const FileErrorCase& c = ErrorCase(GetParam());
  c.setup(*this);
  keys.Snapshot(RowHas(11, "NOTIFY THE SYSOP"));
  // Waits for the message and the farewell together, so that ShotAt(1) is the moment the screen is
  // complete and the ten seconds can be measured from it.
  keys.Snapshot([](const ScreenModel& m) {
    return m.RowText(11).find("NOTIFY THE SYSOP") != std::string::npos &&
           m.RowText(13).find("Returning you to") != std::string::npos;
  });
  EXPECT_EQ(RunLocal(), 0) << c.what;
  const ScreenModel* shot = keys.Shot(1);
  ASSERT_NE(shot, nullptr) << c.what << "\n" << Screen().Dump();
  EXPECT_EQ(Text(*shot, c.column, 11, static_cast<int>(c.message.size())), c.message) << c.what;
  // A blank just before the text shows that it begins in this column and is not the tail of
  // something longer.
  EXPECT_EQ(shot->At(c.column - 1, 11).ch, ' ');
  EXPECT_EQ(shot->At(c.column, 11).attr, 0x0C);  // bright red
  // The farewell names the board from ZORB10.CNF, centred; the
  // configuration failure has no name to give.
  if (GetParam() == 4) {
    EXPECT_EQ(Text(*shot, 33, 13, 20), "Returning you to... ");
  } else {
    EXPECT_EQ(Text(*shot, 20, 13, 42), "Returning you to... Tallowbrook Test Board");
  }
  // The message stands its 10 seconds before the door ends; after the
  // menu the farewell's 5 seconds follow.
  EXPECT_EQ(clock.NowMs() - keys.ShotAt(1), GetParam() == 3 ? 10000 + 5000 : 10000);
}

// Range leaves out its upper end, so 0 to 6 runs the six cases; a new table entry needs a higher
// bound here. The test names come from each case's description.
INSTANTIATE_TEST_SUITE_P(Codes, FileErrorTest, ::testing::Range(0, 6),
                         [](const auto& p) { return fixture::CaseName(ErrorCase(p.param).what); });

TEST_F(StartUpTest, ACallerWithoutAnsiIsTurnedAway) {
  board.dat.Set(5, " 0");  // no graphics at the local screen
  keys.Snapshot([](const ScreenModel& m) { return m.Dump().find("SORRY!!") != std::string::npos; });
  EXPECT_EQ(RunLocal(), 0);
  ASSERT_NE(keys.Shot(0), nullptr);
  EXPECT_EQ(Text(*keys.Shot(0), 1, 1, 48), "YOU MUST HAVE ANSI TO PLAY THIS GAME... SORRY!! ");
  EXPECT_GE(clock.NowMs() - keys.ShotAt(0), 8000);
  // The caller is turned away before the player is loaded, so no record is created for a visit
  // that never began.
  EXPECT_FALSE(Exists("PLAYER.DAT"));
}

TEST_F(StartUpTest, FourMinutesLeftIsTooLittleFiveIsEnough) {
  board.sys.time_allowed = 4;
  // The farewell is on row 13 when the time message occupies row 12; without that message it moves
  // up to row 12. The menu tests tell the two endings apart by this.
  keys.Snapshot(RowHas(13, "Returning you to"));
  EXPECT_EQ(RunRemote(), 0);
  ASSERT_NE(keys.Shot(0), nullptr) << Screen().Dump();
  EXPECT_EQ(Text(*keys.Shot(0), 15, 12, 54),
            "YOU DO NOT HAVE ENOUGH TIME LEFT TO STAY ... SEE YA!! ");
  // The text starts in column 15 and 23 characters come before TIME, so column 39 is the second
  // letter of that word.
  EXPECT_EQ(keys.Shot(0)->At(39, 12).attr, 0x8C);  // TIME blinks in red
  EXPECT_FALSE(Exists("PLAYER.DAT"));
}

TEST_F(StartUpTest, FiveMinutesLeftReachesTheMenu) {
  board.sys.time_allowed = 5;
  keys.When(RowHas(19, "Play game"), 0, "Q");
  EXPECT_EQ(RunRemote(), 0);
  // Done means the whole script was used, so the menu did appear and took the Q.
  EXPECT_TRUE(keys.Done());
  EXPECT_TRUE(Exists("PLAYER.DAT"));
}

class MenuTest : public GameRunTest {};

// Keys the menu ignores every 25 seconds, then Q after `seconds` in all.
void StayInTheMenu(fixture::FakeSysopTerminal& keys, int seconds) {
  // Keys come at most 25 seconds apart, which keeps each wait below the menu's 30-second silence.
  // For 150 the z comes at 25, 50, 75, 100 and 125 seconds and Q 25 seconds later; for 190 there
  // are also z's at 150 and 175, and Q follows after 15. `seconds` must be at least 25, or the
  // last delay would be negative.
  keys.When(RowHas(19, "Play game"), 25000, "z");
  int at = 25;
  for (; at + 25 < seconds; at += 25) keys.After(25000, "z");
  keys.After((seconds - at) * 1000, "Q");
}

TEST_F(MenuTest, ThreeMinutesLeftGiveTheShortFarewell) {
  board.sys.time_allowed = 5;
  StayInTheMenu(keys, 150);  // 14:05:30: two minutes used
  keys.Snapshot(RowHas(12, "Returning you to"));
  keys.Snapshot(RowHas(12, "NOT HAVE ENOUGH"));
  EXPECT_EQ(RunRemote(), 0);
  EXPECT_TRUE(keys.Done());
  EXPECT_NE(keys.Shot(0), nullptr);
  // The time message must never have been drawn: with three minutes left the caller goes with the
  // plain farewell.
  EXPECT_EQ(keys.Shot(1), nullptr);
}

TEST_F(MenuTest, TwoMinutesLeftGiveTheTimeMessage) {
  board.sys.time_allowed = 5;
  StayInTheMenu(keys, 190);  // 14:06:10: three minutes used
  keys.Snapshot(RowHas(13, "Returning you to"));
  EXPECT_EQ(RunRemote(), 0);
  EXPECT_TRUE(keys.Done());
  ASSERT_NE(keys.Shot(0), nullptr);
  EXPECT_EQ(Text(*keys.Shot(0), 15, 12, 54),
            "YOU DO NOT HAVE ENOUGH TIME LEFT TO STAY ... SEE YA!! ");
}

TEST_F(MenuTest, ThreeSilencesEndTheVisit) {
  keys.Snapshot(RowHas(19, "Play game"));
  keys.Snapshot(RowHas(12, "Returning you to"));
  EXPECT_EQ(RunLocal(), 0);
  // The farewell comes with the third silence's end (a wait of the menu
  // may run over by a tick of the clock) and stands its 5 seconds.
  EXPECT_NEAR(keys.ShotAt(1) - keys.ShotAt(0), 90000, 50);
  EXPECT_EQ(clock.NowMs() - keys.ShotAt(1), 5000);
  EXPECT_EQ(Text(*keys.Shot(1), 20, 12, 42), "Returning you to... Tallowbrook Test Board");
  // A visit that ends in silence still writes the bulletins, just as one ended with Q does.
  EXPECT_TRUE(Exists("ZORBBLT.ANS"));
}

TEST_F(MenuTest, IgnoredKeysDoNotResetTheCount) {
  keys.Snapshot(RowHas(19, "Play game"));
  keys.Snapshot(RowHas(12, "Returning you to"));
  keys.When(RowHas(19, "Play game"), 10000, "z").After(25000, "7");
  EXPECT_EQ(RunLocal(), 0);
  // 10 s to the z, 30 s of silence, 25 s to the 7, then two more silences.
  EXPECT_NEAR(keys.ShotAt(1) - keys.ShotAt(0), 10000 + 30000 + 25000 + 60000, 50);
}

TEST_F(MenuTest, TheSysopsFunctionKeysAreNoSilenceOfTheCaller) {
  keys.Snapshot(RowHas(19, "Play game"));
  keys.Snapshot(RowHas(12, "Returning you to"));
  // Up (one minute more) three times: each is handled by the sysop's keys
  // and must not count as one of the caller's three 30-second silences.
  keys.When(RowHas(19, "Play game"), 5000, std::string("\0\x48", 2))
      .After(5000, std::string("\0\x48", 2))
      .After(5000, std::string("\0\x48", 2));
  EXPECT_EQ(RunLocal(), 0);
  // The presses come 5, 10 and 15 seconds into the wait. An end near 15 seconds would mean they
  // counted as silences, and one near 105 that they restarted the caller's wait.
  EXPECT_NEAR(keys.ShotAt(1) - keys.ShotAt(0), 90000, 50);
}

TEST_F(MenuTest, InstructionsAndScoresComeBackToTheTitle) {
  // Both screens show the same prompt, and its row tells them apart: 22 for the instructions, 21
  // for the scores.
  keys.Snapshot(RowHas(22, "Press any key to continue"));
  keys.Snapshot(RowHas(21, "Press any key to continue"));
  // Keys typed while the title is drawn are thrown away: the steps wait a
  // moment after it.
  keys.When(RowHas(19, "Play game"), 0, "i")
      .When(RowHas(22, "Press any key to continue"), 1000, " ")
      .When(RowHas(19, "Play game"), 100, "V")
      .When(RowHas(21, "Press any key to continue"), 0, "x")
      .When(RowHas(19, "Play game"), 100, "q");
  EXPECT_EQ(RunLocal(), 0);
  EXPECT_TRUE(keys.Done()) << keys.StepsLeft();
  const ScreenModel* instructions = keys.Shot(0);
  ASSERT_NE(instructions, nullptr);
  EXPECT_EQ(Text(*instructions, 26, 1, 21), "Quizzaro Instructions");
  EXPECT_EQ(Text(*instructions, 7, 3, 67),
            "You get 5 Questions per Day. Each question starts at 100 points and");
  EXPECT_EQ(instructions->At(15, 3).attr, 0x0E);  // the 5 in yellow
  EXPECT_EQ(instructions->At(7, 3).attr, 0x0F);
  EXPECT_EQ(Text(*instructions, 65, 20, 9), "Good Luck");
  EXPECT_EQ(Text(*instructions, 27, 22, 27), "<Press any key to continue>");
  const ScreenModel* scores = keys.Shot(1);
  ASSERT_NE(scores, nullptr);
  EXPECT_EQ(Text(*scores, 3, 3, 47), "TALLOWBROOK QUIZZARO SCORES Game Resets Monthly");
  EXPECT_EQ(Text(*scores, 3, 5, 37), "All-Time High Score:     0  NONE YET!");
  EXPECT_EQ(Text(*scores, 3, 6, 37), "Last Months Winner :     0  NONE YET!");
  // With nobody in the month's table yet, its first line, on row 10, shows a score of 0.
  EXPECT_EQ(Text(*scores, 2, 10, 6), "     0");
  EXPECT_EQ(Text(*scores, 40, 10, 2), "**");
  EXPECT_EQ(scores->At(40, 10).attr, 0x0F);  // white over the bright red: still bold
  // The whole row is compared, 26 + 27 + 27 = 80 columns, because the prompt replaces the wider
  // footer line on this row and must leave none of it behind.
  EXPECT_EQ(Text(*scores, 1, 21, 80),
            std::string(26, ' ') + "<Press any key to continue>" + std::string(27, ' '));
  // The bulletins on the way out.
  EXPECT_EQ(Read("ZORBBLT.ANS"), AnsiBulletin(StoredScores()));
  EXPECT_EQ(Read("ZORBBLT.ASC"), AsciiBulletin(StoredScores()));
}

TEST_F(MenuTest, TheScoreScreenShowsTheFooterForFiveSeconds) {
  keys.Snapshot(RowHas(21, FooterLine()));
  keys.Snapshot(RowHas(21, "Press any key to continue"));
  keys.When(RowHas(19, "Play game"), 0, "v")
      .When(RowHas(21, "Press any key to continue"), 0, " ")
      .When(RowHas(19, "Play game"), 100, "Q");
  EXPECT_EQ(RunLocal(), 0);
  ASSERT_NE(keys.Shot(0), nullptr);
  EXPECT_EQ(Text(*keys.Shot(0), 3, 21, 76), FooterLine());
  // Both shots watch row 21, so the difference is the time the footer stood before the prompt took
  // its place.
  EXPECT_EQ(keys.ShotAt(1) - keys.ShotAt(0), 5000);
}

TEST_F(MenuTest, APlayerWhoPlayedTodayIsToldSo) {
  Write("PLAYER.DAT", Bytes(Player("SYSOP", 70, {.next = 5})));
  keys.Snapshot(RowHas(12, "already played"));
  keys.When(RowHas(19, "Play game"), 0, "p").When(RowHas(19, "Play game"), 100, "Q");
  EXPECT_EQ(RunLocal(), 0);
  ASSERT_NE(keys.Shot(0), nullptr);
  EXPECT_EQ(Text(*keys.Shot(0), 24, 12, 35), "Sorry, You've already played today.");
  EXPECT_TRUE(keys.Done());
  // Being refused changes nothing in the stored record.
  EXPECT_EQ(StoredPlayer(), Player("SYSOP", 70, {.next = 5}));
}

TEST_F(MenuTest, TheSameCallerWhoPlayedOnAnotherNodeMeanwhileIsToldSo) {
  // An earlier date lets the game load this caller as someone who may still play today, so the
  // refusal has to come from reading the file again.
  Write("PLAYER.DAT", Bytes(Player("SYSOP", 70, {.next = 5, .played = "06-14-26"})));
  // The record as the other node leaves it: 100 points more and the next question moved on by
  // five.
  const std::string played = Bytes(Player("SYSOP", 170, {.next = 10}));
  // At the menu: the caller's round on another node ends.
  keys.When(RowHas(19, "Play game"), 0, "", [&] { Write("PLAYER.DAT", played); })
      .After(100, "P")
      .When(RowHas(19, "Play game"), 100, "p")
      .When(RowHas(19, "Play game"), 100, "Q");
  keys.Snapshot(RowHas(12, "already played"));
  keys.Snapshot(RowHas(18, "Press any key to begin"));
  EXPECT_EQ(RunLocal(), 0);
  EXPECT_TRUE(keys.Done()) << Screen().Dump();
  ASSERT_NE(keys.Shot(0), nullptr);
  EXPECT_EQ(Text(*keys.Shot(0), 24, 12, 35), "Sorry, You've already played today.");
  // No question screen may appear, although P is pressed twice: ClaimTodaysRound looks at the
  // stored record each time.
  EXPECT_EQ(keys.Shot(1), nullptr);
  // The file must match byte for byte. Writing back the record loaded at start-up would lose the
  // other node's 100 points.
  EXPECT_EQ(Read("PLAYER.DAT"), played);
}

TEST_F(MenuTest, AStaleNodeShowsAndLeavesTheStandingsOthersWrote) {
  // While this caller sits at the menu, BOB's round ends on another node.
  auto other_round = [&] {
    // The caller's own new record is at index 0, so BOB's is appended as index 1.
    Write("PLAYER.DAT", Read("PLAYER.DAT") + Bytes(Player("BOB", 500, {.index = 1})));
    // Starts from the stored scores and changes just the top line and the all-time high, as a
    // round on another node would.
    HighScores hs = StoredScores();
    hs.month_table[0] = HighScoreRecord{"BOB", 500, "06-15-26"};
    hs.all_time_high = hs.month_table[0];
    Write("HS.DAT", hs.Encoded());
  };
  keys.When(RowHas(19, "Play game"), 0, "V", other_round)
      .When(RowHas(21, "Press any key to continue"), 0, " ")
      .When(RowHas(19, "Play game"), 100, "Q");
  keys.Snapshot(RowHas(10, "BOB"));
  EXPECT_EQ(RunLocal(), 0);
  EXPECT_TRUE(keys.Done()) << Screen().Dump();
  ASSERT_NE(keys.Shot(0), nullptr);
  EXPECT_NE(keys.Shot(0)->RowText(10).find("500"), std::string::npos);
  // Leaving must not put the older scores from this node's memory over the ones in the file.
  EXPECT_EQ(StoredScores().month_table[0], (HighScoreRecord{"BOB", 500, "06-15-26"}));
  EXPECT_EQ(Read("ZORBBLT.ASC"), AsciiBulletin(StoredScores()));
  EXPECT_EQ(Read("ZORBBLT.ANS"), AnsiBulletin(StoredScores()));
}

TEST_F(MenuTest, TheFirstCallOfAMonthRollsItOver) {
  HighScores hs;
  hs.all_time_high = HighScoreRecord{"ANN", 900, "01-02-26"};
  // The month in this date, 05, is behind the current June date, and that makes this the first
  // call of a new month.
  hs.last_month_winner = HighScoreRecord{"BOB", 10, "05-00-00"};
  hs.month_table[0] = HighScoreRecord{"ANN", 300, "05-30-26"};
  hs.month_table[1] = HighScoreRecord{"SYSOP", 50, "05-29-26"};
  Write("HS.DAT", hs.Encoded());
  Write("PLAYER.DAT", Bytes(Player("ANN", 300, {.played = "05-30-26"})) +
                          Bytes(Player("SYSOP", 50, {.index = 1, .played = "05-29-26"})));
  keys.When(RowHas(19, "Play game"), 0, "Q");
  EXPECT_EQ(RunLocal(), 0);

  // The month's table stays empty here, since both of its entries must be gone after the
  // roll-over.
  HighScores expected;
  expected.all_time_high = hs.all_time_high;
  // ANN led the month with 300 and takes BOB's place as last winner. Her 900 remains the all-time
  // high, as 300 does not beat it.
  expected.last_month_winner = HighScoreRecord{"ANN", 300, "0600-00"};
  EXPECT_EQ(StoredScores(), expected);
  // ZeroAllTotals overwrites the total in each record and leaves the other fields, so the dates of
  // play survive.
  EXPECT_EQ(Read("PLAYER.DAT"), Bytes(Player("ANN", 0, {.played = "05-30-26"})) +
                                    Bytes(Player("SYSOP", 0, {.index = 1, .played = "05-29-26"})));
  EXPECT_EQ(Read("ZORBBLT.ASC"), AsciiBulletin(expected));
  // The session's copy must be zero as well, not just the file.
  EXPECT_EQ(game.player.total_points, 0);
}

TEST_F(MenuTest, TheSameMonthAYearLaterIsNoNewMonth) {
  HighScores hs;
  hs.last_month_winner = HighScoreRecord{"BOB", 10, "06-00-00"};
  // Same month as the current date but a year older, so month and year disagree about whether time
  // has passed; the month decides.
  hs.month_table[0] = HighScoreRecord{"SYSOP", 50, "06-10-25"};
  Write("HS.DAT", hs.Encoded());
  Write("PLAYER.DAT", Bytes(Player("SYSOP", 50, {.played = "06-10-25"})));
  keys.When(RowHas(19, "Play game"), 0, "Q");
  EXPECT_EQ(RunLocal(), 0);
  EXPECT_EQ(StoredScores(), hs);
  EXPECT_EQ(StoredPlayer(), Player("SYSOP", 50, {.played = "06-10-25"}));
}

TEST_F(MenuTest, TheSettingsAreTheBoardsAgainAtTheEnd) {
  // These values go in before the run and must come out unchanged, whatever the game sets while it
  // is running.
  board.sys.page_bell = "-1";
  board.sys.caller_alarm = "-1";
  board.dat.Set(89, "10");
  keys.When(RowHas(19, "Play game"), 0, "Q");
  EXPECT_EQ(RunRemote(), 0);
  EXPECT_EQ(s.bbs.keyboard_timeout, 10);
  EXPECT_EQ(s.caller.SysText(pcbsys::kPageBell, 2), "-1");
  EXPECT_EQ(s.caller.SysText(pcbsys::kCallerAlarm, 2), "-1");
}

}  // namespace
