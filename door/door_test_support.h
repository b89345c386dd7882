// Test support for the door session: a session on a virtual clock with a
// scripted caller's line, a scripted local keyboard, a temporary board
// directory built by the board fixture, and a temporary current directory
// (where "$door.err" goes).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "files/dos_file.h"
#include "platform/clock.h"
#include "platform/fake_sysop_terminal.h"
#include "platform/process.h"
#include "platform/program_end.h"
#include "platform/random.h"
#include "serial/fake_line.h"
#include "terminal/console.h"
#include "terminal/session.h"
#include "tests/fixtures/board_fixture.h"

// A line object the session may own and close, in front of a test-owned
// scripted line that outlives it.
class ForwardingLine : public SerialLine {
 public:
  explicit ForwardingLine(SerialLine& to) : to_(to) {}
  void Close() override { to_.Close(); }
  void Send(std::string_view bytes) override { to_.Send(bytes); }
  bool ByteWaiting() override { return to_.ByteWaiting(); }
  uint8_t ReadByte() override { return to_.ReadByte(); }
  bool Carrier() override { return to_.Carrier(); }
  void Drain() override { to_.Drain(); }
  void LowerDtr() override { to_.LowerDtr(); }
  void RaiseDtr() override { to_.RaiseDtr(); }
  void SetPausing(bool on) override { to_.SetPausing(on); }
  void ReleasePause() override { to_.ReleasePause(); }
  void AbortOutput() override { to_.AbortOutput(); }
  std::size_t OutputQueued() override { return to_.OutputQueued(); }
  bool TakeAbortRequest() override { return to_.TakeAbortRequest(); }
  int WakeFd() const override { return to_.WakeFd(); }

 private:
  SerialLine& to_;
};

// Environment variables the door reads, cleared for every test.
inline void ClearDoorEnvironment() {
  for (const char* name : {"PCB-G", "EXECSAVE", "COMSPEC", "CAPFILE", "QRVDEBUG", "QRVTRNS"})
    unsetenv(name);
}

class DoorTest : public ::testing::Test {
 protected:
  DoorTest() {
    ClearDoorEnvironment();
    ClearHangupSignalled();
    char* cwd = getcwd(nullptr, 0);
    saved_cwd_ = cwd ? cwd : "/";
    std::free(cwd);
    if (chdir(game.Path().c_str()) != 0) ADD_FAILURE() << "chdir";
    s.open_line = [this](Session&, int port, bool fossil, std::string& error) {
      opened_ports.push_back(port);
      opened_fossil.push_back(fossil);
      if (!open_error.empty()) {
        error = open_error;
        return std::unique_ptr<SerialLine>();
      }
      return std::unique_ptr<SerialLine>(std::make_unique<ForwardingLine>(line));
    };
  }
  ~DoorTest() override {
    if (chdir(saved_cwd_.c_str()) != 0) ADD_FAILURE() << "chdir back";
    ClearDoorEnvironment();
    ClearHangupSignalled();
  }

  // InitDoorSession with "zorb10" and the arguments.
  void Init(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"/usr/games/zorb10"};
    for (const auto& a : args) argv.push_back(a.c_str());
    InitDoorSession(s, static_cast<int>(argv.size()), argv.data());
  }
  // The usual remote call: CONFIG_FILE and SYSTEM_DIR (and a mode).
  void InitRemote(std::optional<std::string> mode = std::nullopt) {
    std::vector<std::string> args{"NONE", board.Path()};
    if (mode) args.push_back(*mode);
    Init(args);
  }
  void InitLocal() { Init({"NONE", board.Path(), "LOCAL"}); }

  // Runs `f`; the exit code it ended the program with, or nullopt.
  template <typename F>
  std::optional<int> ExitCodeOf(F&& f) {
    try {
      f();
    } catch (const ProgramEnd& e) {
      return e.code;
    }
    return std::nullopt;
  }

  // Time passing during a call, as the door sees it: the clock moves on a
  // minute at a time and the door reads it each time (as it does at least
  // once a second while it waits for a key). A single jump of more than two
  // minutes would count as the clock being changed.
  void PassMinutes(int minutes) {
    for (int i = 0; i < minutes; ++i) {
      clock.Advance(60000);
      ClockMinutes(s);
    }
  }

  std::string Sent() const { return line.Sent(); }
  std::string Screen() const { return console.Screen().Dump(); }
  std::string CallerLog() const { return fixture::ReadFileText(board.File("CALLER")); }
  std::string ErrorLog() const { return fixture::ReadFileText(game.File("$door.err")); }
  static std::string LogLine(std::string_view text) {
    std::string l(text);
    l.resize(62, ' ');
    return l + "\r\n";
  }

  VirtualClock clock;
  StdRandom random;
  FakeSysopTerminal keyboard{clock};
  LocalConsole console{&keyboard};
  std::vector<std::string> file_reports;
  DosFiles files{clock, [this](std::string_view r) { file_reports.emplace_back(r); }};
  fixture::Board board;
  fixture::TempDir game{"game"};
  FakeLine line{clock};
  std::vector<int> opened_ports;
  std::vector<bool> opened_fossil;
  std::string open_error;
  Session s{clock, random, console, files};

 private:
  std::string saved_cwd_;
};
