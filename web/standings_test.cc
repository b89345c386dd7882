// The standings for the web, read from HS.DAT as the game leaves it.
#include "web/standings.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "game/game_lock.h"
#include "tests/fixtures/board_fixture.h"
#include "tests/fixtures/game_world.h"

namespace {

using game_test::Entry;

// Covers the awkward values: a name with markup and a CP437 byte (\x84, an a with diaeresis), a
// negative score, and a winner's date that holds the scoring period instead of a day.
HighScores Sample() {
  HighScores hs;
  hs.all_time_high = Entry("MARY MAJOR", 480, "05-30-26");
  hs.last_month_winner = Entry("TOM <B> & \x84VE", 410, "0600-00");
  hs.month_table[0] = Entry("JOHN SMITH", 450, "06-15-26");
  hs.month_table[1] = Entry("JANE DOE", -20, "06-14-26");
  return hs;
}

TEST(Standings, Json) {
  const HighScores sample = Sample();
  auto j = nlohmann::json::parse(StandingsJson(&sample));
  // From the winner's date "0600-00", not from the dates of the entries.
  EXPECT_EQ(j["period_month"], 6);
  EXPECT_EQ(j["all_time_high"],
            (nlohmann::json{{"name", "MARY MAJOR"}, {"score", 480}, {"date", "05-30-26"}}));
  // The byte \x84 comes out as U+00E4. The markup stays as it is, since only the page escapes it.
  EXPECT_EQ(j["last_month_winner"],
            (nlohmann::json{{"name", "TOM <B> & \u00e4VE"}, {"score", 410}}));
  // Two entries were filled; the empty ones are left out, not sent as nulls.
  ASSERT_EQ(j["month"].size(), 2u);
  EXPECT_EQ(
      j["month"][0],
      (nlohmann::json{{"rank", 1}, {"name", "JOHN SMITH"}, {"score", 450}, {"date", "06-15-26"}}));
  EXPECT_EQ(j["month"][1]["score"], -20);

  // A month nobody has played yet, after a roll-over with nobody in the table.
  HighScores empty;
  // The name is empty but the date still carries the period, so the month is 7 although nobody won
  // or played.
  empty.last_month_winner = Entry("", 0, "0700-00");
  j = nlohmann::json::parse(StandingsJson(&empty));
  EXPECT_TRUE(j["last_month_winner"]["name"].is_null());
  EXPECT_TRUE(j["month"].empty());
  EXPECT_EQ(j["period_month"], 7);
}

// With HS.DAT and without: one form, one line, the keys in one order.
TEST(Standings, JsonHasOneForm) {
  const HighScores sample = Sample();
  const std::string played = StandingsJson(&sample), none = StandingsJson(nullptr);
  EXPECT_EQ(none,
            "{\"period_month\":null,\"all_time_high\":null,\"last_month_winner\":null,"
            "\"month\":[]}\n");
  for (const std::string& text : {played, none}) {
    // The first newline is also the last character, so the whole text is one line.
    EXPECT_EQ(text.find('\n'), text.size() - 1) << text;
    // rfind from position 0 can match only at the start, so this tests how the text begins.
    EXPECT_EQ(text.rfind("{\"period_month\":", 0), 0u) << text;
    EXPECT_LT(text.find("\"all_time_high\":"), text.find("\"last_month_winner\":")) << text;
    EXPECT_LT(text.find("\"last_month_winner\":"), text.find("\"month\":[")) << text;
  }
}

TEST(Standings, HtmlShowsNamesAsText) {
  const HighScores sample = Sample();
  std::string page = StandingsHtml(&sample, "The <Board>");
  EXPECT_NE(page.find("TOM &lt;B&gt; &amp; \u00e4VE"), std::string::npos);
  // No raw tag from the winner's name may be left anywhere in the page.
  EXPECT_EQ(page.find("<B>"), std::string::npos);
  EXPECT_NE(page.find("The &lt;Board&gt;"), std::string::npos);
  EXPECT_NE(page.find("<td>JOHN SMITH</td>"), std::string::npos);
  EXPECT_NE(StandingsHtml(nullptr, "").find("No game has been played yet."), std::string::npos);
}

// Each test gets its own empty directory. Time is read from the virtual clock, which the test of
// the lock uses to measure the wait.
class ReadStandingsTest : public ::testing::Test {
 protected:
  fixture::TempDir dir{"standings"};
  VirtualClock clock;
  bool missing = false;
  std::string error;
};

TEST_F(ReadStandingsTest, AsTheGameWroteIt) {
  fixture::WriteFileBytes(dir.File("HS.DAT"), Sample().Encoded());
  auto scores = ReadStandings(dir.Path(), clock, missing, error);
  ASSERT_TRUE(scores) << error;
  // Decoding gives back what Encoded wrote, field for field.
  EXPECT_EQ(*scores, Sample());
}

TEST_F(ReadStandingsTest, NoGameYetOrABrokenFile) {
  // The directory is still empty: no file means no game yet.
  EXPECT_FALSE(ReadStandings(dir.Path(), clock, missing, error));
  EXPECT_TRUE(missing);
  // Cut to 21 * 54 = 1134 bytes, which is too short for the 22 records that the message speaks of.
  fixture::WriteFileBytes(dir.File("HS.DAT"), Sample().Encoded().substr(0, 21 * 54));
  EXPECT_FALSE(ReadStandings(dir.Path(), clock, missing, error));
  // The call before left the flag true, so this also checks that ReadStandings resets it.
  EXPECT_FALSE(missing);
  EXPECT_NE(error.find("22 records"), std::string::npos) << error;
}

TEST_F(ReadStandingsTest, WaitsForANodeWritingTheTable) {
  fixture::WriteFileBytes(dir.File("HS.DAT"), Sample().Encoded());
  // A node inside its high-score section holds byte 1 of the lock file.
  int fd = open(dir.File(kLockFileName).c_str(), O_RDWR | O_CREAT, 0600);
  // The directory is new, so opening has to create the lock file; a write lock also needs a
  // descriptor open for writing.
  ASSERT_GE(fd, 0);
  // Zeroed because locks of this kind require l_pid to be 0.
  struct flock region = {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  region.l_start = static_cast<off_t>(LockRegion::kHighScores);
  region.l_len = 1;
  // An open-file-description lock belongs to this descriptor, so it conflicts with the reader's
  // own even inside one process. A plain F_SETLK lock would not.
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &region), 0);
  int64_t before = clock.NowMs();
  EXPECT_FALSE(ReadStandings(dir.Path(), clock, missing, error));
  EXPECT_FALSE(missing);
  EXPECT_NE(error.find("busy"), std::string::npos);
  // The reader must have waited its full 500 ms before it gave up.
  EXPECT_GE(clock.NowMs() - before, kStandingsLockWaitMs);
  // The players' section is another byte: it does not hold the reader up.
  region.l_type = F_UNLCK;
  // The first byte has to be let go before the other is taken, or the reader would still find its
  // own section held.
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &region), 0);
  region.l_type = F_WRLCK;
  region.l_start = static_cast<off_t>(LockRegion::kPlayers);
  ASSERT_EQ(fcntl(fd, F_OFD_SETLK, &region), 0);
  // Held on the players' byte alone, the lock file no longer stops the read.
  EXPECT_TRUE(ReadStandings(dir.Path(), clock, missing, error)) << error;
  close(fd);
}

}  // namespace
