// UTF-8 for the caller, CP437 for the door, both ways.
#include "bridge/translation.h"

#include <gtest/gtest.h>

namespace {

// In CP437 82h is the accented e and E9h the capital theta, so a Latin-1 reading of the bytes
// would fail here.
TEST(Translation, DoorOutputBecomesUtf8) {
  CallerTranslation t(true);
  // Box drawings, an accented letter and a control sequence.
  EXPECT_EQ(t.FromDoor("\xC9\xCD\xBB \x82t\xE9 \x1B[1;37mA\r\n"),
            "\u2554\u2550\u2557 \u00E9t\u0398 \x1B[1;37mA\r\n");
}

TEST(Translation, CallerKeysBecomeCp437) {
  struct Case {
    const char* what;
    // Each string is one read, handed over by its own call.
    std::vector<std::string> reads;
    std::string door_gets;
  };
  const Case cases[] = {
      {"plain keys and controls", {"1x\r\x1B[A"}, "1x\r\x1B[A"},
      {"an accented letter", {"caf\u00E9"}, "caf\x82"},
      {"a box drawing character", {"\u2550"}, "\xCD"},
      {"a character cut between reads", {"\xC3", "\xA9!"}, "\x82!"},
      {"a three-byte character cut twice", {"\xE2", "\x95", "\x90"}, "\xCD"},
      {"no CP437 form: dropped", {"a\U0001F600b"}, "ab"},
      {"a CP437 terminal's own byte passes", {"\x82z"}, "\x82z"},
      {"a cut character followed by a plain key", {"\xC3", "q"}, "\xC3q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh object for each case, since the start of a cut character is kept between calls:
    // after C3h, a following "q" shows it was no UTF-8, and both bytes go to the door.
    CallerTranslation t(true);
    std::string got;
    for (const auto& r : c.reads) got += t.FromCaller(r);
    EXPECT_EQ(got, c.door_gets);
  }
}

TEST(Translation, OffPassesBytes) {
  CallerTranslation t(false);
  EXPECT_EQ(t.FromDoor("\xC9\xCD"), "\xC9\xCD");
  // Switched on, these two bytes would become the single byte 82h.
  EXPECT_EQ(t.FromCaller("\xC3\xA9"), "\xC3\xA9");
}

}  // namespace
