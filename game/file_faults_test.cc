// The game's files failing under it, on a file system in memory that fails
// on purpose: a busy share, a file that may not be written or read, a full
// disk, a commit that never reaches the disk, a file gone bad between two
// steps. Each case says what the game answers; the files the game must not
// touch are byte for byte as they were, and no staged copy is left behind.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "game/bulletins.h"
#include "game/game_session.h"
#include "game/high_scores.h"
#include "game/main_line.h"
#include "game/player_file.h"
#include "tests/fixtures/game_world.h"

namespace {

using game_test::Bytes;
using game_test::FakeDiskWorld;
using game_test::MonthTable;
using game_test::Player;

std::string Said(bool ok) { return ok ? "true" : "false"; }

std::string Said(SharedUpdate u) {
  switch (u) {
    case SharedUpdate::kDone: return "done";
    case SharedUpdate::kBusy: return "busy";
    case SharedUpdate::kFailed: return "failed";
  }
  return "?";
}

// What the caller would be shown of loading the game: the error's code.
std::string Loaded(FakeDiskWorld& w) {
  w.s.caller.user_name = "ANN";
  return "code " + std::to_string(static_cast<int>(LoadGameData(w.game)));
}

// The month's first save: July comes to a table loaded in June.
std::string ReadSyncAndRoll(FakeDiskWorld& w) {
  const std::string read = Said(ReadHighScores(w.game));
  w.game.player = Player("ANN", 90);
  const std::string sync = Said(SyncHighScores(w.game, &w.game.player));
  w.game.today.assign("07-01-26");
  return read + " " + sync + " " + Said(MonthlyReset(w.game));
}

std::string BulletinsWritten(FakeDiskWorld& w) {
  const std::string written = Said(WriteBulletins(w.game));
  return written + (w.Exists("ZORBBLT.ASC") ? " with" : " without") + " ZORBBLT.ASC";
}

struct FaultCase {
  const char* what;
  std::function<void(FakeDiskWorld&)> arrange;
  std::function<std::string(FakeDiskWorld&)> act;
  std::string answer;
  std::vector<std::string> kept;  // as they were before `act`
};

void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.what; }

class GameFileFaultTest : public ::testing::TestWithParam<FaultCase> {};

TEST_P(GameFileFaultTest, TheGameAnswersAndKeepsTheFiles) {
  const FaultCase& c = GetParam();
  FakeDiskWorld w;
  w.game.today.assign("06-15-26");
  w.Write("QUESTION.DAT", game_test::QuestionFile(12));
  w.Write("PLAYER.DAT", Bytes(Player("ANN", 90, {.played = "06-14-26"})) +
                            Bytes(Player("BOB", 40, {.index = 1, .played = "06-14-26"})));
  ASSERT_TRUE(ReadHighScores(w.game));  // HS.DAT built from PLAYER.DAT
  ASSERT_EQ(MonthTable(w.game.scores), "ANN 90, BOB 40");
  c.arrange(w);
  std::map<std::string, std::string> before;
  for (const auto& name : c.kept) before[name] = w.Read(name);

  EXPECT_EQ(c.act(w), c.answer);
  for (const auto& name : c.kept) EXPECT_EQ(w.Read(name), before[name]) << name;
  for (const auto& name : w.disk.Names())
    EXPECT_EQ(name.find(".NEW"), std::string::npos) << name << " left behind";
}

const FaultCase kFaults[] = {
    // Loading the game: the first file that fails names the error.
    {"busy player file",
     [](FakeDiskWorld& w) { w.FaultsOf("PLAYER.DAT").open_error = EBUSY; },
     Loaded,
     "code 1",
     {"PLAYER.DAT"}},
    // The share comes free just after the open gave up: the file is there
    // all the same, and is never made anew over the players' records.
    {"player file on a share that frees after the retries",
     [](FakeDiskWorld& w) {
       auto& faults = w.FaultsOf("PLAYER.DAT");
       faults.open_error = EBUSY;
       faults.open_failures = w.s.files.RetryCount();
     },
     Loaded,
     "code 1",
     {"PLAYER.DAT"}},
    {"player file that may not be written",
     [](FakeDiskWorld& w) { w.FaultsOf("PLAYER.DAT").read_only = true; },
     Loaded,
     "code 1",
     {"PLAYER.DAT"}},
    {"denied high-score file",
     [](FakeDiskWorld& w) { w.FaultsOf("HS.DAT").open_error = EACCES; },
     Loaded,
     "code 3",
     {"PLAYER.DAT", "HS.DAT"}},
    {"busy question file",
     [](FakeDiskWorld& w) { w.FaultsOf("QUESTION.DAT").open_error = EBUSY; },
     Loaded,
     "code 2",
     {"PLAYER.DAT", "HS.DAT"}},
    {"directory that may not be written fails the write test",
     [](FakeDiskWorld& w) { w.disk.directory_error = EACCES; },
     [](FakeDiskWorld& w) { return Said(WriteTest(w.game)); },
     "false",
     {}},
    // A newcomer's record appended to a disk with room for 16 bytes of its
    // 60 is cut off again: the file keeps whole records only.
    {"full disk under a newcomer",
     [](FakeDiskWorld& w) { w.disk.room = 16; },
     [](FakeDiskWorld& w) { return Said(FindOrCreatePlayer(w.game, "NEWCOMER")); },
     "false",
     {"PLAYER.DAT"}},
    // Replacing HS.DAT whole: every failure leaves the old file.
    {"high scores that may not be written",
     [](FakeDiskWorld& w) { w.FaultsOf("HS.DAT").read_only = true; },
     [](FakeDiskWorld& w) { return Said(WriteHighScores(w.game)); },
     "false",
     {"HS.DAT"}},
    {"high scores in a directory that may not be written",
     [](FakeDiskWorld& w) { w.disk.directory_error = EACCES; },
     [](FakeDiskWorld& w) { return Said(WriteHighScores(w.game)); },
     "false",
     {"HS.DAT"}},
    {"high scores on a full disk",
     [](FakeDiskWorld& w) { w.disk.room = HighScores::kFileSize - 1; },
     [](FakeDiskWorld& w) { return Said(WriteHighScores(w.game)); },
     "false",
     {"HS.DAT"}},
    {"high scores whose commit fails",
     [](FakeDiskWorld& w) { w.disk.sync_error = EIO; },
     [](FakeDiskWorld& w) { return Said(WriteHighScores(w.game)); },
     "false",
     {"HS.DAT"}},
    // A file that cannot be read is never replaced, nor the month rolled
    // over PLAYER.DAT without its winner.
    {"high scores that cannot be read",
     [](FakeDiskWorld& w) { w.FaultsOf("HS.DAT").open_error = EACCES; },
     ReadSyncAndRoll,
     "false failed false",
     {"HS.DAT", "PLAYER.DAT"}},
    {"high scores on a busy share",
     [](FakeDiskWorld& w) { w.FaultsOf("HS.DAT").open_error = EBUSY; },
     ReadSyncAndRoll,
     "false failed false",
     {"HS.DAT", "PLAYER.DAT"}},
    // HS.DAT is gone and PLAYER.DAT cannot be read: no table is built as if
    // nobody had played.
    {"high scores rebuilt while the player file is busy",
     [](FakeDiskWorld& w) {
       w.disk.Unlink(w.File("HS.DAT"));
       w.FaultsOf("PLAYER.DAT").open_error = EBUSY;
     },
     [](FakeDiskWorld& w) {
       const std::string read = Said(ReadHighScores(w.game));
       return read + (w.Exists("HS.DAT") ? " and made" : " and not made");
     },
     "false and not made",
     {"PLAYER.DAT"}},
    // HS.DAT goes bad while the round is played: the round stays in the
    // session's table, which the screens and the bulletins show.
    {"high scores gone bad mid-round",
     [](FakeDiskWorld& w) {
       w.Write("PLAYER.DAT", Bytes(Player("ANN", 500, {.played = "06-15-26"})) +
                                 Bytes(Player("BOB", 40, {.index = 1, .played = "06-14-26"})));
       w.FaultsOf("HS.DAT").open_error = EACCES;
     },
     [](FakeDiskWorld& w) {
       w.game.player = Player("ANN", 500);
       const std::string recorded = Said(RecordRoundInHighScores(w.game));
       const std::string shown = MonthTable(w.game.scores) + "; all-time " +
                                 std::to_string(w.game.scores.all_time_high.score);
       const std::string bulletins = BulletinsWritten(w);
       const bool round_in_them = w.Read("ZORBBLT.ASC").find("  500  ANN") != std::string::npos;
       return recorded + "; " + shown + "; " + bulletins + (round_in_them ? " of the round" : "");
     },
     "false; ANN 500, BOB 40; all-time 500; true with ZORBBLT.ASC of the round",
     {"HS.DAT"}},
    // The bulletins: a failed ANSI file stops before the plain one.
    {"ansi bulletin that may not be written",
     [](FakeDiskWorld& w) {
       w.Write("ZORBBLT.ANS", "old bulletin");
       w.FaultsOf("ZORBBLT.ANS").read_only = true;
     },
     BulletinsWritten,
     "false without ZORBBLT.ASC",
     {"ZORBBLT.ANS"}},
    {"bulletins on a full disk",
     [](FakeDiskWorld& w) { w.disk.room = 0; },
     BulletinsWritten,
     "false without ZORBBLT.ASC",
     {}},
};

INSTANTIATE_TEST_SUITE_P(Faults, GameFileFaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& p) { return fixture::CaseName(p.param.what); });

}  // namespace
