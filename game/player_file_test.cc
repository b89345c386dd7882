/*
 * Exercises PLAYER.DAT as a row of 60-byte records shared by several game sessions: lookup or
 * creation by name, saving, round results, zeroing of totals and the claim of the day's round. The
 * tests lay down exact bytes, call the functions on a session and compare what is stored, so a
 * stray write to a neighbour's record shows up. FindOrCreatePlayer loads game.player, and the
 * later saves and claims reconcile that copy with the record as it stands in the file. A second
 * Node on the same World plays another session whose writes or locks fall between load and save.
 */
#include "game/player_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "game/game_lock.h"
#include "model/bytes.h"
#include "tests/fixtures/game_world.h"

namespace {

using game_test::Bytes;
using game_test::Player;
using game_test::World;

// Both strings carry a length byte in front of their text: 8 at offset 0 for the date, 7 at offset
// 9 for the name. The four distinct bytes of 0x01020304 would expose a wrong byte order, and -2 a
// lost sign.
TEST(PlayerRecordTest, FieldsAtTheirOffsets) {
  PlayerRecord p = Player("ANN LEE", -2, {.index = 0x01020304, .next = 0x1234});
  auto b = p.Encoded();
  EXPECT_EQ(b[0], 8);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[1]), 8), "06-15-26");
  EXPECT_EQ(b[9], 7);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[10]), 7), "ANN LEE");
  EXPECT_EQ(le::I16(&b[50]), 0x1234);
  EXPECT_EQ(le::I32(&b[52]), -2);
  EXPECT_EQ(le::I32(&b[56]), 0x01020304);
  EXPECT_EQ(PlayerRecord::Decode(b.data()), p);
}

class PlayerFileTest : public ::testing::Test {
 protected:
  // Newcomers draw their first question from this file's 12 records. No PLAYER.DAT is written
  // here, so a test that does not write one starts without it.
  void SetUp() override { w.Write("QUESTION.DAT", game_test::QuestionFile(12)); }
  World w;
};

TEST_F(PlayerFileTest, FirstCallerEverCreatesTheFile) {
  w.random.script = {7};
  ASSERT_TRUE(FindOrCreatePlayer(w.game, "John Smith"));
  PlayerRecord expected = Player("JOHN SMITH", 0, {.next = 7, .played = "00-00-00"});
  EXPECT_EQ(w.game.player, expected);
  EXPECT_EQ(w.Read("PLAYER.DAT"), Bytes(expected));
  EXPECT_EQ(w.random.asked, std::vector<int32_t>{12});  // a start within the file's 12 records
}

TEST_F(PlayerFileTest, NamesMatchInAnyCaseOfAToZOnly) {
  std::string file = Bytes(Player("ANN LEE", 40, {.played = "06-14-26"})) +
                     Bytes(Player("J\x84RG M\x9aLLER 2", 70, {.index = 1, .played = "06-14-26"}));
  w.Write("PLAYER.DAT", file);
  ASSERT_TRUE(FindOrCreatePlayer(w.game, "ann Lee"));
  EXPECT_EQ(w.game.player, Player("ANN LEE", 40, {.played = "06-14-26"}));
  ASSERT_TRUE(FindOrCreatePlayer(w.game, "j\x84rg m\x9aller 2"));
  EXPECT_EQ(w.game.player, Player("J\x84RG M\x9aLLER 2", 70, {.index = 1, .played = "06-14-26"}));
  // Neither lookup may touch the file, not even to store the spelling the caller typed.
  EXPECT_EQ(w.Read("PLAYER.DAT"), file);
  // Accented letters are not folded: this is somebody new.
  ASSERT_TRUE(FindOrCreatePlayer(w.game, "J\x8eRG M\x9aLLER 2"));
  EXPECT_EQ(w.game.player.record_index, 2);
}

// The 7 stray bytes do not count as a record: two whole records make 120 bytes, so the newcomer
// gets index 2 and is written at offset 120, over the tail.
TEST_F(PlayerFileTest, NewcomerGoesAfterTheLastWholeRecord) {
  std::string file = Bytes(Player("ANN LEE", 40, {.played = "06-14-26"})) +
                     Bytes(Player("BOB", 10, {.index = 1, .played = "06-14-26"})) + "partial";
  w.Write("PLAYER.DAT", file);
  // 30 lies outside the 12 records and must come out as start 6.
  w.random.script = {30};
  ASSERT_TRUE(FindOrCreatePlayer(w.game, "cy young"));
  PlayerRecord expected =
      Player("CY YOUNG", 0, {.index = 2, .next = 30 % 12, .played = "00-00-00"});
  EXPECT_EQ(w.game.player, expected);
  EXPECT_EQ(w.Read("PLAYER.DAT"), file.substr(0, 120) + Bytes(expected));
}

TEST_F(PlayerFileTest, NewcomerWithoutAQuestionFileFails) {
  // A missing question file is an error, unlike an empty one, since there is no record count to
  // draw a start from.
  std::filesystem::remove(w.File("QUESTION.DAT"));
  EXPECT_FALSE(FindOrCreatePlayer(w.game, "ANN"));
}

TEST_F(PlayerFileTest, EmptyQuestionFileStartsNewcomersAtZero) {
  w.Write("QUESTION.DAT", "");
  // With no records there is no range to draw within, so the scripted 5 must not reach
  // next_question.
  w.random.script = {5};
  ASSERT_TRUE(FindOrCreatePlayer(w.game, "ANN"));
  EXPECT_EQ(w.game.player.next_question, 0);
}

// The session loaded BOB with 10 points, but the file says 0 by the time of the save. The stored
// total wins and is copied back into the session, while the new date goes out from the session.
TEST_F(PlayerFileTest, SavePlayerWritesAtItsIndexAndKeepsTheStoredTotal) {
  w.Write("PLAYER.DAT", Bytes(Player("ANN", 40, {.played = "06-14-26"})) +
                            Bytes(Player("BOB", 10, {.index = 1, .played = "06-14-26"})));
  ASSERT_TRUE(FindOrCreatePlayer(w.game, "BOB"));
  // Meanwhile another node rolled the month over.
  game_test::Node other(w);
  ASSERT_TRUE(ZeroAllTotals(other.game));

  w.game.player.last_played.assign("06-15-26");
  ASSERT_TRUE(SavePlayer(w.game));
  EXPECT_EQ(w.game.player.total_points, 0);
  EXPECT_EQ(w.Read("PLAYER.DAT"), Bytes(Player("ANN", 0, {.played = "06-14-26"})) +
                                      Bytes(Player("BOB", 0, {.index = 1})));
}

TEST_F(PlayerFileTest, RoundResultAddsToTheTotalAsStoredNow) {
  w.Write("PLAYER.DAT", Bytes(Player("ANN", 400, {.next = 3, .played = "06-14-26"})));
  ASSERT_TRUE(FindOrCreatePlayer(w.game, "ANN"));
  ASSERT_TRUE(SaveRoundResult(w.game, 90, 8));
  EXPECT_EQ(w.Read("PLAYER.DAT"), Bytes(Player("ANN", 490, {.next = 8, .played = "06-14-26"})));

  game_test::Node other(w);
  ASSERT_TRUE(ZeroAllTotals(other.game));
  // The session still remembers 490 here. Adding to that would give 550 and undo the zeroing;
  // adding to the stored 0 gives 60.
  ASSERT_TRUE(SaveRoundResult(w.game, 60, 13));
  EXPECT_EQ(w.game.player.total_points, 60);
  EXPECT_EQ(w.Read("PLAYER.DAT"), Bytes(Player("ANN", 60, {.next = 13, .played = "06-14-26"})));
}

// Negative totals are zeroed too, while dates, next questions and the bytes after the last whole
// record stay as they were.
TEST_F(PlayerFileTest, ZeroAllTotalsLeavesAPartialTailAlone) {
  w.Write("PLAYER.DAT",
          Bytes(Player("ANN", 400, {.next = 3, .played = "06-14-26"})) +
              Bytes(Player("BOB", -5, {.index = 1, .next = 9, .played = "06-14-26"})) + "tail");
  ASSERT_TRUE(ZeroAllTotals(w.game));
  EXPECT_EQ(w.Read("PLAYER.DAT"),
            Bytes(Player("ANN", 0, {.next = 3, .played = "06-14-26"})) +
                Bytes(Player("BOB", 0, {.index = 1, .next = 9, .played = "06-14-26"})) + "tail");
}

TEST_F(PlayerFileTest, FailuresOfTheFileItself) {
  EXPECT_FALSE(ZeroAllTotals(w.game));  // no PLAYER.DAT
  // Index 3 lies past the single record and ANN's name is not in the file, so the save has no
  // target and must not append one.
  w.game.player = Player("ANN", 0, {.index = 3, .played = "06-14-26"});
  w.Write("PLAYER.DAT", Bytes(Player("BOB", 0, {.played = "06-14-26"})));
  EXPECT_FALSE(SavePlayer(w.game));  // not on file at all
  EXPECT_EQ(w.Read("PLAYER.DAT"), Bytes(Player("BOB", 0, {.played = "06-14-26"})));
}

TEST_F(PlayerFileTest, ALockHeldElsewhereFailsAfterTheBound) {
  w.Write("PLAYER.DAT", Bytes(Player("ANN", 40, {.played = "06-14-26"})));
  game_test::Node other(w);
  GameLock held(other.game, LockRegion::kPlayers);
  ASSERT_TRUE(held.Held());
  int64_t before = w.clock.NowMs();
  EXPECT_FALSE(FindOrCreatePlayer(w.game, "ANN"));
  // The wait is measured on the world's own clock: the call has to keep trying for the full
  // lock_wait_ms before it gives up.
  EXPECT_GE(w.clock.NowMs() - before, w.game.lock_wait_ms);
  // The high-score region is a separate section.
  GameLock scores(w.game, LockRegion::kHighScores);
  EXPECT_TRUE(scores.Held());
}

TEST_F(PlayerFileTest, ReadAllPlayersInFileOrder) {
  std::vector<PlayerRecord> players;
  EXPECT_TRUE(ReadAllPlayers(w.game, players));  // no file: nobody
  EXPECT_TRUE(players.empty());
  w.Write("PLAYER.DAT", Bytes(Player("ANN", 1, {.played = "06-14-26"})) +
                            Bytes(Player("BOB", 2, {.index = 1, .played = "06-14-26"})) + "x");
  ASSERT_TRUE(ReadAllPlayers(w.game, players));
  EXPECT_EQ(players,
            (std::vector<PlayerRecord>{Player("ANN", 1, {.played = "06-14-26"}),
                                       Player("BOB", 2, {.index = 1, .played = "06-14-26"})}));
}

// RecordIndex as stored cannot be trusted: the place of the record in the
// file is its index. A wrong field is mended by the next save and never
// sends the save to another player's record.
class BadRecordIndexTest : public PlayerFileTest, public ::testing::WithParamInterface<int32_t> {};

// BOB sits at place 0 and ANN at place 1, whatever her field says. With a parameter of 0, trusting
// the field would put her 60 points on BOB's record.
TEST_P(BadRecordIndexTest, TheRecordsPlaceIsItsIndex) {
  std::string bob = Bytes(Player("BOB", 300, {.played = "06-14-26"}));
  w.Write("PLAYER.DAT",
          bob + Bytes(Player("ANN", 40, {.index = GetParam(), .played = "06-14-26"})));
  ASSERT_TRUE(FindOrCreatePlayer(w.game, "ANN"));
  EXPECT_EQ(w.game.player.record_index, 1);
  ASSERT_TRUE(SaveRoundResult(w.game, 60, 9));
  EXPECT_EQ(w.Read("PLAYER.DAT"),
            bob + Bytes(Player("ANN", 100, {.index = 1, .next = 9, .played = "06-14-26"})));
}

// 0 names another player's record, and -1 and 7 name no record in this file. 35791395 is the first
// index whose offset overflows 32 bits: times 60 it is 2147483700, above 2147483647.
INSTANTIATE_TEST_SUITE_P(Fields, BadRecordIndexTest,
                         ::testing::Values(0, -1, 7, 35791395, 35791396, INT32_MAX, INT32_MIN),
                         [](const auto& p) { return "Index" + fixture::NumberName(p.param); });

TEST_F(PlayerFileTest, ASaveNeverWritesOverAnotherPlayersRecord) {
  // The file changed under the game: the index now holds somebody else.
  w.Write("PLAYER.DAT", Bytes(Player("ANN", 40, {.played = "06-14-26"})) +
                            Bytes(Player("BOB", 300, {.index = 1, .played = "06-14-26"})));
  ASSERT_TRUE(FindOrCreatePlayer(w.game, "ANN"));
  w.Write("PLAYER.DAT", Bytes(Player("BOB", 300, {.played = "06-14-26"})) +
                            Bytes(Player("ANN", 40, {.index = 1, .played = "06-14-26"})));
  // The session still holds index 0, now BOB's place. The save has to find ANN by name at place 1
  // and add there: 40 + 60 = 100.
  ASSERT_TRUE(SaveRoundResult(w.game, 60, 9));
  EXPECT_EQ(w.Read("PLAYER.DAT"),
            Bytes(Player("BOB", 300, {.played = "06-14-26"})) +
                Bytes(Player("ANN", 100, {.index = 1, .next = 9, .played = "06-14-26"})));
  // An index whose offset has no 32-bit value is no place to write at.
  w.game.player = Player("CY", 0, {.index = 35791395, .played = "06-14-26"});
  EXPECT_FALSE(SavePlayer(w.game));
  EXPECT_EQ(w.Read("PLAYER.DAT").size(), 120u);
}

TEST_F(PlayerFileTest, TheDaysRoundIsClaimedAgainstTheStoredRecord) {
  w.game.today.assign("06-15-26");
  w.Write("PLAYER.DAT", Bytes(Player("ANN", 40, {.next = 3, .played = "06-14-26"})));
  ASSERT_TRUE(FindOrCreatePlayer(w.game, "ANN"));
  // The same caller at the menu of another node, loaded at the same time.
  game_test::Node other(w);
  // Both sessions must load before either claims, so that each holds yesterday's date and only the
  // stored record can tell the second that the round is gone.
  ASSERT_TRUE(FindOrCreatePlayer(other.game, "ANN"));

  EXPECT_EQ(ClaimTodaysRound(w.game), Claim::kPlay);
  std::string claimed = w.Read("PLAYER.DAT");
  // The claim writes just the date. Total 40 and next question 3 wait for the round's result.
  EXPECT_EQ(claimed, Bytes(Player("ANN", 40, {.next = 3})));
  EXPECT_EQ(ClaimTodaysRound(other.game), Claim::kAlreadyPlayed);
  EXPECT_EQ(w.Read("PLAYER.DAT"), claimed);
  EXPECT_EQ(other.game.player.last_played, "06-15-26");  // the menu says so from now on
}

TEST_F(PlayerFileTest, ARoundResultWaitsOutABusySectionAndSaysSo) {
  w.Write("PLAYER.DAT", Bytes(Player("ANN", 40, {.played = "06-14-26"})));
  ASSERT_TRUE(FindOrCreatePlayer(w.game, "ANN"));
  bool busy = false;
  {
    game_test::Node other(w);
    // Declared after its node, the lock is released first when the block ends, which frees the
    // section for the next save.
    GameLock held(other.game, LockRegion::kPlayers);
    EXPECT_FALSE(SaveRoundResult(w.game, 60, 9, &busy));
    EXPECT_TRUE(busy);
  }
  // busy is still true from the failed call, so this also shows that a save clears the flag
  // itself.
  EXPECT_TRUE(SaveRoundResult(w.game, 60, 9, &busy));
  EXPECT_FALSE(busy);
  std::filesystem::remove(w.File("PLAYER.DAT"));
  EXPECT_FALSE(SaveRoundResult(w.game, 60, 9, &busy));
  EXPECT_FALSE(busy);  // a failure of the file, not of a wait
}

}  // namespace
