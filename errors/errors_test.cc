/*
 * Checks the fatal exit, the record operations, the capture file, the guards and the run-time
 * error texts. Most tests drive a fixture session inside a temporary current directory, so the
 * error log and data files start out absent. A program end arrives as a ProgramEnd exception,
 * which ExitCode turns into a number; the test can then go on to examine the log, the text sent,
 * the line and the elapsed time. Time is read from the fixture's clock, which the pauses under
 * test advance.
 */
#include "errors/errors.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "files/dos_file.h"
#include "platform/program_end.h"
#include "terminal/session.h"
#include "tests/fixtures/support.h"
#include "tests/fixtures/world.h"

// A failing allocation must come back as nullptr under the sanitizers too.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer looks for this name
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

namespace fs = std::filesystem;

namespace {

class ErrorsTest : public SessionFixture {
 protected:
  // The names and the node text set here are the parts that kHeader expects. The start time is
  // taken last, so that Elapsed counts only what the test itself does.
  void SetUp() override {
    hooks.minutes_left = 60;
    s.files.SetRetryCount(5);
    s.config.door_name = "ZORB10";
    s.config.version = "3.50s2 of 06-15-94";
    s.caller.user_name = "JOHN DOE";
    s.bbs.node_text = "1";
    start_ = clock.NowMs();
  }
  // Drops a capture that a test left open while the session's files still exist, since the
  // TextFile destructor closes its handle through them.
  void TearDown() override { s.out.capture.reset(); }

  static std::string Get(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static void Put(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
  }
  // Runs `f`, which must end the program; answers the exit code.
  template <typename F>
  int ExitCode(F f) {
    // An `f` that returns normally adds a failure and yields -1, which can't be mistaken for the
    // expected 99.
    try {
      f();
    } catch (const ProgramEnd& end) {
      return end.code;
    }
    ADD_FAILURE() << "the program did not end";
    return -1;
  }
  std::string ErrorLog() { return Get("$door.err"); }
  int64_t Elapsed() const { return clock.NowMs() - start_; }

  fixture::TempDir dir_{"errors"};
  // Declared after dir_ because it is built from its path; members are destroyed in reverse order,
  // so this one also goes before the directory object.
  fixture::CurrentDir in_dir_{dir_.Path()};
  int64_t start_ = 0;
};

// The header of FatalExit after macro expansion: date, time, node in brackets, user, then door
// name and version. It depends on the fixture's clock as well as on SetUp.
constexpr const char* kHeader = "06-15-26 14:03 (1) JOHN DOE in ZORB10 3.50s2 of 06-15-94";

// ---------------------------------------------------------------------------
// The fatal exit.

TEST_F(ErrorsTest, FatalExitLogsTellsClosesPausesAndEnds99) {
  EXPECT_EQ(ExitCode([&] { FatalExit(s, "Something broke for @USER@"); }), 99);
  EXPECT_EQ(ErrorLog(), std::string(kHeader) + "\r\n Something broke for JOHN DOE\r\n");
  EXPECT_NE(TakeSent().find("Fatal Error!  Returning to system..."), std::string::npos);
  EXPECT_TRUE(line.Closed());
  EXPECT_EQ(s.line, nullptr);
  EXPECT_EQ(hooks.caller_log, (std::vector<std::string>{"      Something broke for JOHN DOE"}));
  // No key is typed, so all 150 steps of 100 ms run.
  EXPECT_EQ(Elapsed(), 15000);
  std::string screen = console.Screen().Dump();
  EXPECT_NE(screen.find(kHeader), std::string::npos);
  EXPECT_NE(screen.find("(15 second delay) Press (Enter):"), std::string::npos) << screen;

  // A second fatal error adds two more lines.
  s.line = &line;
  // The line is put back first because the previous exit set it to null. The log is appended to,
  // and the second header equals the first because the 15 seconds of pause don't carry the clock
  // into the next minute.
  EXPECT_EQ(ExitCode([&] { ErrorExit(s, "again"); }), 99);
  EXPECT_EQ(ErrorLog(), std::string(kHeader) + "\r\n Something broke for JOHN DOE\r\n" + kHeader +
                            "\r\n Error: again\r\n");
}

// Only the closing "Fatal Error!" line depends on local_login; the log entry and the full pause
// don't.
TEST_F(ErrorsTest, LocalLoginGetsNoCallerLineButTheLogAndThePause) {
  s.caller.local_login = true;
  EXPECT_EQ(ExitCode([&] { FatalExit(s, "local"); }), 99);
  EXPECT_EQ(TakeSent().find("Fatal Error!"), std::string::npos);
  EXPECT_EQ(ErrorLog(), std::string(kHeader) + "\r\n local\r\n");
  EXPECT_EQ(Elapsed(), 15000);
}

TEST_F(ErrorsTest, AKeyEndsThePauseAndStaysUnread) {
  // The pause looks for a key at 0, 100, up to 400 ms and finds nothing; the look at 500 ms sees
  // the key typed at 450, hence the 500 below. KeyPressed doesn't consume it, so it is still there
  // afterwards.
  keyboard.TypeAt(start_ + 450, "\r");
  EXPECT_EQ(ExitCode([&] { FatalExit(s, "key"); }), 99);
  EXPECT_EQ(Elapsed(), 500);
  EXPECT_TRUE(console.KeyPressed());
}

TEST_F(ErrorsTest, AnUnwritableLogStillEnds99) {
  // The name exists, so OpenAppend tries to open it instead of creating it, and a directory is
  // refused as access denied. That error is retried up to the count of 5 with a report each time,
  // after which the log is skipped.
  fs::create_directory("$DOOR.ERR");  // the log's name taken by a directory
  EXPECT_EQ(ExitCode([&] { FatalExit(s, "no log"); }), 99);
  EXPECT_TRUE(fs::is_directory("$DOOR.ERR"));
}

TEST_F(ErrorsTest, OpenOrExitNamesTheFile) {
  Put("THERE.DAT", "x");
  int h = OpenOrExit(s, "THERE.DAT", 0, 9999);
  EXPECT_NE(h, -1);
  s.files.dos_close(h);
  // A file that is not found fails at once, without a report or retries. The code passed in, 108,
  // appears in the brackets, and the name comes from the last one given to DosFiles.
  EXPECT_EQ(ExitCode([&] { OpenOrExit(s, "MISSING.DAT", 0, 108); }), 99);
  EXPECT_NE(ErrorLog().find(" Error: [108] Can't open: MISSING.DAT\r\n"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Records.

class RecordsTest : public ErrorsTest {
 protected:
  void SetUp() override {
    // The base set-up runs first; the data file lands in the temporary directory, which the
    // fixture's members have already made current.
    ErrorsTest::SetUp();
    Put("REC.DAT", "AAAAAAAAAABBBBBBBBBBCCCCCCCCCC");  // three records of 10
  }
  uint8_t buffer_[10] = {};
};

TEST_F(RecordsTest, ReadWithinTheFile) {
  // Record numbers start at 0, so record 2 of size 10 begins at byte 20.
  ReadRecordOrExit(s, "REC.DAT", 2, buffer_, 10);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer_), 10), "CCCCCCCCCC");
  EXPECT_FALSE(fs::exists("$door.err"));
}

TEST_F(RecordsTest, ReadAtTheEndIsAReadFailure) {
  // Record 3 equals the count of 3 and passes the range check. The seek goes to byte 30 and the
  // read returns 0 of 10 bytes, which gives B=10, N=0 and P=30.
  EXPECT_EQ(ExitCode([&] { ReadRecordOrExit(s, "REC.DAT", 3, buffer_, 10); }), 99);
  EXPECT_NE(ErrorLog().find(" Error: READ FAILURE, FN=REC.DAT B=10 N=0 P=30\r\n"),
            std::string::npos)
      << ErrorLog();
}

TEST_F(RecordsTest, ReadBeyondTheEnd) {
  // Record 4 exceeds the count of 3, so it is refused before any seek or read, with a different
  // message from the one at the exact end.
  EXPECT_EQ(ExitCode([&] { ReadRecordOrExit(s, "REC.DAT", 4, buffer_, 10); }), 99);
  EXPECT_NE(ErrorLog().find(" Error: ATTEMPTED READ BEYOND EOF, FN=REC.DAT N=4 EOF=3\r\n"),
            std::string::npos)
      << ErrorLog();
}

TEST_F(RecordsTest, WriteAppendsOneRecordAtMost) {
  const uint8_t d[10] = {'D', 'D', 'D', 'D', 'D', 'D', 'D', 'D', 'D', 'D'};
  // Record 3 equals the count, so the write appends and the file grows from 30 to 40 bytes.
  WriteRecordToFile(s, "REC.DAT", 3, d, 10);
  const uint8_t b[10] = {'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b', 'b'};
  // An existing record is overwritten in place: bytes 10 to 19 change and the length stays the
  // same.
  WriteRecordToFile(s, "REC.DAT", 1, b, 10);
  EXPECT_EQ(Get("REC.DAT"), "AAAAAAAAAAbbbbbbbbbbCCCCCCCCCCDDDDDDDDDD");
  // The count is now 4, so record 5 would leave a gap and is refused; the size of 40 below shows
  // that nothing was written.
  EXPECT_EQ(ExitCode([&] { WriteRecordToFile(s, "REC.DAT", 5, d, 10); }), 99);
  EXPECT_NE(ErrorLog().find(" Error: ATTEMPTED WRITE BEYOND EOF, FN=REC.DAT N=5 EOF=4\r\n"),
            std::string::npos)
      << ErrorLog();
  EXPECT_EQ(Get("REC.DAT").size(), 40u);
}

TEST_F(RecordsTest, MissingRecordFilesHaveTheirCodes) {
  // Both calls stop at the open, since neither mode 0 nor mode 2 creates a file. The buffer and
  // record number are never used.
  EXPECT_EQ(ExitCode([&] { ReadRecordOrExit(s, "NONE.DAT", 0, buffer_, 10); }), 99);
  EXPECT_EQ(ExitCode([&] { WriteRecordToFile(s, "NONE.DAT", 0, buffer_, 10); }), 99);
  std::string log = ErrorLog();
  EXPECT_NE(log.find("] Can't open: NONE.DAT"), std::string::npos) << log;
  EXPECT_NE(log.find("[9"), std::string::npos) << log;
}

TEST_F(RecordsTest, ShortWriteEndsWithTheCounts) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // Writes to this device fail with "no space left", which dos_write_block treats as a short count
  // instead of reporting it. So AX holds the 0 bytes written and CX the 4 requested.
  int h = s.files.dos_open("/dev/full", 2);
  ASSERT_NE(h, -1);
  EXPECT_EQ(ExitCode([&] { WriteOrExit(s, h, buffer_, 4); }), 99);
  EXPECT_NE(ErrorLog().find(" Error: WRITE FAILURE, FN=/dev/full AX=0 CX=4\r\n"), std::string::npos)
      << ErrorLog();
}

// ---------------------------------------------------------------------------
// The capture file.

TEST_F(ErrorsTest, CaptureTakesTheReportsWhileOpen) {
  std::vector<std::string> screen_reports;
  // A DosFiles of its own, so that the original report destination is a vector the test can count.
  // It is declared before the session that refers to it and therefore outlives it.
  DosFiles files_here(clock, [&](std::string_view l) { screen_reports.emplace_back(l); });
  Session t{clock, random, console, files_here};
  t.config.capture_file = "DEBUG1.OUT";
  CaptureOpen(t);
  ASSERT_TRUE(CaptureActive(t));
  // The missing directory gives exactly one report, because this error isn't retried. With the
  // sink installed it goes to the capture and not to screen_reports.
  files_here.dos_open("NODIR\\X.DAT", 0);
  EXPECT_TRUE(screen_reports.empty());
  CaptureClose(t);
  EXPECT_FALSE(CaptureActive(t));
  EXPECT_FALSE(t.out.capture);
  EXPECT_EQ(Get("DEBUG1.OUT"),
            " DOS error [DIR NOT FOUND] on file [NODIR\\X.DAT] during [OPEN]\r\n");
  files_here.dos_open("NODIR\\Y.DAT", 0);
  // With the sink removed, the report reaches the original destination again.
  EXPECT_EQ(screen_reports.size(), 1u);

  // Opened again: appended to.
  CaptureOpen(t);
  files_here.dos_open("NODIR\\Z.DAT", 0);
  CaptureClose(t);
  EXPECT_NE(Get("DEBUG1.OUT").find("NODIR\\Z.DAT"), std::string::npos);
}

TEST_F(ErrorsTest, CaptureThatCannotOpenStaysOff) {
  s.config.capture_file = "NODIR\\DEBUG1.OUT";
  // The file doesn't exist, so OpenAppend tries to create it and fails on the missing directory;
  // CaptureOpen returns before it stores a capture or installs a sink.
  CaptureOpen(s);
  EXPECT_FALSE(CaptureActive(s));
  EXPECT_FALSE(s.out.capture);
}

TEST_F(ErrorsTest, FatalExitClosesTheCapture) {
  s.config.capture_file = "DEBUG1.OUT";
  CaptureOpen(s);
  EXPECT_EQ(ExitCode([&] { FatalExit(s, "captured"); }), 99);
  EXPECT_FALSE(s.out.capture);
  // The message is found in the file because FatalExit displays it before closing the capture.
  EXPECT_NE(Get("DEBUG1.OUT").find("captured"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The guards.

TEST_F(ErrorsTest, InputErrorsEndTheSessionAtTheLimit) {
  SessionErrorGuards guards(s);
  // 19 calls stay below the limit of 20; the next one reaches it and ends the call.
  for (int i = 1; i < 20; ++i) guards.CountInputError(20);
  EXPECT_FALSE(s.Ending());
  EXPECT_TRUE(hooks.caller_log.empty());
  guards.CountInputError(20);
  EXPECT_TRUE(s.Ending());
  EXPECT_EQ(s.end.reason, CallEnd::kInputErrors);
  EXPECT_EQ(hooks.caller_log, (std::vector<std::string>{"      Excessive Input Errors!"}));
  EXPECT_NE(TakeSent().find("Excessive Input Errors!"), std::string::npos);
  guards.CountInputError(20);  // not reset: again
  EXPECT_EQ(hooks.caller_log.size(), 2u);
  // A limit below 1 counts nothing and sets the counter back to zero.
  guards.CountInputError(0);
  EXPECT_EQ(guards.InputErrors(), 0);
}

TEST_F(ErrorsTest, AutoDisconnectWarnsOncePerMinuteBelowFive) {
  struct Step {
    int16_t minutes;
    const char* shown;  // nullptr: nothing
  };
  // The order matters, as one guards object remembers the last minute value seen. 6 and 5 are
  // remembered without a warning, the repeated 3 is silent, and 1 takes the singular. -1 is shown
  // as 0 but still warns, because it differs from the 0 before it.
  const Step steps[] = {
      {6, nullptr},
      {5, nullptr},
      {3, "Warning: Automatic disconnect in (3) minutes! "},
      {3, nullptr},
      {2, "Warning: Automatic disconnect in (2) minutes! "},
      {1, "Warning: Automatic disconnect in (1) minute! "},
      {0, "Warning: Automatic disconnect in (0) minutes! "},
      {-1, "Warning: Automatic disconnect in (0) minutes! "},
  };
  SessionErrorGuards guards(s);
  for (const auto& step : steps) {
    hooks.minutes_left = step.minutes;
    // Set anew for each step, so that a silent step can be seen to leave the typed text alone and
    // a warning to clear it and set the line count to 2000.
    s.out.type_ahead = "typed";
    s.out.line_count = 5;
    TakeSent();
    guards.CheckAutoDisconnect();
    std::string sent = TakeSent();
    if (step.shown == nullptr) {
      EXPECT_EQ(sent, "") << step.minutes;
      EXPECT_EQ(s.out.type_ahead, "typed");
      continue;
    }
    EXPECT_NE(sent.find(step.shown), std::string::npos) << step.minutes << ": " << sent;
    EXPECT_NE(sent.find('\a'), std::string::npos);
    EXPECT_EQ(s.out.type_ahead, "");
    EXPECT_EQ(s.out.line_count, 2000);
  }
}

TEST_F(ErrorsTest, AutoDisconnectOnlyInTheNormalMode) {
  // 2 minutes would bring a warning in mode '-'; in any other mode the check returns before it
  // shows anything.
  s.config.session_mode = 'N';
  hooks.minutes_left = 2;
  TakeSent();
  SessionErrorGuards(s).CheckAutoDisconnect();
  EXPECT_EQ(TakeSent(), "");
}

TEST_F(ErrorsTest, CommandLengthGuard) {
  // 125 characters is the longest command accepted; it stays unchanged and nothing is logged.
  std::string ok(125, 'c');
  CheckCommandLength(s, ok);
  EXPECT_EQ(ok.size(), 125u);
  EXPECT_TRUE(hooks.caller_log.empty());

  // One character more empties the command. The caller log gets the whole 126 characters between
  // the two warning lines, uncut.
  std::string tooLong(126, 'c');
  CheckCommandLength(s, tooLong);
  EXPECT_EQ(tooLong, "");
  EXPECT_EQ(hooks.caller_log,
            (std::vector<std::string>{
                "      WARNING: COMMAND LINE TOO LONG!", "      " + std::string(126, 'c'),
                "      PLEASE RE-CONFIGURE TO USE SHORTER DIRECTORY NAMES."}));
}

// ---------------------------------------------------------------------------
// Run-time errors.

TEST(ErrorTextTest, ClassesAndTexts) {
  struct Case {
    int number;
    const char* text;
  };
  // The cases sit at the edges of the classes: 99 is still DOS and 100 is I/O, 199 is CRITICAL and
  // 200 is FATAL. A number without a text of its own is shown as the number, and 0, negative
  // values and 250 belong to no class.
  const Case cases[] = {
      {2, "DOS: File not found"},
      {7, "DOS: 7"},
      {99, "DOS: 99"},
      {100, "I/O: Disk read error"},
      {106, "I/O: Bad numeric format"},
      {152, "CRITICAL: Drive not ready"},
      {199, "CRITICAL: 199"},
      {200, "FATAL: Division by zero"},
      {201, "FATAL: Range check"},
      {209, "FATAL: Error accessing overlay"},
      {0, "UNKNOWN: 0"},
      {-3, "UNKNOWN: -3"},
      {250, "UNKNOWN: 250"},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorText(c.number), c.text);
}

TEST_F(ErrorsTest, RuntimeErrorEndsThroughTheFatalExit) {
  // The address is printed as its upper and lower 16 bits in hexadecimal, so 0x0001ABCD becomes
  // 0001:ABCD. The logged line has no "Error: " prefix, unlike those that pass through ErrorExit.
  EXPECT_EQ(ExitCode([&] { RuntimeErrorReport(s, 200, 0x0001ABCDu); }), 99);
  EXPECT_EQ(ErrorLog(),
            std::string(kHeader) + "\r\n Runtime error: FATAL: Division by zero PC=0001:ABCD\r\n");
}

}  // namespace
