// Whole door sessions in one process: start-up, a little time, and each
// kind of end, with the BBS files compared byte for byte afterwards.
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "door/door.h"
#include "terminal/helpers.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "tests/fixtures/door_world.h"

namespace {

using fixture::Bytes;
using fixture::PutText;

// Both helpers hand back the exit code as a value, so a test can go on to compare files after the
// door has ended. No value means that the call returned: a good start-up gives std::nullopt, while
// the ends below give 0 and a fatal error gives 99.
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
  // The board has to be on disk before the snapshots and before start-up; settings changed on the
  // fixture after this call would not be in the files the door reads.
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
  // The logon time is kept twice in the image, as the text 14:03 and as minutes since midnight: 14
  // * 60 + 3 = 843.
  EXPECT_EQ(s.caller.SysI16(pcbsys::kLogonMinutes), 14 * 60 + 3);
  EXPECT_EQ(s.watch->MinutesLeft(), 120);
  EXPECT_EQ(s.line, nullptr);
  EXPECT_TRUE(opened_ports.empty());
  EXPECT_EQ(CallerLog(), LogLine("06-15-26 (14:03)  SYSOP (Local) (N) zorb10 NONE"));

  // Moves the clock from 14:03 to 14:15, which gives both the 12 minutes used and the time in the
  // logoff line.
  PassMinutes(12);
  EXPECT_EQ(Shutdown(), 0);
  EXPECT_EQ(CallerLog(), LogLine("06-15-26 (14:03)  SYSOP (Local) (N) zorb10 NONE") +
                             LogLine("      Minutes Used: 12") +
                             LogLine("06-15-26 (14:15)  SYSOP Off Normally") +
                             LogLine(std::string(62, '*')));
  // The twelve minutes appear in the caller log but not in the user record, which must come out
  // with the bytes it had.
  EXPECT_EQ(fixture::ReadFileBytes(board.File("USERS")), users_before);
  EXPECT_EQ(fixture::ReadFileBytes(board.File("PCBOARD.SYS")), sys_before);  // not written
  EXPECT_NE(Screen().find("Thanks for calling, SYSOP!"), std::string::npos);
}

TEST_F(SessionTest, LocalSessionOnANetworkEndedByTheKeyboardTimeOut) {
  board.dat.Set(90, "-1").Set(91, "3").Set(5, " 0");
  board.WriteAll();
  // LOCAL wins over the mode argument: N is still recorded, but the session mode becomes K.
  Init({"/etc/zorb/zorb10.cnf", board.Path(), "N", "LOCAL"});
  // The configuration file is not read in a local session, so a missing one
  // does no harm.
  ASSERT_EQ(Startup(), std::nullopt);
  EXPECT_EQ(s.config.mode_argument, "N");
  EXPECT_EQ(s.config.session_mode, 'K');
  EXPECT_FALSE(s.caller.ansi_enabled);
  // Detection must not turn ANSI on in a local session, where the board's setting decides.
  DetectAnsi(s);
  EXPECT_FALSE(s.caller.ansi_enabled);

  s.end.session_ending = true;  // as the keyboard time-out leaves it
  PassMinutes(3);
  EXPECT_EQ(Shutdown(), 0);
  std::string log = fixture::ReadFileText(board.File("CALLER3"));
  // The flag set above is enough to turn Off Normally into Off Abnormally, though the exit code
  // stays 0. The configuration file appears without its directory, and 14:03 plus 3 minutes gives
  // 14:06.
  EXPECT_EQ(log, LogLine("06-15-26 (14:03) (3) SYSOP (Local) (N) zorb10 zorb10.cnf") +
                     LogLine("      Minutes Used: 3") +
                     LogLine("06-15-26 (14:06) (3) SYSOP Off Abnormally") +
                     LogLine(std::string(62, '*')));
}

TEST_F(SessionTest, LocalLogoffRunsTheLogoffScript) {
  board.WriteAll();
  std::string script = board.File("$$LOGOFF.BAT");
  fixture::WriteFileBytes(script, "#!/bin/sh\necho bye > '" + board.File("ran") + "'\n");
  // The script's first line names the shell, and the execute bit lets the host start the file as a
  // program.
  chmod(script.c_str(), 0755);
  InitLocal();
  ASSERT_EQ(Startup(), std::nullopt);
  EXPECT_EQ(Shutdown(), 0);
  EXPECT_EQ(fixture::ReadFileText(board.File("ran")), "bye\n");
  EXPECT_EQ(keyboard.restores(), 1);
}

// ---------------------------------------------------------------------------
// Calls from the BBS.

TEST_F(SessionTest, NormalEndWritesBothRecordsBackAndLogsNothing) {
  // 260 does not fit in a byte; its low byte is 4 (260 - 256), so the two fields agree. Both must
  // reach PCBOARD.SYS at the end of the call.
  board.users[0].last_conference_byte = 4;
  board.users[0].last_conference_word = 260;
  // Four bytes past the 144-byte image, to show that the write-back keeps what follows it.
  board.sys.tail = {'T', 'A', 'I', 'L'};
  board.WriteAll();
  Bytes users_before = fixture::ReadFileBytes(board.File("USERS"));
  InitRemote();
  ASSERT_EQ(Startup(), std::nullopt);
  EXPECT_EQ(opened_ports, std::vector<int>{1});
  EXPECT_EQ(opened_fossil, std::vector<bool>{false});  // NONE: the door's own driver
  EXPECT_EQ(s.config.door_name, "NONE");
  EXPECT_EQ(s.config.result_file, "\\$DOOR.RES");
  EXPECT_EQ(s.config.scratch_file, "0.ZIP");
  EXPECT_EQ(s.config.capture_file, "DEBUG.OUT");
  DetectAnsi(s);  // PCBOARD.SYS says ANSI already: no probe
  EXPECT_EQ(Sent(), "");
  PassMinutes(5);
  EXPECT_EQ(s.watch->MinutesLeft(), 55);

  EXPECT_EQ(Shutdown(false), 0);
  // Starts from the bytes the board wrote and changes three fields, so a stray change anywhere
  // else in the file, tail included, fails the comparison. The minutes are the 60 allowed less the
  // 5 that passed.
  Bytes expected = board.sys.FileBytes();
  expected[pcbsys::kConferenceByte] = 4;
  le::PutU16(&expected[pcbsys::kConferenceWord], 260);
  le::PutI16(&expected[pcbsys::kMinutesRemaining], 55);
  EXPECT_EQ(fixture::ReadFileBytes(board.File("PCBOARD.SYS")), expected);
  EXPECT_EQ(fixture::ReadFileBytes(board.File("USERS")), users_before);
  EXPECT_FALSE(fixture::FileExists(board.File("CALLER")));
  EXPECT_EQ(Sent(), "");
  // The door gives up its port but leaves DTR raised: the caller is going back to the BBS and must
  // stay connected.
  EXPECT_TRUE(line.Closed());
  EXPECT_FALSE(line.DtrLowered());
  EXPECT_EQ(s.line, nullptr);
}

TEST_F(SessionTest, AnnouncedNormalEnd) {
  board.WriteAll();
  InitRemote();
  ASSERT_EQ(Startup(), std::nullopt);
  // The text expected below is plain, so ANSI goes off before the closing message is sent.
  s.caller.ansi_enabled = false;
  EXPECT_EQ(Shutdown(true), 0);
  EXPECT_EQ(Sent(),
            "\r\nQuizzaro door session 3.50s2\r\n\r\nReturning to system.  Please wait...\r\n");
}

TEST_F(SessionTest, CarrierLostEndsAbnormallyAndHangsUp) {
  board.WriteAll();
  Bytes users_before = fixture::ReadFileBytes(board.File("USERS"));
  InitRemote();
  ASSERT_EQ(Startup(), std::nullopt);
  // The carrier drops 65 seconds ahead, and GetKey waits on the test's clock until it does. Of 60
  // minutes 58:55 are then left, which is shown as 59.
  line.DropCarrierAt(clock.NowMs() + 65000);
  EXPECT_EQ(GetKey(s), kKeyEnding);
  EXPECT_TRUE(s.end.session_ending);
  // Read before shutdown, because this shown figure is the one expected in PCBOARD.SYS afterwards.
  int16_t remaining = s.watch->MinutesLeftShown();
  EXPECT_EQ(remaining, 59);

  EXPECT_EQ(Shutdown(), 0);
  Bytes expected = board.sys.FileBytes();
  le::PutI16(&expected[pcbsys::kMinutesRemaining], remaining);
  EXPECT_EQ(fixture::ReadFileBytes(board.File("PCBOARD.SYS")), expected);
  EXPECT_EQ(fixture::ReadFileBytes(board.File("USERS")), users_before);
  EXPECT_EQ(CallerLog(), LogLine("      Carrier Lost ..."));
  EXPECT_FALSE(line.DtrLowered());  // the caller was gone already
  EXPECT_NE(Screen().find("Drop Carrier ."), std::string::npos);
}

TEST_F(SessionTest, TimeLimitEndHangsUpAndTakesTheModemOffHook) {
  // Two minutes allowed make GetKey give up after exactly 2 * 60 * 1000 = 120000 ms on the test's
  // clock.
  board.sys.time_allowed = 2;
  board.dat.Set(61, "-1");
  board.WriteAll();
  InitRemote();
  ASSERT_EQ(Startup(), std::nullopt);
  int64_t start = clock.NowMs();
  EXPECT_EQ(GetKey(s), kKeyEnding);
  EXPECT_EQ(clock.NowMs() - start, 120000);
  // Drops what was sent during the call, so that the check on ATH1 below sees the shutdown's
  // output alone.
  line.ClearSent();
  EXPECT_EQ(Shutdown(), 0);
  EXPECT_EQ(CallerLog(), LogLine("      Time Limit Exceeded!"));
  EXPECT_TRUE(line.DtrLowered());
  EXPECT_EQ(Sent(), "ATH1\r");
  EXPECT_NE(Screen().find("Going Off-Hook ... ?"), std::string::npos);
}

TEST_F(SessionTest, AbnormalEndUnderPcbGLogsOffHandsOverTheEventAndEndsTheBbs) {
  // With this set the door does the logoff itself, so unlike the other remote ends this one logs
  // the minutes used, updates the user record and handles the event.
  env.door_logs_off = true;
  // Offset 8, just before the range that logoff blanks, so the X must still be there at the end.
  board.sys.sysop_flag = 'X';
  // An event at 14:05 with no margin, seen from 14:03, cuts the 60 minutes to 2.
  board.dat.Set(112, "-1").Set(113, "14:05").Set(114, "0");
  board.WriteAll();
  fixture::WriteFileBytes(board.File("EVENT.SYS"), std::string("CALL NIGHTLY\r\n"));
  fixture::WriteFileBytes(board.File("LOGOFF"), std::string("@FIRST@, GOOD NIGHT\r\n"));
  Bytes users_before = fixture::ReadFileBytes(board.File("USERS"));
  InitRemote();
  ASSERT_EQ(Startup(), std::nullopt);
  s.caller.ansi_enabled = false;
  EXPECT_NE(Sent().find("Time limit reduced from (60) because an event is scheduled in 2 minutes."),
            std::string::npos);
  EXPECT_EQ(s.watch->MinutesLeft(), 2);
  EXPECT_EQ(GetKey(s), kKeyEnding);  // 14:05: the time is up

  EXPECT_EQ(Shutdown(), 0);
  // The order matters: the reason for the end comes first, then the logoff block, and the event is
  // logged after the caller is off. The 3 minutes here must match the figure in the user record.
  EXPECT_EQ(CallerLog(), LogLine("      Time Limit Exceeded!") + LogLine("      Minutes Used: 3") +
                             LogLine("06-15-26 (14:05)  JOHN SMITH Off Abnormally") +
                             LogLine(std::string(62, '*')) +
                             LogLine("      Scheduled Event ran at 14:05") +
                             LogLine(std::string(62, '*')));
  Bytes expected_sys = board.sys.FileBytes();
  // Logoff blanks offsets 9 to 127, the caller's name and minutes left among them. Offsets 0 to 8
  // and everything from 128 on, such as the conference word at 142, stay as they were.
  for (int i = 9; i <= 127; ++i) expected_sys[i] = ' ';
  EXPECT_EQ(fixture::ReadFileBytes(board.File("PCBOARD.SYS")), expected_sys);
  Bytes expected_users = users_before;
  // The date is written year first, and the time is that of the logon, 14:03, not of the logoff at
  // 14:05.
  PutText(expected_users, users::kLastDateOn, 6, "260615");
  PutText(expected_users, users::kLastTimeOn, 5, "14:03");
  le::PutI16(&expected_users[users::kMinutesToday], 3);
  EXPECT_EQ(fixture::ReadFileBytes(board.File("USERS")), expected_users);
  // The event's commands move from EVENT.SYS to EVENT.BAT unchanged, and EVENT.SYS must be gone
  // afterwards.
  EXPECT_EQ(fixture::ReadFileText(board.File("EVENT.BAT")), "CALL NIGHTLY\r\n");
  EXPECT_FALSE(fixture::FileExists(board.File("EVENT.SYS")));
  EXPECT_TRUE(fixture::FileExists(board.File("ENDPCB")));
  EXPECT_NE(Sent().find("JOHN, GOOD NIGHT\r\n"), std::string::npos);
  EXPECT_TRUE(line.DtrLowered());
  EXPECT_NE(Sent().find("ATH1\r"), std::string::npos);  // off-hook after the event
}

TEST_F(SessionTest, NoCarrierAtStartEndsTheCallAtOnce) {
  board.WriteAll();
  InitRemote();
  // Dropped before start-up, which still returns normally: it logs the loss and marks the session
  // as ending, and the usual shutdown follows.
  line.DropCarrierNow();
  ASSERT_EQ(Startup(), std::nullopt);
  EXPECT_TRUE(s.end.session_ending);
  EXPECT_EQ(CallerLog(), LogLine("      Carrier Lost ..."));
  EXPECT_EQ(GetKey(s), kKeyEnding);
  EXPECT_EQ(Shutdown(), 0);
}

// The line the door opens reports to the door: its notices reach the local
// screen, and a lock-up ends the call and says so in the caller log.
TEST_F(SessionTest, TheOpenedLineReportsToTheDoor) {
  // Brings out the observer that the door attached to its line, so the test can call it as a
  // driver would.
  struct ReportingLine : fixture::ForwardingLine {
    using fixture::ForwardingLine::ForwardingLine;
    LineObserver* Observer() const { return observer_; }
  };
  // A borrowed pointer: ownership of the line passes to the door through the returned unique_ptr,
  // so this is good only while the door keeps the line open.
  ReportingLine* opened = nullptr;
  // Has to be in place before start-up, which is when the door opens its line.
  s.open_line = [&](Session&, int, bool, std::string&) {
    auto l = std::make_unique<ReportingLine>(line);
    opened = l.get();
    return std::unique_ptr<SerialLine>(std::move(l));
  };
  board.WriteAll();
  InitRemote();
  ASSERT_EQ(Startup(), std::nullopt);
  ASSERT_NE(opened, nullptr);
  ASSERT_NE(opened->Observer(), nullptr);
  opened->Observer()->LocalNotice("[FLOW]");
  EXPECT_NE(Screen().find("[FLOW]"), std::string::npos);
  EXPECT_FALSE(s.Ending());
  opened->Observer()->LineLockedUp();
  EXPECT_TRUE(s.Ending());
  EXPECT_EQ(s.end.reason, CallEnd::kLineLockedUp);
  EXPECT_EQ(CallerLog(), LogLine("CTS LOCKUP!"));
  // Output that stopped leaving: the line was hung up as well.
  opened->Observer()->OutputLockedUp();
  EXPECT_EQ(s.end.reason, CallEnd::kLineLockedUp);  // the first reason stays
  EXPECT_TRUE(s.end.caller_gone);
  // A second lock-up still adds its own log line, although the reason for the end no longer
  // changes.
  EXPECT_EQ(CallerLog(), LogLine("CTS LOCKUP!") + LogLine("OUTPUT LOCKUP!"));
}

TEST_F(SessionTest, DebugCaptureRecordsTheCall) {
  env.debug = true;
  env.capture_file = dir.File("cap.out");
  board.WriteAll();
  InitRemote();
  ASSERT_EQ(Startup(), std::nullopt);
  EXPECT_EQ(s.config.capture_file, dir.File("cap.out"));
  DisplayLine(s, "hello");
  // The capture is read after shutdown, once the door has finished with it.
  EXPECT_EQ(Shutdown(), 0);
  EXPECT_EQ(fixture::ReadFileText(dir.File("cap.out")),
            "06-15-26 14:03 (14400) JOHN SMITH\r\nhello\r\n");
}

TEST_F(SessionTest, CaptureFileIsNamedAfterTheNode) {
  env.debug = true;
  board.dat.Set(90, "-1").Set(91, "3");
  board.WriteAll();
  InitRemote();
  ASSERT_EQ(Startup(), std::nullopt);
  EXPECT_EQ(s.config.capture_file, "DEBUG3.OUT");
  EXPECT_EQ(Shutdown(), 0);
  // The configured name has no directory, and the file turns up in the test's own one.
  EXPECT_TRUE(fixture::FileExists(dir.File("DEBUG3.OUT")));
}

// ---------------------------------------------------------------------------
// The serial driver choice.

TEST_F(SessionTest, FirstLineOfTheConfigurationFileChoosesTheDriver) {
  // The first character of the first line decides: the cases with I, H or h choose the door's own
  // driver, and the others, an empty line included, choose FOSSIL. An Internal on the second line
  // therefore counts for nothing.
  struct Case {
    std::string first_line;
    bool fossil;
  };
  const Case cases[] = {
      {"fossil\r\nmore", true},
      {"Internal", false},
      {"hardware\r\n", false},
      {"H", false},
      {"x", true},
      {"\r\nInternal", true},
      {"", true},
  };
  for (const auto& c : cases) {
    fixture::WriteFileBytes(dir.File("door.cnf"), c.first_line);
    // Sets the session up afresh for each case, then asks for the driver choice directly, without
    // a whole start-up.
    Init({dir.File("door.cnf"), board.Path()});
    ChooseSerialDriver(s);
    EXPECT_EQ(s.config.use_fossil, c.fossil) << "[" << c.first_line << "]";
    EXPECT_EQ(s.config.home_dir, dir.Path());
  }
}

// ---------------------------------------------------------------------------
// Fatal errors: exit code 99, two lines in "$door.err", nothing written back.

class FatalTest : public SessionTest {
 protected:
  // Call WriteBoard first, since the last two checks compare against its snapshots. The error log
  // must hold nothing from an earlier run: all that follows its first line end is compared with
  // the one message.
  void ExpectFatal(const std::string& message_line) {
    EXPECT_EQ(Startup(), 99);
    std::string log = ErrorLog();
    std::size_t first = log.find("\r\n");
    // A failed ASSERT here leaves this helper but not the test that called it.
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.substr(0, 15), "06-15-26 14:03 ");
    EXPECT_NE(log.substr(0, first).find(" in " + s.config.door_name + " 3.50s2 of 06-15-94"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.substr(first + 2), message_line + "\r\n");
    EXPECT_EQ(fixture::ReadFileBytes(board.File("PCBOARD.SYS")), sys_before_);
    EXPECT_EQ(fixture::ReadFileBytes(board.File("USERS")), users_before_);
  }
  // Takes the snapshots straight after writing, so they hold the board as the door will find it.
  void WriteBoard() {
    board.WriteAll();
    sys_before_ = fixture::ReadFileBytes(board.File("PCBOARD.SYS"));
    users_before_ = fixture::ReadFileBytes(board.File("USERS"));
  }

 private:
  Bytes sys_before_, users_before_;
};

TEST_F(FatalTest, NoCallerInPcbSysDeletesTheDoorBatchInTheModesThatSaySo) {
  struct Case {
    std::optional<std::string> mode;
    bool deleted;
  };
  const Case cases[] = {
      {std::nullopt, true}, {"N", true}, {"R", true}, {"G", false}, {"1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode.value_or("-"));
    // ExpectFatal reads the error log from its start, so the entry of the previous round has to
    // go.
    std::remove(dir.File("$door.err").c_str());
    // Back to 14:03 for each round, the time ExpectFatal looks for in the entry.
    clock.Set({2026, 6, 15, 14, 3, 0, 0});
    board.sys.user_record_raw = "-1";
    WriteBoard();
    fixture::WriteFileBytes(board.File("$DOOR.BAT"), std::string("zorb10 zorb10.cnf c:\\pcb\r\n"));
    InitRemote(c.mode);
    ExpectFatal(" Error: Not Logged In or Invalid User Number in PCBOARD.SYS! U=12,589");
    // The batch file goes with no mode argument, with N and with R; G and 1 leave it in place.
    EXPECT_EQ(fixture::FileExists(board.File("$DOOR.BAT")), !c.deleted);
  }
}

TEST_F(FatalTest, MissingPcbSys) {
  WriteBoard();
  std::remove(board.File("PCBOARD.SYS").c_str());
  InitRemote();
  // ExpectFatal does not fit here, because it compares PCBOARD.SYS with its snapshot and the file
  // has been removed.
  EXPECT_EQ(Startup(), 99);
  EXPECT_NE(
      ErrorLog().find("\r\n Error: [9,990] Can't open: " + MakePath(board.Path(), "PCBOARD.SYS")),
      std::string::npos)
      << ErrorLog();
}

TEST_F(FatalTest, MissingPcbDat) {
  WriteBoard();
  std::remove(board.File("PCBOARD.DAT").c_str());
  InitRemote();
  ExpectFatal(" Error: [108] Can't open: " + MakePath(board.Path(), "PCBOARD.DAT"));
}

TEST_F(FatalTest, MissingUsersFile) {
  WriteBoard();
  std::remove(board.File("USERS").c_str());
  InitRemote();
  EXPECT_EQ(Startup(), 99);
  EXPECT_NE(ErrorLog().find("\r\n Error: [9,999] Can't open: " + board.File("USERS") + "\r\n"),
            std::string::npos)
      << ErrorLog();
  // With USERS gone, PCBOARD.SYS is compared alone; it must still hold the board's own bytes.
  EXPECT_EQ(fixture::ReadFileBytes(board.File("PCBOARD.SYS")), board.sys.FileBytes());
}

TEST_F(FatalTest, MissingConfigurationFile) {
  WriteBoard();
  // Without LOCAL the configuration file is needed, so a missing one is fatal here, unlike in the
  // local session above.
  Init({dir.File("missing.cnf"), board.Path()});
  ExpectFatal(" Error: [10,000] Can't open: " + dir.File("missing.cnf"));
}

TEST_F(FatalTest, UserRecordBeyondTheUsersFile) {
  board.sys.user_record_number = 5;
  WriteBoard();
  InitRemote();
  EXPECT_EQ(Startup(), 99);
  EXPECT_NE(ErrorLog().find("ATTEMPTED READ BEYOND EOF"), std::string::npos) << ErrorLog();
}

TEST_F(FatalTest, CallersLineThatCannotBeOpened) {
  WriteBoard();
  // The text reported by the failed open reaches the error log as it is, after one space and
  // without the word Error.
  open_error = "No such port: COM1";
  InitRemote();
  ExpectFatal(" No such port: COM1");
}

TEST_F(FatalTest, TooFewArguments) {
  // One argument, where the system directory is required too. The usage text goes to the screen
  // and the error to the log; no board is written, so there are no files to compare.
  Init({"zorb10.cnf"});
  EXPECT_EQ(Startup(), 99);
  EXPECT_NE(Screen().find("Usage:   zorb10 CONFIG_FILE SYSTEM_DIR [LOCAL]"), std::string::npos);
  EXPECT_NE(Screen().find("Example: kestor kestor.cnf c:\\pcb2 LOCAL"), std::string::npos);
  EXPECT_NE(ErrorLog().find("\r\n Error:  Invalid command parameters\r\n"), std::string::npos);
}

}  // namespace
