/*
 * Checks the reader against real files in a temporary directory: a test writes exact bytes, opens
 * the file and compares what the reads return. The order of the reads matters, because a read
 * consumes its line. Run-time error codes and log messages are collected by the hooks attached to
 * the session, so a test can tell a quiet result from a reported one.
 */
#include "terminal/line_reader.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "files/dos_file.h"
#include "platform/clock.h"
#include "platform/random.h"
#include "terminal/console.h"
#include "terminal/session.h"
#include "tests/fixtures/support.h"
#include "tests/fixtures/world.h"

namespace fs = std::filesystem;

namespace {

// The World base is built before the members, so `s` exists when `reader` binds to it. `dir_` must
// stay declared ahead of `in_dir_`, which is built from its path and is destroyed first.
class LineReaderTest : public ::testing::Test, public fixture::World {
 protected:
  void SetUp() override {
    s.log = &hooks;
    s.guards = &hooks;
  }
  // Binary mode keeps the CR LF pairs as written. The temporary stream closes at the end of the
  // statement, so the bytes are on file before the reader opens it.
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }

  LineReaderTest() : fixture::World({2026, 6, 15, 14, 3, 0, 0}, fixture::Terminal::kHeadless) {}

  LineReader reader{s};
  fixture::TempDir dir_{"line_reader"};
  fixture::CurrentDir in_dir_{dir_.Path()};
};

// Trailing blanks go only when a comment is cut off: the second line has no "#" and keeps its two.
// An empty line and a pure comment both read as "", so only the 1Ah marker tells the end, and
// reading that marker leaves the count at 5.
TEST_F(LineReaderTest, CleanLinesLoseCommentsAndTheirBlanks) {
  Put("PCBOARD.DAT",
      "C:\\PCB  # main directory\r\n"
      "C:\\PCB  \r\n"
      "   indented  #\r\n"
      "\r\n"
      "# only a comment\r\n");
  ASSERT_TRUE(reader.OpenLines("pcboard.dat"));
  EXPECT_EQ(reader.ReadLine(60), "C:\\PCB");
  EXPECT_EQ(reader.ReadLine(60), "C:\\PCB  ");
  EXPECT_EQ(reader.ReadLine(60), "indented");
  EXPECT_EQ(reader.ReadLine(60), "");
  EXPECT_EQ(reader.ReadLine(60), "");
  EXPECT_TRUE(reader.AtEndOfLines());
  EXPECT_EQ(reader.ReadLine(60), "\x1A");
  EXPECT_EQ(reader.LinesRead(), 5);
  reader.CloseLines();
  EXPECT_TRUE(hooks.runtime_errors.empty());
}

// A cut line is still consumed whole: after "abc" the next read starts at the second line, not at
// "defgh". The marker comes back even for a max of 1, which leaves no room for ordinary text.
TEST_F(LineReaderTest, RawLinesAreCutToMaxMinusOne) {
  Put("A.TXT", "abcdefgh\r\n  keep # all\r\nlast");
  ASSERT_TRUE(reader.OpenLines("A.TXT"));
  EXPECT_EQ(reader.ReadRawLine(4), "abc");
  EXPECT_EQ(reader.ReadRawLine(80), "  keep # all");
  EXPECT_FALSE(reader.AtEndOfLines());
  EXPECT_EQ(reader.ReadRawLine(80), "last");
  EXPECT_TRUE(reader.AtEndOfLines());
  EXPECT_EQ(reader.ReadRawLine(80), "\x1A");
  EXPECT_EQ(reader.ReadRawLine(1), "\x1A");
}

TEST_F(LineReaderTest, FlagsAndNumbers) {
  struct Case {
    const char* line;
    bool flag;
    int32_t number;
  };
  const Case cases[] = {
      {"-1", true, -1},
      {" 0", false, 0},
      {"0", false, 0},
      {"Y", true, 0},
      {"", false, 0},
      {"y", false, 0},
      {"   42", false, 42},
      {"42 ", false, 0},
      {"4x", false, 0},
      {"+7", false, 7},
      {"-32768", true, -32768},
      {"123456789", false, 123456789},
      {"1234567890", false, 123456789},  // nine characters are read
  };
  std::string data;
  for (const auto& c : cases) data += std::string(c.line) + "\r\n";
  // The lines are written twice because a flag read uses up its line: the first loop takes one
  // copy, the second loop reads the other as numbers.
  Put("N.DAT", data + data);
  ASSERT_TRUE(reader.OpenLines("N.DAT"));
  for (const auto& c : cases) EXPECT_EQ(reader.ReadFlag(), c.flag) << c.line;
  for (const auto& c : cases) EXPECT_EQ(reader.ReadLong(), c.number) << c.line;
  EXPECT_TRUE(hooks.runtime_errors.empty());
}

// 32768 and -32769 lie one step beyond each end of the 16-bit range, and each records error 201.
TEST_F(LineReaderTest, IntOutside16BitsIsARangeError) {
  Put("N.DAT", "32767\r\n32768\r\n-32769\r\n");
  ASSERT_TRUE(reader.OpenLines("N.DAT"));
  EXPECT_EQ(reader.ReadInt(), 32767);
  EXPECT_TRUE(hooks.runtime_errors.empty());
  reader.ReadInt();
  reader.ReadInt();
  EXPECT_EQ(hooks.runtime_errors, (std::vector<int>{201, 201}));
  EXPECT_EQ(reader.ReadInt(), 0);  // the end marker is no number
}

// Skipped lines count as read: 1 + 2 skipped and 2 texts make 5. The second text replaces the
// first and is cut from 300 characters to 254.
TEST_F(LineReaderTest, HeapTextsAndSkips) {
  Put("B.DAT", "one\r\ntwo\r\nthree\r\nBoard Name\r\n" + std::string(300, 'x') + "\r\n");
  ASSERT_TRUE(reader.OpenLines("B.DAT"));
  reader.SkipLine();
  reader.SkipLines(2);
  std::optional<std::string> name;
  reader.ReadHeapText(name);
  EXPECT_EQ(name, "Board Name");
  reader.ReadHeapText(name);
  EXPECT_EQ(name, std::string(254, 'x'));
  EXPECT_EQ(reader.LinesRead(), 5);
}

// The log message names the new file first and the one still open second. After CloseLines the
// same kind of open adds no message.
TEST_F(LineReaderTest, OpenFailuresAndASecondOpen) {
  EXPECT_FALSE(reader.OpenLines(""));
  EXPECT_FALSE(reader.OpenLines("MISSING.DAT"));
  EXPECT_TRUE(file_reports.empty());  // a missing file is a result, not a report
  EXPECT_TRUE(reader.AtEndOfLines());

  Put("FIRST.DAT", "1\r\n");
  Put("SECOND.DAT", "2\r\n");
  ASSERT_TRUE(reader.OpenLines("FIRST.DAT"));
  ASSERT_TRUE(reader.OpenLines("SECOND.DAT"));
  EXPECT_EQ(hooks.logged,
            (std::vector<std::string>{"?READBAS: openfile SECOND.DAT during FIRST.DAT!"}));
  EXPECT_TRUE(hooks.shown);
  EXPECT_EQ(reader.ReadRawLine(10), "2");
  reader.CloseLines();
  EXPECT_TRUE(reader.OpenLines("FIRST.DAT"));
  EXPECT_EQ(hooks.logged.size(), 1u);  // nothing was open
}

TEST_F(LineReaderTest, ReadingWithNothingOpenIsARunTimeError) {
  EXPECT_EQ(reader.ReadRawLine(10), "\x1A");
  EXPECT_EQ(hooks.runtime_errors, (std::vector<int>{103}));
}

}  // namespace
