// The node's files as the door reads them: written from each kind of
// host call, then read back with the door's own readers; and what goes
// back to a PCBOARD.SYS host afterwards.
#include "bridge/node_files.h"

#include <stdlib.h>

#include "bridge/drop_fixtures.h"
#include "tests/fixtures/door_world.h"

namespace {

using fixture::Bytes;

// A door session reading a node directory laid out for `call`.
class NodeFilesRead : public DoorTest {
 protected:
  // Writes the three files as a call would find them, then runs the door's readers over them. N:
  // is mapped before Init and the readers, because the paths they work with begin with that drive.
  // One `now` serves both records, so their times agree. The board name given in `setup` is always
  // replaced.
  void Lay(const HostCall& call, NodeSetup setup = {}) {
    setup.board_name = "TEST BOARD";
    const CivilTime now = clock.Now();
    auto sys = BuildPcbSys(call, setup, now);
    auto user = BuildUserRecord(call, setup, now);
    fixture::WriteFileBytes(node.File("PCBOARD.SYS"), Bytes(sys.begin(), sys.end()));
    fixture::WriteFileBytes(node.File("PCBOARD.DAT"), BuildPcbDat(call, setup));
    fixture::WriteFileBytes(node.File(kUsersFileName), Bytes(user.begin(), user.end()));
    DriveMap drives;
    drives.Set('N', node.Path());
    files.SetDrives(drives);
    Init({"ZORB10.CNF", kNodeSystemDir});
    ReadPcbSys(s);
    ReadPcbDat(s);
    ReadUserRecord(s);
  }

  fixture::TempDir node{"node"};
};

// `change` edits the fixture before it is turned into text, so the edit passes through
// ParseDoor32Sys like a host's own file. It is a plain function pointer: a lambda passed here must
// not capture anything. When parsing fails the test is marked failed and goes on with an empty
// HostCall.
HostCall Door32Call(void (*change)(fixture::Door32Sys&) = nullptr) {
  fixture::Door32Sys f;
  if (change) change(f);
  std::string error;
  auto call = ParseDoor32Sys(f.Text(), error);
  EXPECT_TRUE(call) << error;
  return call.value_or(HostCall{});
}

TEST_F(NodeFilesRead, ADoor32SysCaller) {
  NodeSetup setup;
  setup.node = 3;
  Lay(Door32Call(), setup);
  EXPECT_EQ(s.caller.user_name, "Jane Doe");
  EXPECT_EQ(s.caller.first_name, "Jane");
  EXPECT_FALSE(s.caller.local_login);
  EXPECT_TRUE(s.caller.ansi_enabled);
  EXPECT_EQ(s.caller.connect_speed_text, "38400");
  EXPECT_EQ(s.caller.security_level, 20);
  EXPECT_EQ(s.caller.PageLength(), 23);
  EXPECT_EQ(s.watch->MinutesLeft(), 45);
  EXPECT_EQ(s.bbs.com_port, 1);
  EXPECT_TRUE(s.bbs.network);
  EXPECT_EQ(s.bbs.node_text, "3");
  EXPECT_EQ(s.bbs.users_file, "N:\\USERS");
  // BuildPcbDat writes N:\CALLER without a number; the 3 is added on the door's side, from the
  // node.
  EXPECT_EQ(s.bbs.caller_log_file, "N:\\CALLER3");
  EXPECT_EQ(s.bbs.board_name, "TEST BOARD");
  EXPECT_FALSE(s.bbs.event_active);
  EXPECT_FALSE(s.bbs.exit_after_each_call);
  EXPECT_FALSE(s.bbs.off_hook_after_drop);
  // The door's own version check passes: nothing on the local screen.
  EXPECT_EQ(Screen().find("Warning"), std::string::npos);
}

TEST(NodeFiles, TheHostsSpeedAsTheFieldsHoldIt) {
  // Figures are cut, not rounded: 460800 / 1000 gives 460K. 99999 is the last speed written in
  // full. 100000000 / 1000 is 100000, above the 9999 limit for K, so it becomes 100M. A baud of 0
  // and an empty one both end as 38400.
  const std::pair<const char*, const char*> cases[] = {
      {"2400", "2400"},   {"38400", "38400"},     {"57600", "57600"},    {"99999", "99999"},
      {"115200", "115K"}, {"460800", "460K"},     {"100000000", "100M"}, {"0", "38400"},
      {"", "38400"},      {"2147483647", "2147M"}};
  for (const auto& [baud, text] : cases) {
    fixture::Door32Sys f;
    f.baud = baud;
    std::string error;
    auto call = ParseDoor32Sys(f.Text(), error);
    ASSERT_TRUE(call) << error;
    auto sys = BuildPcbSys(*call, NodeSetup{}, CivilTime{});
    // The fields are blank-filled and have no terminator, so the strings are built with a length
    // of 5 and the expected text is padded: "2400" is compared as "2400 ".
    std::string field(reinterpret_cast<const char*>(sys.data() + pcbsys::kConnectSpeed), 5);
    std::string dte(reinterpret_cast<const char*>(sys.data() + pcbsys::kDteSpeed), 5);
    EXPECT_EQ(field, PadRight(text, 5)) << baud;
    EXPECT_EQ(dte, field) << baud;
  }
}

TEST_F(NodeFilesRead, UnderTheAliasWithoutAnsi) {
  NodeSetup setup;
  setup.prefer_alias = true;
  Lay(Door32Call([](auto& f) {
        f.emulation = "0";
        f.security = "";
      }),
      setup);
  EXPECT_EQ(s.caller.user_name, "JDOE");
  // The alias has no blank, so FirstWord returns it whole and both names are the same.
  EXPECT_EQ(s.caller.first_name, "JDOE");
  EXPECT_FALSE(s.caller.ansi_enabled);
  EXPECT_EQ(s.caller.security_level, 10);  // the host said none: the default
}

TEST_F(NodeFilesRead, NoLimit) {
  // 32767 is the top of the signed 16-bit minutes fields; the session has to take it for
  // kUnlimitedMinutes.
  Lay(Door32Call([](auto& f) { f.minutes_left = "32767"; }));
  EXPECT_EQ(s.watch->MinutesLeft(), kUnlimitedMinutes);
}

TEST_F(NodeFilesRead, ADoorSysCaller) {
  fixture::DoorSys f;
  f.node = "0";
  std::string error;
  auto call = ParseDoorSys(f.Text(), error);
  ASSERT_TRUE(call) << error;
  NodeSetup setup;
  // Node 0 is a valid number and must not be mistaken for a missing one. NodeSetup starts at 1, so
  // it is set here, and it has to come through as "0" and in CALLER0.
  setup.node = 0;
  Lay(*call, setup);
  EXPECT_EQ(s.caller.user_name, "JOHN SMITH");
  EXPECT_EQ(s.caller.security_level, 30);
  EXPECT_EQ(s.caller.PageLength(), 24);
  EXPECT_EQ(s.watch->MinutesLeft(), 45);
  // UserText returns the whole field: 15 characters of text and 9 blanks make 24.
  EXPECT_EQ(s.caller.UserText(users::kCity, 24), "Springfield, IL         ");
  EXPECT_EQ(s.caller.UserI16(users::kTimesOn), 42);
  EXPECT_EQ(s.caller.UserText(users::kLastDateOn, 6), "260614");
  EXPECT_EQ(s.bbs.node_text, "0");
  EXPECT_EQ(s.bbs.caller_log_file, "N:\\CALLER0");
  // The setup names no sysop, so this can only be the host's name; without one BuildPcbDat would
  // write SYSOP.
  EXPECT_EQ(s.bbs.sysop_name, "FRED SYSOP");
}

TEST_F(NodeFilesRead, APcbSysCallerKeepsTheHostsBytes) {
  fixture::PcbSys host;
  host.connect_speed = "Local";
  host.used_today = -10;
  host.language = ".SPA";
  host.password = "HUNTER2";
  std::string error;
  auto call = ParsePcbSys(host.FileBytes(), nullptr, TimeUnit::kAuto, clock.Now(), error);
  ASSERT_TRUE(call) << error;
  Lay(*call);
  EXPECT_EQ(s.caller.user_name, "JOHN SMITH");
  EXPECT_EQ(s.caller.first_name, "JOHN");
  // A host's "Local" sysop is still on the line.
  EXPECT_FALSE(s.caller.local_login);
  // BuildPcbSys blanks the language only when the host gave no PCBOARD.SYS, so the host's value
  // gets through.
  EXPECT_EQ(s.caller.language_ext, ".SPA");
  EXPECT_EQ(s.watch->MinutesLeft(), 50);
  // The door's copy starts as the host's record, password included; BuildPcbSys then blanks bytes
  // 40 to 51.
  EXPECT_EQ(s.caller.SysText(40, 12), std::string(12, ' '));
  // Bytes the door does not read are the host's.
  Bytes host_bytes = host.FileBytes();
  // These bytes arrive through the copy at the start of BuildPcbSys. A field later written over
  // one of them would show up here.
  for (int offset : {66, 70, 75, 111, 120, 141})
    EXPECT_EQ(s.caller.pcbsys_image[offset], host_bytes[offset]) << offset;
}

TEST_F(NodeFilesRead, ASynchronetPcbSysKeepsTheHostsMinutesLeft) {
  // Synchronet's PCBOARD.SYS: the minutes used today counting this call,
  // this call's allowance, its own minutes left at offset 109. The door
  // gets Synchronet's minutes left and hands them back in its terms.
  struct Case {
    int earlier_today, on_line, synchronet_left;
  };
  // The minutes left are the allowance less this call's time: 60 - 12 = 48, 60 - 0 = 60, 60 - 30 =
  // 30. Earlier use must not be taken off again: the first row has used_today at -(20 + 12) = -32,
  // and 60 - 32 = 28 would be wrong.
  const Case cases[] = {{20, 12, 48}, {0, 12, 48}, {0, 0, 60}, {50, 30, 30}};
  const CivilTime now = clock.Now();
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.earlier_today << " / " << c.on_line);
    fixture::PcbSys host;
    // The clock must stand at least 30 minutes past midnight, or the last row's logon would fall
    // below zero.
    const int logon = now.hour * 60 + now.minute - c.on_line;
    host.connect_speed = "Telne";
    host.logon_minutes = static_cast<int16_t>(logon);
    host.used_today = static_cast<int16_t>(-(c.earlier_today + c.on_line));
    host.time_allowed = 60;
    host.minutes_remaining = static_cast<int16_t>(c.synchronet_left);
    std::string error;
    auto call = ParsePcbSys(host.FileBytes(), nullptr, TimeUnit::kAuto, now, error);
    ASSERT_TRUE(call) << error;
    Lay(*call);
    EXPECT_EQ(s.watch->MinutesLeft(), c.synchronet_left);
    // The host's figure includes this call, the user record's does not: 32 - 12 = 20 in the first
    // row.
    EXPECT_EQ(s.caller.UserI16(users::kMinutesToday), c.earlier_today);
    Bytes door(s.caller.pcbsys_image.begin(), s.caller.pcbsys_image.end());
    Bytes back = CarryBackPcbSys(*call, door);
    EXPECT_EQ(le::I16(&back[pcbsys::kMinutesRemaining]), c.synchronet_left);
    // The door's copy holds 0 minutes used and, in the first row, an allowance of 48.
    // CarryBackPcbSys copies neither field, so the host's -32 and 60 stand.
    EXPECT_EQ(le::I16(&back[pcbsys::kUsedToday]), host.used_today);
    EXPECT_EQ(le::I16(&back[pcbsys::kTimeAllowed]), 60);
  }
}

TEST(PcbDat, AllLinesAndTheVersionTheDoorChecks) {
  HostCall call;
  call.real_name = "X";
  std::string dat = BuildPcbDat(call, NodeSetup{});
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < dat.size()) {
    std::size_t end = dat.find("\r\n", at);
    // This also demands CR LF after the last line. Going on with npos would wrap `at` round to 1
    // and read the file again without end.
    ASSERT_NE(end, std::string::npos);
    lines.push_back(dat.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_EQ(lines.size(), 119u);
  EXPECT_EQ(lines[0].substr(20, 2), "14");
  EXPECT_EQ(lines[1], "SYSOP");
  EXPECT_EQ(lines[51], "COM1");
  EXPECT_EQ(lines[89], "-1");
  EXPECT_EQ(lines[90], "1");
}

TEST(CarryBack, WhatTheDoorChangedInTheHostsUnits) {
  struct Case {
    const char* what;
    fixture::PcbSys host;
    TimeUnit unit;
    int16_t door_remaining, door_added, door_credit;
    int16_t expect_remaining, expect_added, expect_credit;
  };
  // `tail` is appended to the record itself: 144 bytes and a tail of 4 make the 148-byte case.
  auto host = [](std::size_t length, int16_t added, Bytes tail = {}) {
    fixture::PcbSys f;
    f.length = length;
    f.added_minutes = added;
    f.tail = std::move(tail);
    return f;
  };
  // Added and credited time are summed with the host's, the remaining minutes replace them. In the
  // first row 5 - 3 = 2 are added and 12 remain. In the last, the door's minutes are first
  // multiplied by 60: 12 become 720, 60 - 60 leaves 0 added, and the credit is 60.
  const Case cases[] = {
      {"144 bytes, minutes", host(144, 5), TimeUnit::kMinutes, 12, -3, 2, 12, 2, 2},
      {"128 bytes", host(128, 0), TimeUnit::kMinutes, 20, 0, 0, 20, 0, 0},
      {"148 bytes", host(144, 0, Bytes{1, 2, 3, 4}), TimeUnit::kMinutes, 20, 0, 0, 20, 0, 0},
      {"seconds", host(144, 60), TimeUnit::kSeconds, 12, -1, 1, 720, 0, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string error;
    Bytes original = c.host.FileBytes();
    auto call = ParsePcbSys(original, nullptr, c.unit, CivilTime{2026, 6, 15, 14, 33, 0, 0}, error);
    ASSERT_TRUE(call) << error;
    auto built = BuildPcbSys(*call, NodeSetup{}, CivilTime{2026, 6, 15, 14, 33, 0, 0});
    Bytes door(built.begin(), built.end());
    le::PutI16(&door[pcbsys::kMinutesRemaining], c.door_remaining);
    le::PutI16(&door[pcbsys::kAddedMinutes], c.door_added);
    le::PutI16(&door[pcbsys::kCreditMinutes], c.door_credit);
    door[pcbsys::kGraphics] = 'Y';
    door[pcbsys::kPageBell] = ' ';
    door[pcbsys::kPageBell + 1] = '0';
    door[pcbsys::kSysopFlag] = 'X';

    Bytes back = CarryBackPcbSys(*call, door);
    // The door's image has 144 bytes whatever the host wrote, so a 128-byte host must still get
    // 128 back and a longer one its tail.
    ASSERT_EQ(back.size(), original.size());
    EXPECT_EQ(le::I16(&back[pcbsys::kMinutesRemaining]), c.expect_remaining);
    EXPECT_EQ(le::I16(&back[pcbsys::kAddedMinutes]), c.expect_added);
    EXPECT_EQ(le::I16(&back[pcbsys::kCreditMinutes]), c.expect_credit);
    EXPECT_EQ(back[pcbsys::kGraphics], 'Y');
    EXPECT_EQ(back[pcbsys::kSysopFlag], 'X');
    EXPECT_EQ(back[pcbsys::kPageBell], ' ');
    // Everything else is the host's: the name, the logon time, the password,
    // the conference, the tail.
    for (std::size_t i = 0; i < back.size(); ++i) {
      // The bytes CarryBackPcbSys may write: the switches and sysop flag up to 8, graphics at 11,
      // added and credited time at 76 to 79, the remaining minutes at 109 and 110. Another field
      // carried back has to be listed here.
      bool changed = i <= 8 || i == 11 || (i >= 76 && i < 80) || i == 109 || i == 110;
      if (!changed) {
        EXPECT_EQ(back[i], original[i]) << "offset " << i;
      }
    }
  }
}

TEST(CarryBack, AnUnlimitedCallKeepsTheHostsRemainingMinutes) {
  fixture::PcbSys f;
  f.time_allowed = 32767;
  f.minutes_remaining = 999;
  std::string error;
  auto call = ParsePcbSys(f.FileBytes(), nullptr, TimeUnit::kAuto, CivilTime{}, error);
  ASSERT_TRUE(call);
  auto built = BuildPcbSys(*call, NodeSetup{}, CivilTime{});
  // The door's copy holds the call's clamped minutes, not 999. Without the test of call.unlimited
  // in CarryBackPcbSys that figure would replace the host's.
  Bytes back = CarryBackPcbSys(*call, Bytes(built.begin(), built.end()));
  EXPECT_EQ(le::I16(&back[pcbsys::kMinutesRemaining]), 999);
}

// A door that logged the caller off itself (PCB-G in its environment)
// blanks bytes 9 to 127 of its PCBOARD.SYS: blanks are no minutes and no
// graphics, so the host keeps its own; the switches before them still go.
TEST(CarryBack, ADoorsOwnLogoffCarriesNoBlanksBack) {
  fixture::PcbSys f;
  f.added_minutes = 5;
  f.minutes_remaining = 40;
  std::string error;
  Bytes original = f.FileBytes();
  auto call = ParsePcbSys(original, nullptr, TimeUnit::kMinutes,
                          CivilTime{2026, 6, 15, 14, 33, 0, 0}, error);
  ASSERT_TRUE(call) << error;
  auto built = BuildPcbSys(*call, NodeSetup{}, CivilTime{2026, 6, 15, 14, 33, 0, 0});
  Bytes door(built.begin(), built.end());
  door[pcbsys::kPageBell] = ' ';
  door[pcbsys::kPageBell + 1] = '0';
  // The whole range has to be blank, since a single other byte makes CarryBackPcbSys treat the
  // record as live. Two blanks would then be read as 0x2020, or 8224 minutes, and the 5 added
  // minutes would become 8229.
  for (int i = 9; i <= 127; ++i) door[static_cast<std::size_t>(i)] = ' ';
  Bytes back = CarryBackPcbSys(*call, door);
  ASSERT_EQ(back.size(), original.size());
  EXPECT_EQ(back[pcbsys::kPageBell], ' ');
  for (std::size_t i = 9; i < back.size(); ++i) EXPECT_EQ(back[i], original[i]) << "offset " << i;
}

}  // namespace
