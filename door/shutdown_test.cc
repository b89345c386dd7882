// The pieces of the end of a call: the carrier watch, the caller log, the
// door's own logoff, hang-up and off-hook against scripted modems, the ANSI
// probe, and commands run for the door.
#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <deque>
#include <string>

#include "door/call_watch.h"
#include "door/door.h"
#include "door/door_services.h"
#include "terminal/input.h"
#include "terminal/more.h"
#include "terminal/output.h"
#include "tests/fixtures/door_world.h"

namespace {

using fixture::Bytes;

// Fixture for a remote call. The constructor writes the board's files first, because the three
// reads that follow load them into the session, and it opens the port last.
class RemoteTest : public DoorTest {
 protected:
  RemoteTest() {
    board.WriteAll();
    InitRemote();
    ReadPcbSys(s);
    ReadPcbDat(s);
    ReadUserRecord(s);
    // With ANSI off the expected output needs no colour sequences. Tests that look at colour or at
    // the ANSI probe set this flag themselves.
    s.caller.ansi_enabled = false;
    ComOpen(s, s.bbs.com_port);
  }
  // Elapsed time is taken from the fixture's clock, the one the session waits on, so the tests can
  // state durations to the millisecond.
  int64_t Since(int64_t start) const { return clock.NowMs() - start; }
};

// ---------------------------------------------------------------------------
// Carrier.

TEST_F(RemoteTest, CarrierLostIsReportedOnceInTheModesThatReportIt) {
  for (char mode : {'-', 'N'}) {
    SCOPED_TRACE(mode);
    // Each mode must start with a live call, since the previous pass left the session marked as
    // ending.
    s.end = EndState{};
    s.config.session_mode = mode;
    // Emptying the log per mode lets the comparison below be exact: the second CheckCarrier must
    // not add another line.
    fixture::WriteFileBytes(board.File("CALLER"), std::string());
    line.DropCarrierNow();
    s.watch->CheckCarrier();
    s.watch->CheckCarrier();
    EXPECT_TRUE(s.end.session_ending);
    EXPECT_EQ(s.end.reason, CallEnd::kCarrierLost);
    EXPECT_EQ(CallerLog(), LogLine("      Carrier Lost ..."));
  }
}

TEST_F(RemoteTest, CarrierLossIsSilentInOtherModesAndAfterTheLogoff) {
  // The log is not cleared between these modes, so the one comparison at the end of the test
  // covers them all.
  for (char mode : {'R', 'G', 'K', '1'}) {
    s.end = EndState{};
    s.config.session_mode = mode;
    line.DropCarrierNow();
    s.watch->CheckCarrier();
    EXPECT_TRUE(s.end.session_ending) << mode;
  }
  // The line still has no carrier from the loop. Mode '-' would report that loss, so the done flag
  // set next is what keeps the log empty.
  s.end = EndState{};
  DoorServices::Of(s).Logoff().done = true;
  s.config.session_mode = '-';
  s.watch->CheckCarrier();
  EXPECT_TRUE(s.end.session_ending);
  EXPECT_EQ(CallerLog(), "");
}

TEST_F(RemoteTest, ShortCarrierDropEndsTheCallWithoutTheMessage) {
  // A carrier that comes back within the second still ends the call.
  fixture::FakeLine flicker(clock);
  // The carrier is back after 400 ms, but the check takes at least 1000 ms, so it has returned
  // before the check is over.
  flicker.CarrierBackAt(clock.NowMs() + 400);
  s.line = &flicker;
  int64_t start = clock.NowMs();
  s.watch->CheckCarrier();
  EXPECT_TRUE(s.end.session_ending);
  EXPECT_GE(Since(start), 1000);
  EXPECT_EQ(CallerLog(), "");
  EXPECT_EQ(flicker.Sent(), "");
  // The session must not keep a pointer to a line that lives on this test's stack. The other tests
  // that plug in a local line or printer clear it for the same reason.
  s.line = nullptr;
}

TEST_F(RemoteTest, HangupSignalIsALostCarrier) {
  // The handlers have to be in place before raise(), because the default action of SIGTERM would
  // end the test process.
  InstallProcessHandlers(nullptr);
  s.watch->CheckCarrier();
  // The line has carrier here, so this first check proves that the signal alone makes the
  // difference.
  EXPECT_FALSE(s.end.session_ending);
  raise(SIGTERM);
  s.watch->CheckCarrier();
  EXPECT_TRUE(s.end.session_ending);
  EXPECT_EQ(CallerLog(), LogLine("      Carrier Lost ..."));
}

// A local session without a line counts as having carrier in LineCarrier, so the signal is what
// ends this one. SIGHUP would kill the process by default, so the raise below relies on the set-up
// calls having caught it.
TEST_F(DoorTest, HangupSignalEndsALocalSessionToo) {
  board.WriteAll();
  InitLocal();
  DoorStartup(s);
  s.watch->CheckCarrier();
  EXPECT_FALSE(s.end.session_ending);
  raise(SIGHUP);
  // Noticed by the next wait for a key, which gives up at once.
  EXPECT_EQ(GetKey(s), kKeyEnding);
  EXPECT_TRUE(s.end.session_ending);
}

// ---------------------------------------------------------------------------
// The caller log.

TEST_F(RemoteTest, CallerLogLinesAreSixtyTwoCharactersAndCrLf) {
  struct Case {
    std::string text, line;
  };
  // Text is padded or cut to 62 characters after its macros are expanded: "JOHN SMITH at 14:03"
  // has 19 characters and gets 43 blanks, whatever the length of the macro names.
  const Case cases[] = {
      {"", std::string(62, ' ')},
      {"short", "short" + std::string(57, ' ')},
      {std::string(62, 'x'), std::string(62, 'x')},
      {std::string(70, 'y'), std::string(62, 'y')},
      {"@USER@ at @SYSTIME@", "JOHN SMITH at 14:03" + std::string(43, ' ')},
  };
  std::string expected;
  for (const auto& c : cases) {
    s.log->WriteCallerLog(c.text);
    // CR and LF come on top of the 62 characters, so each log line takes 64 bytes in the file.
    expected += c.line + "\r\n";
  }
  EXPECT_EQ(CallerLog(), expected);
}

TEST_F(RemoteTest, CallerLogGoesToThePrinterWhenItsSwitchIsOn) {
  fixture::FakePrinter printer;
  s.printer = &printer;
  s.bbs.printer_port = 1;
  // Written while the caller's printer switch is still off, so this line must be missing from the
  // printout although a printer port is set.
  s.log->WriteCallerLog("one");
  s.caller.SetSysSwitch(pcbsys::kPrinter, true);
  s.log->WriteCallerLog("two @USER@");
  // The printed copy has its macros expanded but is not padded to the log's width.
  EXPECT_EQ(printer.printed, "two JOHN SMITH\r\n");
  s.printer = nullptr;
}

TEST_F(RemoteTest, NoCallerLogMeansNothingWritten) {
  // An empty log name turns the log off: the write must not even create the file.
  s.bbs.caller_log_file.clear();
  s.log->WriteCallerLog("lost");
  EXPECT_FALSE(fixture::FileExists(board.File("CALLER")));
}

TEST_F(RemoteTest, LogMessageShowsInWhiteAndLogsIndented) {
  s.caller.ansi_enabled = true;
  s.log->LogMessage("Hello there", true);
  // The screen copy has no indent, while the log copies compared below start with six blanks.
  EXPECT_EQ(Sent(), "\x1b[0;1;37mHello there\r\n");
  s.log->LogMessage("Quiet", false);
  EXPECT_EQ(CallerLog(), LogLine("      Hello there") + LogLine("      Quiet"));
}

// ---------------------------------------------------------------------------
// The door's own logoff under PCB-G.

class BbsLogoffTest : public RemoteTest {
 protected:
  // BbsLogoff returns at once unless this switch is set, so every test built on this fixture needs
  // it.
  BbsLogoffTest() { s.config.env.door_logs_off = true; }
  // Starts a call at the given time. The logon is stored both as minutes of the day, 23:58 being
  // 1438, and as text, because BbsLogoff computes with the first and copies the second into the
  // user record.
  void CallFrom(int hour, int minute) {
    clock.Set({2026, 6, 15, hour, minute, 0, 0});
    // Clears what the watch remembers of earlier clock readings, so that one case's time cannot
    // leak into the next.
    DoorWatch(s).State() = TimeState{};
    s.caller.SetSysI16(pcbsys::kLogonMinutes, static_cast<int16_t>(hour * 60 + minute));
    s.caller.SetSysText(pcbsys::kLogonTimeText, 5, TimeText(clock.Now()));
  }
  int16_t MinutesToday() const { return s.caller.UserI16(users::kMinutesToday); }
};

TEST_F(BbsLogoffTest, MinutesAcrossMidnightAreCountedInclusively) {
  struct Case {
    int from_h, from_m, minutes;
    const char* last_date;
    int16_t today_before, credit, today_after, used;
  };
  // For 23:58 to 00:03, now is 3 and logon 1438: used is 3 - 1438 + 1 + 1440 = 6. The date has
  // changed, so the 30 earlier minutes are dropped, and with logon set to 0 today's share is 3 - 0
  // + 1 = 4. From 14:00 to 14:12 the call counts 13 minutes: 30 + 13 = 43, or 38 with a credit of
  // 5.
  const Case cases[] = {
      // 23:58 to 00:03: six minutes, four of them on the new day.
      {23, 58, 5, "260615", 30, 0, 4, 6},
      {14, 0, 12, "260615", 30, 0, 43, 13},
      {14, 0, 12, "260614", 30, 0, 13, 13},  // first call of the day
      {14, 0, 12, "260615", 30, 5, 38, 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from_h * 100 + c.from_m);
    s.end = EndState{};
    fixture::WriteFileBytes(board.File("CALLER"), std::string());
    CallFrom(c.from_h, c.from_m);
    s.caller.SetUserText(users::kLastDateOn, 6, c.last_date);
    s.caller.SetUserI16(users::kMinutesToday, c.today_before);
    s.caller.SetSysI16(pcbsys::kCreditMinutes, c.credit);
    // Time has to pass after CallFrom, which sets the clock back to the logon.
    PassMinutes(c.minutes);
    BbsLogoff(s);
    EXPECT_EQ(MinutesToday(), c.today_after);
    EXPECT_EQ(s.caller.UserText(users::kLastDateOn, 6), TodayYymmdd(clock.Now()));
    // The last time on is the time of logon, not of logoff.
    EXPECT_EQ(s.caller.UserText(users::kLastTimeOn, 5),
              s.caller.SysText(pcbsys::kLogonTimeText, 5));
    // The logged figure covers the whole call: neither the day change nor the credit reduces it.
    EXPECT_NE(CallerLog().find(LogLine("      Minutes Used: " + std::to_string(c.used))),
              std::string::npos);
    EXPECT_TRUE(DoorServices::Of(s).Logoff().done);
  }
}

TEST_F(BbsLogoffTest, AutomaticLogoffCopiesThePortSpeed) {
  // Mode G makes the logoff automatic. The connect speed is then overwritten with the port speed,
  // and DropCarrier, which compares the two, waits 100 ms instead of 5000.
  s.config.session_mode = 'G';
  s.end.session_ending = true;
  // The screen file exists, so its absence from the output shows that it was skipped and not
  // merely missing.
  fixture::WriteFileBytes(board.File("LOGOFF"), std::string("GOODBYE SCREEN\r\n"));
  BbsLogoff(s);
  EXPECT_EQ(s.caller.SysText(pcbsys::kConnectSpeed, 5), "19200");
  EXPECT_EQ(Sent().find("GOODBYE SCREEN"), std::string::npos);
  // LocalLogoff tests for mode G before it looks at session_ending, so the ending call is still
  // logged as automatic.
  EXPECT_NE(CallerLog().find("SMITH Off Automatically"), std::string::npos);
}

TEST_F(BbsLogoffTest, OtherwiseTheLogoffScreenIsShown) {
  s.end.session_ending = true;
  fixture::WriteFileBytes(board.File("LOGOFF"), std::string("GOODBYE SCREEN\r\nLINE 2\r\n"));
  BbsLogoff(s);
  EXPECT_EQ(s.caller.SysText(pcbsys::kConnectSpeed, 5), "14400");
  EXPECT_NE(Sent().find("GOODBYE SCREEN\r\nLINE 2\r\n"), std::string::npos);
  // LocalLogoff runs before BbsLogoff sets the done flag. An ending session therefore finds it
  // unset and is logged as abnormal.
  EXPECT_NE(CallerLog().find("SMITH Off Abnormally"), std::string::npos);
}

TEST_F(BbsLogoffTest, QuitCommandCountsAsAutomatic) {
  // The first character of the command line decides, so a command that merely begins with Q counts
  // as well.
  s.in.command_line = "Q";
  s.end.session_ending = true;
  BbsLogoff(s);
  EXPECT_EQ(s.caller.SysText(pcbsys::kConnectSpeed, 5), "19200");
  // Only the mode G logs the logoff as automatic.
  EXPECT_NE(CallerLog().find("SMITH Off Abnormally"), std::string::npos);
}

TEST_F(BbsLogoffTest, SysopFlagAndEndPcb) {
  struct Case {
    char flag;
    bool exit_after_each;
    char flag_after;
    bool endpcb;
  };
  // ENDPCB depends on the flag as it stood on entry. A blank flag that turns into X because of
  // exit_after_each_call does not create the file in the same logoff.
  for (Case c : {Case{'X', false, 'X', true}, Case{' ', true, 'X', false},
                 Case{' ', false, ' ', false}, Case{'X', true, 'X', true}}) {
    SCOPED_TRACE(std::string(1, c.flag) + (c.exit_after_each ? " exit" : ""));
    // The first case creates ENDPCB and the next one expects none, so each case starts by removing
    // it.
    std::remove(board.File("ENDPCB").c_str());
    s.caller.pcbsys_image[pcbsys::kSysopFlag] = static_cast<uint8_t>(c.flag);
    s.bbs.exit_after_each_call = c.exit_after_each;
    BbsLogoff(s);
    EXPECT_EQ(s.caller.pcbsys_image[pcbsys::kSysopFlag], c.flag_after);
    EXPECT_EQ(fixture::FileExists(board.File("ENDPCB")), c.endpcb);
  }
}

TEST_F(BbsLogoffTest, NothingWithoutPcbG) {
  s.config.env.door_logs_off = false;
  Bytes before(s.caller.user_record.begin(), s.caller.user_record.end());
  // With five minutes gone, a logoff that did run would change the minutes in the user record, and
  // the comparison of the whole record would show it.
  PassMinutes(5);
  BbsLogoff(s);
  EXPECT_EQ(Bytes(s.caller.user_record.begin(), s.caller.user_record.end()), before);
  EXPECT_FALSE(DoorServices::Of(s).Logoff().done);
  EXPECT_EQ(CallerLog(), "");
}

TEST_F(BbsLogoffTest, DueEventIsHandedToTheBbs) {
  s.bbs.event_active = true;
  // The event time equals the fixture's clock and the margin is 0, so the event is due exactly
  // now.
  s.bbs.event_time = "14:03";
  s.bbs.event_margin = 0;
  fixture::WriteFileBytes(board.File("EVENT.SYS"), std::string("@echo event\r\n"));
  BbsLogoff(s);
  EXPECT_TRUE(DoorServices::Of(s).Logoff().event_ran);
  EXPECT_FALSE(fixture::FileExists(board.File("EVENT.SYS")));
  EXPECT_EQ(fixture::ReadFileText(board.File("EVENT.BAT")), "@echo event\r\n");
  std::string log = CallerLog();
  // The message and the line of 62 asterisks must follow each other directly, hence the search for
  // both as one string.
  EXPECT_NE(log.find(LogLine("      Scheduled Event ran at 14:03") + LogLine(std::string(62, '*'))),
            std::string::npos);
}

// Without EVENT.SYS the rename fails, and then so does the open for the copy, so MoveEventFile
// returns quietly. BbsLogoff sets event_ran whatever the move achieved.
TEST_F(BbsLogoffTest, MissingEventFileStillCountsAsRun) {
  s.bbs.event_active = true;
  s.bbs.event_time = "14:03";
  s.bbs.event_margin = 0;
  BbsLogoff(s);
  EXPECT_TRUE(DoorServices::Of(s).Logoff().event_ran);
  EXPECT_FALSE(fixture::FileExists(board.File("EVENT.BAT")));
  EXPECT_EQ(CallerLog().find("Sorry"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Hang-up and off-hook.

TEST_F(RemoteTest, DropCarrierWaitsLongerWhenTheSpeedsDiffer) {
  struct Case {
    const char* connect;
    int64_t elapsed;
  };
  // Scripted lines live as long as the clock that asks them for events.
  std::deque<fixture::FakeLine> modems;
  // The port speed is 19200. A caller at 14400 waits 5000 + 500 ms, and one at 19200 waits 100 +
  // 500 ms.
  for (Case c : {Case{"14400", 5500}, Case{"19200", 600}}) {
    fixture::FakeLine& modem = modems.emplace_back(clock);
    s.line = &modem;
    s.caller.SetSysText(pcbsys::kConnectSpeed, 5, c.connect);
    int64_t start = clock.NowMs();
    DropCarrier(s);
    EXPECT_EQ(Since(start), c.elapsed) << c.connect;
    EXPECT_TRUE(modem.DtrLowered());
  }
  s.line = nullptr;
  // One dot comes with the opening text, one after the carrier test, one after the first delay and
  // one after DTR has been low for 500 ms.
  EXPECT_NE(Screen().find("Drop Carrier ....  "), std::string::npos);
}

// Without carrier DropCarrier returns after its first dot, before any delay and before DTR is
// touched.
TEST_F(RemoteTest, DropCarrierStopsWhenTheCallerIsGone) {
  line.DropCarrierNow();
  int64_t start = clock.NowMs();
  DropCarrier(s);
  EXPECT_EQ(Since(start), 0);
  EXPECT_FALSE(line.DtrLowered());
  EXPECT_NE(Screen().find("Drop Carrier ."), std::string::npos);
  EXPECT_EQ(Screen().find("Drop Carrier .."), std::string::npos);
}

// A modem that answers each command line at once.
class ScriptedModem : public SerialLine {
 public:
  explicit ScriptedModem(std::string answer) : answer_(std::move(answer)) {}
  void Close() override {}
  // Only a carriage return completes a command. Each completed command queues the whole answer
  // again, so a repeated off-hook attempt gets the same reply as the first.
  void Send(std::string_view bytes) override {
    sent.append(bytes);
    if (bytes.find('\r') == std::string_view::npos) return;
    ++commands;
    for (char c : answer_) queue_.push_back(c);
  }
  bool ByteWaiting() override { return !queue_.empty(); }
  uint8_t ReadByte() override {
    if (queue_.empty()) return 0;
    char c = queue_.front();
    queue_.pop_front();
    return static_cast<uint8_t>(c);
  }
  // A fixed value that does not follow DTR, so each test decides whether GoOffHook sees a carrier.
  bool Carrier() override { return carrier; }
  void Drain() override {}
  void LowerDtr() override { ++lowered; }
  void RaiseDtr() override { ++raised; }
  void SetPausing(bool) override {}
  void ReleasePause() override {}
  void AbortOutput() override {}
  std::size_t OutputQueued() override { return 0; }
  bool TakeAbortRequest() override { return false; }
  int WakeFd() const override { return -1; }

  // Queues input without a command having been sent, for tests that call ReadModemReply on its
  // own.
  void Preload(std::string_view bytes) {
    for (char c : bytes) queue_.push_back(c);
  }

  std::string sent;
  int commands = 0, lowered = 0, raised = 0;
  bool carrier = false;

 private:
  std::string answer_;
  std::deque<char> queue_;
};

TEST_F(RemoteTest, GoOffHookAgainstScriptedModems) {
  struct Case {
    const char* what;
    std::string answer;
    int passes;
    std::string last_reply;
  };
  // Replies starting with A are taken as the echo and read past. ERROR is neither OK nor a
  // timeout, so all six passes run. Silence gives "?", which ends the loop at once. The "0" is too
  // short to count as a line, since more than one character is needed. It stays in the partial
  // text until the timeout makes it "0?", which does not start with a question mark, so the passes
  // go on.
  const Case cases[] = {
      {"echo and OK", "ATH1\r\r\nOK\r\n", 1, "OK"},
      {"OK without echo", "\r\nOK\r\n", 1, "OK"},
      {"ERROR", "ATH1\r\r\nERROR\r\n", 6, "ERROR"},
      {"silent", "", 1, "?"},
      {"numeric", "0\r\n", 6, "0?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedModem modem(c.answer);
    s.line = &modem;
    s.bbs.off_hook_command = "ATH1";
    GoOffHook(s);
    EXPECT_EQ(modem.commands, c.passes);
    EXPECT_EQ(s.in.command_line, c.last_reply);
    EXPECT_EQ(modem.sent, [&] {
      std::string all;
      for (int i = 0; i < c.passes; ++i) all += "ATH1\r";
      return all;
    }());
    // DTR is dropped once per pass, before the command is sent.
    EXPECT_EQ(modem.lowered, c.passes);
  }
  s.line = nullptr;
}

TEST_F(RemoteTest, GoOffHookStopsAtACarrierAndNeedsAPort) {
  ScriptedModem modem("ATH1\r\r\nOK\r\n");
  modem.carrier = true;
  s.line = &modem;
  GoOffHook(s);
  // The carrier is tested after the DTR pulse and before the command, so the first pass ends with
  // nothing sent.
  EXPECT_EQ(modem.commands, 0);

  ScriptedModem idle("OK\r\n");
  s.line = &idle;
  s.bbs.com_port = 0;
  GoOffHook(s);
  // With port 0 GoOffHook returns before it raises DTR, so the modem is not touched at all.
  EXPECT_EQ(idle.raised, 0);
  s.line = nullptr;
}

TEST_F(RemoteTest, ReadModemReplyWaitsAboutASecond) {
  ScriptedModem modem("");
  s.line = &modem;
  // The wait ends once more than one elapsed second is reported. The start lies inside a second,
  // so the test allows a range and not one exact duration.
  clock.Set({2026, 6, 15, 14, 3, 0, 500});
  int64_t start = clock.NowMs();
  ReadModemReply(s);
  EXPECT_EQ(s.in.command_line, "?");
  EXPECT_GE(Since(start), 1000);
  EXPECT_LE(Since(start), 2000);

  modem.Preload("CONNECT 14400\r\n");
  ReadModemReply(s);
  EXPECT_EQ(s.in.command_line, "CONNECT 14400");
  // Bytes outside 32 to 126 are dropped without ending the line. The blank after \x7f is printable
  // and stays.
  modem.Preload("\x01NO\x7f CARRIER\r\n");
  ReadModemReply(s);
  EXPECT_EQ(s.in.command_line, "NO CARRIER");
  s.line = nullptr;
}

// ---------------------------------------------------------------------------
// The ANSI probe.

TEST_F(RemoteTest, DetectAnsiOutcomes) {
  struct Case {
    const char* what;
    std::string reply;
    int64_t reply_after;
    bool ansi;
    int64_t min_ms, max_ms;
  };
  // A letter ahead of the report settles the matter as no ANSI straight away, even though a valid
  // report follows it. A silent terminal costs the full wait of six to seven seconds.
  const Case cases[] = {
      {"cursor position report", "\x1b[24;80R", 300, true, 300, 400},
      {"silent terminal", "", 0, false, 6000, 7100},
      {"a letter first", "x\x1b[24;80R", 200, false, 200, 300},
  };
  std::deque<fixture::FakeLine> terms;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fixture::FakeLine& term = terms.emplace_back(clock);
    s.line = &term;
    // Both values are reset for each case, because a caller already marked as ANSI is not probed
    // and the first case leaves that mark.
    s.caller.ansi_enabled = false;
    s.caller.pcbsys_image[pcbsys::kGraphics] = 'N';
    int64_t start = clock.NowMs();
    if (!c.reply.empty()) term.TypeAt(start + c.reply_after, c.reply);
    DetectAnsi(s);
    EXPECT_EQ(s.caller.ansi_enabled, c.ansi);
    EXPECT_EQ(s.caller.pcbsys_image[pcbsys::kGraphics], c.ansi ? 'Y' : 'N');
    EXPECT_GE(Since(start), c.min_ms);
    EXPECT_LE(Since(start), c.max_ms);
    // The 17 blanks cover the 13 characters of "[ANSI detect]" and the 4 bytes of the query, in
    // case the terminal printed them.
    EXPECT_EQ(term.Sent(), "\r[ANSI detect]\x1b[6n\r" + std::string(17, ' ') + "\r");
  }
  s.line = nullptr;
}

TEST_F(RemoteTest, DetectAnsiKeepsAnAnsiCaller) {
  s.caller.ansi_enabled = true;
  DetectAnsi(s);
  EXPECT_EQ(Sent(), "");
}

// ---------------------------------------------------------------------------
// Commands.

class CommandTest : public RemoteTest {
 protected:
  // An executable script in the board directory.
  std::string Script(const std::string& name, const std::string& body, bool executable = true) {
    std::string path = board.File(name);
    fixture::WriteFileBytes(path, "#!/bin/sh\n" + body);
    // The mode picks the path in RunHostCommand: 0755 lets the file be started directly, 0644
    // sends it to the interpreter as a file name.
    chmod(path.c_str(), executable ? 0755 : 0644);
    return path;
  }
};

TEST_F(CommandTest, LogoffScriptRunsDirectlyWithItsNameUnexpanded) {
  // The script records the name it was started under. A shell given this name as command text
  // would have replaced "$$" with its process number.
  Script("$$LOGOFF.BAT", "printf '%s' \"$0\" > \"$(dirname \"$0\")/ran\"\n");
  RunCommand(s, board.Path() + "/$$LOGOFF.BAT");
  EXPECT_EQ(fixture::ReadFileText(board.File("ran")), board.Path() + "/$$LOGOFF.BAT");
  // The line was closed around the command and opened again; the sysop's
  // terminal was handed back for it.
  EXPECT_TRUE(line.Closed());
  // One opening comes from the fixture's constructor, the other from RunCommand after the script
  // has ended.
  EXPECT_EQ(opened_ports.size(), 2u);
  EXPECT_NE(s.line, nullptr);
  EXPECT_EQ(keyboard.restores(), 1);
}

TEST_F(CommandTest, ScriptNotMarkedExecutableIsReadByTheInterpreter) {
  Script("$$LOGOFF.BAT", "echo plain > \"" + board.File("ran") + "\"\n", false);
  RunCommand(s, board.Path() + "/$$LOGOFF.BAT");
  EXPECT_EQ(fixture::ReadFileText(board.File("ran")), "plain\n");
}

TEST_F(CommandTest, OtherCommandsGoThroughTheInterpreter) {
  // The text names no existing file, so it goes to the interpreter with -c, which the redirection
  // needs. The macro is expanded before that.
  RunCommand(s, "echo @USER@ > " + board.File("out"));
  EXPECT_EQ(fixture::ReadFileText(board.File("out")), "JOHN SMITH\n");
}

TEST_F(CommandTest, CommandLengthIsMeasuredWithTheInterpreterSwitches) {
  // "/e:1000 /c " is 11 characters: 114 more make the 125 that pass.
  std::string prefix = "echo ok > " + board.File("f") + " #";
  // The padding sits behind a "#", so the shell ignores it. The subtraction is unsigned, so the
  // board's path must be short enough to keep the prefix within 114 characters.
  std::string pass = prefix + std::string(114 - prefix.size(), 'a');
  RunCommand(s, pass);
  EXPECT_TRUE(fixture::FileExists(board.File("f")));
  std::remove(board.File("f").c_str());
  // One character more makes 126. CheckCommandLength then leaves the measured text empty, and
  // RunCommand returns before it runs anything.
  RunCommand(s, pass + "a");
  EXPECT_FALSE(fixture::FileExists(board.File("f")));
  EXPECT_NE(Sent().find("WARNING: COMMAND LINE TOO LONG!"), std::string::npos);
}

TEST_F(CommandTest, DoorCommandFileHandsBackACommandLine) {
  // The file holds two lines, but only the first becomes the command line, and the file is deleted
  // after the read.
  Script("cmd.sh", "printf 'Q now\\r\\nsecond\\r\\n' > '" + board.File("$DOOR.CMD") + "'\n");
  s.in.command_line = "old";
  RunCommand(s, board.File("cmd.sh"));
  EXPECT_EQ(s.in.command_line, "Q now");
  EXPECT_FALSE(fixture::FileExists(board.File("$DOOR.CMD")));

  // No file is left this time. The command line is cleared before the file is looked for, so the
  // previous "Q now" must not survive.
  RunCommand(s, "true");
  EXPECT_EQ(s.in.command_line, "");
}

TEST_F(CommandTest, ExecSaveWritesTheBbsFilesBeforeAndReadsThemAfter) {
  s.config.env.exec_save = true;
  // This and the city change exist only in memory. The script's copies can show them only if
  // RunCommand wrote both files before starting it.
  s.caller.SetSysI16(pcbsys::kAddedMinutes, 7);
  s.caller.SetUserText(users::kCity, 24, "SHELBYVILLE");
  // After the copies, dd overwrites the single byte at offset 84, where the full name starts. The
  // notrunc option keeps the rest of the file for the door to read back.
  Script("save.sh", "cp \"" + board.File("PCBOARD.SYS") + "\" \"" + board.File("sys.seen") +
                        "\"\ncp \"" + board.File("USERS") + "\" \"" + board.File("users.seen") +
                        "\"\nprintf 'Z' | dd of=\"" + board.File("PCBOARD.SYS") +
                        "\" bs=1 seek=84 conv=notrunc 2>/dev/null\n");
  RunCommand(s, board.File("save.sh"));
  Bytes seen = fixture::ReadFileBytes(board.File("sys.seen"));
  // An ASSERT, because the next check indexes into these bytes.
  ASSERT_EQ(seen.size(), 144u);
  EXPECT_EQ(le::I16(&seen[pcbsys::kAddedMinutes]), 7);
  Bytes users_seen = fixture::ReadFileBytes(board.File("users.seen"));
  EXPECT_EQ(std::string(users_seen.begin() + users::kCity, users_seen.begin() + users::kCity + 11),
            "SHELBYVILLE");
  // Read again afterwards: the command's change is the door's now.
  EXPECT_EQ(s.caller.pcbsys_image[pcbsys::kFullName], 'Z');
  // The name held apart from the raw image has to follow the change too: JOHN has become ZOHN.
  EXPECT_EQ(s.caller.user_name, "ZOHN SMITH");
}

TEST_F(CommandTest, WithoutExecSaveTheFilesAreLeftAlone) {
  Bytes before = fixture::ReadFileBytes(board.File("PCBOARD.SYS"));
  // Changed in memory only. With exec_save off it must not reach the file.
  s.caller.SetSysI16(pcbsys::kAddedMinutes, 7);
  RunCommand(s, "true");
  EXPECT_EQ(fixture::ReadFileBytes(board.File("PCBOARD.SYS")), before);
}

TEST_F(CommandTest, DoorResultIsShownAndDeleted) {
  s.config.result_file = board.File("$DOOR.RES");
  fixture::WriteFileBytes(s.config.result_file, std::string("RESULT ONE\r\nRESULT TWO\r\n"));
  ShowDoorResult(s);
  // The bell comes first, then the file, then the empty line from the closing NewLine.
  EXPECT_EQ(Sent(), "\aRESULT ONE\r\nRESULT TWO\r\n\r\n");
  EXPECT_FALSE(fixture::FileExists(s.config.result_file));
  line.ClearSent();
  // The first call deleted the file, so the same result is not shown twice.
  ShowDoorResult(s);
  EXPECT_EQ(Sent(), "");
}

TEST_F(CommandTest, DisplayFileStopsAtTheMorePrompt) {
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "LINE " + std::to_string(i) + "\r\n";
  fixture::WriteFileBytes(board.File("long.txt"), text);
  s.caller.user_record[users::kPageLength] = 10;
  s.out.line_count = 1;
  // The answer arrives a second later, when the display is already waiting at the prompt, and N
  // ends it after the tenth line.
  line.TypeAt(clock.NowMs() + 1000, "N\r");
  DisplayTextFile(s, board.File("long.txt"));
  std::string sent = Sent();
  EXPECT_NE(sent.find("LINE 10\r\n"), std::string::npos);
  EXPECT_NE(sent.find("More:"), std::string::npos);
  EXPECT_EQ(sent.find("LINE 11\r\n"), std::string::npos);
}

TEST_F(CommandTest, DisplayFileShowsEverythingWhileTheCallEnds) {
  std::string text;
  for (int i = 1; i <= 40; ++i) text += "LINE " + std::to_string(i) + "\r\n";
  fixture::WriteFileBytes(board.File("long.txt"), text);
  s.caller.user_record[users::kPageLength] = 10;
  // An ending session gets no More prompt, so all 40 lines go out despite the page length of 10,
  // and nothing waits for a key from a caller who may be gone.
  s.end.session_ending = true;
  DisplayTextFile(s, board.File("long.txt"));
  EXPECT_NE(Sent().find("LINE 40\r\n"), std::string::npos);
  EXPECT_EQ(Sent().find("More:"), std::string::npos);
}

}  // namespace
