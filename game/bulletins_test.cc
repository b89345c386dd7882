/*
 * Compares both bulletins byte for byte with literal text for one sample table, and checks the
 * name shortening and the footer they share. The last tests run WriteBulletins in a game world and
 * compare the files it leaves with what the builders return. The expected texts splice in
 * FooterLine() itself, so its wording is not pinned here, only its length, character range and
 * repeatability.
 */
#include "game/bulletins.h"

#include <gtest/gtest.h>

#include "game/high_scores.h"
#include "tests/fixtures/game_world.h"

namespace {

struct NameCase {
  std::string name;
  std::string shown;
};

class ShortenNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ShortenNameTest, Shortens) { EXPECT_EQ(ShortenName(GetParam().name), GetParam().shown); }

// The 30-character ANNABELLE name loses its first word, gets "A. " in front, which makes 23, and
// is then cut to 20. With no blank to cut at, the whole name follows the initial, so its first
// letter shows twice.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShortenNameTest,
    ::testing::Values(NameCase{"JOHN SMITH", "JOHN SMITH"},
                      NameCase{"ABCDEFGHIJ KLMNOPQRS", "ABCDEFGHIJ KLMNOPQRS"},  // 20: whole
                      NameCase{"BARTHOLOM ABCDEFGHIJKLMNOP", "B. ABCDEFGHIJKLMNOP"},
                      NameCase{"ANNABELLE MARIE LOUISE JOHNSON", "A. MARIE LOUISE JOHN"},
                      NameCase{"ABCDEFGHIJKLMNOPQRSTUVWXY", "A. ABCDEFGHIJKLMNOPQ"},
                      NameCase{"ABCDEFGHIJ    KLMNOPQRSTU", "A. KLMNOPQRSTU"},
                      NameCase{"bartholom abcdefghijklmnop", "B. abcdefghijklmnop"},
                      NameCase{"  \x01 ANN", "ANN"}, NameCase{"", ""}),
    [](const auto& p) { return fixture::CaseName(p.param.name); });

TEST(FooterLineTest, SeventySixPrintableCharacters) {
  std::string footer = FooterLine();
  EXPECT_EQ(footer.size(), 76u);
  for (char c : footer) EXPECT_TRUE(c >= 32 && c < 127) << static_cast<int>(c);
  EXPECT_EQ(footer, FooterLine());
}

// Entry 10 prints to the right of entry 0, as the 20 places run down two columns of ten. The
// six-digit score and the long name overrun their fields on purpose. The winner's empty name
// brings out NONE YET!, and its date is never printed.
HighScores SampleTable() {
  HighScores hs;
  hs.all_time_high = HighScoreRecord{"ANN LEE", 420, "06-14-26"};
  hs.last_month_winner = HighScoreRecord{"", 0, "0600-00"};
  hs.month_table[0] = HighScoreRecord{"ANN LEE", 420, "06-14-26"};
  hs.month_table[1] = HighScoreRecord{"BARTHOLOMEW Q. HUMPERDINCK", 123456, "06-02-26"};
  hs.month_table[10] = HighScoreRecord{"CY", 5, "06-01-26"};
  return hs;
}

const std::string kEq(76, '=');

TEST(BulletinTest, AnsiBytes) {
  const std::string E = "\x1b[";
  std::string footer = FooterLine();
  std::string empty_right =
      E + "31m    0  " + E + "34m" + std::string(20, ' ') + " " + E + "31m        ";
  // Only the first table row sets its own colour; later rows start in the red left by the date
  // that ended the row before. 123456 shows as 12345 in its five columns.
  std::string expected =
      E + "2J" + E + "2;3H" + E + "0;32;40m" + kEq + "\r\n" + E +
      "1;37m  TALLOWBROOK QUIZZARO SCORES Game Resets Monthly\r\n" + E + "0;32;40m  " + kEq +
      "\r\n" + E + "1;37m  All-Time High Score: " + E + "31m  420  " + E +
      "34mANN LEE             \r\n" + E + "6;3H" + E + "37mLast Months Winner : " + E +
      "31m    0  " + E + "34mNONE YET!           \r\n" + E + "7;3H" + E + "0;32;40m" + kEq +
      "\r\n" + E + "1;37m  SCORE" + E + "10CNAME" + E + "11CDATE" + E + "6CSCORE" + E + "10CNAME" +
      E + "11CDATE\r\n" + E + "0;32;40m  " + kEq + "\r\n" + E + "1;31m    420  " + E +
      "34mANN LEE              " + E + "31m06-14-26 " + E + "37m** " + E + "31m    5  " + E +
      "34mCY                   " + E + "31m06-01-26\r\n" + "  12345  " + E +
      "34mB. Q. HUMPERDINCK    " + E + "31m06-02-26 " + E + "37m** " + empty_right + "\r\n";
  // Here r counts rows from 1, so these eight are the table's indexes 2 to 9, blank on both sides.
  for (int r = 3; r <= 10; ++r)
    expected += "      0  " + E + "34m" + std::string(20, ' ') + " " + E + "31m         " + E +
                "37m** " + empty_right + "\r\n";
  // The ANSI text ends without a line break, while the plain one ends each line with CR LF.
  expected +=
      E + "0;32;40m  " + kEq + "\r\n" + E + "1;37m  " + footer + "\r\n" + E + "0;32;40m  " + kEq;
  EXPECT_EQ(AnsiBulletin(SampleTable()), expected);
}

TEST(BulletinTest, AsciiBytes) {
  std::string footer = FooterLine();
  std::string expected =
      "\f  " + kEq + "\r\n" + "  TALLOWBROOK QUIZZARO SCORES Game Resets Monthly\r\n" + "  " + kEq +
      "\r\n" + "  All-Time High Score:   420  ANN LEE\r\n" +
      "  Last Months Winner :     0  NONE YET!\r\n" + "  " + kEq + "\r\n" +
      "  SCORE          NAME           DATE      SCORE          NAME           DATE\r\n" + "  " +
      kEq + "\r\n" +
      //       3    8  10                  30 31      39 41 43   48  50                  70  71
      "    420  ANN LEE              06-14-26 **     5  CY                   06-01-26\r\n" +
      "  123456 B. Q. HUMPERDINCK    06-02-26 **     0" + std::string(30, ' ') + "\r\n";
  // The left score ends in column 7, so 32 blanks lead up to the stars in columns 40 and 41. An
  // empty right side keeps the row at 77 characters.
  for (int r = 3; r <= 10; ++r)
    expected += "      0" + std::string(32, ' ') + "**     0" + std::string(30, ' ') + "\r\n";
  expected += "  " + kEq + "\r\n  " + footer + "\r\n  " + kEq + "\r\n";
  EXPECT_EQ(AsciiBulletin(SampleTable()), expected);
}

// A score of nine digits or more is cut to five characters in ZORBBLT.ANS
// only; the plain bulletin shows it whole.
TEST(BulletinTest, LongScoresAreCutInTheAnsiBulletinOnly) {
  HighScores hs = SampleTable();
  hs.all_time_high.score = 2147483598;
  std::string ascii = AsciiBulletin(hs);
  EXPECT_NE(ascii.find("  All-Time High Score: 2147483598  ANN LEE\r\n"), std::string::npos)
      << ascii;
  std::string ansi = AnsiBulletin(hs);
  EXPECT_NE(ansi.find("  All-Time High Score: \x1b[31m21474  \x1b[34mANN LEE"), std::string::npos)
      << ansi;
  EXPECT_EQ(ansi.find("2147483598"), std::string::npos);
}

TEST(BulletinTest, WritesBothFilesWhole) {
  game_test::World w;
  w.game.scores = SampleTable();
  // Longer than the new bulletin, so any tail of the old file left in place would break the
  // comparison.
  w.Write("ZORBBLT.ANS", std::string(9000, 'x'));
  ASSERT_TRUE(WriteBulletins(w.game));
  EXPECT_EQ(w.Read("ZORBBLT.ANS"), AnsiBulletin(w.game.scores));
  EXPECT_EQ(w.Read("ZORBBLT.ASC"), AsciiBulletin(w.game.scores));
  EXPECT_FALSE(w.Exists("ZORBBLT.ANS.NEW"));
  EXPECT_FALSE(w.Exists("ZORBBLT.ASC.NEW"));
}

TEST(BulletinTest, AreWrittenFromAHighScoreFileWithOtherFillerBytes) {
  // A table carried over from another board: what its records mean
  // decides, not the bytes beyond each string's length.
  game_test::World w;
  w.game.today.assign("06-15-26");
  w.Write("HS.DAT", game_test::HighScoreFileWithFiller(SampleTable()));
  ASSERT_TRUE(ReadHighScores(w.game));
  ASSERT_TRUE(WriteBulletins(w.game));
  // The true result above is not enough: WriteBulletins also returns true when its passes run out
  // with nothing published, as would happen if filler bytes made HS.DAT keep comparing as changed.
  // Only the files' contents settle it.
  EXPECT_EQ(w.Read("ZORBBLT.ANS"), AnsiBulletin(SampleTable()));
  EXPECT_EQ(w.Read("ZORBBLT.ASC"), AsciiBulletin(SampleTable()));
}

}  // namespace
