// The league's count of rounds: a line for each round a call started.
#include "bridge/league_ledger.h"

#include <gtest/gtest.h>

#include <vector>

#include "model/player_record.h"
#include "tests/fixtures/game_records.h"
#include "tests/fixtures/support.h"

namespace {

TEST(LeagueLedger, ARoundIsALastPlayedThatChangedOverTheCall) {
  fixture::TempDir dir("ledger");
  // The trailing "partial" is shorter than a record and must not be decoded as one.
  fixture::WriteFileBytes(dir.File("PLAYER.DAT"),
                          game_test::Bytes(std::vector<PlayerRecord>{
                              game_test::Player("ANN [FB]", 0),
                              game_test::Player("BOB [SEC]", 0, {.played = "00-00-00"})}) +
                              "partial");
  EXPECT_EQ(LastPlayedOf(dir.Path(), "ANN [FB]"), "06-15-26");
  EXPECT_EQ(LastPlayedOf(dir.Path(), "BOB [SEC]"), "00-00-00");
  // The whole name has to match; a prefix of "ANN [FB]" finds nothing.
  EXPECT_EQ(LastPlayedOf(dir.Path(), "ANN"), "");
  EXPECT_EQ(LastPlayedOf(dir.Path() + "/nowhere", "ANN [FB]"), "");

  std::string error;
  // A round started: a new player, or one whose day moved on.
  EXPECT_TRUE(NoteLeagueRound(dir.Path(), "FB", "ANN [FB]", "", "06-15-26", error));
  // The ledger does not look for duplicates: the same day and player are written a second time,
  // because each call is judged by its own before and after.
  EXPECT_TRUE(NoteLeagueRound(dir.Path(), "FB", "ANN [FB]", "06-14-26", "06-15-26", error));
  // No round: the same day, never played, no record.
  EXPECT_TRUE(NoteLeagueRound(dir.Path(), "FB", "ANN [FB]", "06-15-26", "06-15-26", error));
  // The value changed from empty, but 00-00-00 is not a day, so nothing is written.
  EXPECT_TRUE(NoteLeagueRound(dir.Path(), "SEC", "BOB [SEC]", "", "00-00-00", error));
  EXPECT_TRUE(NoteLeagueRound(dir.Path(), "SEC", "BOB [SEC]", "", "", error));
  auto bytes_back = fixture::ReadFileBytes(dir.File("LEAGUE.LOG"));
  std::string text(bytes_back.begin(), bytes_back.end());
  EXPECT_EQ(text, "06-15-26 FB ANN [FB]\n06-15-26 FB ANN [FB]\n");

  // Two lines from the ledger and the one for SEC make three. "not a line" has its two spaces but
  // "not" is no day, and the last line lacks its LF.
  auto rounds = ParseLeagueLedger(text + "06-16-26 SEC BOB [SEC]\nnot a line\n07-01-26 FB ANN");
  ASSERT_EQ(rounds.size(), 3u);
  EXPECT_EQ(rounds[2].day, "06-16-26");
  EXPECT_EQ(rounds[2].tag, "SEC");
  EXPECT_EQ(rounds[2].player, "BOB [SEC]");

  // O_CREAT makes the file but not its directory, so the open fails.
  EXPECT_FALSE(NoteLeagueRound(dir.Path() + "/nowhere", "FB", "ANN [FB]", "", "06-15-26", error));
  EXPECT_NE(error.find("cannot add the round"), std::string::npos);
}

}  // namespace
