#include "game/round.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "game/game_lock.h"
#include "game/high_scores.h"
#include "game/player_file.h"
#include "tests/fixtures/game_world.h"

namespace {

using game_test::Countdown;
using game_test::GameRunTest;
using game_test::RowHas;
using game_test::ScreenTest;

// The countdown of question n shows `value` in the header.
ScreenTest ValueShown(int n, int value) {
  std::string field = " " + std::to_string(value);
  field.resize(4, ' ');
  return [n, field](const ScreenModel& m) {
    return Countdown(n)(m) && m.RowText(3).substr(41, 4) == field;
  };
}

class RoundTest : public GameRunTest {
 public:
  RoundTest() { random.script = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}; }

  // P at the menu and a key to begin.
  void StartRound() {
    keys.When(RowHas(19, "Play game"), 0, "P").When(RowHas(18, "Press any key to begin"), 0, " ");
  }
  // A key at the round's end and on the score screen.
  void FinishRound() {
    keys.When(RowHas(18, "Press any key to continue"), 0, " ")
        .When(RowHas(21, "Press any key to continue"), 0, " ");
  }
  // The caller's record after today's round.
  static PlayerRecord Expected(int32_t total, int16_t next = 5) {
    return game_test::Player("SYSOP", total, {.next = next});
  }
};

struct TimingCase {
  int64_t after_ms;  // from the moment the answers are up
  int16_t points;
};

class KeyTimingTest : public RoundTest, public ::testing::WithParamInterface<TimingCase> {};

TEST_P(KeyTimingTest, AKeyScoresTheValueOfItsPass) {
  StartRound();
  keys.When(Countdown(1), GetParam().after_ms, "1");
  keys.Snapshot(RowHas(18, "You Are CORRECT!"));
  FinishRound();
  EXPECT_EQ(RunLocal(), 0);
  EXPECT_TRUE(keys.Done()) << keys.StepsLeft() << "\n" << Screen().Dump();
  ASSERT_NE(keys.Shot(0), nullptr);
  EXPECT_EQ(
      Text(*keys.Shot(0), 9, 16, 24),
      "Locked in at " + (std::to_string(GetParam().points) + "   ").substr(0, 3) + " points.");
  EXPECT_EQ(StoredPlayer(), Expected(GetParam().points));
  HighScores hs = StoredScores();
  EXPECT_EQ(hs.month_table[0], (HighScoreRecord{"SYSOP", GetParam().points, "06-15-26"}));
  EXPECT_EQ(hs.all_time_high, hs.month_table[0]);
}

INSTANTIATE_TEST_SUITE_P(Passes, KeyTimingTest,
                         ::testing::Values(TimingCase{1000, 100},  // the first, 4-second wait
                                           TimingCase{3990, 100},
                                           TimingCase{4500, 100},  // pass 2 still holds 100
                                           TimingCase{5500, 90}, TimingCase{12500, 20},
                                           TimingCase{13500, 10}),  // pass 11
                         [](const auto& p) {
                           return "After" + std::to_string(p.param.after_ms) + "Ms";
                         });

TEST_F(RoundTest, TheFrameAndItsFields) {
  StartRound();
  keys.Snapshot(Countdown(1));
  keys.When(Countdown(1), 0, "x");
  FinishRound();
  EXPECT_EQ(RunLocal(), 0);
  const ScreenModel* m = keys.Shot(0);
  ASSERT_NE(m, nullptr);
  const std::string rule(66, '\xC4');
  EXPECT_EQ(Text(*m, 7, 2, 68), "\xDA" + rule + "\xBF");
  EXPECT_EQ(Text(*m, 7, 4, 68), "\xC0" + rule + "\xD9");
  EXPECT_EQ(Text(*m, 7, 5, 68), "\xDA" + rule + "\xBF");
  EXPECT_EQ(Text(*m, 7, 19, 68), "\xC0" + rule + "\xD9");
  EXPECT_EQ(Text(*m, 7, 20, 68), "\xDA" + rule + "\xBF");
  EXPECT_EQ(Text(*m, 7, 22, 68), "\xC0" + rule + "\xD9");
  for (int row : {3, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 21}) {
    EXPECT_EQ(m->At(7, row).ch, 0xB3) << row;
    EXPECT_EQ(m->At(74, row).ch, 0xB3) << row;
    EXPECT_EQ(m->At(74, row).attr, 0x0C) << row;
  }
  EXPECT_EQ(Text(*m, 10, 3, 64), "Question 1" + std::string(9, ' ') + "Current Value 100" +
                                     std::string(9, ' ') + "Today's Score 0" + std::string(4, ' '));
  EXPECT_EQ(m->At(10, 3).attr, 0x0F);
  EXPECT_EQ(m->At(43, 3).attr, 0x0E);
  EXPECT_EQ(Text(*m, 9, 6, 18), "Question number 0?");
  for (int k = 1; k <= 4; ++k)
    EXPECT_EQ(Text(*m, 9, 8 + k, 16),
              std::to_string(k) + ". Answer " + std::to_string(k) + " of 0");
  EXPECT_EQ(Text(*m, 9, 15, 12), "Your choice?");
  EXPECT_EQ(Text(*m, 9, 16, 24), "Locked in at     points.");
  EXPECT_EQ(Text(*m, 27, 18, 28), "eXit game and forfeit turns!");
  EXPECT_EQ(m->At(28, 18).attr, 0x0C);  // the X
  EXPECT_EQ(Text(*m, 8, 21, 66),
            std::string(22, ' ') + "Tallowbrook Test Board" + std::string(22, ' '));
  EXPECT_EQ(m->At(30, 21).attr, 0x0E);
}

TEST_F(RoundTest, AChangeOfAnswerLocksTheLowerValue) {
  Write("QUESTION.DAT", game_test::QuestionFile(12, [](int n) { return n == 0 ? '3' : '1'; }));
  StartRound();
  keys.When(Countdown(1), 5500, "2")  // pass 3: 90
      .After(4500, "3")               // the passes after run from the key: pass 8, 40
      .After(2500, "3");              // the same digit again changes nothing
  keys.Snapshot(RowHas(18, "You Are CORRECT!"));
  FinishRound();
  EXPECT_EQ(RunLocal(), 0);
  ASSERT_NE(keys.Shot(0), nullptr) << Screen().Dump();
  EXPECT_EQ(keys.Shot(0)->At(22, 15).ch, '3');
  EXPECT_EQ(Text(*keys.Shot(0), 22, 16, 3), "40 ");
  EXPECT_EQ(StoredPlayer(), Expected(40));
}

TEST_F(RoundTest, ElevenEntersRunTheCountdownOut) {
  StartRound();
  keys.When(Countdown(1), 10, "\r");
  for (int i = 0; i < 10; ++i) keys.After(10, "\r");
  keys.Snapshot(Countdown(1));
  keys.Snapshot(ValueShown(1, 0));
  keys.Snapshot(RowHas(18, "You Are WRONG!"));
  FinishRound();
  EXPECT_EQ(RunLocal(), 0);
  const ScreenModel* m = keys.Shot(2);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Text(*m, 9, 9, 16), "1. Answer 1 of 0");
  for (int k = 2; k <= 4; ++k)
    EXPECT_EQ(Text(*m, 9, 8 + k, 34), std::to_string(k) + "." + std::string(32, ' '));
  EXPECT_EQ(Text(*m, 22, 15, 1), " ");
  EXPECT_EQ(keys.ShotAt(1) - keys.ShotAt(0), 110);  // eleven keys 10 ms apart
  EXPECT_EQ(StoredPlayer(), Expected(0));
}

TEST_F(RoundTest, NoChoiceIsWrongEvenAgainstABlankAnswer) {
  Write("QUESTION.DAT", game_test::QuestionFile(12, [](int n) { return n == 0 ? ' ' : '1'; }));
  StartRound();
  keys.Snapshot(RowHas(18, "You Are CORRECT!"));
  keys.Snapshot(RowHas(18, "You Are WRONG!"));
  keys.When(Countdown(2), 0, "x");
  FinishRound();
  EXPECT_EQ(RunLocal(), 0);
  EXPECT_EQ(keys.Shot(0), nullptr);
  EXPECT_NE(keys.Shot(1), nullptr) << Screen().Dump();
}

TEST_F(RoundTest, TheWrongAnswersVanishInTheirOrder) {
  // Pass 4: place 3 of the wrong list (answer 4); pass 7: place 1 of what
  // is left (answer 2); pass 10: the last one (answer 3).
  random.script = {0, 2, 0};
  StartRound();
  keys.Snapshot(ValueShown(1, 60));
  keys.Snapshot(ValueShown(1, 30));
  keys.Snapshot(ValueShown(1, 0));
  FinishRound();
  EXPECT_EQ(RunLocal(), 0);
  auto shown = [&](std::size_t shot) {
    std::string answers;
    for (int k = 1; k <= 4; ++k)
      if (keys.Shot(shot)->At(12, 8 + k).ch == 'A') answers += std::to_string(k);
    return answers;
  };
  ASSERT_NE(keys.Shot(2), nullptr);
  EXPECT_EQ(shown(0), "123");
  EXPECT_EQ(shown(1), "13");
  EXPECT_EQ(shown(2), "1");
  EXPECT_EQ(keys.Shot(2)->At(9, 12).ch, '4');  // the labels stay
  EXPECT_EQ(random.asked, (std::vector<int32_t>{12, 3, 2, 3, 2, 3, 2, 3, 2, 3, 2}));
}

TEST_F(RoundTest, AnUnansweredQuestionRunsFourteenSeconds) {
  StartRound();
  keys.Snapshot(Countdown(1));
  keys.Snapshot(RowHas(18, "You Are WRONG!"));
  FinishRound();
  EXPECT_EQ(RunLocal(), 0);
  // 14 s of countdown, then a second before the verdict; the waits may run
  // over their deadline by a tick of the clock, the schedule does not.
  EXPECT_NEAR(keys.ShotAt(1) - keys.ShotAt(0), 15000, 15);
}

// A time server or the sysop sets the wall clock while the answers are up.
class WallClockStepTest : public RoundTest, public ::testing::WithParamInterface<int64_t> {};

TEST_P(WallClockStepTest, TheVerdictComesOnTime) {
  StartRound();
  keys.When(Countdown(1), 0, "",
            [this] { clock.StepWallAt(clock.MonotonicMs() + 2500, GetParam()); });
  keys.Snapshot(Countdown(1));
  keys.Snapshot(RowHas(18, "You Are WRONG!"));
  FinishRound();
  EXPECT_EQ(RunLocal(), 0);
  ASSERT_NE(keys.Shot(1), nullptr);
  EXPECT_NEAR(keys.ShotAt(1) - keys.ShotAt(0), 15000, 15);
}

// Back by two minutes, five minutes or an hour; forward by an hour.
INSTANTIATE_TEST_SUITE_P(Steps, WallClockStepTest,
                         ::testing::Values(-120000, -300000, -3600000, 3600000),
                         [](const auto& p) { return fixture::ClockStepName(p.param); });

TEST_F(RoundTest, SlowDrawingDoesNotStretchTheCountdown) {
  StartRound();
  keys.Snapshot(Countdown(1));
  keys.Snapshot(ValueShown(1, 0));
  keys.When(Countdown(1), 0, "", [&] { keys.SetDrawCost(20); });
  FinishRound();
  EXPECT_EQ(RunLocal(), 0);
  // Every pass draws for 100 ms or more here; the passes still end on their
  // schedule, so only the drawing after the last one shows.
  EXPECT_NEAR(keys.ShotAt(1) - keys.ShotAt(0), 14000, 200);
  EXPECT_GT(keys.ShotAt(1) - keys.ShotAt(0), 14000);
}

TEST_F(RoundTest, XForfeitsTheRestOfTheDay) {
  StartRound();
  keys.When(Countdown(1), 1000, "x");
  keys.Snapshot(RowHas(18, "You Are"));
  keys.Snapshot(Countdown(2));
  keys.Snapshot(RowHas(18, "Press any key to continue"));
  FinishRound();
  EXPECT_EQ(RunLocal(), 0);
  EXPECT_EQ(keys.Shot(0), nullptr);
  EXPECT_EQ(keys.Shot(1), nullptr);
  ASSERT_NE(keys.Shot(2), nullptr);
  EXPECT_EQ(Text(*keys.Shot(2), 20, 12, 17), "Today's Points: 0");
  EXPECT_EQ(StoredPlayer(), Expected(0));  // all five questions count as used
  EXPECT_EQ(StoredScores().month_table[0], HighScoreRecord{});
}

TEST_F(RoundTest, FivePerfectAnswers) {
  PlayerRecord before = Expected(250, 10);  // from record 10: 10, 11, 0, 1, 2
  before.last_played.assign("06-14-26");
  Write("PLAYER.DAT", game_test::Bytes(before));
  StartRound();
  for (int n = 1; n <= 5; ++n) keys.When(Countdown(n), 100, "1");
  keys.Snapshot(RowHas(18, "Press any key to continue"));
  FinishRound();
  EXPECT_EQ(RunLocal(), 0);
  const ScreenModel* m = keys.Shot(0);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(Text(*m, 68, 3, 6), "  500 ");  // one column to the right of the round's
  EXPECT_EQ(Text(*m, 20, 12, 19), "Today's Points: 500");
  EXPECT_EQ(Text(*m, 43, 12, 17), "Total Points: 750");
  EXPECT_EQ(Text(*m, 8, 9, 45), std::string(45, ' '));
  EXPECT_EQ(StoredPlayer(), Expected(750, 3));
}

TEST_F(RoundTest, AHangUpInTheCountdownStillJudgesAndSaves) {
  board.users[0].name = "JOHN SMITH";
  StartRound();
  int64_t dropped = 0;
  keys.When(Countdown(1), 1000, "1").When(game_test::Always(), 2000, "", [&] {
    dropped = clock.MonotonicMs();
    line.DropCarrierNow();
  });
  keys.Snapshot(RowHas(18, "You Are CORRECT!"));
  keys.Snapshot(Countdown(2));
  EXPECT_EQ(RunRemote(), 0);
  ASSERT_NE(keys.Shot(0), nullptr);
  EXPECT_EQ(keys.Shot(1), nullptr);
  // The door waits a second to see the carrier stay away; the round's
  // pauses do not hold the verdict up any further.
  EXPECT_LE(keys.ShotAt(0) - dropped, 1100);
  PlayerRecord p = StoredPlayer();
  EXPECT_EQ(p.name, "JOHN SMITH");
  EXPECT_EQ(p.total_points, 100);
  EXPECT_EQ(p.next_question, 5);
  EXPECT_EQ(p.last_played, "06-15-26");
  EXPECT_EQ(StoredScores().month_table[0], (HighScoreRecord{"JOHN SMITH", 100, "06-15-26"}));
}

// However the caller went, nobody watches any more: from the hang-up the
// door holds no screen, pause or key wait, and still judges and saves.
struct GoneCase {
  const char* how;
  std::function<void(GameRunTest&)> hang_up;
  int64_t within_ms;  // hang-up to the program's end
};

class CallerGoneTest : public RoundTest, public ::testing::WithParamInterface<int> {};

const GoneCase& Gone(int i) {
  static const std::vector<GoneCase> cases = {
      // The door waits a second to see a dropped carrier stay away.
      {"carrier lost", [](GameRunTest& t) { t.line.DropCarrierNow(); }, 1000},
      {"hang-up signal", [](GameRunTest&) { raise(SIGHUP); }, 0},
  };
  return cases[static_cast<std::size_t>(i)];
}

TEST_P(CallerGoneTest, NoWaitAfterTheHangUp) {
  const GoneCase& c = Gone(GetParam());
  StartRound();
  int64_t gone = 0;
  keys.When(Countdown(1), 1000, "1").When(game_test::Always(), 2000, "", [&] {
    gone = clock.NowMs();
    c.hang_up(*this);
  });
  keys.Snapshot(RowHas(18, "You Are CORRECT!"));
  EXPECT_EQ(RunRemote(), 0) << c.how;
  ASSERT_NE(keys.Shot(0), nullptr) << c.how;
  EXPECT_LE(clock.NowMs() - gone, c.within_ms) << c.how << "\n" << Screen().Dump();
  EXPECT_EQ(StoredPlayer().total_points, 100) << c.how;
  EXPECT_EQ(StoredScores().month_table[0].score, 100) << c.how;
}

INSTANTIATE_TEST_SUITE_P(Ways, CallerGoneTest, ::testing::Range(0, 2),
                         [](const auto& p) { return fixture::CaseName(Gone(p.param).how); });

// The clock ended the call but the caller is still on line: the key waits
// end at once, the verdict stands its 1 + 4 seconds, the score screen its 5.
TEST_F(RoundTest, AfterTheTimeLimitTheVerdictStillStands) {
  StartRound();
  // The sysop takes twenty minutes (PgDn twice) of the caller's ten; the
  // caller's next key finds the time used up.
  keys.When(Countdown(1), 1000, "1")
      .When(game_test::Always(), 1000, std::string("\0\x51\0\x51", 4))
      .After(500, "\r");
  keys.Snapshot([](const ScreenModel& m) {
    return m.Dump().find("Time Limit Exceeded!") != std::string::npos;
  });
  keys.Snapshot(RowHas(18, "You Are"));
  keys.Snapshot(RowHas(18, "You Are CORRECT!"));
  keys.Snapshot(RowHas(3, "QUIZZARO SCORES"));
  keys.Snapshot(RowHas(12, "NOT HAVE ENOUGH"));
  board.sys.time_allowed = 10;
  EXPECT_EQ(RunRemote(), 0);
  for (std::size_t i = 0; i < 5; ++i)
    ASSERT_NE(keys.Shot(i), nullptr) << i << "\n" << Screen().Dump();
  // The verdict after the message, then the score screen with its footer,
  // then the farewell for a caller out of time, each for its own time; no
  // key is waited for.
  EXPECT_LE(keys.ShotAt(0), keys.ShotAt(1));
  EXPECT_EQ(keys.ShotAt(2) - keys.ShotAt(1), 1000);
  EXPECT_EQ(keys.ShotAt(3) - keys.ShotAt(2), 4000);
  EXPECT_EQ(keys.ShotAt(4) - keys.ShotAt(3), 5000);
  EXPECT_GE(clock.NowMs() - keys.ShotAt(4), 10000);
  EXPECT_EQ(StoredPlayer().total_points, 100);
}

// A caller who presses nothing more is still held to the time limit: the
// countdown's waits look at the clock as a key wait does, so the question
// is judged at once and no further question is asked.
TEST_F(RoundTest, TheTimeLimitEndsASilentCountdown) {
  StartRound();
  int64_t cut = 0;
  keys.When(Countdown(1), 1000, "1")
      .When(game_test::Always(), 1000, std::string("\0\x51\0\x51", 4),
            [&] { cut = clock.MonotonicMs(); });
  keys.Snapshot([](const ScreenModel& m) {
    return m.Dump().find("Time Limit Exceeded!") != std::string::npos;
  });
  keys.Snapshot(RowHas(18, "You Are CORRECT!"));
  keys.Snapshot(Countdown(2));
  board.sys.time_allowed = 10;
  EXPECT_EQ(RunRemote(), 0);
  ASSERT_NE(keys.Shot(0), nullptr) << Screen().Dump();
  ASSERT_NE(keys.Shot(1), nullptr) << Screen().Dump();
  EXPECT_EQ(keys.Shot(2), nullptr);
  EXPECT_LE(keys.ShotAt(0) - cut, 1000);
  EXPECT_EQ(keys.ShotAt(1) - keys.ShotAt(0), 1000);
  EXPECT_EQ(StoredPlayer().total_points, 100);
}

// Another node of the board, in the same game directory, holding one of
// the exclusive sections for as long as a test wants.
struct OtherNode : fixture::World {
  OtherNode() : fixture::World(fixture::Terminal::kHeadless) {}
  GameSession game{s};
  std::optional<GameLock> held;
  void Hold(LockRegion region) { held.emplace(game, region); }
};

TEST_F(RoundTest, APlayerFileThatCannotBeSavedStopsTheRound) {
  OtherNode other;
  keys.When(RowHas(19, "Play game"), 0, "P", [&] { other.Hold(LockRegion::kPlayers); });
  keys.Snapshot(RowHas(11, "PLAYER FILE ERROR!! PLEASE NOTIFY THE SYSOP!"));
  keys.Snapshot(RowHas(18, "Press any key to begin"));
  EXPECT_EQ(RunLocal(), 0);
  EXPECT_NE(keys.Shot(0), nullptr);
  EXPECT_EQ(keys.Shot(1), nullptr);
  EXPECT_EQ(StoredPlayer().last_played, "00-00-00");
}

// Another node took a section and stopped there until this caller's score
// screen: the round's end waits out the bound and goes on with no error,
// the score screen showing the points. Once the other node goes on, the
// caller's way out lands them in both files.
class StalledSectionTest : public RoundTest, public ::testing::WithParamInterface<LockRegion> {};

TEST_P(StalledSectionTest, CostsNoPoints) {
  OtherNode other;
  StartRound();
  keys.When(Countdown(1), 100, "1")
      .When(RowHas(18, "Press any key to continue"), 0, " ", [&] { other.Hold(GetParam()); })
      .When(RowHas(21, "Press any key to continue"), 0, " ", [&] { other.held.reset(); });
  keys.Snapshot(RowHas(11, "FILE ERROR"));
  keys.Snapshot(RowHas(10, "SYSOP"));
  EXPECT_EQ(RunLocal(), 0);
  EXPECT_TRUE(keys.Done()) << Screen().Dump();
  EXPECT_EQ(keys.Shot(0), nullptr) << keys.Shot(0)->Dump();
  ASSERT_NE(keys.Shot(1), nullptr);
  EXPECT_NE(keys.Shot(1)->RowText(10).find("100"), std::string::npos) << keys.Shot(1)->Dump();
  EXPECT_EQ(StoredPlayer(), Expected(100));
  EXPECT_EQ(StoredScores().month_table[0], (HighScoreRecord{"SYSOP", 100, "06-15-26"}));
  EXPECT_NE(Read("ZORBBLT.ASC").find("SYSOP"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Sections, StalledSectionTest,
                         ::testing::Values(LockRegion::kPlayers, LockRegion::kHighScores),
                         [](const auto& p) {
                           return p.param == LockRegion::kPlayers ? "PlayerFile" : "HighScores";
                         });

TEST_F(RoundTest, AHighScoreFileThatCannotBeReadIsReportedAndKept) {
  StartRound();
  keys.When(Countdown(1), 100, "1").When(RowHas(18, "Press any key to continue"), 0, " ", [&] {
    // HS.DAT turns into something the game cannot read.
    std::filesystem::remove(dir.File("HS.DAT"));
    std::filesystem::create_directory(dir.File("HS.DAT"));
  });
  keys.Snapshot(RowHas(11, "HIGH SCORE FILE ERROR!! PLEASE NOTIFY THE SYSOP!"));
  EXPECT_EQ(RunLocal(), 0);
  EXPECT_NE(keys.Shot(0), nullptr) << Screen().Dump();
  EXPECT_EQ(StoredPlayer(), Expected(100));  // the player was saved first
  EXPECT_TRUE(std::filesystem::is_directory(dir.File("HS.DAT")));
}

TEST_F(RoundTest, ARoundResultThatCannotBeSavedByTheEndIsReported) {
  OtherNode other;
  StartRound();
  keys.When(Countdown(1), 100, "1")
      .When(RowHas(18, "Press any key to continue"), 0, " ",
            [&] { other.Hold(LockRegion::kPlayers); })
      .When(RowHas(21, "Press any key to continue"), 0, " ");
  keys.Snapshot(RowHas(11, "PLAYER FILE ERROR!! PLEASE NOTIFY THE SYSOP!"));
  EXPECT_EQ(RunLocal(), 0);
  EXPECT_TRUE(keys.Done()) << Screen().Dump();
  EXPECT_NE(keys.Shot(0), nullptr);
  EXPECT_EQ(StoredPlayer(), Expected(0, 0));  // claimed at the start, no more
}

}  // namespace
