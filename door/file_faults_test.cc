// The caller log failing under the door, on a file system in memory that
// fails on purpose: a line that cannot be written whole ends the call
// through the fatal exit, once; a log that cannot be opened (or made) is
// left alone.
#include <gtest/gtest.h>

#include <cerrno>
#include <optional>
#include <ostream>
#include <string>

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

}  // namespace
