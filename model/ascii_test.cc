/*
 * Runs the decimal parser over a table of texts with expected results, and tests upper-casing on
 * single characters at the edges of a-z.
 */
#include "model/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(DecimalValue, DigitsAndNothingElse) {
  struct Case {
    std::string text;
    std::optional<int64_t> value;
  };
  const Case cases[] = {
      {"0", 0},
      {"007", 7},
      {"32767", 32767},
      {"9223372036854775807", INT64_C(9223372036854775807)},
      {"9223372036854775808", std::nullopt},  // one past what 64 bits hold
      {"", std::nullopt},
      {" 1", std::nullopt},
      {"1 ", std::nullopt},
      {"-1", std::nullopt},
      {"12a", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(DecimalValue(c.text), c.value) << '"' << c.text << '"';
}

TEST(UpperAscii, OnlyAToZ) {
  EXPECT_EQ(UpperAscii('a'), 'A');
  EXPECT_EQ(UpperAscii('z'), 'Z');
  EXPECT_EQ(UpperAscii('A'), 'A');
  // '{' follows 'z' and '`' precedes 'a' in ASCII, so a range check off by one at either end fails
  // here.
  EXPECT_EQ(UpperAscii('{'), '{');
  EXPECT_EQ(UpperAscii('`'), '`');
  EXPECT_EQ(UpperAscii(static_cast<uint8_t>(0xE1)), 0xE1);  // the code page's a-acute stays
}

}  // namespace
