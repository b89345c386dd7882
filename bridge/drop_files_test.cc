// The hosts' drop files: each format and each known oddity of a host as
// the bytes that host writes, built from named fields.
#include "bridge/drop_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "bridge/drop_fixtures.h"
#include "tests/fixtures/board_fixture.h"

namespace {

using fixture::Bytes;

const CivilTime kNow{2026, 6, 15, 14, 33, 0, 0};

TEST(Door32Sys, WhatEachHostWrites) {
  struct Case {
    const char* what;
    fixture::Door32Sys file;
    std::string name;
    CommType comm;
    std::optional<int> handle;
    int minutes;
    bool unlimited;
    char graphics;
    std::optional<int> node;
  };
  auto with = [](auto change) {
    fixture::Door32Sys f;
    change(f);
    return f;
  };
  const Case cases[] = {
      {"a telnet caller on a socket", {}, "Jane Doe", CommType::kTelnet, 5, 45, false, 'Y', 3},
      {"the sysop on the host's console, no ANSI",
       with([](auto& f) { f.comm_type = "0"; f.handle = "0"; f.emulation = "0"; }),
       "Jane Doe", CommType::kLocal, 0, 45, false, 'N', 3},
      {"a serial caller", with([](auto& f) { f.comm_type = "1"; }), "Jane Doe", CommType::kSerial, 5, 45, false, 'Y', 3},
      {"no limit as 32767", with([](auto& f) { f.minutes_left = "32767"; }),
       "Jane Doe", CommType::kTelnet, 5, kUnlimitedMinutes, true, 'Y', 3},
      {"no limit as -1", with([](auto& f) { f.minutes_left = "-1"; }),
       "Jane Doe", CommType::kTelnet, 5, kUnlimitedMinutes, true, 'Y', 3},
      {"seconds where minutes belong", with([](auto& f) { f.minutes_left = "2700"; }),
       "Jane Doe", CommType::kTelnet, 5, 45, false, 'Y', 3},
      {"seconds beyond a day", with([](auto& f) { f.minutes_left = "99999999"; }),
       "Jane Doe", CommType::kTelnet, 5, kUnlimitedMinutes, true, 'Y', 3},
      {"nodes counted from 0", with([](auto& f) { f.node = "0"; }), "Jane Doe", CommType::kTelnet, 5, 45, false, 'Y', 0},
      {"LF line ends and trailing blanks",
       with([](auto& f) { f.line_end = "  \n"; f.real_name = "Jane Doe   "; }),
       "Jane Doe", CommType::kTelnet, 5, 45, false, 'Y', 3},
      {"ten lines, no node", with([](auto& f) { f.lines = 10; }), "Jane Doe", CommType::kTelnet, 5, 45, false, 'Y', std::nullopt},
      {"no real name: the alias", with([](auto& f) { f.real_name = ""; }), "JDOE", CommType::kTelnet, 5, 45, false, 'Y', 3},
      {"RIP emulation counts as ANSI", with([](auto& f) { f.emulation = "3"; }),
       "Jane Doe", CommType::kTelnet, 5, 45, false, 'Y', 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    auto call = ParseDoor32Sys(c.file.Text(), error);
    ASSERT_TRUE(call) << error;
    EXPECT_EQ(call->DoorName(false), c.name);
    EXPECT_EQ(call->comm, c.comm);
    EXPECT_EQ(call->handle, c.handle);
    EXPECT_EQ(call->minutes_left, c.minutes);
    EXPECT_EQ(call->unlimited, c.unlimited);
    EXPECT_EQ(call->graphics, c.graphics);
    EXPECT_EQ(call->node, c.node);
    EXPECT_EQ(call->security, 20);
  }
}

TEST(Door32Sys, AliasOnRequest) {
  std::string error;
  auto call = ParseDoor32Sys(fixture::Door32Sys{}.Text(), error);
  ASSERT_TRUE(call);
  EXPECT_EQ(call->DoorName(true), "JDOE");
}

TEST(Door32Sys, RefusedWhenItNamesNoCallerOrIsCut) {
  fixture::Door32Sys short_file;
  short_file.lines = 6;
  fixture::Door32Sys no_name;
  no_name.real_name = "";
  no_name.alias = "  ";
  fixture::Door32Sys no_time;
  no_time.minutes_left = "";
  for (const auto& f : {short_file, no_name, no_time}) {
    std::string error;
    EXPECT_FALSE(ParseDoor32Sys(f.Text(), error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(DoorSys, TheFieldsTaken) {
  std::string error;
  auto call = ParseDoorSys(fixture::DoorSys{}.Text(), error);
  ASSERT_TRUE(call) << error;
  EXPECT_EQ(call->real_name, "JOHN SMITH");
  EXPECT_EQ(call->alias, "JS");
  EXPECT_EQ(call->security, 30);
  EXPECT_EQ(call->minutes_left, 45);
  EXPECT_EQ(call->graphics, 'Y');
  EXPECT_EQ(call->page_length, 24);
  EXPECT_EQ(call->node, 2);
  EXPECT_EQ(call->city, "Springfield, IL");
  EXPECT_EQ(call->home_phone, "217-555-0199");
  EXPECT_EQ(call->data_phone, "217-555-0100");
  EXPECT_EQ(call->times_on, 42);
  EXPECT_EQ(call->last_date_on, "260614");
  EXPECT_EQ(call->last_time_on, "20:15");
  EXPECT_EQ(call->display, "-1");
  EXPECT_EQ(call->printer, " 0");
  EXPECT_EQ(call->k_allowed, 1000);
  EXPECT_EQ(call->k_today, 150);
  EXPECT_EQ(call->sysop_name, "FRED SYSOP");
  EXPECT_EQ(call->comm, CommType::kSerial);
  EXPECT_EQ(call->speed, 38400);
}

TEST(DoorSys, HostOddities) {
  struct Case {
    const char* what;
    fixture::DoorSys file;
    int minutes;
    bool unlimited;
    std::optional<int> node;
    char graphics;
    std::optional<int> security;
  };
  auto with = [](auto change) {
    fixture::DoorSys f;
    change(f);
    return f;
  };
  const Case cases[] = {
      {"seconds written in the minutes line too",
       with([](auto& f) { f.seconds_left = "7200"; f.minutes_left = "7200"; }), 120, false, 2, 'Y', 30},
      {"seconds in the minutes line, the seconds line empty",
       with([](auto& f) { f.seconds_left = ""; f.minutes_left = "3600"; }), 60, false, 2, 'Y', 30},
      {"no limit as 32767 minutes",
       with([](auto& f) { f.seconds_left = "1966020"; f.minutes_left = "32767"; }), kUnlimitedMinutes, true, 2, 'Y', 30},
      {"a day and more, the seconds agreeing",
       with([](auto& f) { f.seconds_left = "599940"; f.minutes_left = "9999"; }), kUnlimitedMinutes, true, 2, 'Y', 30},
      {"only the seconds line filled",
       with([](auto& f) { f.seconds_left = "1800"; f.minutes_left = ""; }), 30, false, 2, 'Y', 30},
      {"node 0 of a host that counts from 0", with([](auto& f) { f.node = "0"; }), 45, false, 0, 'Y', 30},
      {"an empty password line keeps the lines in place",
       with([](auto& f) { f.password = ""; }), 45, false, 2, 'Y', 30},
      {"a password line of blanks", with([](auto& f) { f.password = "     "; }), 45, false, 2, 'Y', 30},
      {"no graphics", with([](auto& f) { f.graphics = "NG"; }), 45, false, 2, 'N', 30},
      {"a seven-bit line", with([](auto& f) { f.graphics = "7E"; }), 45, false, 2, '7', 30},
      {"LF line ends", with([](auto& f) { f.line_end = "\n"; }), 45, false, 2, 'Y', 30},
      {"cut after line 20", with([](auto& f) { f.lines = 20; }), 45, false, 2, 'Y', 30},
      {"the sysop at the host's console", with([](auto& f) { f.port = "COM0:"; f.baud = "0"; }), 45, false, 2, 'Y', 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    auto call = ParseDoorSys(c.file.Text(), error);
    ASSERT_TRUE(call) << error;
    EXPECT_EQ(call->minutes_left, c.minutes);
    EXPECT_EQ(call->unlimited, c.unlimited);
    EXPECT_EQ(call->node, c.node);
    EXPECT_EQ(call->graphics, c.graphics);
    EXPECT_EQ(call->security, c.security);
    EXPECT_EQ(call->real_name, "JOHN SMITH");
  }
}

TEST(DoorSys, RefusedWhenTooShortOrNobody) {
  fixture::DoorSys short_file;
  short_file.lines = 12;
  fixture::DoorSys nobody;
  nobody.name = "";
  nobody.alias = "";
  for (const auto& f : {short_file, nobody}) {
    std::string error;
    EXPECT_FALSE(ParseDoorSys(f.Text(), error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(DoorSys, TimeLeftFromTheTwoLines) {
  struct Case {
    std::optional<long> seconds, minutes;
    int expected;
    bool unlimited;
  };
  const Case cases[] = {
      {2700, 45, 45, false},
      {2710, 45, 45, false},     // rounding between the lines
      {60, 60, 1, false},        // the same count twice: seconds
      {0, 0, 0, false},
      {std::nullopt, 45, 45, false},
      {std::nullopt, 65535, kUnlimitedMinutes, true},
      {std::nullopt, -1, kUnlimitedMinutes, true},
      {std::nullopt, -5, 0, false},
      {std::nullopt, std::nullopt, 0, false},
      {5400, std::nullopt, 90, false},
      {3000, 1500, 25, false},   // more than a day of "minutes" the seconds do not back
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.seconds.value_or(-99) << " / " << c.minutes.value_or(-99));
    TimeLeft t = DoorSysTimeLeft(c.seconds, c.minutes);
    EXPECT_EQ(t.minutes, c.expected);
    EXPECT_EQ(t.unlimited, c.unlimited);
  }
}

// PCBOARD.SYS at 14:33, the caller on since 14:03 with 60 minutes.
struct PcbCase {
  const char* what;
  fixture::PcbSys sys;
  TimeUnit unit;
  int minutes;
  bool unlimited;
  bool seconds;
};

fixture::PcbSys Pcb(void (*change)(fixture::PcbSys&)) {
  fixture::PcbSys f;
  change(f);
  return f;
}

TEST(PcbSys, TimeAsEachHostWritesIt) {
  const PcbCase cases[] = {
      {"the board's own record", {}, TimeUnit::kAuto, 30, false, false},
      {"128 bytes", Pcb([](auto& f) { f.length = 128; }), TimeUnit::kAuto, 30, false, false},
      {"148 bytes", Pcb([](auto& f) { f.tail = Bytes(4, 0); }), TimeUnit::kAuto, 30, false, false},
      {"earlier use today stored negative", Pcb([](auto& f) { f.used_today = -20; }), TimeUnit::kAuto, 10, false, false},
      {"earlier use today stored positive", Pcb([](auto& f) { f.used_today = 20; }), TimeUnit::kAuto, 10, false, false},
      {"added and credited minutes", Pcb([](auto& f) { f.added_minutes = 5; f.credit_minutes = 2; }),
       TimeUnit::kAuto, 37, false, false},
      {"no limit as 32767", Pcb([](auto& f) { f.time_allowed = 32767; }), TimeUnit::kAuto, kUnlimitedMinutes, true, false},
      {"no limit as -1", Pcb([](auto& f) { f.time_allowed = -1; }), TimeUnit::kAuto, kUnlimitedMinutes, true, false},
      {"used up", Pcb([](auto& f) { f.time_allowed = 20; }), TimeUnit::kAuto, 0, false, false},
      // WWIV: every time field counts seconds; the logon second of 14:03
      // does not fit a 16-bit field as minutes would.
      {"seconds throughout, logon in seconds",
       Pcb([](auto& f) { f.time_allowed = 3600; f.logon_minutes = static_cast<int16_t>(50580); }),
       TimeUnit::kAuto, 60, false, true},
      {"seconds, told by an allowance no day has",
       Pcb([](auto& f) { f.time_allowed = 5400; f.used_today = -600; }), TimeUnit::kAuto, 80, false, true},
      {"seconds as the sysop says", Pcb([](auto& f) { f.time_allowed = 1200; }), TimeUnit::kSeconds, 20, false, true},
      {"minutes as the sysop says", Pcb([](auto& f) { f.time_allowed = 1200; }), TimeUnit::kMinutes, 1170, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    auto call = ParsePcbSys(c.sys.FileBytes(), nullptr, c.unit, kNow, error);
    ASSERT_TRUE(call) << error;
    EXPECT_EQ(call->minutes_left, c.minutes);
    EXPECT_EQ(call->unlimited, c.unlimited);
    EXPECT_EQ(call->pcbsys_seconds, c.seconds);
    EXPECT_EQ(call->real_name, "JOHN SMITH");
    EXPECT_EQ(call->first_name, "JOHN");
    EXPECT_EQ(call->pcbsys, c.sys.FileBytes());
  }
}

TEST(PcbSys, OtherFields) {
  fixture::PcbSys f;
  f.graphics = 'N';
  f.connect_speed = "Local";
  f.page_bell = " 0";
  f.download_k_allowed = 500;
  std::string error;
  auto call = ParsePcbSys(f.FileBytes(), nullptr, TimeUnit::kAuto, kNow, error);
  ASSERT_TRUE(call) << error;
  EXPECT_EQ(call->graphics, 'N');
  EXPECT_EQ(call->speed, 0);
  EXPECT_EQ(call->page_bell, " 0");
  EXPECT_EQ(call->display, "-1");
  EXPECT_EQ(call->k_allowed, 500);
  EXPECT_FALSE(call->security);  // PCBOARD.SYS alone does not say
  EXPECT_FALSE(call->notes.empty());
}

TEST(PcbSys, RefusedWithoutACaller) {
  fixture::PcbSys blank;
  blank.full_name = "";
  fixture::PcbSys nul;
  nul.full_name_first_byte = 0;
  fixture::PcbSys cut;
  cut.length = 100;
  for (const auto& f : {blank, nul, cut}) {
    std::string error;
    EXPECT_FALSE(ParsePcbSys(f.FileBytes(), nullptr, TimeUnit::kAuto, kNow, error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(PcbSys, TheUsersFileBesideIt) {
  fixture::PcbSys sys;
  struct Case {
    const char* what;
    Bytes sidecar;
    std::optional<int> security;
    std::optional<int> page_length;
  };
  fixture::UsersSys users_sys;  // a 40-byte header and the fixed record
  fixture::UserRecord record;   // a record of the board's users file
  record.security = 55;
  record.page_length = 30;
  fixture::UsersSys someone_else;
  someone_else.name = "MARY MAJOR";
  fixture::UsersSys bad_level;
  bad_level.security = -3;
  const Case cases[] = {
      {"USERS.SYS", users_sys.Bytes(), 40, 22},
      {"USER.SYS as a users record", record.Record(), 55, 30},
      {"a users file of another caller", someone_else.Bytes(), std::nullopt, std::nullopt},
      {"a security level no board has", bad_level.Bytes(), std::nullopt, std::nullopt},
      {"too short", Bytes(60, 0), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    auto call = ParsePcbSys(sys.FileBytes(), &c.sidecar, TimeUnit::kAuto, kNow, error);
    ASSERT_TRUE(call) << error;
    EXPECT_EQ(call->security, c.security);
    EXPECT_EQ(call->page_length, c.page_length);
  }
}

TEST(FindDropFile, CaseBlindAndInOrder) {
  fixture::TempDir dir("drop");
  std::string error;
  EXPECT_EQ(FindDropFile(dir.Path(), error), "");
  EXPECT_FALSE(error.empty());

  fixture::WriteFileBytes(dir.File("pcboard.sys"), fixture::PcbSys{}.FileBytes());
  EXPECT_EQ(FindDropFile(dir.Path(), error), dir.File("pcboard.sys"));
  fixture::WriteFileBytes(dir.File("Door.Sys"), fixture::DoorSys{}.Text());
  EXPECT_EQ(FindDropFile(dir.Path(), error), dir.File("Door.Sys"));
  fixture::WriteFileBytes(dir.File("DOOR32.SYS"), fixture::Door32Sys{}.Text());
  EXPECT_EQ(FindDropFile(dir.Path(), error), dir.File("DOOR32.SYS"));

  // A path in another case than the file's.
  EXPECT_EQ(FindDropFile(dir.File("door.sys"), error), dir.File("Door.Sys"));
  EXPECT_EQ(FindDropFile(dir.File("nothing.sys"), error), "");
}

TEST(ReadDropFile, ByNameAndByContent) {
  fixture::TempDir dir("drop");
  fixture::WriteFileBytes(dir.File("door.sys"), fixture::DoorSys{}.Text());
  fixture::WriteFileBytes(dir.File("node1.drop"), fixture::Door32Sys{}.Text());
  fixture::WriteFileBytes(dir.File("caller.dat"), fixture::PcbSys{}.FileBytes());
  fixture::WriteFileBytes(dir.File("users.sys"), fixture::UsersSys{}.Bytes());
  std::string error;
  auto a = ReadDropFile(dir.Path(), TimeUnit::kAuto, kNow, error);
  ASSERT_TRUE(a) << error;
  EXPECT_EQ(a->kind, DropKind::kDoorSys);
  EXPECT_EQ(a->path, dir.File("door.sys"));
  auto b = ReadDropFile(dir.File("node1.drop"), TimeUnit::kAuto, kNow, error);
  ASSERT_TRUE(b) << error;
  EXPECT_EQ(b->kind, DropKind::kDoor32Sys);
  auto c = ReadDropFile(dir.File("caller.dat"), TimeUnit::kAuto, kNow, error);
  ASSERT_TRUE(c) << error;
  EXPECT_EQ(c->kind, DropKind::kPcbSys);
  EXPECT_EQ(c->users_sidecar, dir.File("users.sys"));
  EXPECT_EQ(c->security, 40);
}

}  // namespace
