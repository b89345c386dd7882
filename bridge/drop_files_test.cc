// The hosts' drop files: each format and each known oddity of a host as
// the bytes that host writes, built from named fields.
#include "bridge/drop_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "bridge/drop_fixtures.h"
#include "terminal/helpers.h"
#include "tests/fixtures/board_fixture.h"

namespace {

using fixture::Bytes;

// Minute 873 of the day. The PCBOARD.SYS fixtures log on at 14:03, so 30 minutes of the call are
// gone by now, and SynchronetPcbSys repeats 14:33 as a literal. Moving this time changes the
// expected minutes in the PcbSys tests, and that literal has to move with it.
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
  // Starts from the fixture's default file and returns a changed copy, so a case states just what
  // differs from an ordinary call. The parameter is auto because every lambda has a type of its
  // own.
  auto with = [](auto change) {
    fixture::Door32Sys f;
    change(f);
    return f;
  };
  const Case cases[] = {
      {"a telnet caller on a socket", {}, "Jane Doe", CommType::kTelnet, 5, 45, false, 'Y', 3},
      {"the sysop on the host's console, no ANSI", with([](auto& f) {
         f.comm_type = "0";
         f.handle = "0";
         f.emulation = "0";
       }),
       "Jane Doe", CommType::kLocal, 0, 45, false, 'N', 3},
      {"a serial caller", with([](auto& f) { f.comm_type = "1"; }), "Jane Doe", CommType::kSerial,
       5, 45, false, 'Y', 3},
      {"no limit as 32767", with([](auto& f) { f.minutes_left = "32767"; }), "Jane Doe",
       CommType::kTelnet, 5, kUnlimitedMinutes, true, 'Y', 3},
      {"no limit as -1", with([](auto& f) { f.minutes_left = "-1"; }), "Jane Doe",
       CommType::kTelnet, 5, kUnlimitedMinutes, true, 'Y', 3},
      {"seconds where minutes belong", with([](auto& f) { f.minutes_left = "2700"; }), "Jane Doe",
       CommType::kTelnet, 5, 45, false, 'Y', 3},
      {"seconds beyond a day", with([](auto& f) { f.minutes_left = "99999999"; }), "Jane Doe",
       CommType::kTelnet, 5, kUnlimitedMinutes, true, 'Y', 3},
      {"nodes counted from 0", with([](auto& f) { f.node = "0"; }), "Jane Doe", CommType::kTelnet,
       5, 45, false, 'Y', 0},
      {"LF line ends and trailing blanks", with([](auto& f) {
         // The blanks before the LF end up at the end of every line, numbers included, so this
         // case covers trimming of the numeric fields as well as of the name.
         f.line_end = "  \n";
         f.real_name = "Jane Doe   ";
       }),
       "Jane Doe", CommType::kTelnet, 5, 45, false, 'Y', 3},
      {"ten lines, no node", with([](auto& f) { f.lines = 10; }), "Jane Doe", CommType::kTelnet, 5,
       45, false, 'Y', std::nullopt},
      {"no real name: the alias", with([](auto& f) { f.real_name = ""; }), "JDOE",
       CommType::kTelnet, 5, 45, false, 'Y', 3},
      {"RIP emulation counts as ANSI", with([](auto& f) { f.emulation = "3"; }), "Jane Doe",
       CommType::kTelnet, 5, 45, false, 'Y', 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    auto call = ParseDoor32Sys(c.file.Text(), error);
    // ASSERT and not EXPECT, because the lines below dereference the optional. A failure ends the
    // whole test, so the cases after it do not run; the trace names the one that stopped it.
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

// CR LF, LF and CR alone all end lines.
TEST(Door32Sys, EveryKindOfLineEnd) {
  for (const char* end : {"\r\n", "\n", "\r"}) {
    fixture::Door32Sys f;
    f.line_end = end;
    std::string error;
    auto call = ParseDoor32Sys(f.Text(), error);
    ASSERT_TRUE(call) << error;
    EXPECT_EQ(call->real_name, "Jane Doe");
    EXPECT_EQ(call->node, 3);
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
  // Blanks instead of an empty string: a name made of spaces has to count as no name.
  no_name.alias = "  ";
  fixture::Door32Sys no_time;
  no_time.minutes_left = "";
  for (const auto& f : {short_file, no_name, no_time}) {
    std::string error;
    EXPECT_FALSE(ParseDoor32Sys(f.Text(), error));
    // Callers show this text to explain the refusal, so a nullopt without a message counts as a
    // failure too.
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
  // When both time lines hold 7200 the count is seconds, giving 120 minutes. 32767 * 60 = 1966020
  // and 9999 * 60 = 599940, so in those two cases the seconds line confirms the minutes, and they
  // are cut to a whole day instead of being divided by 60.
  const Case cases[] = {
      {"seconds written in the minutes line too", with([](auto& f) {
         f.seconds_left = "7200";
         f.minutes_left = "7200";
       }),
       120, false, 2, 'Y', 30},
      {"seconds in the minutes line, the seconds line empty", with([](auto& f) {
         f.seconds_left = "";
         f.minutes_left = "3600";
       }),
       60, false, 2, 'Y', 30},
      {"no limit as 32767 minutes", with([](auto& f) {
         f.seconds_left = "1966020";
         f.minutes_left = "32767";
       }),
       kUnlimitedMinutes, true, 2, 'Y', 30},
      {"a day and more, the seconds agreeing", with([](auto& f) {
         f.seconds_left = "599940";
         f.minutes_left = "9999";
       }),
       kUnlimitedMinutes, true, 2, 'Y', 30},
      {"only the seconds line filled", with([](auto& f) {
         f.seconds_left = "1800";
         f.minutes_left = "";
       }),
       30, false, 2, 'Y', 30},
      {"node 0 of a host that counts from 0", with([](auto& f) { f.node = "0"; }), 45, false, 0,
       'Y', 30},
      {"an empty password line keeps the lines in place", with([](auto& f) { f.password = ""; }),
       45, false, 2, 'Y', 30},
      {"a password line of blanks", with([](auto& f) { f.password = "     "; }), 45, false, 2, 'Y',
       30},
      {"no graphics", with([](auto& f) { f.graphics = "NG"; }), 45, false, 2, 'N', 30},
      {"a seven-bit line", with([](auto& f) { f.graphics = "7E"; }), 45, false, 2, '7', 30},
      {"LF line ends", with([](auto& f) { f.line_end = "\n"; }), 45, false, 2, 'Y', 30},
      {"cut after line 20", with([](auto& f) { f.lines = 20; }), 45, false, 2, 'Y', 30},
      {"the sysop at the host's console", with([](auto& f) {
         f.port = "COM0:";
         f.baud = "0";
       }),
       45, false, 2, 'Y', 30},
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
  // The minutes line wins when the two roughly agree: 2710 seconds against 45 * 60 = 2700 still
  // gives 45. In the last row 1500 minutes would be 90000 seconds, but the other line says 3000,
  // so 1500 is itself read as seconds, 1500 / 60 = 25. Of the negative values -1 means no limit,
  // while -5 means nothing left.
  const Case cases[] = {
      {2700, 45, 45, false},
      {2710, 45, 45, false},  // rounding between the lines
      {60, 60, 1, false},     // the same count twice: seconds
      {0, 0, 0, false},
      {std::nullopt, 45, 45, false},
      {std::nullopt, 65535, kUnlimitedMinutes, true},
      {std::nullopt, -1, kUnlimitedMinutes, true},
      {std::nullopt, -5, 0, false},
      {std::nullopt, std::nullopt, 0, false},
      {5400, std::nullopt, 90, false},
      {3000, 1500, 25, false},  // more than a day of "minutes" the seconds do not back
  };
  for (const auto& c : cases) {
    // -99 stands for a missing line in the trace; no case uses it as a real value.
    SCOPED_TRACE(::testing::Message()
                 << c.seconds.value_or(-99) << " / " << c.minutes.value_or(-99));
    TimeLeft t = DoorSysTimeLeft(c.seconds, c.minutes);
    EXPECT_EQ(t.minutes, c.expected);
    EXPECT_EQ(t.unlimited, c.unlimited);
  }
}

// PCBOARD.SYS at 14:33, the caller on since 14:03 with 60 minutes.
struct PcbCase {
  const char* what;
  fixture::PcbSys sys;
  // An allowance of 1200 fits within a day, so its size does not reveal the unit. Two cases
  // therefore give it: kSeconds makes it 1200 / 60 = 20 minutes, kMinutes makes it 1200 - 30 =
  // 1170.
  TimeUnit unit;
  int minutes;
  bool unlimited;
  // The expected pcbsys_seconds. It has to be right even where the minutes are, because the values
  // carried back after the call are written in the unit it records.
  bool seconds;
};

// Takes a plain function pointer, so the lambdas passed in must not capture anything. Their auto&
// parameter is deduced as PcbSys& when they are converted to that pointer.
fixture::PcbSys Pcb(void (*change)(fixture::PcbSys&)) {
  fixture::PcbSys f;
  change(f);
  return f;
}

TEST(PcbSys, TimeAsEachHostWritesIt) {
  // In minutes the rule is allowance less the 30 since logon less earlier use: 60 - 30 - 20 = 10,
  // whichever sign the 20 is stored with. An allowance of 20 would give -10, which is held at 0.
  const PcbCase cases[] = {
      {"the board's own record", {}, TimeUnit::kAuto, 30, false, false},
      {"128 bytes", Pcb([](auto& f) { f.length = 128; }), TimeUnit::kAuto, 30, false, false},
      {"148 bytes", Pcb([](auto& f) { f.tail = Bytes(4, 0); }), TimeUnit::kAuto, 30, false, false},
      {"earlier use today stored negative", Pcb([](auto& f) { f.used_today = -20; }),
       TimeUnit::kAuto, 10, false, false},
      {"earlier use today stored positive", Pcb([](auto& f) { f.used_today = 20; }),
       TimeUnit::kAuto, 10, false, false},
      {"added and credited minutes", Pcb([](auto& f) {
         // Both extras raise the allowance: 60 + 5 + 2 - 30 = 37.
         f.added_minutes = 5;
         f.credit_minutes = 2;
       }),
       TimeUnit::kAuto, 37, false, false},
      {"no limit as 32767", Pcb([](auto& f) { f.time_allowed = 32767; }), TimeUnit::kAuto,
       kUnlimitedMinutes, true, false},
      {"no limit as -1", Pcb([](auto& f) { f.time_allowed = -1; }), TimeUnit::kAuto,
       kUnlimitedMinutes, true, false},
      {"used up", Pcb([](auto& f) { f.time_allowed = 20; }), TimeUnit::kAuto, 0, false, false},
      // WWIV: every time field counts seconds; the logon second of 14:03
      // does not fit a 16-bit field as minutes would.
      {"seconds throughout, logon in seconds", Pcb([](auto& f) {
         // 3600 / 60 = 60. In the seconds cases the 30 minutes since 14:03 are not deducted,
         // unlike in the minute cases above, so the expected value is 60 and not 30.
         f.time_allowed = 3600;
         // 14:03 is 843 * 60 = 50580 seconds after midnight, above the int16_t maximum of 32767.
         // The cast keeps the same 16 bits and shows them as -14956, so the fixture writes the
         // bytes the host would.
         f.logon_minutes = static_cast<int16_t>(50580);
       }),
       TimeUnit::kAuto, 60, false, true},
      {"seconds, told by an allowance no day has", Pcb([](auto& f) {
         // Here the logon field stays in minutes, which leaves the allowance to tell the unit:
         // 5400 is more than the 1440 minutes of a day. Then 5400 - 600 = 4800 seconds, or 80
         // minutes.
         f.time_allowed = 5400;
         f.used_today = -600;
       }),
       TimeUnit::kAuto, 80, false, true},
      {"seconds as the sysop says", Pcb([](auto& f) { f.time_allowed = 1200; }), TimeUnit::kSeconds,
       20, false, true},
      {"minutes as the sysop says", Pcb([](auto& f) { f.time_allowed = 1200; }), TimeUnit::kMinutes,
       1170, false, false},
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
    // The host's bytes are kept unchanged at whatever length they came, 128 and 148 included,
    // since they are the base for what is written back after the call.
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
  // A word in the speed field gives 0, the same value as no speed at all.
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
  // A name whose first byte is NUL counts as empty, just like the blank one, even if other
  // characters follow.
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
  // The last three cases still yield a call, for a users file that does not fit is ignored and not
  // an error. It is dropped as a whole: with the level of -3 the page length is not taken either,
  // although that field was left as it was.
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

// PCBOARD.SYS as Synchronet writes it at 14:33: this call's allowance as
// TimeAllowed, the minutes used today counting this call, its own minutes
// left at offset 109, its connection type in place of a speed.
fixture::PcbSys SynchronetPcbSys(int earlier_today, int on_line, int minutes_left) {
  fixture::PcbSys f;
  // Minute of the day, counted back from the 14:33 of kNow: 12 minutes on line give 873 - 12 =
  // 861, or 14:21. The text field below is made from the same number, so the two logon fields
  // agree.
  const int logon = 14 * 60 + 33 - on_line;
  f.connect_speed = "Telne";
  f.dte_speed = "38400";
  f.logon_minutes = static_cast<int16_t>(logon);
  f.logon_time_text = TwoDigits(logon / 60) + ":" + TwoDigits(logon % 60);
  // Earlier use and this call in one negative sum: 20 earlier and 12 on line are stored as -32. A
  // reader that also deducts the time since logon would count the 12 twice.
  f.used_today = static_cast<int16_t>(-(earlier_today + on_line));
  f.time_allowed = 60;
  f.minutes_remaining = static_cast<int16_t>(minutes_left);
  f.node_number = 3;
  return f;
}

// Looks for a part of a note, so the tests depend neither on the full wording nor on the order of
// the notes.
bool AnyNote(const HostCall& call, const std::string& part) {
  for (const auto& n : call.notes) {
    if (n.find(part) != std::string::npos) return true;
  }
  return false;
}

TEST(PcbSys, SynchronetsOwnMinutesLeft) {
  struct Case {
    int earlier_today, on_line, synchronet_left;
  };
  // What Synchronet writes, and what it says is left.
  const Case cases[] = {{20, 12, 48}, {0, 12, 48}, {0, 0, 60}, {50, 30, 30}};
  fixture::UsersSys users_sys;
  const Bytes sidecar = users_sys.Bytes();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.earlier_today << " / " << c.on_line);
    // Told by the connection type alone, and by a speed with USERS.SYS
    // beside it and time fields only Synchronet's sums fit.
    fixture::PcbSys telnet = SynchronetPcbSys(c.earlier_today, c.on_line, c.synchronet_left);
    // A copy with an ordinary speed, so the connection type no longer gives the host away. It is
    // paired below with the sidecar and not tried without it, because then the time fields alone
    // would have to tell.
    fixture::PcbSys modem = telnet;
    modem.connect_speed = "38400";
    const std::pair<const fixture::PcbSys*, const Bytes*> files[] = {
        {&telnet, nullptr}, {&telnet, &sidecar}, {&modem, &sidecar}};
    for (const auto& [f, users] : files) {
      std::string error;
      auto call = ParsePcbSys(f->FileBytes(), users, TimeUnit::kAuto, kNow, error);
      ASSERT_TRUE(call) << error;
      // Synchronet's own figure is the allowance less this call, 60 - 12 = 48 with 20 minutes used
      // earlier as well as with none. PCBoard's sum over the same fields would be 60 - 12 - 32 =
      // 16.
      EXPECT_EQ(call->minutes_left, c.synchronet_left);
      EXPECT_FALSE(call->unlimited);
      // The time on line is taken out again, 32 - 12 = 20, so used_today means earlier calls for
      // either host.
      EXPECT_EQ(call->used_today, c.earlier_today);
      EXPECT_EQ(call->host, "Synchronet");
      EXPECT_TRUE(AnyNote(*call, "read as Synchronet writes it"));
    }
  }
}

TEST(PcbSys, ToldApartByWhatTheFileShows) {
  struct Case {
    const char* what;
    fixture::PcbSys sys;
    bool users_sys;
    int minutes;
    const char* read_as;
  };
  auto pcboard = [](int16_t used, int16_t remaining, std::string speed) {
    fixture::PcbSys f;  // on since 14:03, 60 minutes
    f.used_today = used;
    f.minutes_remaining = remaining;
    f.connect_speed = std::move(speed);
    return f;
  };
  fixture::PcbSys sync_unlimited = SynchronetPcbSys(0, 10, 0);
  sync_unlimited.minutes_remaining = -1;
  fixture::PcbSys sync_used_up = SynchronetPcbSys(0, 70, 0);
  // For PCBoard the sum is 60 - 30 less the earlier use: 20 leaves 10, 5 leaves 25, and 40 leaves
  // nothing. With -40 the used time would cover the 30 minutes of this call, but 90 remaining is
  // more than the 60 allowed, so the record cannot be Synchronet's.
  const Case cases[] = {
      {"PCBoard: earlier use negative, remaining not written", pcboard(-20, 0, "14400"), false, 10,
       "PCBoard"},
      {"PCBoard with USERS.SYS", pcboard(-20, 0, "14400"), true, 10, "PCBoard"},
      {"PCBoard's sysop at the console", pcboard(-5, 0, "Local"), true, 25, "PCBoard"},
      // Remaining written, but the used time does not cover this call.
      {"PCBoard with USERS.SYS and its own remaining", pcboard(-5, 25, "14400"), true, 25,
       "PCBoard"},
      {"a remaining field beyond this call's allowance", pcboard(-40, 90, "14400"), true, 0,
       "PCBoard"},
      {"Synchronet: no limit", sync_unlimited, false, kUnlimitedMinutes, "Synchronet"},
      {"Synchronet: used up", sync_used_up, false, 0, "Synchronet"},
      {"seconds throughout, whatever the speed says", Pcb([](auto& f) {
         // A word in the speed field is not enough to make the file Synchronet's. The logon and
         // allowance count seconds, and the result is 3600 / 60 = 60 minutes, read as PCBoard's.
         f.connect_speed = "TCP";
         f.time_allowed = 3600;
         f.minutes_remaining = 3600;
         f.logon_minutes = static_cast<int16_t>(50580);
       }),
       false, 60, "PCBoard"},
  };
  const Bytes sidecar = fixture::UsersSys{}.Bytes();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    auto call = ParsePcbSys(c.sys.FileBytes(), c.users_sys ? &sidecar : nullptr, TimeUnit::kAuto,
                            kNow, error);
    ASSERT_TRUE(call) << error;
    EXPECT_EQ(call->minutes_left, c.minutes);
    EXPECT_TRUE(AnyNote(*call, std::string("read as ") + c.read_as + " writes it"));
  }
}

TEST(PcbSys, TheNodeByte) {
  struct Case {
    // Unsigned, so that node 200 stays 200; as a signed byte it would be -56.
    std::optional<uint8_t> byte;
    std::size_t length;
    std::optional<int> node;
  };
  const Case cases[] = {
      {3, 144, 3}, {200, 144, 200}, {7, 128, 7}, {0, 144, std::nullopt}, {5, 111, std::nullopt},
  };
  for (const auto& c : cases) {
    // The cast to int makes the trace print a number; a uint8_t would be streamed as a character.
    SCOPED_TRACE(::testing::Message() << int(c.byte.value_or(0)) << " in " << c.length << " bytes");
    fixture::PcbSys f;
    f.node_number = c.byte;
    f.length = c.length;
    std::string error;
    auto call = ParsePcbSys(f.FileBytes(), nullptr, TimeUnit::kAuto, kNow, error);
    // With 111 bytes the last offset is 110, just before the node byte, but the file is refused
    // already for being under 128. The continue keeps the empty optional from being dereferenced.
    if (c.length < 128) {
      EXPECT_FALSE(call);
      continue;
    }
    ASSERT_TRUE(call) << error;
    EXPECT_EQ(call->node, c.node);
  }
}

// The one caller as each host writes them, under each setting of the host.
struct Caller {
  std::string real_name = "Jane Doe";
  std::string alias = "Sparrow";
  std::string handle = "SPARROW";  // Synchronet's chat handle
};

fixture::Door32Sys Door32Of(const std::string& bbs_id, const std::string& line6,
                            const std::string& line7) {
  fixture::Door32Sys f;
  f.bbs_id = bbs_id;
  f.real_name = line6;
  f.alias = line7;
  return f;
}

fixture::DoorSys SynchronetDoorSys(const std::string& line10, const std::string& line36) {
  fixture::DoorSys f;
  f.line_end = "\n";
  f.name = line10;
  f.alias = line36;
  f.data_phone = f.home_phone;  // its one phone number, twice
  return f;
}

TEST(CallerName, OneNameWhicheverDropFileTheHostWrites) {
  const Caller jane;
  const std::string synchronet = "Synchronet BBS for Linux  Version 3.20";
  for (bool real_names : {false, true}) {
    // Synchronet's setting for the program picks the name of line 7, of
    // DOOR.SYS line 10 and of PCBOARD.SYS; line 6 stays the real name.
    const std::string chosen = real_names ? jane.real_name : jane.alias;
    fixture::PcbSys pcb = SynchronetPcbSys(0, 5, 55);
    pcb.full_name = chosen;
    // An alias without a blank is its own first name: find gives npos and substr then takes the
    // whole string. "Jane Doe" gives "Jane".
    pcb.first_name = chosen.substr(0, chosen.find(' '));
    std::string error;
    auto door32 = ParseDoor32Sys(Door32Of(synchronet, jane.real_name, chosen).Text(), error);
    auto door_sys = ParseDoorSys(SynchronetDoorSys(chosen, jane.handle).Text(), error);
    auto pcb_sys = ParsePcbSys(pcb.FileBytes(), nullptr, TimeUnit::kAuto, kNow, error);
    ASSERT_TRUE(door32 && door_sys && pcb_sys) << error;
    for (bool alias_option : {false, true}) {
      SCOPED_TRACE(::testing::Message()
                   << "real names " << real_names << ", --alias " << alias_option);
      EXPECT_EQ(door32->DoorName(alias_option), chosen);
      EXPECT_EQ(door_sys->DoorName(alias_option), chosen);
      EXPECT_EQ(pcb_sys->DoorName(alias_option), chosen);
      EXPECT_NE(door32->ChooseName(alias_option).why.find("DOOR32.SYS line 7"), std::string::npos);
      EXPECT_NE(door_sys->ChooseName(alias_option).why.find("DOOR.SYS line 10"), std::string::npos);
    }
  }
  // A host that gives both names (ENiGMA½: DOOR32.SYS lines 6 and 7,
  // DOOR.SYS lines 10 and 36) leaves the choice to --alias.
  fixture::DoorSys both = SynchronetDoorSys(jane.real_name, jane.alias);
  both.line_end = "\r\n";
  std::string error;
  auto door32 =
      ParseDoor32Sys(Door32Of("ENiGMA 1/2 v0.0.14-beta", jane.real_name, jane.alias).Text(), error);
  auto door_sys = ParseDoorSys(both.Text(), error);
  ASSERT_TRUE(door32 && door_sys) << error;
  EXPECT_EQ(door32->DoorName(false), jane.real_name);
  EXPECT_EQ(door_sys->DoorName(false), jane.real_name);
  EXPECT_EQ(door32->DoorName(true), jane.alias);
  EXPECT_EQ(door_sys->DoorName(true), jane.alias);
}

TEST(DoorSys, TheAliasLineByHost) {
  struct Case {
    const char* what;
    fixture::DoorSys file;
    std::string with_alias;
  };
  fixture::DoorSys crlf = SynchronetDoorSys("Jane Doe", "SPARROW");
  crlf.line_end = "\r\n";
  fixture::DoorSys two_phones = SynchronetDoorSys("Jane Doe", "SPARROW");
  two_phones.data_phone = "217-555-0100";
  fixture::DoorSys long_alias = SynchronetDoorSys("Jane Doe", "Sparrowhawk");
  const Case cases[] = {
      {"Synchronet: line 36 is the chat handle", SynchronetDoorSys("Sparrow", "SPARROW"),
       "Sparrow"},
      {"Synchronet under real names", SynchronetDoorSys("Jane Doe", "SPARROW"), "Jane Doe"},
      {"CR LF line ends: line 36", crlf, "SPARROW"},
      {"two phone numbers: line 36", two_phones, "SPARROW"},
      {"an alias longer than a handle: line 36", long_alias, "Sparrowhawk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    auto call = ParseDoorSys(c.file.Text(), error);
    ASSERT_TRUE(call) << error;
    EXPECT_EQ(call->DoorName(true), c.with_alias);
    EXPECT_EQ(call->DoorName(false), c.file.name);
  }
}

// The files are written from the lowest rank to the highest, so the newest file is also the first
// in the fixed order. The results hold even when the file system gives two of them the same time.
// No DropAge is passed, so age refuses nothing.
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

// The local time `seconds_ago` before now, as the bridge's clock gives it.
CivilTime LocalTimeAgo(time_t seconds_ago) {
  // A negative seconds_ago gives a time to come. The tm fields count years from 1900 and months
  // from 0, hence the two additions below.
  time_t t = time(nullptr) - seconds_ago;
  tm local{};
  localtime_r(&t, &local);
  return {local.tm_year + 1900,
          local.tm_mon + 1,
          local.tm_mday,
          local.tm_hour,
          local.tm_min,
          local.tm_sec,
          0};
}

// Sets access and modification time together; FindDropFile goes by the second. The ASSERT needs a
// function returning void and leaves just this helper, so the calling test goes on after a
// failure.
void Written(const std::string& path, time_t seconds_ago) {
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = time(nullptr) - seconds_ago;
  times[0].tv_nsec = times[1].tv_nsec = 0;
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// A host that writes each program's drop file into the node's directory
// and never deletes the others: yesterday's DOOR32.SYS of another caller
// lies beside this caller's fresh PCBOARD.SYS.
TEST(ReadDropFile, InADirectoryTheNewestIsTheCall) {
  fixture::TempDir dir("drop");
  fixture::Door32Sys other;
  other.real_name = "OTHER CALLER";
  other.minutes_left = "5";
  fixture::WriteFileBytes(dir.File("DOOR32.SYS"), other.Text());
  fixture::PcbSys mine;
  mine.full_name = "THIS CALLER";
  fixture::WriteFileBytes(dir.File("PCBOARD.SYS"), mine.FileBytes());
  // Written last and not set back, so it is the newest file in the directory. It must still not be
  // picked, as it is not one of the three drop files.
  fixture::WriteFileBytes(dir.File("USERS.SYS"), fixture::UsersSys{}.Bytes());
  // 26 hours is past the default bound of 24 but within the 48 used below. The age texts expected
  // further down include the minutes, so they rely on the test reading the file within a minute of
  // this line.
  Written(dir.File("DOOR32.SYS"), 26 * 3600);
  Written(dir.File("PCBOARD.SYS"), 120);
  std::string error;
  // The real clock and not kNow, because the files' times come from the system clock. The logon
  // time in the record is fixed, so the minutes left vary with the hour of the run and are not
  // checked.
  auto call = ReadDropFile(dir.Path(), TimeUnit::kAuto, LocalTimeAgo(0), error);
  ASSERT_TRUE(call) << error;
  EXPECT_EQ(call->kind, DropKind::kPcbSys);
  EXPECT_EQ(call->DoorName(false), "THIS CALLER");
  ASSERT_FALSE(call->notes.empty());
  EXPECT_NE(call->notes[0].find("DOOR32.SYS"), std::string::npos) << call->notes[0];
  EXPECT_NE(call->notes[0].find("26 h 0 min old"), std::string::npos) << call->notes[0];

  // Only yesterday's file left: refused, unless the bound is set wider.
  unlink(dir.File("PCBOARD.SYS").c_str());
  call = ReadDropFile(dir.Path(), TimeUnit::kAuto, LocalTimeAgo(0), error);
  EXPECT_FALSE(call);
  EXPECT_NE(error.find("DOOR32.SYS, was written 26 h 0 min ago"), std::string::npos) << error;
  EXPECT_NE(error.find("--max-drop-age"), std::string::npos) << error;
  // The same directory with a bound of 48 hours: the file refused a moment ago is now taken, so
  // the refusal came from its age alone.
  call = ReadDropFile(dir.Path(), TimeUnit::kAuto, LocalTimeAgo(0), error, 48);
  ASSERT_TRUE(call) << error;
  EXPECT_EQ(call->DoorName(false), "OTHER CALLER");
  // A file named on the command line is the host's word, whatever its age.
  call = ReadDropFile(dir.File("DOOR32.SYS"), TimeUnit::kAuto, LocalTimeAgo(0), error);
  ASSERT_TRUE(call) << error;
}

TEST(FindDropFile, FilesWrittenAtOnceGoInTheOldOrder) {
  fixture::TempDir dir("drop");
  fixture::WriteFileBytes(dir.File("door.sys"), fixture::DoorSys{}.Text());
  fixture::WriteFileBytes(dir.File("door32.sys"), fixture::Door32Sys{}.Text());
  Written(dir.File("door.sys"), 60);
  Written(dir.File("door32.sys"), 60);
  std::string error;
  std::vector<std::string> notes;
  EXPECT_EQ(FindDropFile(dir.Path(), error, {LocalTimeAgo(0), 24, &notes}), dir.File("door32.sys"));
  // The file passed over, door.sys, is named although it is exactly as old as the one chosen.
  EXPECT_EQ(notes.size(), 1u);
  // A file from a clock set back counts as new.
  Written(dir.File("door.sys"), -3600);
  // An hour in the future gives a negative age, which is under any bound and newer than the other
  // file, so the order of the names no longer matters.
  EXPECT_EQ(FindDropFile(dir.Path(), error, {LocalTimeAgo(0), 24, &notes}), dir.File("door.sys"));
}

TEST(ReadDropFile, ByNameAndByContent) {
  fixture::TempDir dir("drop");
  fixture::WriteFileBytes(dir.File("door.sys"), fixture::DoorSys{}.Text());
  fixture::WriteFileBytes(dir.File("node1.drop"), fixture::Door32Sys{}.Text());
  fixture::WriteFileBytes(dir.File("caller.dat"), fixture::PcbSys{}.FileBytes());
  fixture::WriteFileBytes(dir.File("users.sys"), fixture::UsersSys{}.Bytes());
  std::string error;
  // In a directory the known names alone are considered, so node1.drop and caller.dat are passed
  // over although they hold valid drop files. Named directly below, they are told by their bytes.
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
  // The users file is looked for beside the drop file in any case, even when that file has a name
  // of its own. The level of 40 can come from nowhere else, since PCBOARD.SYS does not hold one.
  EXPECT_EQ(c->users_sidecar, dir.File("users.sys"));
  EXPECT_EQ(c->security, 40);
}

}  // namespace
