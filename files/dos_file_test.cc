/*
 * Runs the DOS-style file layer and its line reader against real files in a scratch directory. The
 * fixture collects failure lines in a vector and gives the layer a virtual clock, so the pause
 * after a report shows up as elapsed milliseconds without real waiting. A typical case puts bytes
 * on disk with a plain stream, acts through the layer, then compares return values, reports,
 * elapsed time and the bytes read back with a plain stream. Sections cover opens and reports,
 * region locks, text files, and the steps for replacing a file whole. One lock test runs in real
 * time, because there the kernel does the waiting.
 */
#include "files/dos_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "tests/fixtures/support.h"

namespace fs = std::filesystem;

namespace {

// Member order matters here: start_ reads clock_, in_dir_ needs the path of dir_, and files_ is
// destroyed before the clock and the report list it refers to.
class DosFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = std::make_unique<DosFiles>(
        clock_, [this](std::string_view line) { reports_.emplace_back(line); });
  }

  // Binary mode keeps CR, LF and Ctrl-Z as given. The stream is a temporary, so it is flushed and
  // closed by the end of the statement and the layer can open the file at once.
  void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  // Reads past the layer, so text still held in a TextFile buffer does not show. A missing file
  // and an empty one both give an empty string.
  std::string Get(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Virtual milliseconds since the fixture was built; 0 means that no report pause was taken.
  int64_t Elapsed() const { return clock_.NowMs() - start_; }

  VirtualClock clock_;
  int64_t start_ = clock_.NowMs();
  std::vector<std::string> reports_;
  std::unique_ptr<DosFiles> files_;
  fixture::TempDir dir_{"dos_file"};
  fixture::CurrentDir in_dir_{dir_.Path()};
};

// ---------------------------------------------------------------------------
// Opens, creates and their reports.

TEST_F(DosFilesTest, MissingFileFailsAtOnceWithoutReport) {
  EXPECT_EQ(files_->dos_open("NOFILE.DAT", 0), -1);
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(Elapsed(), 0);
  TextFile text(*files_, "NOFILE.DAT");
  // 2 is the plain "file not found" result, which a caller can tell from the 65535 of a reported
  // failure.
  EXPECT_EQ(text.OpenRead(), 2);
  EXPECT_FALSE(text.IsOpen());
}

TEST_F(DosFilesTest, MissingDirectoryIsReportedOnceWithItsPause) {
  // The trailing blanks are there to be trimmed: the report below shows the name without them.
  EXPECT_EQ(files_->dos_open("NODIR\\FILE.DAT  ", 2), -1);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0], " DOS error [DIR NOT FOUND] on file [NODIR\\FILE.DAT] during [OPEN]");
  EXPECT_EQ(Elapsed(), 3000);
  EXPECT_EQ(files_->LastError(), 3);
  EXPECT_EQ(files_->LastResult(), -1);

  TextFile text(*files_, "NODIR\\FILE.DAT");
  // LastResult is -1 after a report, and -1 seen as a 16-bit value is 65535.
  EXPECT_EQ(text.OpenRead(), 65535);  // after a reported failure
}

TEST_F(DosFilesTest, AccessDeniedIsTriedRetryCountTimes) {
  fs::create_directory("HELD.DAT");  // a directory cannot be opened as a file
  EXPECT_EQ(files_->RetryCount(), 5);
  // The name differs in case from the directory on disk. The lookup still finds it, while the
  // report keeps the spelling the caller used.
  EXPECT_EQ(files_->dos_open("held.dat", 2), -1);
  ASSERT_EQ(reports_.size(), 5u);
  for (const auto& r : reports_)
    EXPECT_EQ(r, " DOS error [ACCESS DENIED] on file [held.dat] during [OPEN]");
  // Each failed try makes its own report and its own pause, so five tries cost 15000 ms.
  EXPECT_EQ(Elapsed(), 5 * 3000);

  reports_.clear();
  DosFiles two(
      clock_, [this](std::string_view l) { reports_.emplace_back(l); },
      FileSettings{.retry_count = 2, .drives = {}});
  // Mode 0 matters: POSIX lets a directory be opened read-only, so a plain open would succeed here
  // and the layer has to refuse it itself.
  EXPECT_EQ(two.dos_open("HELD.DAT", 0), -1);
  EXPECT_EQ(reports_.size(), 2u);
}

TEST_F(DosFilesTest, RetryCountFromItsText) {
  struct Case {
    const char* value;
    int16_t expected;
  };
  // Leading blanks and a plus sign are accepted, but trailing characters spoil the number. 32767
  // is the largest value that fits; 40000 does not fit a signed 16-bit count and falls back to 5.
  const Case cases[] = {{nullptr, 5},     {"", 5},  {"abc", 5}, {"0", 5},  {"-3", 5}, {"40000", 5},
                        {"32767", 32767}, {"7", 7}, {" 7", 7},  {"7x", 5}, {"+2", 2}};
  for (const auto& c : cases)
    EXPECT_EQ(DosFiles::RetryCountFromText(c.value), c.expected) << (c.value ? c.value : "unset");
}

TEST_F(DosFilesTest, BlankNamesMakeNoCall) {
  EXPECT_EQ(files_->dos_open("   ", 0), -1);
  // Tab and CR are at or below 20h, so they are trimmed like blanks and nothing is left of the
  // name.
  EXPECT_EQ(files_->dos_create(" \t\r"), -1);
  EXPECT_FALSE(files_->dos_exists(" "));
  files_->dos_delete("  ");
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(Elapsed(), 0);
  EXPECT_EQ(files_->CurrentName(), "");
  TextFile text(*files_, "  ");
  // Only a nonzero result is asked for; which one a blank name gives is left open.
  EXPECT_NE(text.OpenRead(), 0);
}

TEST_F(DosFilesTest, CreateFailureIsReportedOnce) {
  // Unlike an open refused for access, a failed create is not repeated: one report and one pause.
  EXPECT_EQ(files_->dos_create("NODIR\\NEW.DAT"), -1);
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0], " DOS error [DIR NOT FOUND] on file [NODIR\\NEW.DAT] during [CREAT]");
  EXPECT_EQ(Elapsed(), 3000);
}

TEST_F(DosFilesTest, CreateEmptiesAndOpenFindsAnyCase) {
  Put("player.dat", "old contents");
  int h = files_->dos_open("PLAYER.DAT", 2);
  ASSERT_NE(h, -1);
  files_->dos_close(h);
  files_->dos_truncate("PLAYER.DAT");
  EXPECT_EQ(Get("player.dat"), "");
  // This check needs a host file system that tells upper from lower case.
  EXPECT_FALSE(fs::exists("PLAYER.DAT"));  // the sysop's file was used, no second one
  EXPECT_TRUE(files_->dos_exists("Player.Dat"));
  files_->dos_delete("PLAYER.dat");
  EXPECT_FALSE(fs::exists("player.dat"));
  EXPECT_TRUE(reports_.empty());
}

TEST_F(DosFilesTest, BadHandlesAreReportedOnceEach) {
  uint8_t buffer[4] = {1, 2, 3, 4};
  EXPECT_EQ(files_->dos_read(999, buffer, 4), -1);
  files_->dos_write(999, buffer, 4);
  EXPECT_TRUE(files_->ShortWrite());
  EXPECT_EQ(files_->LastResult(), -1);
  files_->dos_lseek(999, 0, 0);
  files_->dos_rseek(999, 1, 10, 0);
  ASSERT_EQ(reports_.size(), 4u);
  // Error 6 appears as its number where other errors have words. The name is empty because no file
  // has been named yet and handle 999 has no entry.
  EXPECT_EQ(reports_[0], " DOS error [6] on file [] during [READ]");
  EXPECT_EQ(reports_[1], " DOS error [6] on file [] during [WRITE]");
  EXPECT_EQ(reports_[2], " DOS error [6] on file [] during [LSEEK]");
  EXPECT_EQ(reports_[3], " DOS error [6] on file [] during [RSEEK]");
  EXPECT_EQ(Elapsed(), 4 * 3000);
  files_->dos_close(999);  // not reported
  EXPECT_EQ(reports_.size(), 4u);
}

TEST_F(DosFilesTest, FullDiskIsAShortWriteWithoutReport) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Every write to this device fails with ENOSPC, which stands in for a full disk.
  int h = files_->dos_open("/dev/full", 2);
  ASSERT_NE(h, -1);
  uint8_t byte = 'x';
  files_->dos_write(h, &byte, 1);
  EXPECT_TRUE(files_->ShortWrite());
  // The result is the count of bytes written, here 0, and not the -1 of a reported failure such as
  // a bad handle.
  EXPECT_EQ(files_->LastResult(), 0);
  EXPECT_TRUE(reports_.empty());
  files_->dos_close(h);
}

TEST_F(DosFilesTest, WriteSeekAndPosition) {
  int h = files_->dos_create("REC.DAT");
  ASSERT_NE(h, -1);
  const uint8_t data[] = "0123456789";
  files_->dos_write(h, data, 10);
  EXPECT_FALSE(files_->ShortWrite());
  EXPECT_EQ(files_->LastResult(), 10);
  files_->dos_lseek(h, 0, 2);
  EXPECT_EQ(files_->dos_position(), 10);
  // Record 2 of size 3 starts at byte 6, so the next read of 4 bytes takes "6789" and reaches the
  // end; the read after it gives 0.
  files_->dos_rseek(h, 2, 3, 0);
  EXPECT_EQ(files_->dos_position(), 6);
  uint8_t got[4] = {};
  EXPECT_EQ(files_->dos_read(h, got, 4), 4);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(got), 4), "6789");
  EXPECT_EQ(files_->dos_read(h, got, 4), 0);
  // Record times size is unsigned: 40000 records of 2 bytes lie at 80000.
  files_->dos_rseek(h, 40000, 2, 0);
  // A product cut to 16 bits would give 14464 instead. The position may lie far past the end of
  // this 10-byte file.
  EXPECT_EQ(files_->dos_position(), 80000);
  files_->dos_close(h);
  EXPECT_TRUE(reports_.empty());
}

TEST_F(DosFilesTest, EveryHandleKeepsItsName) {
  Put("A.DAT", "a");
  Put("B.DAT", "b");
  int a = files_->dos_open("A.DAT", 0);
  int b = files_->dos_open("B.DAT", 0);
  EXPECT_EQ(files_->CurrentName(), "B.DAT");
  EXPECT_EQ(files_->HandleName(a), "A.DAT");
  EXPECT_EQ(files_->HandleName(b), "B.DAT");
  files_->dos_close(a);
  EXPECT_EQ(files_->HandleName(a), "A.DAT");  // never cleared
  // Even a mere question about a file that is absent makes its name the current one.
  files_->dos_exists("OTHER.DAT");
  EXPECT_EQ(files_->HandleName(12345), "OTHER.DAT");  // no entry: the current name

  std::vector<int> many;
  for (int i = 0; i < 12; ++i) many.push_back(files_->dos_open("B.DAT", 0));
  // Twelve handles open at once are distinct and start at 0 or above, so the last is at least 11.
  // That checks that names are kept for higher handles too.
  EXPECT_GE(many.back(), 11);
  files_->dos_exists("X");
  EXPECT_EQ(files_->HandleName(many.back()), "B.DAT");
  for (int h : many) files_->dos_close(h);
  files_->dos_close(b);
}

TEST_F(DosFilesTest, ReportSinkCanBeSwitchedAndRestored) {
  std::vector<std::string> captured;
  files_->SetReportSink([&](std::string_view l) { captured.emplace_back(l); });
  files_->dos_open("NODIR\\X", 0);
  // The sink refers to a local vector, so it must be taken out before the test returns.
  files_->SetReportSink(nullptr);
  files_->dos_open("NODIR\\Y", 0);
  EXPECT_EQ(captured.size(), 1u);
  EXPECT_EQ(reports_.size(), 1u);
}

// ---------------------------------------------------------------------------
// Locks.

TEST_F(DosFilesTest, LockConflictsBetweenTwoOpensAnswerFalseWithoutReport) {
  Put("HS.DAT", std::string(100, 'h'));
  int first = files_->dos_open("HS.DAT", 2);
  int second = files_->dos_open("HS.DAT", 2);
  EXPECT_TRUE(files_->dos_lock(first, 0, 50));
  EXPECT_FALSE(files_->dos_lock(second, 10, 5));
  EXPECT_TRUE(files_->dos_lock(second, 50, 50));  // the next region is free
  files_->dos_unlock(first, 0, 50);
  EXPECT_TRUE(files_->dos_lock(second, 10, 5));
  // Byte 60 lies in the region the second handle holds, so a wait that did not stop at length 0
  // would hang here.
  EXPECT_TRUE(files_->dos_lock_wait(first, 60, 0));  // nothing to lock
  // One unlock over the whole range drops both locks of the second handle, 10 to 14 and 50 to 99.
  // Otherwise the wait below would never end, as no other thread could release them.
  files_->dos_unlock(second, 0, 100);
  EXPECT_TRUE(files_->dos_lock_wait(first, 0, 100));
  EXPECT_TRUE(reports_.empty());
  EXPECT_EQ(Elapsed(), 0);
  files_->dos_close(first);
  // Closing the holder frees the region.
  EXPECT_TRUE(files_->dos_lock(second, 0, 100));
  files_->dos_close(second);
}

// In real time: a bounded wait ends as the holder lets go (not at a
// polling step after it), and at its bound while the holder keeps it.
TEST_F(DosFilesTest, ABoundedLockWaitEndsWhenTheHolderLetsGo) {
  Put("ZORB10.LCK", "");
  // The holder is another open of the file, let go from another thread.
  const int holder = ::open("ZORB10.LCK", O_RDWR | O_CLOEXEC);
  ASSERT_GE(holder, 0);
  // Zeroing the structure is required: open-file-description locks demand that l_pid be 0.
  struct flock region = {};
  region.l_type = F_WRLCK;
  region.l_whence = SEEK_SET;
  // The file is empty, yet byte 1 can be locked, because POSIX locks may cover bytes past the end.
  region.l_start = 1;
  region.l_len = 1;
  ASSERT_EQ(::fcntl(holder, F_OFD_SETLK, &region), 0);
  const int waiter = files_->dos_open("ZORB10.LCK", 2);
  auto now = [] { return std::chrono::steady_clock::now(); };
  auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };

  auto start = now();
  EXPECT_FALSE(files_->dos_lock_wait_for(waiter, 1, 1, 100));
  EXPECT_EQ(files_->LastResult(), 33);
  // One millisecond of slack allows for rounding between the timer and the clock; the upper bound
  // is loose for a busy machine.
  EXPECT_GE(ms(now() - start), 99.0);
  EXPECT_LT(ms(now() - start), 900.0);

  std::chrono::steady_clock::time_point let_go;
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Taken before the unlock, so the measured delay includes the unlock call itself and can't
    // come out negative.
    let_go = now();
    struct flock unlock = region;
    unlock.l_type = F_UNLCK;
    ::fcntl(holder, F_OFD_SETLK, &unlock);
  });
  EXPECT_TRUE(files_->dos_lock_wait_for(waiter, 1, 1, 5000));
  const auto got = now();
  // Joining first makes it sound to read let_go, which the other thread wrote.
  release.join();
  // Well within one of the 20 ms polling steps of before, on a loaded
  // machine.
  EXPECT_LT(ms(got - let_go), 15.0);
  EXPECT_TRUE(reports_.empty());
  files_->dos_close(waiter);
  ::close(holder);
}

TEST_F(DosFilesTest, ReadOnlyHandlesShareTheirLocks) {
  Put("Q.DAT", "0123456789");
  int a = files_->dos_open("Q.DAT", 0);
  int b = files_->dos_open("Q.DAT", 0);
  int w = files_->dos_open("Q.DAT", 2);
  EXPECT_TRUE(files_->dos_lock(a, 0, 10));
  EXPECT_TRUE(files_->dos_lock(b, 0, 10));
  // The handle opened for writing asks for an exclusive lock, which the two shared locks keep out.
  EXPECT_FALSE(files_->dos_lock(w, 0, 10));
  EXPECT_TRUE(reports_.empty());
  files_->dos_close(a);
  files_->dos_close(b);
  files_->dos_close(w);
}

TEST_F(DosFilesTest, LockOnABadHandleIsReported) {
  EXPECT_FALSE(files_->dos_lock(999, 0, 1));
  files_->dos_unlock(999, 0, 1);
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_NE(reports_[0].find("during [LOCK]"), std::string::npos);
  EXPECT_NE(reports_[1].find("during [UNLCK]"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The text-file face.

TEST_F(DosFilesTest, AppendingOverwritesATrailingCtrlZ) {
  struct Case {
    std::string before;
    std::string after;
  };
  const std::string block(128, 'b');
  // In the fifth case the new text starts at byte 130, on the first Ctrl-Z, and covers it and
  // "zz". The final Ctrl-Z stays behind the new text, which is why only the front of the file is
  // compared.
  const Case cases[] = {
      {"", "new"},
      {"abc\x1A", "abcnew"},
      {"abc", "abcnew"},
      // Only the last 128-byte block is searched, from its start.
      {"ab\x1A" + block, "ab\x1A" + block + "new"},
      {block + "xy\x1Azz\x1A", block + "xynew"},
      {block + "\x1A", block + "new"},
  };
  for (const auto& c : cases) {
    Put("LOG.TXT", c.before);
    TextFile log(*files_, "LOG.TXT");
    ASSERT_EQ(log.OpenAppend(), 0);
    EXPECT_TRUE(log.Write("new"));
    EXPECT_TRUE(log.Close());
    std::string got = Get("LOG.TXT");
    // Bytes after the new text belonged to the old file and stay.
    EXPECT_EQ(got.substr(0, c.after.size()), c.after) << testing::PrintToString(c.before);
  }
  fs::remove("LOG.TXT");
  TextFile fresh(*files_, "LOG.TXT");
  ASSERT_EQ(fresh.OpenAppend(), 0);
  fresh.Write("first\r\n");
  fresh.Close();
  EXPECT_EQ(Get("LOG.TXT"), "first\r\n");
  EXPECT_TRUE(reports_.empty());
}

TEST_F(DosFilesTest, WrittenTextReachesTheFileInBufferPieces) {
  TextFile out(*files_, "OUT.TXT");
  ASSERT_EQ(out.OpenRewrite(), 0);
  EXPECT_TRUE(out.Write(std::string(100, 'a')));
  EXPECT_EQ(Get("OUT.TXT").size(), 0u);
  EXPECT_TRUE(out.Write(std::string(100, 'b')));
  // Of the 200 bytes written so far, one full buffer of 128 has gone out; the other 72 wait for
  // Close.
  EXPECT_EQ(Get("OUT.TXT").size(), 128u);
  EXPECT_TRUE(out.Close());
  EXPECT_EQ(Get("OUT.TXT"), std::string(100, 'a') + std::string(100, 'b'));
}

// Collects lines up to and including the lone 1Ah that marks the end, so expected lists finish
// with it. The line limit keeps a reader that never reports the end from looping forever.
std::vector<std::string> ReadAll(TextFile& f, std::size_t capacity, int max_lines = 20) {
  std::vector<std::string> lines;
  for (int i = 0; i < max_lines; ++i) {
    std::string line = f.ReadLine(capacity);
    lines.push_back(line);
    if (line == "\x1A") break;
  }
  return lines;
}

TEST_F(DosFilesTest, ReadTextLineCases) {
  const std::string z = "\x1A";
  const std::string l255(255, 'x');
  struct Case {
    const char* what;
    std::string data;
    std::size_t capacity;
    std::vector<std::string> lines;
  };
  // The text with "cd" after Ctrl-Z is split into two literals because c and d are hex digits and
  // would be taken into the escape.
  const Case cases[] = {
      {"empty file", "", 256, {z}},
      {"CR LF lines", "one\r\ntwo\r\n", 256, {"one", "two", z}},
      {"last line without LF", "one\ntwo", 256, {"one", "two", z}},
      {"empty lines stay", "\r\n\r\nx\r\n", 256, {"", "", "x", z}},
      {"CR anywhere is dropped", "a\rb\r\n", 256, {"ab", z}},
      {"control bytes are kept", "a\tb\x07\n", 256, {"a\tb\x07", z}},
      {"255 characters at 256", l255 + "\r\n", 256, {l255, z}},
      {"longer: the rest up to LF is dropped", "abcdefgh\r\nnext\r\n", 5, {"abcd", "next", z}},
      {"Ctrl-Z ends the line, reading goes on",
       "ab\x1A"
       "cd\r\n",
       256,
       {"ab", "cd", z}},
      {"trailing Ctrl-Z", "ab\r\n\x1A", 256, {"ab", z}},
      {"a bare CR before the end", "ab\n\r", 256, {"ab", z}},
  };
  for (const auto& c : cases) {
    Put("T.TXT", c.data);
    // The buffer size governs writing; reads fill at least 32 KiB, so a size of 3 must give the
    // same lines as 128.
    for (std::size_t buffer : {std::size_t{3}, std::size_t{128}}) {
      TextFile f(*files_, "T.TXT", buffer);
      ASSERT_EQ(f.OpenRead(), 0);
      EXPECT_EQ(ReadAll(f, c.capacity), c.lines) << c.what << ", buffer " << buffer;
      f.Close();
    }
    // Read whole: the same lines, counted by skipping, then again after a
    // rewind, with the file gone meanwhile.
    TextFile f(*files_, "T.TXT");
    ASSERT_EQ(f.OpenReadWhole(), 0);
    fs::remove("T.TXT");
    std::size_t skipped = 0;
    while (!f.AtEnd()) {
      f.SkipLine();
      ++skipped;
    }
    f.Rewind();
    const auto lines = ReadAll(f, c.capacity);
    EXPECT_EQ(lines, c.lines) << c.what << ", read whole";
    f.Rewind();
    std::size_t read = 0;
    while (!f.AtEnd()) {
      f.ReadLine(c.capacity);
      ++read;
    }
    // The count is compared with a second pass under the same AtEnd test, not with the expected
    // list, since that list also holds the closing 1Ah.
    EXPECT_EQ(skipped, read) << c.what;
  }
  EXPECT_TRUE(reports_.empty());
}

// Text is read in large blocks: lines, CR LF pairs and a Ctrl-Z that fall
// across the end of a block come out as within one.
TEST_F(DosFilesTest, LinesAcrossReadBlocksComeOutWhole) {
  std::vector<std::string> lines;
  std::string data;
  // Lengths run from 0 to 199, so lines meet the block ends at uneven places and still fit the
  // capacity of 256.
  for (int i = 0; data.size() < 3 * 32768; ++i) {
    lines.push_back(
        std::string(static_cast<std::size_t>(i * 37 % 200), static_cast<char>('a' + i % 26)));
    data += lines.back() + "\r\n";
  }
  // A Ctrl-Z just after the end of the second block ends a line there.
  data.insert(2 * 32768, "\x1A");
  Put("T.TXT", data);
  TextFile f(*files_, "T.TXT");
  ASSERT_EQ(f.OpenRead(), 0);
  std::string joined;
  for (;;) {
    std::string line = f.ReadLine(256);
    if (line == "\x1A") break;
    joined += line + "|";
  }
  std::string expected;
  // Tracks where each line starts in data, counting the inserted Ctrl-Z once it has been passed.
  std::size_t at = 0;
  for (const auto& line : lines) {
    const std::size_t end = at + line.size() + 2;
    if (at < 2 * 32768 && 2 * 32768 <= at + line.size()) {
      // The line the Ctrl-Z falls in is two lines (or one, when it falls
      // at the line's start).
      const std::size_t cut = 2 * 32768 - at;
      if (cut > 0) expected += line.substr(0, cut) + "|";
      expected += line.substr(cut) + "|";
      at = end + 1;
      continue;
    }
    expected += line + "|";
    at = end + (at <= 2 * 32768 && 2 * 32768 < end ? 1 : 0);
  }
  EXPECT_EQ(joined, expected);
}

TEST_F(DosFilesTest, AtEndSeesTheEndOfDataOrACtrlZ) {
  Put("T.TXT", "a\r\nb\r\n\x1A");
  TextFile f(*files_, "T.TXT");
  ASSERT_EQ(f.OpenRead(), 0);
  EXPECT_FALSE(f.AtEnd());
  EXPECT_EQ(f.ReadLine(), "a");
  EXPECT_FALSE(f.AtEnd());
  EXPECT_EQ(f.ReadLine(), "b");
  EXPECT_TRUE(f.AtEnd());
  f.Close();
  // A closed file answers as one at its end, so a loop on AtEnd stops.
  EXPECT_TRUE(f.AtEnd());
  EXPECT_EQ(f.ReadLine(), "\x1A");  // not open
}

TEST_F(DosFilesTest, AnUnnamedFileTakesItsNameWhole) {
  Put("HS.DAT", "old");
  // An unusual mode, so that the check further down shows the bits were taken from this file and
  // not from a default.
  fs::permissions("HS.DAT", fs::perms(0640));
  int h = files_->dos_create_unnamed("HS.DAT");
  if (h == -1) GTEST_SKIP() << "no unnamed files on this file system";
  const std::string text = "new text";
  files_->dos_write(h, reinterpret_cast<const uint8_t*>(text.data()),
                    static_cast<uint16_t>(text.size()));
  EXPECT_TRUE(files_->dos_commit(h));
  // Nothing of it shows in the directory until it is linked.
  EXPECT_EQ(std::distance(fs::directory_iterator("."), fs::directory_iterator()), 1);
  // The link must come before the close: a file without any name is gone once its last handle
  // closes.
  EXPECT_TRUE(files_->dos_link_unnamed(h, "HS.DAT.NEW"));
  EXPECT_FALSE(files_->dos_link_unnamed(h, "HS.DAT.NEW"));  // a name that exists is not taken over
  files_->dos_close(h);
  EXPECT_EQ(Get("HS.DAT.NEW"), "new text");
  EXPECT_EQ(fs::status("HS.DAT.NEW").permissions() & fs::perms::all, fs::perms(0640));
  EXPECT_EQ(Get("HS.DAT"), "old");
  EXPECT_TRUE(reports_.empty());
}

TEST_F(DosFilesTest, WhatMayBeReplacedAndCutBack) {
  EXPECT_TRUE(files_->dos_may_replace("ABSENT.DAT"));
  Put("PLAIN.DAT", "0123456789");
  EXPECT_TRUE(files_->dos_may_replace("PLAIN.DAT"));
  fs::create_directory("DIR.DAT");
  EXPECT_FALSE(files_->dos_may_replace("DIR.DAT"));

  int h = files_->dos_open("PLAIN.DAT", 2);
  ASSERT_NE(h, -1);
  EXPECT_TRUE(files_->dos_set_length(h, 4));
  // A negative length is refused and leaves the four bytes as they are.
  EXPECT_FALSE(files_->dos_set_length(h, -1));
  files_->dos_close(h);
  EXPECT_EQ(Get("PLAIN.DAT"), "0123");
}

}  // namespace
