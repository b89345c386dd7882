// The character-set probe against scripted terminals on a virtual clock:
// what each kind of terminal answers, what the caller types meanwhile, and
// a terminal that does not answer at all.
#include "bridge/charset_probe.h"

#include <gtest/gtest.h>

#include <deque>
#include <vector>

namespace {

// A terminal that answers the position request with `reply` after
// `reply_ms`, and a caller who types `keys` at `keys_ms` (both from the
// moment the probe is sent; negative: never).
class ScriptedTerminal : public ProbeLine {
 public:
  struct Event {
    int64_t at_ms;
    std::string bytes;
  };
  ScriptedTerminal(VirtualClock& clock, std::vector<Event> events, bool hangs_up = false)
      : clock_(clock), hangs_up_(hangs_up) {
    for (auto& e : events) events_.push_back(std::move(e));
    clock.AddEventSource([this]() -> std::optional<int64_t> {
      if (!sent_at_ || events_.empty()) return std::nullopt;
      return *sent_at_ + events_.front().at_ms;
    });
  }
  bool Receive(std::string& data) override {
    while (sent_at_ && !events_.empty() && *sent_at_ + events_.front().at_ms <= clock_.NowMs()) {
      data += events_.front().bytes;
      events_.pop_front();
    }
    return !(hangs_up_ && events_.empty());
  }
  void Send(std::string_view text) override {
    sent += text;
    if (!sent_at_) sent_at_ = clock_.NowMs();
  }

  std::string sent;

 private:
  VirtualClock& clock_;
  bool hangs_up_;
  std::optional<int64_t> sent_at_;
  std::deque<Event> events_;
};

TEST(CharsetProbe, WhatTheTerminalsAnswer) {
  struct Case {
    const char* what;
    std::vector<ScriptedTerminal::Event> events;
    bool utf8;
    std::optional<int> column;
    std::string typed;
  };
  const Case cases[] = {
      {"a UTF-8 terminal", {{40, "\x1b[24;2R"}}, true, 2, ""},
      {"a CP437 terminal", {{40, "\x1b[24;3R"}}, false, 3, ""},
      {"a terminal wide for the ambiguous", {{40, "\x1b[1;5R"}}, false, 5, ""},
      {"the report cut into pieces",
       {{10, "\x1b"}, {20, "[1"}, {30, "2;"}, {35, "2R"}},
       true,
       2,
       ""},
      {"keys before and after the report",
       {{10, "jo"}, {20, "e\r\x1b[A"}, {40, "\x1b[3;2Rx"}},
       true,
       2,
       "joe\r\x1b[Ax"},
      {"an arrow key cut short by the report", {{10, "\x1b[\x1b[9;3R"}}, false, 3, "\x1b["},
      {"no answer", {}, false, std::nullopt, ""},
      {"the answer too late", {{kCharsetProbeMs + 500, "\x1b[1;2R"}}, false, std::nullopt, ""},
      {"keys, and no answer", {{300, "q"}, {400, "\x1b[1;"}}, false, std::nullopt, "q\x1b[1;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    VirtualClock clock;
    ScriptedTerminal terminal(clock, c.events);
    const int64_t start = clock.NowMs();
    CharsetAnswer answer = ProbeCharset(terminal, clock);
    EXPECT_EQ(answer.utf8, c.utf8);
    EXPECT_EQ(answer.column, c.column);
    EXPECT_EQ(answer.typed, c.typed);
    EXPECT_FALSE(answer.gone);
    EXPECT_EQ(terminal.sent, CharsetProbeText());
    // An answer ends the wait; silence costs the whole wait and no more.
    if (c.column) {
      EXPECT_LT(clock.NowMs() - start, kCharsetProbeMs);
    } else {
      EXPECT_EQ(clock.NowMs() - start, kCharsetProbeMs);
    }
  }
}

TEST(CharsetProbe, TheCallerHangsUp) {
  VirtualClock clock;
  ScriptedTerminal terminal(clock, {{100, "a"}}, true);
  CharsetAnswer answer = ProbeCharset(terminal, clock);
  EXPECT_TRUE(answer.gone);
  EXPECT_FALSE(answer.utf8);
  EXPECT_EQ(answer.typed, "a");
}

}  // namespace
