// Whole door sessions in one process: start-up, a little time, and each
// kind of end, with the BBS files compared byte for byte afterwards.
#include <cstdlib>
#include <string>

#include "door/door.h"
#include "door/door_test_support.h"
#include "terminal/output.h"

namespace {

using fixture::Bytes;

class SessionTest : public DoorTest {
 protected:
  // Runs DoorShutdown and answers its exit code.
  std::optional<int> Shutdown(bool announce = false) {
    return ExitCodeOf([&] { DoorShutdown(s, announce); });
  }
  std::optional<int> Startup() {
    return ExitCodeOf([&] { DoorStartup(s); });
  }
};

// ---------------------------------------------------------------------------
// A local test at the sysop's keyboard.

TEST_F(SessionTest, LocalSessionLogsOnAndOffAndWritesOnlyTheUsersRecord) {
  board.WriteAll();
  Bytes users_before = fixture::ReadFileBytes(board.File("USERS"));
  Bytes sys_before = fixture::ReadFileBytes(board.File("PCBOARD.SYS"));
  InitLocal();
  ASSERT_EQ(Startup(), std::nullopt);
  EXPECT_TRUE(s.config.local_mode);
  EXPECT_EQ(s.config.session_mode, 'K');
  EXPECT_TRUE(s.caller.local_login);
  EXPECT_EQ(s.caller.user_name, "SYSOP");
  EXPECT_EQ(s.caller.first_name, "SYSOP");
  EXPECT_EQ(s.caller.security_level, 20);  // from user record 1
  EXPECT_TRUE(s.caller.ansi_enabled);      // PCBOARD.DAT line 5 is on
  EXPECT_EQ(s.caller.SysText(pcbsys::kLogonTimeText, 5), "14:03");
  EXPECT_EQ(s.caller.SysI16(pcbsys::kLogonMinutes), 14 * 60 + 3);
  EXPECT_EQ(MinutesLeft(s), 120);
  EXPECT_EQ(s.line, nullptr);
  EXPECT_TRUE(opened_ports.empty());
  EXPECT_EQ(CallerLog(), LogLine("06-15-26 (14:03)  SYSOP (Local) (N) zorb10 NONE"));

  PassMinutes(12);
  EXPECT_EQ(Shutdown(), 0);
  EXPECT_EQ(CallerLog(), LogLine("06-15-26 (14:03)  SYSOP (Local) (N) zorb10 NONE") +
                             LogLine("      Minutes Used: 12") +
                             LogLine("06-15-26 (14:15)  SYSOP Off Normally") +
                             LogLine(std::string(62, '*')));
  EXPECT_EQ(fixture::ReadFileBytes(board.File("USERS")), users_before);
  EXPECT_EQ(fixture::ReadFileBytes(board.File("PCBOARD.SYS")), sys_before);  // not written
  EXPECT_NE(Screen().find("Thanks for calling, SYSOP!"), std::string::npos);
}

TEST_F(SessionTest, LocalSessionOnANetworkEndedByTheKeyboardTimeOut) {
  board.dat.Set(90, "-1").Set(91, "3").Set(5, " 0");
  board.WriteAll();
  Init({"/etc/zorb/zorb10.cnf", board.Path(), "N", "LOCAL"});
  // The configuration file is not read in a local session, so a missing one
  // does no harm.
  ASSERT_EQ(Startup(), std::nullopt);
  EXPECT_EQ(s.config.mode_argument, "N");
  EXPECT_EQ(s.config.session_mode, 'K');
  EXPECT_FALSE(s.caller.ansi_enabled);
  DetectAnsi(s);
  EXPECT_FALSE(s.caller.ansi_enabled);

  s.end.session_ending = true;  // as the keyboard time-out leaves it
  PassMinutes(3);
  EXPECT_EQ(Shutdown(), 0);
  std::string log = fixture::ReadFileText(board.File("CALLER3"));
  EXPECT_EQ(log, LogLine("06-15-26 (14:03) (3) SYSOP (Local) (N) zorb10 zorb10.cnf") +
                     LogLine("      Minutes Used: 3") +
                     LogLine("06-15-26 (14:06) (3) SYSOP Off Abnormally") +
                     LogLine(std::string(62, '*')));
}

}  // namespace
