// Test support for the sysop console: a remote call on a scripted line, a
// scripted local keyboard, a virtual clock, the console under test as the
// session's sysop features, and stand-ins that record what the door was asked.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "files/dos_file.h"
#include "model/caller_info.h"
#include "platform/clock.h"
#include "platform/fake_sysop_terminal.h"
#include "platform/random.h"
#include "serial/fake_line.h"
#include "sysop/sysop_console.h"
#include "terminal/console.h"
#include "terminal/session.h"

// A clock that lets a test act, as another process would, whenever the
// program waits.
class ActingClock : public VirtualClock {
 public:
  void WaitForInput(int32_t ms) override {
    if (on_wait) on_wait();
    VirtualClock::WaitForInput(ms);
  }
  std::function<void()> on_wait;
};

// Stands in for the door's call watch, caller log and error guards, and
// records what the console asked of them.
class SysopHooks : public CallWatch, public CallerLog, public ErrorGuards {
 public:
  explicit SysopHooks(Session& s) : s_(s) {}
  void InstallIn(Session& s) {
    s.watch = this;
    s.log = this;
    s.guards = this;
  }

  void AddCreditSeconds(int32_t seconds) override { credits.push_back(seconds); }
  int16_t MinutesSinceLogon() override { return used; }
  int16_t MinutesLeft() override { return left; }
  void LogMessage(std::string_view text, bool) override { logged.emplace_back(text); }
  void WriteCallerLog(std::string_view text) override { log_lines.emplace_back(text); }
  void CheckTimeLimit() override {
    ++time_checks;
    if (s_.sysop->SysopChatActive()) ++time_checks_in_chat;
  }
  // As the door's: no carrier ends the call.
  void CheckCarrier() override {
    ++carrier_checks;
    if (s_.line != nullptr && !s_.line->Carrier()) EndCall(s_, CallEnd::kCarrierLost);
  }
  void RuntimeError(int number) override { runtime_errors.push_back(number); }

  int16_t used = 5;
  int16_t left = 55;
  std::vector<int32_t> credits;
  std::vector<std::string> logged;
  std::vector<std::string> log_lines;  // written to the caller log as they are
  std::vector<int> runtime_errors;
  int time_checks = 0;
  int time_checks_in_chat = 0;
  int carrier_checks = 0;

 private:
  Session& s_;
};

// A directory of the test's own, removed with everything in it.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sysop-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }
  std::string File(std::string_view name) const { return path_ + "/" + std::string(name); }

 private:
  std::string path_;
};

class SysopTest : public ::testing::Test {
 protected:
  SysopTest() {
    hooks.InstallIn(s);
    s.line = &line;
    CallerInfo& c = s.caller;
    c.local_login = false;
    c.ansi_enabled = true;
    c.user_name = "JOHN DOE";
    c.security_level = 20;
    c.user_record[users::kSecurityByte] = 20;
    c.SetSysText(pcbsys::kConnectSpeed, 5, "28800");
    c.SetSysSwitch(pcbsys::kDisplay, true);
    c.SetSysSwitch(pcbsys::kPageBell, false);
    c.SetSysSwitch(pcbsys::kCallerAlarm, false);
    s.bbs.node_text = "3";
    s.bbs.keyboard_timeout = 3;
    console.Init(false, 25);
  }

  // The console under test, its status rows set up.
  void Start(SysopConsoleOptions options = {}) {
    if (!options.watch_dir) options.watch_dir = "";
    if (!options.run_shell) {
      options.run_shell = [this](const std::string& path) {
        shells.push_back(path);
        if (during_shell) during_shell();
        return 0;
      };
    }
    sysop = std::make_unique<SysopConsole>(s, std::move(options));
    s.sysop = sysop.get();
    sysop->StatusLineSetup();
  }

  // Virtual time `ms` after the start of the test.
  int64_t At(int64_t ms) const { return start_ms_ + ms; }
  // An extended key of the local keyboard, typed `ms` after the start.
  void TypeExtended(int64_t ms, uint8_t scan) {
    keyboard.TypeAt(At(ms), std::string(1, '\0') + static_cast<char>(scan));
  }

  std::string Row(int row) const { return console.Screen().RowText(row); }
  std::string Screen() const { return console.Screen().Dump(); }

  ActingClock clock;
  StdRandom random;
  FakeSysopTerminal keyboard{clock};
  LocalConsole console{&keyboard};
  std::vector<std::string> file_reports;
  DosFiles files{clock, [this](std::string_view r) { file_reports.emplace_back(r); }};
  FakeLine line{clock};
  Session s{clock, random, console, files};
  SysopHooks hooks{s};
  std::unique_ptr<SysopConsole> sysop;
  std::vector<std::string> shells;
  std::function<void()> during_shell;

 private:
  int64_t start_ms_ = clock.NowMs();
};
