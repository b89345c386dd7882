// The listener's login: the name prompt on a scripted caller and a virtual
// clock, and the caller made up from the answer.
#include "bridge/listener.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>

#include "platform/real_clock.h"
#include "serial/line_device.h"

namespace {

using namespace std::string_literals;

// A caller who types `text` at virtual time `at_ms` (from the start).
struct Typing {
  int64_t at_ms;
  std::string text;
};

// Works through its script front to back, so entries must be listed by rising time: one listed too
// late holds back those behind it until it falls due.
class ScriptedCaller : public PromptLine {
 public:
  // Times count from the clock's reading at construction, so a second caller on a clock that has
  // already moved still types at its own 10 ms. The event source holds a bare `this`, so the clock
  // must not be run once the caller is gone.
  ScriptedCaller(VirtualClock& clock, std::vector<Typing> script, bool hang_up_at_end = false)
      : clock_(clock), start_(clock.NowMs()), hang_up_(hang_up_at_end) {
    for (auto& t : script) script_.push_back(std::move(t));
    clock.AddEventSource([this]() -> std::optional<int64_t> {
      // An empty script has no next event for the clock to move to.
      if (script_.empty()) return std::nullopt;
      return start_ + script_.front().at_ms;
    });
  }
  // As a socket does: nothing past an Enter (and the LF or NUL after its
  // CR) is taken; the rest waits for the next call.
  bool Receive(std::string& data) override {
    // A loop, because several entries may have fallen due since the last call; those without an
    // Enter are joined into one piece of data.
    while (!script_.empty() && start_ + script_.front().at_ms <= clock_.NowMs()) {
      std::string& text = script_.front().text;
      std::size_t enter = text.find_first_of("\r\n");
      if (enter != std::string::npos) {
        std::size_t end = enter + 1;
        // Only a LF or NUL in the same entry counts as part of the Enter. With "\r" and then
        // "\nkim\r", three calls give "\r", "\n" and "kim\r", so the prompt itself has to ignore
        // the stray LF.
        if (text[enter] == '\r' && end < text.size() && (text[end] == '\n' || text[end] == '\0'))
          ++end;
        data += text.substr(0, end);
        text.erase(0, end);
        // What is left keeps its old time and is therefore already due: the next call gets it
        // without the clock moving.
        if (text.empty()) script_.pop_front();
        return true;
      }
      data += text;
      script_.pop_front();
    }
    // The hang-up shows only when there is nothing left to hand over, so the last keys are still
    // delivered with true. It tests the string passed in, which must therefore arrive empty.
    return !(hang_up_ && script_.empty() && data.empty());
  }
  void Send(std::string_view text) override { sent += text; }
  // What the caller typed that the prompt has not taken (due or not).
  std::string Unread() const {
    std::string rest;
    for (const auto& t : script_) rest += t.text;
    return rest;
  }

  std::string sent;

 private:
  VirtualClock& clock_;
  int64_t start_;
  bool hang_up_;
  std::deque<Typing> script_;
};

// The name or nullopt is compared whole for each script, and the prompt must have shown the node
// number it was given.
TEST(AskCallerName, WhatTheCallerTypes) {
  struct Case {
    const char* what;
    std::vector<Typing> script;
    std::optional<std::string> name;
  };
  // In the Backspace case "jx\b" leaves j, "ab\x7f" leaves ja, and "im" makes JAIM. The
  // 30-character name is cut to 25 and ends in Y. In the 100 s case only the "a" comes before the
  // deadline at 120000 ms. The script with "\r\0" needs its s suffix, or the string would end at
  // the NUL.
  const Case cases[] = {
      {"a name and Enter", {{1000, "jane doe\r"}}, "JANE DOE"},
      {"telnet's CR LF, typed a key at a time", {{100, "b"}, {200, "o"}, {300, "b\r\n"}}, "BOB"},
      {"Backspace and Delete", {{10, "jx\b"}, {20, "ab\x7f"}, {30, "im\r"}}, "JAIM"},
      {"an arrow key is no part of the name", {{10, "al\x1b[D"}, {20, "i\r"}}, "ALI"},
      {"blanks squeezed", {{10, "  mary   ann  smith \r"}}, "MARY ANN SMITH"},
      {"an empty answer asks again", {{10, "\r"}, {20, "  \r"}, {30, "zed\r"}}, "ZED"},
      {"three empty answers end it",
       {{10, "\r"}, {20, "\r"}, {30, "\r"}, {40, "late\r"}},
       std::nullopt},
      {"cut to the name field",
       {{10, "abcdefghijklmnopqrstuvwxyz0123\r"}},
       "ABCDEFGHIJKLMNOPQRSTUVWXY"},
      {"silence", {{kNamePromptTimeoutMs + 1000, "too late\r"}}, std::nullopt},
      // One deadline from the start, however the bytes trickle in.
      {"a key every 100 s holds nothing",
       {{100000, "a"}, {200000, "l"}, {300000, "\r"}},
       std::nullopt},
      {"empty answers do not start the time again",
       {{60000, "\r"}, {110000, "\r"}, {kNamePromptTimeoutMs + 1000, "zed\r"}},
       std::nullopt},
      {"just in time", {{kNamePromptTimeoutMs - 1, "al\r"}}, "AL"},
      // Several answers in one packet.
      {"a name typed ahead after an empty answer", {{10, "\r\nbob\r\n"}}, "BOB"},
      {"two empty answers and a name at once", {{10, "\r\0\r\nann\r"s}}, "ANN"},
      {"a CR LF split over two packets", {{10, "\r"}, {20, "\nkim\r"}}, "KIM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh clock for each case, so that no time used by one case comes off the next one's two
    // minutes.
    VirtualClock clock;
    ScriptedCaller caller(clock, c.script);
    EXPECT_EQ(AskCallerName(caller, clock, 2), c.name);
    EXPECT_NE(caller.sent.find("node 2"), std::string::npos);
  }
}

// Keys from the probe and keys typed later must read as one stream, and the probe's keys after the
// accepted Enter must remain in Unread().
TEST(AskCallerName, KeysTypedDuringTheProbeComeFirst) {
  struct Case {
    const char* what;
    std::string typed;
    std::vector<Typing> script;
    std::optional<std::string> name;
    std::string unread;  // of the probe's keys, for the door
  };
  // "\rbo" is an empty answer followed by half a name: the "bo" is kept for the second try and
  // joined to the "b\r" typed at 10 ms.
  const Case cases[] = {
      {"a whole name and a key for the door", "ann\rx", {}, "ANN", "x"},
      {"half a name, the rest typed later", "an", {{10, "n\r"}}, "ANN", ""},
      {"an empty answer first", "\rbo", {{10, "b\r"}}, "BOB", ""},
      {"an arrow key after the name", "al\r\x1b[A", {}, "AL", "\x1b[A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VirtualClock clock;
    ScriptedCaller caller(clock, c.script);
    TypedFirstLine line(caller, c.typed);
    EXPECT_EQ(AskCallerName(line, clock, 1), c.name);
    EXPECT_EQ(line.Unread(), c.unread);
  }
}

TEST(AskCallerName, WhatFollowsTheEnterIsLeftForTheDoor) {
  VirtualClock clock;
  // The Enter takes CR and LF together, which leaves "pq" at the front of the script. "r" is not
  // yet due at 10 ms, and Unread() counts it all the same.
  ScriptedCaller caller(clock, {{10, "eve\r\npq"}, {20, "r"}});
  EXPECT_EQ(AskCallerName(caller, clock, 1), "EVE");
  EXPECT_EQ(caller.Unread(), "pqr");
}

// The real prompt on a telnet socket: one read of the caller's packet must
// not take the door's keys out of the socket.
TEST(SocketPromptLine, LeavesTheBytesAfterTheEnterInTheSocket) {
  struct Case {
    const char* what;
    std::string packet;
    std::string left;  // raw bytes the door still reads
  };
  // "left" is compared with raw socket bytes, so the LF or NUL after the CR must be gone but not
  // one byte more. The telnet command before the name must be consumed without becoming part of
  // it.
  const Case cases[] = {
      {"CR LF", "joe\r\nP", "P"},
      {"CR NUL", "joe\r\0\x1b[24;80R"s, "\x1b[24;80R"},
      {"a telnet command before the name", "\xff\xfd\x01joe\r\nQ", "Q"},
      {"nothing after", "joe\r\n", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    std::string error;
    std::optional<std::string> name;
    {
      // The device lives in this inner block only. The recv and close calls after it use sv[0]
      // again, so the test relies on the descriptor staying open when the device goes.
      auto device = LineDevice::Adopt(sv[0], sv[0], true, error);
      ASSERT_NE(device, nullptr) << error;
      ASSERT_EQ(send(sv[1], c.packet.data(), c.packet.size(), 0),
                static_cast<ssize_t>(c.packet.size()));
      RealClock clock;
      clock.Watch(sv[0]);
      auto prompt = SocketPromptLine(*device);
      name = AskCallerName(*prompt, clock, 1);
    }
    EXPECT_EQ(name, "JOE");
    char buf[64];
    // The other end is still open, so a blocking recv would hang in the "nothing after" case. Here
    // it returns -1, which the next line turns into an empty string.
    ssize_t n = recv(sv[0], buf, sizeof buf, MSG_DONTWAIT);
    EXPECT_EQ(std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0), c.left);
    close(sv[0]);
    close(sv[1]);
  }
}

// A browser's tab sends Enter as a bare CR: without telnet the prompt
// ends on it at once (a telnet line waits a moment for its LF or NUL).
TEST(SocketPromptLine, ABareCrEndsABrowsersNameAtOnce) {
  for (bool telnet : {false, true}) {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    std::string error;
    auto device = LineDevice::Adopt(sv[0], sv[0], telnet, error);
    ASSERT_NE(device, nullptr) << error;
    ASSERT_EQ(send(sv[1], "amy\r", 4, 0), 4);
    RealClock clock;
    clock.Watch(sv[0]);
    auto prompt = SocketPromptLine(*device, telnet);
    const int64_t start = clock.MonotonicMs();
    EXPECT_EQ(AskCallerName(*prompt, clock, 1), "AMY");
    const int64_t took = clock.MonotonicMs() - start;
    if (telnet) {
      EXPECT_GE(took, 90) << "the telnet line waits for the Enter's second byte";
    } else {
      EXPECT_LT(took, 80) << "a bare CR from a browser is the whole Enter";
    }
    device.reset();
    close(sv[0]);
    close(sv[1]);
  }
}

TEST(AskCallerName, EchoAndAHangUp) {
  VirtualClock clock;
  ScriptedCaller typing(clock, {{10, "ab\b"}, {20, "c\r"}});
  EXPECT_EQ(AskCallerName(typing, clock, 1), "AC");
  // A Backspace is echoed as back, blank, back, which wipes the b from the caller's screen before
  // the c is shown.
  EXPECT_NE(typing.sent.find("What is your name? ab\b \bc\r\n"), std::string::npos) << typing.sent;

  // "jo" arrives without an Enter before the line drops: a half-typed name is not accepted as an
  // answer.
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
  // The count appears only for several nodes; a single one has a wording of its own.
  EXPECT_EQ(BusyMessage(4), "\r\nAll 4 nodes are busy. Please call again later.\r\n");
  EXPECT_EQ(BusyMessage(1), "\r\nThe only node is busy. Please call again later.\r\n");
}

}  // namespace
