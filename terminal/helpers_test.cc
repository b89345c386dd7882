/*
 * Pins the helpers' results at the edges where a small change would show: midnight, 16 and 32-bit
 * limits, length cuts, and missing or empty input. The clock tests build their own VirtualClock at
 * a chosen civil time, let a helper wait on it, then compare its readings before and after. The
 * number, text and path tests call the helpers directly with literal values, partly through tables
 * of cases, and share no state.
 */
#include "terminal/helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

using Bytes4 = std::array<uint8_t, 4>;

// ---------------------------------------------------------------------------
// Clock and delay.

TEST(HelpersClock, DelayWaitsOnTheClock) {
  VirtualClock clock({2026, 6, 15, 14, 3, 0, 0});
  int64_t start = clock.NowMs();
  DelayMs(clock, 250);
  EXPECT_EQ(clock.NowMs() - start, 250);

  // Waits() tells one idle pass from none, which the elapsed time cannot show here: neither 0 nor
  // -5 may move the clock past the 250 ms already spent.
  int64_t waits = clock.Waits();
  DelayMs(clock, 0);
  EXPECT_EQ(clock.Waits(), waits + 1);  // one pass
  DelayMs(clock, -5);
  EXPECT_EQ(clock.NowMs() - start, 250);
}

TEST(HelpersClock, DelayEndsEarlyAtMidnight) {
  VirtualClock clock({2026, 6, 15, 23, 59, 59, 900});
  int64_t start = clock.NowMs();
  DelayMs(clock, 5000);
  // 23:59:59.900 is 100 ms short of midnight, so the other 4900 ms are dropped and the reading
  // below is exactly 0.
  EXPECT_EQ(clock.NowMs() - start, 100);
  EXPECT_EQ(MillisecondsSinceMidnight(clock), 0);
}

TEST(HelpersClock, DelayLastsAsAskedWhateverTheWallClockDoes) {
  // Set back (a time server, by hand, across midnight) or forward a second
  // into the delay.
  for (int64_t step : {-1LL, -120000LL, -3600000LL, 3600000LL, 86400000LL}) {
    // The second start is half a second past midnight, so a step of -120000 a second later puts
    // the wall clock back into the day before, and that must not count as midnight passing.
    for (CivilTime start :
         {CivilTime{2026, 6, 15, 14, 3, 0, 0}, CivilTime{2026, 6, 16, 0, 0, 0, 500}}) {
      SCOPED_TRACE(std::to_string(step) + " at " + std::to_string(start.hour));
      VirtualClock clock(start);
      const int64_t began = clock.MonotonicMs();
      clock.StepWallAt(began + 1000, step);
      DelayMs(clock, 5000);
      // Measured on the monotonic clock, because a difference of NowMs readings would contain the
      // step itself.
      EXPECT_EQ(clock.MonotonicMs() - began, 5000);
    }
  }
}

TEST(HelpersClock, TimeSliceEndsAtTheNextSecond) {
  VirtualClock clock({2026, 6, 15, 14, 3, 0, 300});
  int64_t start = clock.NowMs();
  GiveTimeSlice(clock);
  // From .300 the next second is 700 ms away, sooner than the default limit of 1000. The second
  // pass starts on a whole second, so its limit of 55 ms comes first and the total is 755.
  EXPECT_EQ(clock.NowMs() - start, 700);
  GiveTimeSlice(clock, 55);
  EXPECT_EQ(clock.NowMs() - start, 755);
}

TEST(HelpersClock, ClockReadings) {
  VirtualClock clock({2026, 6, 15, 9, 5, 7, 456});
  EXPECT_EQ(SecondsSinceMidnight(clock), 9 * 3600 + 5 * 60 + 7);
  EXPECT_EQ(MillisecondsSinceMidnight(clock), (9 * 3600 + 5 * 60 + 7) * 1000 + 456);
  EXPECT_EQ(MinutesSinceMidnight(clock), 9 * 60 + 5);
}

// ---------------------------------------------------------------------------
// Date and time texts.

TEST(HelpersDates, Texts) {
  EXPECT_EQ(TwoDigits(7), "07");
  EXPECT_EQ(TwoDigits(124), "24");
  CivilTime t{2001, 3, 5, 9, 5, 0, 0};
  EXPECT_EQ(TodayText(t), "03-05-01");
  EXPECT_EQ(TimeText(t), "09:05");
  EXPECT_EQ(TodayYymmdd(t), "010305");
  EXPECT_EQ(TodayText({2000, 12, 31, 0, 0, 0, 0}), "12-31-00");
  EXPECT_EQ(TodayText({2024, 1, 2, 0, 0, 0, 0}), "01-02-24");
  // The field is year, month, day: 94, 06, 15 come out as month, day, year.
  EXPECT_EQ(DateFromYymmdd("940615"), "06-15-94");
}

// ---------------------------------------------------------------------------
// Numbers.

TEST(HelpersNumbers, Texts) {
  EXPECT_EQ(IntText(-32768), "-32768");
  // The cut keeps the first eight characters and the sign takes one of them, so -1234567 just fits
  // while -12345678 loses its last digit.
  EXPECT_EQ(LongText(123456789), "12345678");
  EXPECT_EQ(LongText(-1234567), "-1234567");
  EXPECT_EQ(LongText(-12345678), "-1234567");
  EXPECT_EQ(WordText(65535), "65535");
  EXPECT_EQ(HexWord(0xBEEF), "BEEF");
  EXPECT_EQ(HexWord(0x0A), "000A");
}

TEST(HelpersNumbers, DigitsValue) {
  struct Case {
    std::string text;
    int32_t value;
  };
  const Case cases[] = {
      {"12:30", 1230},
      {"A-7", 7},
      {"", 0},
      {"none", 0},
      {"2147483647", 2147483647},
      {"4294967296", 0},  // wraps modulo 2^32
      {"4294967297", 1},
      {"3000000000", static_cast<int32_t>(3000000000u)},
      {std::string(128, 'x') + "5", 0},  // only the first 128 characters count
  };
  for (const auto& c : cases) EXPECT_EQ(DigitsValue(c.text), c.value) << c.text;
}

TEST(HelpersMbf, SinglesFromHandComputedBytes) {
  struct Case {
    Bytes4 bytes;
    double value;
  };
  // For 50000 the exponent byte 0x90 is 144, and 144 - 129 gives 2^15. The mantissa 0x435000 has a
  // clear sign bit, whose place the implied 1 takes: 0xC35000 / 2^23 = 1.52587890625, times 32768
  // is 50000.
  const Case cases[] = {
      {{0x00, 0x00, 0x00, 0x81}, 1.0},    {{0x00, 0x00, 0x80, 0x81}, -1.0},
      {{0x00, 0x00, 0x00, 0x8B}, 1024.0}, {{0x00, 0x50, 0x43, 0x90}, 50000.0},
      {{0x00, 0x00, 0x00, 0x00}, 0.0},    {{0x00, 0x00, 0x40, 0x80}, 0.75},
      {{0x00, 0x00, 0x00, 0x7F}, 0.25},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MbfSingleToReal(c.bytes.data()), c.value) << c.value;
    if (c.value != 0.0) {
      EXPECT_EQ(RealToMbfSingle(c.value), c.bytes) << c.value;
    }
  }
  EXPECT_EQ(RealToMbfSingle(0.0), (Bytes4{0, 0, 0, 0}));
  // A zero exponent is zero whatever the mantissa says.
  Bytes4 junk{0x12, 0x34, 0x56, 0x00};
  EXPECT_EQ(MbfSingleToReal(junk.data()), 0.0);
}

TEST(HelpersMbf, RoundTripsAndLongs) {
  // These values all fit a 24-bit mantissa (16777215 is 2^24 - 1 and fills it), so the round trip
  // must be exact.
  for (double v : {3.0, -2.5, 123456.0, 16777215.0, 1.0 / 1024, -0.1f * 1.0}) {
    auto b = RealToMbfSingle(v);
    EXPECT_EQ(MbfSingleToReal(b.data()), static_cast<double>(static_cast<float>(v))) << v;
  }
  // The last two are the ends of the 32-bit range. The magnitude of -2147483648 is one more than
  // the largest positive value, so the sign matters to the range check.
  for (double v : {1.0, -1.0, 50000.0, -123456789.0, 2147483647.0, -2147483648.0}) {
    auto b = RealToMbfDouble(v);
    EXPECT_EQ(MbfDoubleToLong(b.data()), static_cast<int32_t>(v)) << v;
  }

  // Truncation gives 1234567 where rounding would give 1234568.
  auto bytes = RealToMbfDouble(1234567.75);
  EXPECT_EQ(MbfDoubleToLong(bytes.data()), 1234567);
  // 5e9 is beyond 32 bits and must give 0, not the wrapped 705032704.
  auto huge = RealToMbfDouble(5e9);
  EXPECT_EQ(MbfDoubleToLong(huge.data()), 0);
  // Only the five highest mantissa bytes count.
  auto one = RealToMbfDouble(1.0);
  // The mantissa is stored low byte first, so bytes 0 and 1 are the two lowest of seven.
  one[0] = 0xFF;
  one[1] = 0xFF;
  EXPECT_EQ(MbfDoubleToLong(one.data()), 1);
}

// ---------------------------------------------------------------------------
// Texts.

TEST(HelpersTexts, CaseTrimAndPad) {
  // The brace follows z directly in ASCII and 0x82 lies above it, so both show that nothing
  // outside a to z changes.
  std::string s = "abc xyz {}\x82";
  UpperCase(s);
  EXPECT_EQ(s, "ABC XYZ {}\x82");

  // Trimming takes control bytes as well as spaces, here a tab, 0x01, CR and LF.
  std::string t = "\t  hello \x01\r\n";
  TrimRight(t);
  EXPECT_EQ(t, "\t  hello");
  TrimLeft(t);
  EXPECT_EQ(t, "hello");

  // PadLeft leaves a text longer than n whole, while PadRight cuts it to n. Both stop at 80
  // characters, and a negative n gives an empty text.
  EXPECT_EQ(PadLeft("42", 5), "   42");
  EXPECT_EQ(PadLeft("123456", 3), "123456");
  EXPECT_EQ(PadRight("ABC", 2), "AB");
  EXPECT_EQ(PadRight("AB", 4), "AB  ");
  EXPECT_EQ(PadRight("x", 200).size(), 80u);
  EXPECT_EQ(PadLeft(std::string(90, 'y'), 5).size(), 80u);  // cut to 80 first
  EXPECT_EQ(PadRight("x", -1), "");
}

TEST(HelpersTexts, SwitchIsOn) {
  EXPECT_TRUE(SwitchIsOn("on"));
  EXPECT_TRUE(SwitchIsOn("ON"));
  // The whole value must match, so a trailing space makes it not on.
  EXPECT_FALSE(SwitchIsOn("ON "));
  EXPECT_FALSE(SwitchIsOn(""));
  EXPECT_FALSE(SwitchIsOn(nullptr));
}

TEST(HelpersTexts, HeapTexts) {
  std::optional<std::string> ref;
  StoreText(ref, "board");
  EXPECT_EQ(ref, "board");
  StoreText(ref, std::string(300, 'z'));
  EXPECT_EQ(ref->size(), 255u);
}

// ---------------------------------------------------------------------------
// Paths.

TEST(HelpersPaths, MakePath) {
  struct Case {
    const char* directory;
    const char* name;
    const char* path;
  };
  // A final slash counts as a separator just as a backslash does, so /srv/bbs/ gets no second one.
  // An empty directory still gets the backslash.
  const Case cases[] = {
      {"C:", "PCBOARD.SYS", "C:\\PCBOARD.SYS"},
      {"C:\\PCB\\", "PCBOARD.SYS", "C:\\PCB\\PCBOARD.SYS"},
      {"c:\\pcb", "PCBOARD.SYS", "C:\\PCB\\PCBOARD.SYS"},
      {"", "$DOOR.RES", "\\$DOOR.RES"},
      {"/srv/bbs/", "$$logoff.bat", "/SRV/BBS/$$LOGOFF.BAT"},
  };
  for (const auto& c : cases) EXPECT_EQ(MakePath(c.directory, c.name), c.path);
  // Host paths are not cut at the DOS length.
  std::string deep = "/" + std::string(60, 'd');
  // The 12 are the added backslash and the 11 characters of PCBOARD.DAT.
  EXPECT_EQ(MakePath(deep, "PCBOARD.DAT").size(), deep.size() + 12);
}

TEST(HelpersPaths, BaseName) {
  EXPECT_EQ(BaseName("C:\\PCB\\ZORB10.EXE"), "ZORB10");
  EXPECT_EQ(BaseName("/usr/games/zorb10"), "zorb10");
  // A drive colon ends the directory part too. The extension is dropped and the case is kept.
  EXPECT_EQ(BaseName("C:ZORB.CNF"), "ZORB");
  EXPECT_EQ(BaseName(""), "");
}

}  // namespace
