// The ways a board's files fail under the game, on a file system in memory
// that fails on purpose: each fault, what the file layer answers, the
// reports the sysop sees and the pauses they cost.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "files/dos_file.h"
#include "platform/clock.h"
#include "tests/fixtures/fake_files.h"

namespace {

using fixture::FakeFiles;

// One row of the table. The two steps are plain function pointers, so the lambdas in a row can't
// capture anything; all they work on comes in as the argument.
struct FaultCase {
  const char* name;
  void (*arrange)(FakeFiles&);
  // Runs the operation; what it answered, as text.
  std::string (*act)(DosFiles&);
  std::string answer;
  std::vector<std::string> reports;
  // Time on the virtual clock, not real time: each report expected in the table costs 3000 ms.
  int64_t paused_ms;
};

// The error number is read only after a failed open, so a success answers plain "open".
std::string Open(DosFiles& d, int mode) {
  const int h = d.dos_open("HS.DAT", mode);
  return h == -1 ? "failed, error " + std::to_string(d.LastError()) : "open";
}

// Writes "abcdef" to a new HS.DAT.
std::string Write(DosFiles& d) {
  const int h = d.dos_create("HS.DAT");
  const uint8_t bytes[] = {'a', 'b', 'c', 'd', 'e', 'f'};
  d.dos_write(h, bytes, sizeof bytes);
  // Tells how far the write got as well as whether it fell short: with room for 4 of the 6 bytes
  // the answer is "4 short", while pieces of 2 bytes still add up to "6 whole".
  return std::to_string(d.LastResult()) + (d.ShortWrite() ? " short" : " whole");
}

std::string ReadRest(DosFiles& d) {
  const int h = d.dos_open("HS.DAT", 0);
  std::string bytes;
  return d.dos_read_rest(h, bytes) ? bytes : "failed";
}

// The leading space is part of the line, since the test compares reports exactly.
std::string Reports(const std::string& reason, const std::string& operation) {
  return " DOS error [" + reason + "] on file [HS.DAT] during [" + operation + "]";
}

class FileFaultTest : public testing::TestWithParam<FaultCase> {};

TEST_P(FileFaultTest, Answers) {
  const FaultCase& c = GetParam();
  FakeFiles disk;
  disk.Put("HS.DAT", "abc");
  // Runs after the Put because a row may remove the file again, as the missing directory one does.
  c.arrange(disk);
  VirtualClock clock;
  const int64_t start = clock.NowMs();
  std::vector<std::string> reports;
  DosFiles files(
      clock, [&reports](std::string_view line) { reports.emplace_back(line); },
      FileSettings{.retry_count = 5, .drives = {}, .file_system = &disk});
  // Has to come first: running the operation is what fills the reports and moves the clock checked
  // below.
  EXPECT_EQ(c.act(files), c.answer);
  EXPECT_EQ(reports, c.reports);
  EXPECT_EQ(clock.NowMs() - start, c.paused_ms);
}

// EBUSY and EACCES are tried again and reported each time; EIO and a missing directory are
// reported once.
const FaultCase kFaults[] = {
    {"BusyShareIsTriedRetryCountTimes",
     [](FakeFiles& f) { f.FaultsOf("HS.DAT").open_error = EBUSY; },
     [](DosFiles& d) { return Open(d, 2); }, "failed, error 32",
     std::vector<std::string>(5, Reports("32", "OPEN")), 5 * 3000},
    {"DeniedOpenIsTriedRetryCountTimes",
     [](FakeFiles& f) { f.FaultsOf("HS.DAT").open_error = EACCES; },
     [](DosFiles& d) { return Open(d, 0); }, "failed, error 5",
     std::vector<std::string>(5, Reports("ACCESS DENIED", "OPEN")), 5 * 3000},
    {"MissingDirectoryIsReportedOnce",
     [](FakeFiles& f) {
       f.Unlink("HS.DAT");
       f.parents_exist = false;
     },
     [](DosFiles& d) { return Open(d, 0); },
     "failed, error 3",
     {Reports("DIR NOT FOUND", "OPEN")},
     3000},
    {"LockHeldElsewhereAnswersFalseWithoutReport",
     [](FakeFiles& f) { f.FaultsOf("HS.DAT").lock_error = EAGAIN; },
     [](DosFiles& d) {
       // The fault is set on the lock alone, so the open succeeds and 33 comes from dos_lock.
       const int h = d.dos_open("HS.DAT", 2);
       const bool locked = d.dos_lock(h, 0, 10);
       return std::string(locked ? "locked" : "busy ") + std::to_string(d.LastResult());
     },
     "busy 33",
     {},
     0},
    {"DeniedReadIsTriedRetryCountTimes",
     [](FakeFiles& f) { f.FaultsOf("HS.DAT").read_error = EACCES; },
     [](DosFiles& d) {
       uint8_t buffer[8];
       return std::to_string(d.dos_read(d.dos_open("HS.DAT", 0), buffer, sizeof buffer));
     },
     "-1", std::vector<std::string>(5, Reports("ACCESS DENIED", "READ")), 5 * 3000},
    {"FailedReadIsReportedOnce",
     [](FakeFiles& f) { f.FaultsOf("HS.DAT").read_error = EIO; },
     [](DosFiles& d) {
       uint8_t buffer[8];
       return std::to_string(d.dos_read(d.dos_open("HS.DAT", 0), buffer, sizeof buffer));
     },
     "-1",
     {Reports("31", "READ")},
     3000},
    {"WriteTakenInPiecesIsWhole",
     [](FakeFiles& f) { f.FaultsOf("HS.DAT").write_cap = 2; },
     Write,
     "6 whole",
     {},
     0},
    {"DiskFillingUpIsAShortWriteWithoutReport",
     [](FakeFiles& f) { f.room = 4; },
     Write,
     "4 short",
     {},
     0},
    {"FullDiskIsAShortWriteOfNothingWithoutReport",
     [](FakeFiles& f) { f.room = 0; },
     Write,
     "0 short",
     {},
     0},
    {"FileGrownUnderTheReaderIsReadWhole",
     [](FakeFiles& f) {
       // Grows the file only while it still holds "abc"; a later read finds "abcdef" and leaves
       // it, so the file doesn't keep growing ahead of the reader.
       f.FaultsOf("HS.DAT").before_read = [](std::string& b) {
         if (b == "abc") b += "def";
       };
     },
     ReadRest,
     "abcdef",
     {},
     0},
    {"FileCutUnderTheReaderIsReadAsItIsNow",
     [](FakeFiles& f) {
       // Leaves one byte where three stood, so a length taken before the read no longer holds.
       f.FaultsOf("HS.DAT").before_read = [](std::string& b) {
         if (b == "abc") b = "a";
       };
     },
     ReadRest,
     "a",
     {},
     0},
};

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Faults, FileFaultTest, testing::ValuesIn(kFaults),
                         [](const auto& p) { return std::string(p.param.name); });

// The fake stands where the disk stood: what goes through the file layer
// lands in it, nothing on the disk.
TEST(FakeFiles, TheFileLayerWritesIntoIt) {
  // Declared before the file layer, which is given its address, so that it outlives it.
  FakeFiles disk;
  VirtualClock clock;
  DosFiles files(
      clock, [](std::string_view) {},
      FileSettings{.retry_count = 5, .drives = {}, .file_system = &disk});
  TextFile text(files, "NEWS.TXT");
  ASSERT_EQ(text.OpenRewrite(), 0);
  text.Write("one\r\n");
  text.Close();
  EXPECT_EQ(disk.Get("NEWS.TXT"), "one\r\n");
  // The rename is checked from both sides: the new name in the fake itself, the old one through
  // the file layer.
  EXPECT_TRUE(files.dos_rename("NEWS.TXT", "OLD.TXT"));
  EXPECT_TRUE(disk.Has("OLD.TXT"));
  EXPECT_FALSE(files.dos_exists("NEWS.TXT"));
}

}  // namespace
