/*
 * Pins the 190-byte record layout from both directions: one test encodes a record and inspects the
 * bytes, the other decodes a hand-made buffer of junk. Offsets are written as literals, so a
 * changed constant in the record fails here.
 */
#include "model/question_record.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

TEST(QuestionRecordTest, FieldsSitAtTheirOffsetsWithZeroFill) {
  QuestionRecord r;
  r.question = std::string_view("Which planet is red?");
  r.answers = {"Venus", "Mars", "Jupiter", "Pluto"};
  r.correct_answer = '2';
  const auto b = r.Encoded();

  ASSERT_EQ(b.size(), 190u);
  EXPECT_EQ(b[0], 20);
  EXPECT_EQ(std::string(b.begin() + 1, b.begin() + 21), "Which planet is red?");
  EXPECT_EQ(b[21], 0);
  EXPECT_EQ(b[64], 0);
  const std::array<std::size_t, 4> offsets = {65, 96, 127, 158};
  const std::array<std::string, 4> texts = {"Venus", "Mars", "Jupiter", "Pluto"};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(b[offsets[i]], texts[i].size());
    EXPECT_EQ(std::string(b.begin() + offsets[i] + 1, b.begin() + offsets[i] + 1 + texts[i].size()),
              texts[i]);
    // From the end of the text to the end of the 31-byte field: for "Mars" at 96 that is bytes 101
    // to 126.
    for (std::size_t k = offsets[i] + 1 + texts[i].size(); k < offsets[i] + 31; ++k)
      EXPECT_EQ(b[k], 0) << k;
  }
  EXPECT_EQ(b[189], '2');
  EXPECT_EQ(QuestionRecord::Decode(b.data()), r);
}

TEST(QuestionRecordTest, DecodeIgnoresBytesBeyondTheLengthAndCutsOverlongLengths) {
  std::array<uint8_t, 190> b{};
  b.fill('x');
  b[0] = 3;     // "xxx", the rest is junk
  // Cut to 30, answer 1 takes bytes 66 to 95 and stops before the next length byte at 96.
  b[65] = 200;  // beyond the capacity of 30
  b[96] = 0;
  b[127] = 30;
  b[158] = 1;
  b[189] = '4';
  const QuestionRecord r = QuestionRecord::Decode(b.data());
  EXPECT_EQ(r.question.str(), "xxx");
  EXPECT_EQ(r.answers[0].size(), 30u);
  EXPECT_TRUE(r.answers[1].empty());
  EXPECT_EQ(r.answers[2].size(), 30u);
  EXPECT_EQ(r.answers[3].str(), "x");
  EXPECT_EQ(r.correct_answer, '4');
}
