// A session for terminal tests: a remote caller on a scripted line, a local
// console with a scripted keyboard, a virtual clock, and hooks that record
// what the pipeline asked of the door.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "files/dos_file.h"
#include "model/caller_info.h"
#include "platform/clock.h"
#include "platform/fake_sysop_terminal.h"
#include "platform/random.h"
#include "serial/fake_line.h"
#include "terminal/console.h"
#include "terminal/session.h"

// The fake line, with the time of every send and a Ctrl-K that can be
// scripted for the next poll.
class RecordingLine : public FakeLine {
 public:
  explicit RecordingLine(VirtualClock& clock) : FakeLine(clock), clock_(clock) {}
  void Send(std::string_view bytes) override {
    FakeLine::Send(bytes);
    sends.emplace_back(clock_.NowMs(), std::string(bytes));
  }
  bool TakeAbortRequest() override { return std::exchange(abort_requested, false); }
  void AbortOutput() override { ++aborts; }
  std::size_t OutputQueued() override {
    return clock_.NowMs() < queue_busy_until ? 3000 : 0;
  }
  void Drain() override { ++drains; }

  // Virtual times (ms since start of the test) at which a BEL was sent.
  std::vector<int64_t> BellTimes(int64_t origin) const {
    std::vector<int64_t> out;
    for (const auto& [at, bytes] : sends)
      if (bytes.find('\a') != std::string::npos) out.push_back(at - origin);
    return out;
  }

  std::vector<std::pair<int64_t, std::string>> sends;
  bool abort_requested = false;
  int aborts = 0;
  int drains = 0;
  int64_t queue_busy_until = 0;

 private:
  VirtualClock& clock_;
};

// Stands in for every layer above the terminal and records what the
// pipeline asked of them.
class RecordingHooks : public CallWatch,
                       public CallerLog,
                       public ErrorGuards,
                       public SysopFeatures {
 public:
  explicit RecordingHooks(Session& s) : s_(s) {}
  // Installs these in the session, in place of what is there.
  void InstallIn(Session& s) {
    s.watch = this;
    s.log = this;
    s.guards = this;
    s.sysop = this;
  }

  void CheckTimeLimit() override { ++time_checks; }
  void CheckCarrier() override { ++carrier_checks; }
  void LogMessage(std::string_view text, bool show) override {
    logged.emplace_back(text);
    (void)show;
  }
  int16_t MinutesSinceLogon() override { return minutes_used; }
  void ShowTimeStatus(bool) override { ++time_statuses; }
  void CountInputError(int16_t limit) override {
    if (limit < 1) {
      s_.errors.input_errors = 0;
      return;
    }
    if (++s_.errors.input_errors >= limit) EndCall(s_, CallEnd::kInputErrors);
  }
  void RuntimeError(int number) override { runtime_errors.push_back(number); }
  void SysopFunctionKey() override { ++function_keys; }
  void NodeMessageCheck() override { ++node_checks; }
  void RefreshStatusLine() override { ++status_refreshes; }
  void ShowHelpTopic(std::string_view topic) override { help_topics.emplace_back(topic); }
  void FileFlagDialogue() override { ++file_flags; }

  int time_checks = 0, carrier_checks = 0, time_statuses = 0, function_keys = 0;
  int node_checks = 0, status_refreshes = 0, file_flags = 0;
  int16_t minutes_used = 0;
  std::vector<std::string> logged, help_topics;
  std::vector<int> runtime_errors;

 protected:
  Session& s_;
};

class SessionFixture : public ::testing::Test {
 protected:
  SessionFixture() {
    s.caller.local_login = false;
    s.line = &line;
    hooks.InstallIn(s);
    s.caller.ansi_enabled = true;
    s.caller.SetSysSwitch(pcbsys::kDisplay, true);
    s.caller.SetSysSwitch(pcbsys::kCallerAlarm, false);
    s.caller.SetSysSwitch(pcbsys::kPrinter, false);
  }

  // Everything sent to the caller since the last call.
  std::string TakeSent() {
    std::string out = line.Sent();
    line.ClearSent();
    return out;
  }
  int64_t Origin() const { return origin_; }

  VirtualClock clock;
  StdRandom random;
  FakeSysopTerminal keyboard{clock};
  LocalConsole console{&keyboard};
  DosFiles files{clock, [](std::string_view) {}};
  Session s{clock, random, console, files};
  RecordingLine line{clock};
  RecordingHooks hooks{s};

 private:
  int64_t origin_ = clock.NowMs();
};

inline std::string Esc(std::string_view rest) { return "\x1b" + std::string(rest); }
