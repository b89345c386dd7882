/*
 * Draws from generated question files of different sizes and checks which records end up in the
 * session's five entries, by number and by content. A second test covers files without a whole
 * record, where the draw must fail.
 */
#include "game/questions.h"

#include <gtest/gtest.h>

#include "tests/fixtures/game_world.h"

namespace {

struct DrawCase {
  int count;
  int16_t start;
  std::string tail;  // bytes after the whole records
  std::array<int16_t, 5> expected;
};

class DrawQuestionsTest : public ::testing::TestWithParam<DrawCase> {};

TEST_P(DrawQuestionsTest, TakesFiveInFileOrderAndWraps) {
  const DrawCase& c = GetParam();
  game_test::World w;
  w.Write("QUESTION.DAT", game_test::QuestionFile(c.count) + c.tail);
  ASSERT_TRUE(DrawQuestions(w.game, c.start));
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(w.game.questions[k].record_number, c.expected[k]) << "entry " << k + 1;
    EXPECT_EQ(w.game.questions[k].record, game_test::MakeQuestion(c.expected[k]));
  }
}

// With 7 records and a start of 20, 20 % 7 = 6 is the last record, so the other four come from 0
// on. With 12 from 10, records 10 and 11 are read before the wrap. The 100 extra bytes are less
// than a record and do not raise the count.
INSTANTIATE_TEST_SUITE_P(
    Cases, DrawQuestionsTest,
    ::testing::Values(DrawCase{5, 0, "", {0, 1, 2, 3, 4}},
                      DrawCase{5, 5, "", {0, 1, 2, 3, 4}},  // the start after a draw ending last
                      DrawCase{12, 10, "", {10, 11, 0, 1, 2}},
                      DrawCase{7, 20, "", {6, 0, 1, 2, 3}},  // the file shrank since
                      DrawCase{3, 1, "", {1, 2, 0, 1, 2}}, DrawCase{1, 0, "", {0, 0, 0, 0, 0}},
                      DrawCase{5, 3, std::string(100, 'x'), {3, 4, 0, 1, 2}}),
    [](const auto& p) {
      return "Of" + std::to_string(p.param.count) + "From" + std::to_string(p.param.start) +
             (p.param.tail.empty() ? "" : "WithATail");
    });

TEST(DrawQuestionsFailureTest, MissingOrEmptyFile) {
  game_test::World w;
  EXPECT_FALSE(DrawQuestions(w.game, 0));
  w.Write("QUESTION.DAT", "");
  EXPECT_FALSE(DrawQuestions(w.game, 0));
  w.Write("QUESTION.DAT", std::string(189, 'x'));  // not one whole record
  EXPECT_FALSE(DrawQuestions(w.game, 0));
}

}  // namespace
