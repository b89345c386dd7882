// The caller log and PCBOARD.SYS failing under the door, on a file system
// in memory that fails on purpose. A caller-log line that cannot be written
// whole ends the call through the fatal exit, once; a log that cannot be
// opened (or made) is left alone. PCBOARD.SYS is never left short: it holds
// the door's whole image or the board's as it was.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "door/door.h"
#include "tests/fixtures/door_world.h"
#include "tests/fixtures/fake_files.h"
#include "tests/fixtures/world.h"

namespace {

using fixture::FakeFiles;

constexpr const char* kCallerLog = "/pcb/CALLER";
const std::string kEarlier = "EARLIER CALL" + std::string(50, ' ') + "\r\n";
const std::string kLine = "lost" + std::string(58, ' ') + "\r\n";
constexpr const char* kWriteError = "Runtime error: I/O: Disk write error";

// A remote call's door, its board's caller log on the fake disk.
struct FakeDiskDoor : fixture::FakeDisk, fixture::World {
  FakeDiskDoor() : fixture::World({2026, 6, 15, 14, 3, 0, 0}, fixture::Terminal::kHeadless, &disk) {
    const char* argv[] = {"/usr/games/zorb10", "NONE", "/pcb"};
    InitDoorSession(s, 3, argv, EnvironmentSettings{});
    s.bbs.caller_log_file = kCallerLog;
    disk.Put(kCallerLog, kEarlier);
  }
  fixture::DoorEnvironment environment;
};

struct CallerLogCase {
  const char* what;
  void (*arrange)(FakeFiles&);
  std::optional<int> exit_code;
  std::string caller_log;  // CALLER afterwards
  int errors_logged;       // write errors in "$door.err"
};

void PrintTo(const CallerLogCase& c, std::ostream* os) { *os << c.what; }

class CallerLogFaultTest : public ::testing::TestWithParam<CallerLogCase> {};

TEST_P(CallerLogFaultTest, EndsTheCallOrGoesOn) {
  const CallerLogCase& c = GetParam();
  FakeDiskDoor door;
  c.arrange(door.disk);
  EXPECT_EQ(fixture::DoorWorld::ExitCodeOf([&] { door.s.log->WriteCallerLog("lost"); }),
            c.exit_code);
  EXPECT_EQ(door.disk.Get(kCallerLog), c.caller_log);
  const std::string errors = door.disk.Get("$door.err");
  int logged = 0;
  for (auto at = errors.find(kWriteError); at != std::string::npos;
       at = errors.find(kWriteError, at + 1))
    ++logged;
  EXPECT_EQ(logged, c.errors_logged) << errors;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, CallerLogFaultTest,
    ::testing::Values(
        CallerLogCase{"taken in pieces", [](FakeFiles& d) { d.FaultsOf(kCallerLog).write_cap = 7; },
                      std::nullopt, kEarlier + kLine, 0},
        CallerLogCase{"its disk full",
                      [](FakeFiles& d) { d.FaultsOf(kCallerLog).write_error = ENOSPC; }, 99,
                      kEarlier, 1},
        // The error log is on the full disk too: the call ends all the same.
        CallerLogCase{"the one disk filling up mid-line", [](FakeFiles& d) { d.room = 10; }, 99,
                      kEarlier + kLine.substr(0, 10), 0},
        CallerLogCase{"on a busy share",
                      [](FakeFiles& d) { d.FaultsOf(kCallerLog).open_error = EBUSY; }, std::nullopt,
                      kEarlier, 0},
        CallerLogCase{"denied", [](FakeFiles& d) { d.FaultsOf(kCallerLog).open_error = EACCES; },
                      std::nullopt, kEarlier, 0},
        CallerLogCase{"in a directory that is gone",
                      [](FakeFiles& d) {
                        d.Unlink(kCallerLog);
                        d.parents_exist = false;
                      },
                      std::nullopt, "", 0}),
    [](const auto& p) { return fixture::CaseName(p.param.what); });

// The call's PCBOARD.SYS as the board left it (with bytes after the
// image), read by the door; the door has changed the minutes left.
struct PcbSysDoor : FakeDiskDoor {
  PcbSysDoor() {
    fixture::PcbSys sys;
    for (int i = 0; i < 40; ++i) sys.tail.push_back(static_cast<uint8_t>(0x80 + i));
    const fixture::Bytes bytes = sys.FileBytes();
    boards = std::string(bytes.begin(), bytes.end());
    disk.Put(path, boards);
    ReadPcbSys(s);
    s.caller.SetSysI16(pcbsys::kMinutesRemaining, 0x2A2A);
    doors = boards;
    doors.replace(pcbsys::kMinutesRemaining, 2, "**");
  }
  const std::string path = s.files.HostPathOf(s.config.pcbsys_path);
  std::string boards;  // the file as the board wrote it
  std::string doors;   // the image the door writes back
};

struct PcbSysCase {
  const char* what;
  void (*arrange)(PcbSysDoor&);
  std::optional<int> exit_code;
  bool written;              // the door's image, else the file as it was before the write
  std::string error_logged;  // in "$door.err"; empty: nothing
};

void PrintTo(const PcbSysCase& c, std::ostream* os) { *os << c.what; }

class PcbSysFaultTest : public ::testing::TestWithParam<PcbSysCase> {};

TEST_P(PcbSysFaultTest, HoldsTheWholeImageOrTheOldFile) {
  const PcbSysCase& c = GetParam();
  PcbSysDoor door;
  c.arrange(door);
  const std::string before = door.disk.Get(door.path);
  EXPECT_EQ(fixture::DoorWorld::ExitCodeOf([&] { WritePcbSys(door.s); }), c.exit_code);
  EXPECT_EQ(door.disk.Get(door.path), c.written ? door.doors : before);
  const std::string errors = door.disk.Get("$door.err");
  if (c.error_logged.empty())
    EXPECT_EQ(errors, "");
  else
    EXPECT_NE(errors.find(c.error_logged), std::string::npos) << errors;
}

constexpr const char* kWriteFailure = "WRITE FAILURE, FN=/PCB\\PCBOARD.SYS";

INSTANTIATE_TEST_SUITE_P(
    Faults, PcbSysFaultTest,
    ::testing::Values(PcbSysCase{"taken in pieces",
                                 [](PcbSysDoor& d) { d.disk.FaultsOf(d.path).write_cap = 7; },
                                 std::nullopt, true, ""},
                      // Written over its own bytes, the image needs no room.
                      PcbSysCase{"on a full disk", [](PcbSysDoor& d) { d.disk.room = 0; },
                                 std::nullopt, true, ""},
                      PcbSysCase{"failing every write",
                                 [](PcbSysDoor& d) { d.disk.FaultsOf(d.path).write_error = EIO; },
                                 99, false, kWriteFailure},
                      // Cut short by someone else meanwhile: the part past its end does
                      // not fit, and the file stays as it was found.
                      PcbSysCase{"cut short, on a disk without room for the rest",
                                 [](PcbSysDoor& d) {
                                   d.disk.Put(d.path, d.boards.substr(0, 128));
                                   d.disk.room = 8;
                                 },
                                 99, false, ""},
                      PcbSysCase{"grown past the image",
                                 [](PcbSysDoor& d) { d.disk.Put(d.path, d.boards + "more"); },
                                 std::nullopt, true, ""},
                      PcbSysCase{"not there", [](PcbSysDoor& d) { d.disk.Unlink(d.path); },
                                 std::nullopt, true, ""},
                      // Free again once the open has given up: still not made anew.
                      PcbSysCase{"on a share that frees after the retries",
                                 [](PcbSysDoor& d) {
                                   auto& faults = d.disk.FaultsOf(d.path);
                                   faults.open_error = EBUSY;
                                   faults.open_failures = d.s.files.RetryCount();
                                 },
                                 99, false, "[112] Can't open: /PCB\\PCBOARD.SYS"}),
    [](const auto& p) { return fixture::CaseName(p.param.what); });

}  // namespace
