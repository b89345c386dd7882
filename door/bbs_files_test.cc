// PCBOARD.SYS, PCBOARD.DAT and the users record: reading, the values taken
// from them, and writing back every byte the door does not own unchanged.
#include <cstdlib>
#include <string>
#include <vector>

#include "door/door.h"
#include "terminal/caller_values.h"
#include "terminal/helpers.h"
#include "tests/fixtures/door_world.h"

namespace {

using fixture::Bytes;

TEST(StartupFields, PathsAndModesFromTheCommandLine) {
  struct Case {
    std::vector<const char*> argv;
    std::string pcbsys, doorbat;
    // The first character of the fourth argument, kept in the case it was typed, so "local" gives
    // a small l; a minus sign stands here when the argument is absent.
    char mode;
    // Set by the G of "1G", but neither by a G in first place nor by the small g of "Ng".
    bool no_pause;
  };
  const Case cases[] = {
      {{"zorb10", "ZORB10.CNF", "C:\\"}, "C:\\PCBOARD.SYS", "C:\\$DOOR.BAT", '-', false},
      {{"zorb10", "ZORB10.CNF", "C:\\PCB\\"},
       "C:\\PCB\\PCBOARD.SYS",
       "C:\\PCB\\$DOOR.BAT",
       '-',
       false},
      {{"zorb10", "ZORB10.CNF", "c:\\pcb"},
       "C:\\PCB\\PCBOARD.SYS",
       "C:\\PCB\\$DOOR.BAT",
       '-',
       false},
      {{"zorb10", "ZORB10.CNF", "/srv/bbs"},
       "/SRV/BBS\\PCBOARD.SYS",
       "/SRV/BBS\\$DOOR.BAT",
       '-',
       false},
      // A three-letter relative name loses its last letter too.
      {{"zorb10", "ZORB10.CNF", "pcb"}, "PC\\PCBOARD.SYS", "PC\\$DOOR.BAT", '-', false},
      {{"zorb10", "ZORB10.CNF", "C:\\PCB", "1G"},
       "C:\\PCB\\PCBOARD.SYS",
       "C:\\PCB\\$DOOR.BAT",
       '1',
       true},
      {{"zorb10", "ZORB10.CNF", "C:\\PCB", "G"},
       "C:\\PCB\\PCBOARD.SYS",
       "C:\\PCB\\$DOOR.BAT",
       'G',
       false},
      {{"zorb10", "ZORB10.CNF", "C:\\PCB", "Ng"},
       "C:\\PCB\\PCBOARD.SYS",
       "C:\\PCB\\$DOOR.BAT",
       'N',
       false},
      {{"zorb10", "ZORB10.CNF", "C:\\PCB", "local"},
       "C:\\PCB\\PCBOARD.SYS",
       "C:\\PCB\\$DOOR.BAT",
       'l',
       false},
  };
  for (const auto& c : cases) {
    fixture::World w(fixture::Terminal::kHeadless);
    Session& s = w.s;
    InitDoorSession(s, static_cast<int>(c.argv.size()), c.argv.data(), {});
    SCOPED_TRACE(c.argv[2]);
    EXPECT_EQ(s.config.pcbsys_path, c.pcbsys);
    EXPECT_EQ(s.config.doorbat_path, c.doorbat);
    EXPECT_EQ(s.config.session_mode, c.mode);
    EXPECT_EQ(s.config.no_pause, c.no_pause);
  }
}

// Until PCBOARD.SYS is read the image is 144 blanks with three fields filled in. The speed at 13
// and the word Local at 18 touch, since 13 + 5 = 18, and the session counts as a local login. The
// empty environment settings lead to /bin/sh as the command interpreter.
TEST(StartupFields, DefaultImageBeforeAnyRead) {
  fixture::World w(fixture::Terminal::kHeadless);
  Session& s = w.s;
  const char* argv[] = {"zorb10", "ZORB10.CNF", "C:\\PCB"};
  InitDoorSession(s, 3, argv, {});
  std::string expected(144, ' ');
  expected.replace(0, 2, "-1");
  expected.replace(13, 5, "19200");
  expected.replace(18, 5, "Local");
  EXPECT_EQ(s.caller.SysText(0, 144), expected);
  EXPECT_EQ(s.caller.pcbsys_length, 144);
  EXPECT_TRUE(s.caller.local_login);
  EXPECT_EQ(s.config.comspec, "/bin/sh");
  EXPECT_EQ(s.config.version, "3.50s2 of 06-15-94");
}

class BbsFilesTest : public DoorTest {
 protected:
  // Puts the fixture's present state on disk and starts the session anew, so a test can change the
  // board and call this again. PCBOARD.SYS must be read before the users record, because it holds
  // the number of the record to fetch.
  void ReadAll() {
    board.WriteAll();
    InitRemote();
    ReadPcbSys(s);
    ReadPcbDat(s);
    ReadUserRecord(s);
  }
};

// The file is compared as a whole, so both its length and the bytes beyond the 144-byte image must
// survive. Those extra bytes are kept apart in pcbsys_tail: a file of 300 bytes gives 144 in the
// image and 156 in the tail.
TEST_F(BbsFilesTest, PcbSysOfAnyLengthIsWrittenBackAsItWasRead) {
  struct Case {
    std::size_t length;
    std::size_t tail;
  };
  for (Case c : {Case{128, 0}, Case{144, 0}, Case{144, 156}, Case{144, 1000}}) {
    SCOPED_TRACE(c.length + c.tail);
    board.sys.length = c.length;
    board.sys.tail.clear();
    // Multiples of 13 wrap at 256 (i = 20 gives 260, stored as 4), so neighbouring bytes differ
    // and a shifted or shortened tail shows up.
    for (std::size_t i = 0; i < c.tail; ++i) board.sys.tail.push_back(static_cast<uint8_t>(i * 13));
    board.WriteAll();
    Bytes before = fixture::ReadFileBytes(board.File("PCBOARD.SYS"));
    InitRemote();
    ReadPcbSys(s);
    EXPECT_EQ(s.caller.pcbsys_length, c.length);
    EXPECT_EQ(s.caller.pcbsys_tail.size(), c.tail);
    // Start-up filled the image with blanks; after a 128-byte file, byte 128 must be zero instead
    // of a blank left from that default.
    if (c.length < 144) {
      EXPECT_EQ(s.caller.pcbsys_image[c.length], 0);
    }
    WritePcbSys(s);
    EXPECT_EQ(fixture::ReadFileBytes(board.File("PCBOARD.SYS")), before);
  }
}

// The speed field is five characters wide, so "9600 " must lose its padding. The graphics
// character decides two flags: 7 means seven data bits without ANSI, Y means ANSI without seven
// bits.
TEST_F(BbsFilesTest, ValuesTakenFromPcbSys) {
  board.sys.connect_speed = "9600 ";
  board.sys.first_name = "MARY";
  board.sys.language = ".FR";
  board.sys.full_name = "MARY JONES";
  board.sys.graphics = '7';
  ReadAll();
  EXPECT_FALSE(s.caller.local_login);
  EXPECT_EQ(s.caller.connect_speed_text, "9600");
  EXPECT_EQ(s.caller.first_name, "MARY");
  EXPECT_EQ(s.caller.language_ext, ".FR");
  EXPECT_EQ(s.caller.user_name, "MARY JONES");
  EXPECT_FALSE(s.caller.ansi_enabled);
  EXPECT_TRUE(s.caller.seven_bit);

  // The word Local in the speed field makes the login local, although ReadAll started the session
  // with the arguments of a remote call.
  board.sys.connect_speed = "Local";
  board.sys.graphics = 'Y';
  ReadAll();
  EXPECT_TRUE(s.caller.local_login);
  EXPECT_TRUE(s.caller.ansi_enabled);
  EXPECT_FALSE(s.caller.seven_bit);
}

TEST(NoCaller, WhenPcbSysShowsNobody) {
  struct Case {
    const char* what;
    fixture::PcbSys sys;
    bool nobody;
  };
  std::vector<Case> cases;
  cases.push_back({"a caller", {}, false});
  {
    fixture::PcbSys sys;
    sys.full_name_first_byte = ' ';
    cases.push_back({"name begins with a space", sys, true});
    // The case already in the list holds its own copy of sys, so changing the byte here leaves
    // that one with its space.
    sys.full_name_first_byte = 0;
    cases.push_back({"name begins with NUL", sys, true});
  }
  {
    fixture::PcbSys sys;
    sys.user_record_raw = "  ";
    cases.push_back({"record number two spaces", sys, true});
    // These are the two characters minus and 1 placed in the field, not a number; like two blanks
    // they mean that nobody is logged in. Record number 0 below does count as a caller.
    sys.user_record_raw = "-1";
    cases.push_back({"record number -1", sys, true});
  }
  {
    fixture::PcbSys sys;
    sys.user_record_number = 0;
    cases.push_back({"record number 0 is a number", sys, false});
  }
  for (const auto& c : cases) {
    // No session is needed, as the check works from the image alone.
    CallerInfo caller;
    Bytes image = c.sys.Image();
    std::copy(image.begin(), image.end(), caller.pcbsys_image.begin());
    EXPECT_EQ(NoCallerInPcbSys(caller), c.nobody) << c.what;
  }
}

// The byte and the word from the users record go back separately: 7 and 300 both reach the file,
// although a byte of 7 by itself settles the caller's conference. The three tail bytes guard
// against a rewrite that drops what follows the image.
TEST_F(BbsFilesTest, ReturnPcbSysChangesOnlyTheConferenceFields) {
  board.users[0].last_conference_byte = 7;
  board.users[0].last_conference_word = 300;
  board.sys.tail = {1, 2, 3};
  ReadAll();
  Bytes expected = board.sys.FileBytes();
  expected[pcbsys::kConferenceByte] = 7;
  le::PutU16(&expected[pcbsys::kConferenceWord], 300);
  ReturnPcbSys(s);
  EXPECT_EQ(fixture::ReadFileBytes(board.File("PCBOARD.SYS")), expected);
}

TEST_F(BbsFilesTest, AbandonedPcbSysIsBlankedOnlyUnderPcbG) {
  ReadAll();
  Bytes original = board.sys.FileBytes();
  ReturnPcbSysAbandoned(s);
  EXPECT_EQ(fixture::ReadFileBytes(board.File("PCBOARD.SYS")), original);

  // Without this setting the abandoned file keeps its contents, as just checked; with it the
  // caller's fields are wiped.
  s.config.env.door_logs_off = true;
  ReturnPcbSysAbandoned(s);
  Bytes expected = original;
  // Both ends are included, 119 bytes in all. Bytes 0 to 8 and those from 128 on must stay as they
  // were.
  for (int i = 9; i <= 127; ++i) expected[i] = ' ';
  EXPECT_EQ(fixture::ReadFileBytes(board.File("PCBOARD.SYS")), expected);
}

// Record numbers count from 1, so number 2 picks users[1]. The whole USERS file is compared, which
// would reveal a write that strays into the first or third record.
TEST_F(BbsFilesTest, UserRecordIsReadAndWrittenAtItsPlace) {
  board.users.resize(3);
  board.users[1].name = "SECOND CALLER";
  board.users[1].security = 55;
  board.users[2].name = "THIRD CALLER";
  board.sys.user_record_number = 2;
  ReadAll();
  EXPECT_EQ(s.caller.security_level, 55);
  EXPECT_EQ(s.caller.UserText(0, 13), "SECOND CALLER");
  Bytes before = fixture::ReadFileBytes(board.File("USERS"));
  // Writing the record sets the session's conference back to 0, and the 9 must not reach the file.
  s.caller.conference = 9;
  WriteUserRecord(s);
  EXPECT_EQ(s.caller.conference, 0);
  EXPECT_EQ(fixture::ReadFileBytes(board.File("USERS")), before);

  s.caller.SetUserText(users::kLastTimeOn, 5, "09:41");
  WriteUserRecord(s);
  Bytes after = fixture::ReadFileBytes(board.File("USERS"));
  Bytes expected = before;
  std::string t = "09:41";
  // Records are 400 bytes long, so record 2 starts at (2 - 1) * 400 = 400, and the field's offset
  // is added to that.
  std::copy(t.begin(), t.end(), expected.begin() + 400 + users::kLastTimeOn);
  EXPECT_EQ(after, expected);
}

TEST_F(BbsFilesTest, SecurityLevelAndSubscriptionExpiry) {
  struct Case {
    bool check;
    const char* expiry;
    CivilTime today;
    int security;
  };
  const Case cases[] = {
      {true, "000000", {1994, 1, 1}, 20},  // no subscription end
      {true, "931231", {1994, 1, 1}, 10},  // ended yesterday
      {true, "940101", {1994, 1, 1}, 20},  // ends today
      {false, "931231", {1994, 1, 1}, 20}, {true, "251231", {2026, 6, 15}, 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expiry);
    board.dat.Set(81, c.check ? "-1" : " 0");
    board.users[0].expiry_date = c.expiry;
    board.users[0].security = 20;
    board.users[0].expired_security = 10;
    // The date has to be set before ReadAll, which settles the security level by the clock.
    clock.Set(c.today);
    ReadAll();
    EXPECT_EQ(s.caller.security_level, c.security);
  }
}

// The byte wins when it holds a conference of its own, as 5 does over 300. With 0 or 0xFF in the
// byte the number comes from the word, which has room for conferences above 255.
TEST_F(BbsFilesTest, ConferenceFromTheUsersRecord) {
  struct Case {
    uint8_t byte;
    uint16_t word;
    uint16_t conference;
  };
  for (Case c : {Case{5, 300, 5}, Case{0, 300, 300}, Case{0xFF, 301, 301}}) {
    board.users[0].last_conference_byte = c.byte;
    board.users[0].last_conference_word = c.word;
    ReadAll();
    EXPECT_EQ(s.caller.conference, c.conference);
  }
}

// PCBOARD.DAT: each kind of line.
class PcbDatTest : public BbsFilesTest {
 protected:
  // The result refers to the session's own settings, so a later Read() also changes what an
  // earlier reference shows.
  BbsSettings& Read() {
    ReadAll();
    return s.bbs;
  }
};

// Cleaning drops leading blanks and tabs, then cuts at the # together with the blanks before it.
// The result is held to seven characters, so "04:30:00 and more" ends as "04:30:0".
TEST_F(PcbDatTest, CleanLines) {
  struct Case {
    std::string line;
    std::string event_time;
  };
  const Case cases[] = {
      {"04:30", "04:30"},
      {"  04:30 # event", "04:30"},
      {"04:30  ", "04:30  "},  // no comment: the blanks stay
      {"04:30:00 and more", "04:30:0"},
      {"\t 23:59#", "23:59"},
  };
  for (const auto& c : cases) {
    board.dat.Set(113, c.line);
    EXPECT_EQ(Read().event_time, c.event_time) << c.line;
  }
}

// These lines are not cleaned: the sysop's name keeps its blanks and its #. The archive extension
// is cut to 4 characters and the colour parameters to 10, which leaves a trailing semicolon.
TEST_F(PcbDatTest, TextLines) {
  board.dat.Set(2, "  Fred Sysop  # not a comment here");
  board.dat.Set(96, ".ZIPPED");
  board.dat.Set(110, "37;40;5;7;1;2");
  auto& b = Read();
  EXPECT_EQ(b.sysop_name.value_or("?"), "  Fred Sysop  # not a comment here");
  EXPECT_EQ(b.archive_ext, ".ZIP");
  EXPECT_EQ(b.colour_parameters, "37;40;5;7;");
}

TEST_F(PcbDatTest, NumberLines) {
  struct Case {
    std::string line;
    int16_t value;
  };
  const Case cases[] = {
      {"5", 5}, {"   12", 12}, {"-3", -3}, {"5 ", 0}, {"5 # minutes", 0}, {"abc", 0}, {"", 0},
  };
  for (const auto& c : cases) {
    board.dat.Set(89, c.line);
    EXPECT_EQ(Read().keyboard_timeout, c.value) << "[" << c.line << "]";
  }
}

// In these cases the first character settles the answer: a minus or a capital Y means yes. That is
// why " -1" with its leading blank is no.
TEST_F(PcbDatTest, YesNoLines) {
  struct Case {
    std::string line;
    bool value;
  };
  const Case cases[] = {
      {"-1", true},  {"Yes", true},  {"Y", true},    {" 0", false}, {"0", false},
      {"no", false}, {"yes", false}, {" -1", false}, {"", false},
  };
  for (const auto& c : cases) {
    board.dat.Set(61, c.line);
    EXPECT_EQ(Read().off_hook_after_drop, c.value) << "[" << c.line << "]";
  }
}

TEST_F(PcbDatTest, LinesAfterTheEndOfAShortFile) {
  board.dat.count = 50;
  board.dat.Set(5, "-1");
  auto& b = Read();
  EXPECT_TRUE(b.local_graphics);
  EXPECT_EQ(b.off_hook_command, "\x1a");
  EXPECT_FALSE(b.off_hook_after_drop);
  EXPECT_EQ(b.keyboard_timeout, 0);
  EXPECT_FALSE(b.network);
  EXPECT_EQ(b.board_name.value_or("?"), "\x1a");
  EXPECT_EQ(b.event_time, "\x1a");  // the end marker is not cleaned
  EXPECT_FALSE(b.event_active);
  EXPECT_EQ(b.printer_port, 0);
}

// The line is cleaned before the digit after COM is taken. Without a digit the port is 0, for
// which ComOpen opens no line.
TEST_F(PcbDatTest, PortNumberFromLine52) {
  struct Case {
    std::string line;
    int16_t port;
  };
  const Case cases[] = {
      {"COM1", 1}, {"COM2", 2}, {"  COM4 # modem", 4}, {"NONE", 0}, {"COM", 0}, {"", 0},
  };
  for (const auto& c : cases) {
    board.dat.Set(52, c.line);
    EXPECT_EQ(Read().com_port, c.port) << "[" << c.line << "]";
  }
}

// An intensity of 1 puts "1;" after the leading "0;". Two cuts act on the last case: the
// parameters shrink to "33;44;1;5;", and the joined "0;1;33;44;1;5;" is then held to 12
// characters.
TEST_F(PcbDatTest, DefaultColour) {
  struct Case {
    std::string intensity, parameters, colour;
  };
  const Case cases[] = {
      {"1", "37;40", "0;1;37;40"},
      {"0", "37;40", "0;37;40"},
      {"1", "33;44;1;5;7", "0;1;33;44;1;"},
  };
  for (const auto& c : cases) {
    board.dat.Set(111, c.intensity);
    board.dat.Set(110, c.parameters);
    Read();
    EXPECT_EQ(s.out.colour_words[0], c.colour);
    EXPECT_EQ(s.out.colour_words[8], "0");
  }
}

// On a network the node number is appended to the caller log's name, giving CALLER3. In the node
// file's name DAT becomes XXX where it stands, and the .BAK after it stays.
TEST_F(PcbDatTest, NetworkNodeAndPaths) {
  board.dat.Set(90, "-1");
  board.dat.Set(91, "3");
  board.dat.Set(41, "C:\\PCB\\NODES.DAT.BAK");
  auto& b = Read();
  EXPECT_EQ(b.caller_log_file, board.Path() + "/CALLER3");
  EXPECT_EQ(b.node_text.value_or("?"), "3");
  EXPECT_EQ(b.node_file, "C:\\PCB\\NODES.XXX.BAK");
  EXPECT_EQ(b.users_file, board.Path() + "/USERS");

  board.dat.Set(90, " 0");
  EXPECT_EQ(Read().caller_log_file, board.Path() + "/CALLER");
}

// The read without a warning goes first, because both reads write to the same screen and an
// earlier warning could still be standing there.
TEST_F(PcbDatTest, VersionWarningOnTheLocalScreenOnly) {
  Read();
  EXPECT_EQ(Screen().find("Warning: not tested"), std::string::npos);
  board.dat.Set(1, "PCBoard Version     15.0");
  Read();
  EXPECT_NE(Screen().find("Warning: not tested with this version of PCBoard!"), std::string::npos);
  EXPECT_EQ(Sent(), "");
}

// The download allowance, with today's bytes as BASIC doubles written by
// hand (mantissa low byte first, sign in the top bit of byte 6, exponent
// with bias 129 last).
TEST(DownloadAllowance, KilobytesLeftFromHandMadeDoubles) {
  // The exponent 0x90 is 144, and 144 - 129 = 15. Restoring the mantissa's hidden top bit turns
  // 0x4350 into 0xC350, which is 50000 when the exponent is 15.
  const Bytes k50000 = {0, 0, 0, 0, 0, 0x50, 0x43, 0x90};
  const Bytes k150000 = {0, 0, 0, 0, 0, 0x7C, 0x12, 0x92};
  const Bytes kZero = {0, 0, 0, 0, 0, 0, 0, 0};
  struct Case {
    int16_t allowed;
    uint16_t extra;
    Bytes today;
    uint16_t left;
  };
  // Both allowances are added and the remainder is rounded down: 100 K is 102400 bytes, less 50000
  // leaves 52400, or 51 K. An overdrawn or negative allowance gives 0, while 0x7FFF is passed on
  // untouched whatever was downloaded.
  const Case cases[] = {
      {0x7FFF, 0, k150000, 32767}, {100, 0, k50000, 51}, {100, 0, k150000, 0},
      {100, 50, k50000, 101},      {100, 0, kZero, 100}, {-5, 0, kZero, 0},
  };
  for (const auto& c : cases) {
    CallerInfo caller;
    caller.SetSysI16(pcbsys::kDownloadKAllowed, c.allowed);
    le::PutU16(&caller.user_record[users::kExtraDownloadK], c.extra);
    std::copy(c.today.begin(), c.today.end(),
              caller.user_record.begin() + users::kDailyDownloadBytes);
    EXPECT_EQ(DownloadKLeft(caller), c.left) << c.allowed << " " << c.extra;
  }
  // The same patterns as numbers.
  const Bytes kOne = {0, 0, 0, 0, 0, 0, 0x00, 0x81};
  const Bytes kMinusOne = {0, 0, 0, 0, 0, 0, 0x80, 0x81};
  // The exponent 0x8B is 139, and 139 - 129 = 10, so an empty mantissa with its hidden 1 gives 2
  // to the 10th.
  const Bytes k1024 = {0, 0, 0, 0, 0, 0, 0x00, 0x8B};
  EXPECT_EQ(MbfDoubleToLong(k50000.data()), 50000);
  EXPECT_EQ(MbfDoubleToLong(k150000.data()), 150000);
  EXPECT_EQ(MbfDoubleToLong(kOne.data()), 1);
  EXPECT_EQ(MbfDoubleToLong(kMinusOne.data()), -1);
  EXPECT_EQ(MbfDoubleToLong(k1024.data()), 1024);
  EXPECT_EQ(MbfDoubleToLong(kZero.data()), 0);
  // Encoding must reproduce the hand-made bytes exactly, so this checks the opposite direction
  // without relying on the decoder.
  auto encoded = RealToMbfDouble(50000);
  EXPECT_EQ(Bytes(encoded.begin(), encoded.end()), k50000);
}

}  // namespace
