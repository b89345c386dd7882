/*
 * Checks which bytes LogText escapes and which it leaves alone.
 */
#include "model/log_text.h"

#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

TEST(LogText, OnlyPrintableAsciiPassesAsItIs) {
  EXPECT_EQ(LogText("[FB] John Smith"), "[FB] John Smith");
  EXPECT_EQ(LogText("a\r\nzorbdoor: forged"), "a\\x0D\\x0Azorbdoor: forged");
  EXPECT_EQ(LogText("\x1b[2J\x07"), "\\x1B[2J\\x07");
  // The s suffix keeps the leading NUL, which would otherwise end the text at once.
  EXPECT_EQ(LogText("\0\x7F\xFF\xC3\xA9"s), "\\x00\\x7F\\xFF\\xC3\\xA9");
  // A backslash cannot fake an escape.
  EXPECT_EQ(LogText("\\x41"), "\\\\x41");
}

}  // namespace
