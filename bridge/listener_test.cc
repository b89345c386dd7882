// The listener's login: the name prompt on a scripted caller and a virtual
// clock, and the caller made up from the answer.
#include "bridge/listener.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

// A caller who types `text` at virtual time `at_ms` (from the start).
struct Typing {
  int64_t at_ms;
  std::string text;
};

class ScriptedCaller : public PromptLine {
 public:
  ScriptedCaller(VirtualClock& clock, std::vector<Typing> script, bool hang_up_at_end = false)
      : clock_(clock), start_(clock.NowMs()), hang_up_(hang_up_at_end) {
    for (auto& t : script) script_.push_back(std::move(t));
    clock.AddEventSource([this]() -> std::optional<int64_t> {
      if (script_.empty()) return std::nullopt;
      return start_ + script_.front().at_ms;
    });
  }
  bool Receive(std::string& data) override {
    while (!script_.empty() && start_ + script_.front().at_ms <= clock_.NowMs()) {
      data += script_.front().text;
      script_.pop_front();
    }
    return !(hang_up_ && script_.empty() && data.empty());
  }
  void Send(std::string_view text) override { sent += text; }

  std::string sent;

 private:
  VirtualClock& clock_;
  int64_t start_;
  bool hang_up_;
  std::deque<Typing> script_;
};

TEST(AskCallerName, WhatTheCallerTypes) {
  struct Case {
    const char* what;
    std::vector<Typing> script;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"a name and Enter", {{1000, "jane doe\r"}}, "JANE DOE"},
      {"telnet's CR LF, typed a key at a time", {{100, "b"}, {200, "o"}, {300, "b\r\n"}}, "BOB"},
      {"Backspace and Delete", {{10, "jx\b"}, {20, "ab\x7f"}, {30, "im\r"}}, "JAIM"},
      {"an arrow key is no part of the name", {{10, "al\x1b[D"}, {20, "i\r"}}, "ALI"},
      {"blanks squeezed", {{10, "  mary   ann  smith \r"}}, "MARY ANN SMITH"},
      {"an empty answer asks again", {{10, "\r"}, {20, "  \r"}, {30, "zed\r"}}, "ZED"},
      {"three empty answers end it", {{10, "\r"}, {20, "\r"}, {30, "\r"}, {40, "late\r"}}, std::nullopt},
      {"cut to the name field", {{10, "abcdefghijklmnopqrstuvwxyz0123\r"}}, "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {"a key in time keeps the prompt waiting",
       {{kNamePromptTimeoutMs - 1000, "a"}, {2 * kNamePromptTimeoutMs - 2000, "l\r"}}, "AL"},
      {"silence", {{kNamePromptTimeoutMs + 1000, "too late\r"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VirtualClock clock;
    ScriptedCaller caller(clock, c.script);
    EXPECT_EQ(AskCallerName(caller, clock, 2), c.name);
    EXPECT_NE(caller.sent.find("node 2"), std::string::npos);
  }
}

TEST(AskCallerName, EchoAndAHangUp) {
  VirtualClock clock;
  ScriptedCaller typing(clock, {{10, "ab\b"}, {20, "c\r"}});
  EXPECT_EQ(AskCallerName(typing, clock, 1), "AC");
  EXPECT_NE(typing.sent.find("What is your name? ab\b \bc\r\n"), std::string::npos) << typing.sent;

  ScriptedCaller gone(clock, {{10, "jo"}}, true);
  EXPECT_EQ(AskCallerName(gone, clock, 1), std::nullopt);
}

TEST(Listener, TheMadeUpCallerAndTheBusyText) {
  BridgeOptions o;
  o.minutes = 30;
  HostCall call = ListenerCaller(o, "JANE DOE", 2);
  EXPECT_EQ(call.DoorName(false), "JANE DOE");
  EXPECT_EQ(call.minutes_left, 30);
  EXPECT_EQ(call.node, 2);
  EXPECT_EQ(call.security, 10);
  EXPECT_EQ(call.graphics, 'Y');
  EXPECT_EQ(BusyMessage(4), "\r\nAll 4 nodes are busy. Please call again later.\r\n");
  EXPECT_EQ(BusyMessage(1), "\r\nThe only node is busy. Please call again later.\r\n");
}

}  // namespace
