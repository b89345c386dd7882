/*
 * Checks the high-score table from the inside out: one record's bytes, then inserting and catching
 * up in memory, then the calls that read and write HS.DAT in a World with its own files, session
 * and console. A Node built on a World shares its files but keeps its own session, so a single
 * test body can interleave the steps of several nodes. Expected values lean on Entry and Player
 * having the same default date, 06-15-26. Most file tests call ReadHighScores first, because it
 * loads the session's table and creates HS.DAT when there is none.
 */
#include "game/high_scores.h"

#include <gtest/gtest.h>

#include <cctype>
#include <vector>

#include "game/game_lock.h"
#include "game/player_file.h"
#include "model/bytes.h"
#include "tests/fixtures/game_world.h"

namespace {

using game_test::Bytes;
using game_test::Entry;
using game_test::MonthTable;
using game_test::Player;
using game_test::World;

// The negative score shows that the field is signed. Byte 45 holds the date's length, so its text
// begins at 46. The last check sends the same bytes back through Decode, so the two directions
// have to agree on the layout.
TEST(HighScoreRecordTest, FieldsAtTheirOffsets) {
  uint8_t b[HighScoreRecord::kSize] = {};
  Entry("ANN", -7, "06-15-26").Encode(b);
  EXPECT_EQ(b[0], 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 1), 3), "ANN");
  EXPECT_EQ(le::I32(b + 41), -7);
  EXPECT_EQ(b[45], 8);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 46), 8), "06-15-26");
  EXPECT_EQ(HighScoreRecord::Decode(b), Entry("ANN", -7, "06-15-26"));
}

// One run of inserts into an empty month table. The all-time high starts at 100, so all_time stays
// 100 unless a player in the case beats it.
struct InsertCase {
  const char* what;
  std::vector<PlayerRecord> players;  // inserted in this order
  // Expected entries as MonthTable prints them, "name score" joined by commas; an empty table
  // gives an empty string.
  std::string table;
  int32_t all_time;
};

class InsertIntoMonthTableTest : public ::testing::TestWithParam<InsertCase> {};

TEST_P(InsertIntoMonthTableTest, Orders) {
  HighScores hs;
  hs.all_time_high = Entry("OLD", 100);
  for (const auto& p : GetParam().players) InsertIntoMonthTable(hs, p);
  EXPECT_EQ(MonthTable(hs), GetParam().table);
  EXPECT_EQ(hs.all_time_high.score, GetParam().all_time);
}

// In the move-up case the table is A 50, C 40, B 30 before B comes back with 90. B's old entry has
// to go first, or B would be listed twice. GoogleTest accepts only letters, digits and underscores
// in a parameter name, so the descriptions pass through CaseName and have to stay distinct.
INSTANTIATE_TEST_SUITE_P(
    Cases, InsertIntoMonthTableTest,
    ::testing::Values(
        InsertCase{"equal scores keep the earlier above",
                   {Player("A", 50), Player("B", 80), Player("C", 80)},
                   "B 80, C 80, A 50",
                   100},
        InsertCase{"a move up takes the player out first",
                   {Player("A", 50), Player("B", 30), Player("C", 40), Player("B", 90)},
                   "B 90, A 50, C 40",
                   100},
        InsertCase{"a move down too",
                   {Player("A", 50), Player("B", 40), Player("A", 10)},
                   "B 40, A 10",
                   100},
        InsertCase{"a total of 0 does not enter", {Player("A", 50), Player("Z", 0)}, "A 50", 100},
        InsertCase{"an equal all-time total does not replace it", {Player("A", 100)}, "A 100", 100},
        InsertCase{"a higher one does", {Player("A", 101)}, "A 101", 101},
        InsertCase{"the table going negative", {Player("A", -5)}, "", 100}),
    [](const auto& p) { return fixture::CaseName(p.param.what); });

// A full table runs from 500 down in steps of 20, which puts 500 - 20 * 19 = 120 in the last
// place. A newcomer with 120 only ties and stays out; 121 drops P19 off the end and leaves P18
// with 140 where it was.
TEST(InsertIntoMonthTableTest, TwentiethPlace) {
  HighScores hs;
  for (int i = 0; i < 20; ++i) hs.month_table[i] = Entry("P" + std::to_string(i), 500 - 20 * i);
  ASSERT_EQ(hs.month_table[19].score, 120);
  InsertIntoMonthTable(hs, Player("NEW", 120));
  EXPECT_EQ(hs.month_table[19], Entry("P19", 120));
  InsertIntoMonthTable(hs, Player("NEW", 121));
  EXPECT_EQ(hs.month_table[19], Entry("NEW", 121));
  EXPECT_EQ(hs.month_table[18], Entry("P18", 140));
}

// B ties with A and comes in again with the same total, so it has to keep second place and change
// only its date. The all-time high is set to 10, far below both scores, so that comparing it here
// would show up as a change.
TEST(InsertIntoMonthTableTest, AnUnchangedTotalOnlyGetsANewDate) {
  HighScores hs;
  hs.all_time_high = Entry("OLD", 10, "01-01-26");
  hs.month_table[0] = Entry("A", 80, "06-01-26");
  hs.month_table[1] = Entry("B", 80, "06-02-26");
  InsertIntoMonthTable(hs, Player("B", 80));
  EXPECT_EQ(hs.month_table[0], Entry("A", 80, "06-01-26"));
  EXPECT_EQ(hs.month_table[1], Entry("B", 80, "06-15-26"));
  EXPECT_EQ(hs.all_time_high, Entry("OLD", 10, "01-01-26"));  // no all-time test on this path
}

// The date is fixed before each test, so a table built from nothing belongs to period 06 unless
// the test assigns another day first.
class HighScoreFileTest : public ::testing::Test {
 protected:
  void SetUp() override { w.game.today.assign("06-15-26"); }
  World w;
};

// With neither HS.DAT nor PLAYER.DAT there are placeholder records. The winner's date still opens
// with the current month, since that is where PeriodMonth reads the period; without it the new
// table would look like an older month's. The missing HS.DAT.NEW shows that no temporary file
// stays behind.
TEST_F(HighScoreFileTest, NoFilesAtAllBuildsAnEmptyTable) {
  ASSERT_TRUE(ReadHighScores(w.game));
  HighScores expected;
  expected.all_time_high = Entry("NONE YET!", 0, "00-00-00");
  expected.last_month_winner = Entry("NONE YET!", 0, "06-00-00");
  EXPECT_EQ(w.game.scores, expected);
  EXPECT_EQ(w.Read("HS.DAT"), expected.Encoded());
  EXPECT_EQ(w.Read("HS.DAT").size(), 22u * 54u);
  EXPECT_FALSE(w.Exists("HS.DAT.NEW"));
}

// B and C tie at 80, and B's record comes first in the file. That order alone puts B on top and
// makes B the all-time high.
TEST_F(HighScoreFileTest, RebuildsFromThePlayersInFileOrder) {
  w.Write("PLAYER.DAT", Bytes(Player("A", 50)) + Bytes(Player("B", 80, {.index = 1})) +
                            Bytes(Player("C", 80, {.index = 2})));
  ASSERT_TRUE(ReadHighScores(w.game));
  EXPECT_EQ(MonthTable(w.game.scores), "B 80, C 80, A 50");
  EXPECT_EQ(w.game.scores.all_time_high, Entry("B", 80));
  EXPECT_EQ(w.game.scores.last_month_winner, Entry("NONE YET!", 0, "06-00-00"));
}

// A player file whose totals are all 0 gives a blank all-time record, not the NONE YET!
// placeholder used when there is no player file.
TEST_F(HighScoreFileTest, RebuildWithNobodyScoringHasAnEmptyAllTimeHigh) {
  w.Write("PLAYER.DAT", Bytes(Player("A", 0)));
  ASSERT_TRUE(ReadHighScores(w.game));
  EXPECT_EQ(w.game.scores.all_time_high, HighScoreRecord{});
}

// The session's day is in June and the table's period is 05, yet reading returns the table as it
// stands; rolling the month is a separate step. Cut to 21 records, 1134 bytes instead of 1188, the
// file is refused and not rebuilt.
TEST_F(HighScoreFileTest, ReadsAnExistingFileAndRefusesAShortOne) {
  HighScores hs;
  hs.last_month_winner = Entry("ZED", 321, "0500-00");
  hs.month_table[0] = Entry("ANN", 90);
  w.Write("HS.DAT", hs.Encoded());
  ASSERT_TRUE(ReadHighScores(w.game));
  EXPECT_EQ(w.game.scores, hs);
  w.Write("HS.DAT", hs.Encoded().substr(0, 21 * 54));
  EXPECT_FALSE(ReadHighScores(w.game));
}

// The old file is 5000 bytes, longer than the 1188 of a table, so writing over it in place would
// leave a tail of x behind.
TEST_F(HighScoreFileTest, WriteReplacesTheWholeFile) {
  w.Write("HS.DAT", std::string(5000, 'x'));
  w.game.scores.month_table[0] = Entry("ANN", 90);
  ASSERT_TRUE(WriteHighScores(w.game));
  EXPECT_EQ(w.Read("HS.DAT"), w.game.scores.Encoded());
}

// The table is first built on a day in May, which stamps it with period 05, and the day then moves
// to June. The roll zeroes the totals in PLAYER.DAT but keeps the players' dates, and it leaves
// the all-time high alone.
TEST_F(HighScoreFileTest, MonthlyResetRollsTheMonthOver) {
  w.Write("PLAYER.DAT", Bytes(Player("A", 50)) + Bytes(Player("B", 80, {.index = 1})));
  w.game.today.assign("05-20-26");
  ASSERT_TRUE(ReadHighScores(w.game));
  HighScoreRecord all_time = w.game.scores.all_time_high;

  w.game.today.assign("06-15-26");
  ASSERT_TRUE(MonthlyReset(w.game));
  EXPECT_EQ(w.game.scores.last_month_winner, Entry("B", 80, "0600-00"));
  // The winner's date is the two month digits followed by 00-00, seven characters and not eight.
  // The length is checked because PeriodMonth needs only the first two.
  EXPECT_EQ(w.game.scores.last_month_winner.date.size(), 7u);
  EXPECT_EQ(MonthTable(w.game.scores), "");
  EXPECT_EQ(w.game.scores.all_time_high, all_time);
  EXPECT_EQ(w.Read("HS.DAT"), w.game.scores.Encoded());
  EXPECT_EQ(w.Read("PLAYER.DAT"), Bytes(Player("A", 0)) + Bytes(Player("B", 0, {.index = 1})));
  // Offset 24 of the row text is screen column 25. The message has 32 characters, so the 35
  // compared include three blanks after it.
  EXPECT_EQ(w.console.Screen().RowText(12).substr(24, 35), "STANDBY.... UPDATING PLAYER FILE   ");
}

// PLAYER.DAT exists but holds no records, so there is no leader to pass on. The winner is blank,
// yet its date still has to carry the new month, or the period would stay at 05.
TEST_F(HighScoreFileTest, AMonthWithoutPlayersPassesOnAnEmptyWinner) {
  w.Write("PLAYER.DAT", "");
  w.game.today.assign("05-20-26");
  ASSERT_TRUE(ReadHighScores(w.game));
  w.game.today.assign("06-01-26");
  ASSERT_TRUE(MonthlyReset(w.game));
  EXPECT_EQ(w.game.scores.last_month_winner, Entry("", 0, "0600-00"));
}

TEST_F(HighScoreFileTest, TheMonthIsRolledOnceWhenTwoNodesStartTogether) {
  w.Write("PLAYER.DAT", Bytes(Player("A", 50)) + Bytes(Player("B", 80, {.index = 1})));
  w.game.today.assign("05-20-26");
  ASSERT_TRUE(ReadHighScores(w.game));

  // Both nodes loaded May's table; both see June.
  game_test::Node other(w);
  other.game.today.assign("06-01-26");
  ASSERT_TRUE(ReadHighScores(other.game));
  w.game.today.assign("06-01-26");
  ASSERT_TRUE(MonthlyReset(w.game));
  // A June round ends on the first node before the second one gets going.
  w.game.player = Player("A", 0, {.played = "06-01-26"});
  // The same order as at the end of a real round: the player's record first, then the table.
  ASSERT_TRUE(SaveRoundResult(w.game, 70, 5));
  ASSERT_TRUE(RecordRoundInHighScores(w.game));

  // This session still holds May's table, so only HS.DAT as it is now can tell it that June has
  // begun. It has to take over that table, with A's 70 points in it.
  ASSERT_TRUE(MonthlyReset(other.game));
  EXPECT_EQ(other.game.scores.last_month_winner, Entry("B", 80, "0600-00"));
  EXPECT_EQ(MonthTable(other.game.scores), "A 70");
  EXPECT_EQ(w.Read("HS.DAT"), other.game.scores.Encoded());
  // The second roll would have zeroed A's June points.
  PlayerRecord a = Player("A", 70, {.played = "06-01-26"});
  a.next_question = 5;
  EXPECT_EQ(w.Read("PLAYER.DAT"), Bytes(a) + Bytes(Player("B", 0, {.index = 1})));
}

// Both sessions load the same empty table, and BOB's round is written while the first session
// still has the old copy. PLAYER.DAT is never written here, so BOB can reach the first node's
// result only through HS.DAT being read again before ANN goes in.
TEST_F(HighScoreFileTest, RoundUpdateKeepsWhatOtherNodesWrote) {
  ASSERT_TRUE(ReadHighScores(w.game));
  game_test::Node other(w);
  ASSERT_TRUE(ReadHighScores(other.game));

  other.game.player = Player("BOB", 300);
  ASSERT_TRUE(RecordRoundInHighScores(other.game));
  w.game.player = Player("ANN", 200);
  ASSERT_TRUE(RecordRoundInHighScores(w.game));
  EXPECT_EQ(MonthTable(w.game.scores), "BOB 300, ANN 200");
  EXPECT_EQ(w.game.scores.all_time_high, Entry("BOB", 300));
  EXPECT_EQ(w.Read("HS.DAT"), w.game.scores.Encoded());
}

// The file starts with filler in the bytes its strings do not use, but decodes to the same table.
// Ending up with the plain encoding proves that it was written, although no entry changed.
TEST_F(HighScoreFileTest, EveryRoundWritesTheFileEvenWhenTheTableStaysTheSame) {
  HighScores table;
  table.last_month_winner = Entry("", 0, "0600-00");
  table.month_table[0] = Entry("ANN", 200);
  w.Write("HS.DAT", game_test::HighScoreFileWithFiller(table));
  w.Write("PLAYER.DAT", Bytes(Player("ANN", 200)));
  ASSERT_TRUE(ReadHighScores(w.game));
  EXPECT_EQ(w.game.scores, table);
  w.game.player = Player("ANN", 200);  // a round of 0 points
  ASSERT_TRUE(RecordRoundInHighScores(w.game));
  EXPECT_EQ(w.Read("HS.DAT"), table.Encoded());
}

// Four bytes are far less than a table. ReadHighScores refuses such a file, but the end of a round
// replaces it with a table that holds the round.
TEST_F(HighScoreFileTest, RoundUpdateRebuildsAFileGoneBad) {
  ASSERT_TRUE(ReadHighScores(w.game));
  w.Write("HS.DAT", "torn");
  w.game.player = Player("ANN", 200);
  ASSERT_TRUE(RecordRoundInHighScores(w.game));
  EXPECT_EQ(MonthTable(w.game.scores), "ANN 200");
  EXPECT_EQ(w.Read("HS.DAT"), w.game.scores.Encoded());
}

// The inner block sets how long the other node holds the section: the lock is released at its
// closing brace, before the next node syncs. ANN's total is already in PLAYER.DAT, which is what
// lets a later node land it.
TEST_F(HighScoreFileTest, ASectionHeldTooLongLeavesTheRoundForLater) {
  ASSERT_TRUE(ReadHighScores(w.game));
  w.Write("PLAYER.DAT", Bytes(Player("ANN", 200)));
  std::string before = w.Read("HS.DAT");
  {
    game_test::Node other(w);
    GameLock held(other.game, LockRegion::kHighScores);
    w.game.player = Player("ANN", 200);
    EXPECT_EQ(SyncHighScores(w.game, &w.game.player), SharedUpdate::kBusy);
    EXPECT_TRUE(RecordRoundInHighScores(w.game));  // no failure: it lands later
    EXPECT_EQ(w.Read("HS.DAT"), before);
    EXPECT_EQ(MonthTable(w.game.scores), "ANN 200");  // the screens show it already
  }
  // The next node to write anything brings the table up from PLAYER.DAT.
  game_test::Node next(w);
  ASSERT_TRUE(ReadHighScores(next.game));
  // No player of its own is passed, so ANN's entry can come only from the catch-up with
  // PLAYER.DAT.
  EXPECT_EQ(SyncHighScores(next.game, nullptr), SharedUpdate::kDone);
  EXPECT_EQ(MonthTable(next.game.scores), "ANN 200");
  EXPECT_EQ(w.Read("HS.DAT"), next.game.scores.Encoded());
}

// What the month table looks like once caught up with PLAYER.DAT.
struct CatchUpCase {
  const char* what;
  std::vector<HighScoreRecord> table;  // entries 1.. of the month table
  std::vector<PlayerRecord> players;
  std::string expected;
};

class CatchUpTest : public ::testing::TestWithParam<CatchUpCase> {};

TEST_P(CatchUpTest, TheTableFollowsThePlayersTotals) {
  HighScores hs;
  // The case's entries fill the table from the top; the places after them stay empty.
  for (std::size_t k = 0; k < GetParam().table.size(); ++k) hs.month_table[k] = GetParam().table[k];
  CatchUpMonthTable(hs, GetParam().players);
  EXPECT_EQ(MonthTable(hs), GetParam().expected);
}

// In the first case the table shows B with 50 and the file says 120, so B is taken out and put
// back above A's 90. In the last one ZED has no record to compare with and stays, while A enters
// below with 20.
INSTANTIATE_TEST_SUITE_P(
    Cases, CatchUpTest,
    ::testing::Values(
        CatchUpCase{"a round saved to the file only",
                    {Entry("A", 90), Entry("B", 50)},
                    {Player("A", 90), Player("B", 120, {.index = 1})},
                    "B 120, A 90"},
        CatchUpCase{"a newcomer's first round",
                    {Entry("A", 90)},
                    {Player("A", 90), Player("C", 40, {.index = 1})},
                    "A 90, C 40"},
        CatchUpCase{
            "totals of 0 stay out", {}, {Player("A", 0), Player("B", -5, {.index = 1})}, ""},
        // Totals below the table's: the month's reset was cut short after
        // zeroing the file; the reset, not the catch-up, finishes it.
        CatchUpCase{"the reset half done",
                    {Entry("A", 90), Entry("B", 50)},
                    {Player("A", 0), Player("B", 0, {.index = 1})},
                    "A 90, B 50"},
        CatchUpCase{
            "names not on file are kept", {Entry("ZED", 70)}, {Player("A", 20)}, "ZED 70, A 20"}),
    [](const auto& p) { return fixture::CaseName(p.param.what); });

TEST(CatchUpDateTest, AnUnchangedTotalTakesThePlayersDate) {
  HighScores hs;
  hs.month_table[0] = Entry("A", 90, "06-14-26");
  CatchUpMonthTable(hs, {Player("A", 90)});
  EXPECT_EQ(hs.month_table[0], Entry("A", 90, "06-15-26"));
}

TEST_F(HighScoreFileTest, TheNextSaveLandsARoundWhoseNodeWasKilledBetweenItsSaves) {
  w.Write("PLAYER.DAT", Bytes(Player("ANN", 0)) + Bytes(Player("BOB", 0, {.index = 1})));
  ASSERT_TRUE(ReadHighScores(w.game));
  // ANN's node saved her record and was killed before HS.DAT.
  w.Write("PLAYER.DAT", Bytes(Player("ANN", 300)) + Bytes(Player("BOB", 0, {.index = 1})));
  game_test::Node next(w);
  ASSERT_TRUE(ReadHighScores(next.game));
  w.Write("PLAYER.DAT", Bytes(Player("ANN", 300)) + Bytes(Player("BOB", 90, {.index = 1})));
  next.game.player = Player("BOB", 90, {.index = 1});
  ASSERT_TRUE(RecordRoundInHighScores(next.game));
  EXPECT_EQ(MonthTable(next.game.scores), "ANN 300, BOB 90");
  EXPECT_EQ(next.game.scores.all_time_high, Entry("ANN", 300));
  EXPECT_EQ(w.Read("HS.DAT"), next.game.scores.Encoded());
}

// The month's last round reached PLAYER.DAT but not HS.DAT (its node was
// killed between the saves), and the next save is the new month's roll:
// the old month's standings are caught up before its winner is taken.
TEST_F(HighScoreFileTest, TheMonthsRollCountsARoundWhoseNodeWasKilledBetweenItsSaves) {
  w.Write("PLAYER.DAT", Bytes(Player("ANN", 200, {.played = "05-30-26"})) +
                            Bytes(Player("BOB", 250, {.index = 1, .played = "05-29-26"})));
  w.game.today.assign("05-30-26");
  ASSERT_TRUE(ReadHighScores(w.game));
  // The table was built with BOB leading at 250, and ANN's 400 is on file only. A roll that took
  // its winner from the table alone would name BOB.
  w.Write("PLAYER.DAT", Bytes(Player("ANN", 400, {.played = "05-31-26"})) +
                            Bytes(Player("BOB", 250, {.index = 1, .played = "05-29-26"})));

  game_test::Node next(w);
  next.game.today.assign("06-01-26");
  ASSERT_TRUE(ReadHighScores(next.game));
  ASSERT_TRUE(MonthlyReset(next.game));
  EXPECT_EQ(next.game.scores.last_month_winner, Entry("ANN", 400, "0600-00"));
  // The all-time entry keeps the day ANN played, unlike the winner's record, whose date is
  // replaced by the new period's mark.
  EXPECT_EQ(next.game.scores.all_time_high, Entry("ANN", 400, "05-31-26"));
  EXPECT_EQ(MonthTable(next.game.scores), "");
  EXPECT_EQ(w.Read("HS.DAT"), next.game.scores.Encoded());
}

}  // namespace
