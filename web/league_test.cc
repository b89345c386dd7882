// The league's standings per board and across boards, from PLAYER.DAT as
// the game leaves it.
#include "web/league.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "tests/fixtures/game_records.h"
#include "tests/fixtures/support.h"
#include "web/standings.h"

namespace {

// The second name holds angle brackets so that the HTML test can see it escaped. BoardTotals point
// into this list, which outlives each test.
const std::vector<LeagueBoard> kBoards = {{"FB", "Fred's Board"}, {"SEC", "Secret <Board>"}};

// The mix covers one name on two boards, a player without a tag, one without points and one whose
// tag no board has. Where .played is not given, the fixture's date is 06-15-26, as a check below
// shows.
std::vector<PlayerRecord> Players() {
  using game_test::Player;
  return {Player("JOHN SMITH [FB]", 300),
          Player("JOHN SMITH [SEC]", 250, {.played = "06-14-26"}),
          Player("ANN [FB]", 400, {.played = "06-02-26"}),
          Player("LOCAL GUY", 500),
          Player("OLD TIMER [FB]", 0, {.played = "05-30-26"}),
          Player("X [ZZ]", 100)};
}

// The file has JOHN SMITH before ANN, but her 400 points beat his 300, so she must come first. The
// untagged player's 500 must not appear at all.
TEST(League, EachBoardsTableIsItsPlayersAlone) {
  HighScores fb = BoardMonthTable(Players(), "FB");
  EXPECT_EQ(fb.month_table[0].name.view(), "ANN [FB]");
  EXPECT_EQ(fb.month_table[0].score, 400);
  EXPECT_EQ(fb.month_table[1].name.view(), "JOHN SMITH [FB]");
  EXPECT_EQ(fb.month_table[1].date.view(), "06-15-26");
  // No points this month: not in the table, as in the game's own.
  EXPECT_TRUE(fb.month_table[2].name.empty());
  HighScores sec = BoardMonthTable(Players(), "SEC");
  // The same name under another tag is another player, with his own 250 points.
  EXPECT_EQ(sec.month_table[0].name.view(), "JOHN SMITH [SEC]");
  EXPECT_TRUE(sec.month_table[1].name.empty());

  auto j = nlohmann::json::parse(BoardStandingsJson(kBoards[0], fb, "06"));
  EXPECT_EQ(j["board"], (nlohmann::json{{"tag", "FB"}, {"name", "Fred's Board"}}));
  EXPECT_EQ(j["period_month"], 6);
  ASSERT_EQ(j["month"].size(), 2u);
  EXPECT_EQ(j["month"][1],
            (nlohmann::json{
                {"rank", 2}, {"name", "JOHN SMITH [FB]"}, {"score", 300}, {"date", "06-15-26"}}));
  std::string page = BoardStandingsHtml(kBoards[1], sec, "League");
  // The name is escaped, while the brackets around the tag stay as they are.
  EXPECT_NE(page.find("Secret &lt;Board&gt; [SEC]"), std::string::npos);
  EXPECT_NE(page.find("<td>JOHN SMITH [SEC]</td>"), std::string::npos);
}

TEST(League, BoardTableAndEachEntrysBoard) {
  // No ledger is passed, so rounds stay 0 for both boards.
  auto totals = BoardTable(kBoards, Players(), "06");
  ASSERT_EQ(totals.size(), 2u);
  EXPECT_EQ(totals[0].board->tag, "FB");
  // JOHN SMITH, ANN and OLD TIMER: a player counts as on file even without points this month.
  EXPECT_EQ(totals[0].players, 3);
  EXPECT_EQ(totals[0].played, 2);  // the old timer last played in May
  // 300 + 400 + 0; the untagged 500 and the 100 of [ZZ] go to no board.
  EXPECT_EQ(totals[0].points, 700);
  EXPECT_EQ(totals[1].players, 1);
  EXPECT_EQ(totals[1].points, 250);

  HighScores all;
  for (const auto& p : Players()) InsertIntoMonthTable(all, p);
  // PeriodMonth takes the month from this field: "0600-00" makes "period_month" 6 below.
  all.last_month_winner.date = CountedString<8>("0600-00");
  auto j = nlohmann::json::parse(LeagueStandingsJson(StandingsJson(&all), kBoards, &all, totals));
  std::vector<std::pair<std::string, nlohmann::json>> seen;
  for (const auto& e : j["month"]) seen.emplace_back(e["name"], e["board"]);
  // By score: 500, 400, 300, 250, 100. OLD TIMER with 0 points is not in the table.
  EXPECT_EQ(seen, (std::vector<std::pair<std::string, nlohmann::json>>{
                      {"LOCAL GUY", nullptr},
                      {"ANN [FB]", "FB"},
                      {"JOHN SMITH [FB]", "FB"},
                      {"JOHN SMITH [SEC]", "SEC"},
                      {"X [ZZ]", nullptr}}));  // a tag no board of the file has
  EXPECT_EQ(j["period_month"], 6);
  ASSERT_EQ(j["boards"].size(), 2u);
  EXPECT_EQ(j["boards"][1], (nlohmann::json{{"tag", "SEC"},
                                            {"name", "Secret <Board>"},
                                            {"players", 1},
                                            {"played", 1},
                                            {"rounds", 0},
                                            {"points", 250}}));
}

// A round counts only with the right month, the right year, a known tag and a finished line.
TEST(League, RoundsOfTheMonthFromTheLedger) {
  const std::string ledger =
      "06-15-26 FB JOHN SMITH [FB]\n"
      "06-16-26 FB JOHN SMITH [FB]\n"
      "06-16-26 FB ANN [FB]\n"
      "06-16-26 SEC JOHN SMITH [SEC]\n"
      "05-30-26 FB OLD TIMER [FB]\n"  // last month
      "06-01-25 FB OLD TIMER [FB]\n"  // this month a year ago
      "06-17-26 ZZ X [ZZ]\n"          // no board of the file
      "06-17-26 FB ANN";              // still being written
  auto totals = BoardTable(kBoards, Players(), "06", ledger, "26");
  // Two rounds of JOHN SMITH and one of ANN. The last line has no newline yet, so it is not
  // counted.
  EXPECT_EQ(totals[0].rounds, 3);
  EXPECT_EQ(totals[1].rounds, 1);
  // With no period known, no round counts, whatever the ledger holds.
  EXPECT_EQ(BoardTable(kBoards, Players(), "", ledger, "26")[0].rounds, 0);
}

TEST(League, AnswersFromTheGameDirectory) {
  fixture::TempDir dir("league");
  VirtualClock clock;
  // Only PLAYER.DAT is written, so the answers below must do without HS.DAT and the ledger.
  fixture::WriteFileBytes(dir.File("PLAYER.DAT"), game_test::Bytes(Players()));
  std::string error;
  auto players = ReadLeaguePlayers(dir.Path(), clock, error);
  ASSERT_TRUE(players) << error;
  EXPECT_EQ(*players, Players());

  // No HS.DAT yet: the month is unknown, the board's table is still there.
  LeagueAnswer a = LeagueResponse(true, "fb", dir.Path(), kBoards, "League", clock);
  // Asked for as "fb": the tag is found in lower case too.
  EXPECT_EQ(a.status, 200u);
  auto j = nlohmann::json::parse(a.body);
  // ANN and JOHN SMITH, taken from the player file alone.
  EXPECT_EQ(j["month"].size(), 2u);
  EXPECT_TRUE(j["period_month"].is_null());
  EXPECT_EQ(LeagueResponse(true, "ZZ", dir.Path(), kBoards, "", clock).status, 404u);
  // Markup in the argument is answered like any other unknown tag.
  EXPECT_EQ(LeagueResponse(false, "<b>", dir.Path(), kBoards, "", clock).status, 404u);
  a = LeagueResponse(false, "", dir.Path(), kBoards, "League", clock);
  // The page for no game played yet still gets the board table, with a link for each board.
  EXPECT_NE(a.body.find("<a href=\"/scores?board=SEC\">"), std::string::npos);
}

}  // namespace
