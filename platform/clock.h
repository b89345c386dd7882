// The clock seam: every reading of the time of day and every wait of the
// program goes through a Clock, so that tests can run a whole call on a
// virtual clock in milliseconds.
//
// Two clocks are offered. Now() is the wall clock: texts, dates and the
// minute arithmetic of the time limits read it. MonotonicMs() only ever
// moves on with time itself, so the length of every wait is measured on
// it: a wall clock set back (by a time server or by hand) or forward never
// makes a wait longer than asked.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The local date and time (the system's time zone).
struct CivilTime {
  int year = 1994;  // full year, e.g. 2026
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;  // 0..999

  int32_t SecondsSinceMidnight() const { return hour * 3600 + minute * 60 + second; }
  int32_t MillisecondsSinceMidnight() const { return SecondsSinceMidnight() * 1000 + millisecond; }
  int16_t MinutesSinceMidnight() const { return static_cast<int16_t>(hour * 60 + minute); }
};

// Milliseconds from 1970-01-01 00:00 of a local date and time, counted in
// the proleptic Gregorian calendar (no time zone: for deadlines and order).
inline int64_t EpochMs(const CivilTime& t) {
  int y = t.year - (t.month <= 2);
  int era = (y >= 0 ? y : y - 399) / 400;
  int yoe = y - era * 400;
  int mp = (t.month + 9) % 12;
  int doy = (153 * mp + 2) / 5 + t.day - 1;
  int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t days = static_cast<int64_t>(era) * 146097 + doe - 719468;
  return days * 86400000LL + static_cast<int64_t>(t.MillisecondsSinceMidnight());
}

class Clock {
 public:
  virtual ~Clock() = default;

  // The local date and time now.
  virtual CivilTime Now() = 0;

  // Milliseconds on a clock that neither steps nor jumps (its origin means
  // nothing; only differences count).
  virtual int64_t MonotonicMs() = 0;

  // Block until input may be waiting on one of the watched descriptors, or
  // `ms` milliseconds have passed, whichever comes first. May return early
  // (a signal, a spurious wake-up); callers re-check their condition.
  virtual void WaitForInput(int32_t ms) = 0;

  // Block for `ms` milliseconds without regard to input.
  virtual void Sleep(int32_t ms) = 0;
  // A wait that the kernel ends as soon as what is waited for happens (a
  // lock let go): the real clock runs `wait(ms)`, which blocks for at most
  // `ms`; a clock of its own (the virtual one) lets `ms` pass instead, and
  // the caller looks again.
  virtual void WaitInKernel(int32_t ms, const std::function<void(int32_t)>& wait) {
    (void)wait;
    Sleep(ms);
  }

  // Descriptors that WaitForInput polls for reading (the caller's line, the
  // local keyboard, a wake-up pipe). The real clock polls them; the virtual
  // clock ignores them.
  virtual void Watch(int fd) { (void)fd; }
  virtual void Unwatch(int fd) { (void)fd; }

  // Run at the start of every wait of either clock (the caller's line
  // sends the output it held back); empty: nothing.
  void SetBeforeEveryWait(std::function<void()> hook) { before_every_wait_ = std::move(hook); }
  // How many waits have begun: what a descriptor had to say is known only
  // after one (a wait that ended on its input, or a poll since).
  uint64_t WaitsBegun() const { return waits_begun_; }

 protected:
  void BeforeEveryWait() {
    ++waits_begun_;
    if (before_every_wait_) before_every_wait_();
  }

 private:
  std::function<void()> before_every_wait_;
  uint64_t waits_begun_ = 0;
};

// A clock for tests: time moves only when the program waits. A wait jumps
// straight to its deadline or to the next scheduled input event. Waits and
// Advance move both clocks; Set and StepWall move the wall clock alone, as
// setting the system's clock does.
class VirtualClock : public Clock {
 public:
  explicit VirtualClock(CivilTime start = {2026, 6, 15, 14, 3, 0, 0}) {
    Set(start);
    mono_ms_ = now_ms_;
  }

  CivilTime Now() override { return ToCivil(now_ms_); }
  int64_t MonotonicMs() override { return mono_ms_; }

  void WaitForInput(int32_t ms) override {
    BeforeEveryWait();
    int64_t target = now_ms_ + (ms > 0 ? ms : 0);
    for (const auto& next : event_sources_) {
      if (auto t = next(); t && *t > now_ms_ && *t < target) target = *t;
    }
    if (target <= now_ms_ && ms > 0) target = now_ms_ + 1;
    Pass(target - now_ms_);
    ++waits_;
  }
  void Sleep(int32_t ms) override {
    BeforeEveryWait();
    Pass(ms > 0 ? ms : 0);
    ++waits_;
  }

  // Sources of scripted input tell when their next event is due (absolute
  // virtual milliseconds, see NowMs), so a wait ends there.
  void AddEventSource(std::function<std::optional<int64_t>()> next) {
    event_sources_.push_back(std::move(next));
  }

  void Set(const CivilTime& t) { now_ms_ = EpochMs(t); }
  // The wall clock is set `ms` forward (negative: back); no time passes.
  void StepWall(int64_t ms) { now_ms_ += ms; }
  // The same, done while the program waits: when the monotonic clock
  // reaches `at_mono_ms` (see MonotonicMs).
  void StepWallAt(int64_t at_mono_ms, int64_t ms) { step_ = WallStep{at_mono_ms, ms}; }
  // Time passes (a negative amount moves the wall clock back alone).
  void Advance(int64_t ms) {
    now_ms_ += ms;
    if (ms > 0) mono_ms_ += ms;
  }
  // The wall clock in milliseconds (EpochMs of Now()).
  int64_t NowMs() const { return now_ms_; }
  int64_t Waits() const { return waits_; }

  static CivilTime ToCivil(int64_t ms) {
    int64_t days = ms >= 0 ? ms / 86400000LL : (ms - 86399999LL) / 86400000LL;
    int64_t rem = ms - days * 86400000LL;
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    CivilTime c;
    c.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    c.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    c.year = static_cast<int>(yoe + era * 400 + (c.month <= 2));
    c.hour = static_cast<int>(rem / 3600000);
    c.minute = static_cast<int>(rem / 60000 % 60);
    c.second = static_cast<int>(rem / 1000 % 60);
    c.millisecond = static_cast<int>(rem % 1000);
    return c;
  }

 private:
  // Time passes: both clocks move on together, and a step of the wall
  // clock falls due on the way.
  void Pass(int64_t ms) {
    if (step_ && mono_ms_ + ms >= step_->at_mono_ms) {
      const int64_t part = std::max<int64_t>(step_->at_mono_ms - mono_ms_, 0);
      now_ms_ += part + step_->ms;
      mono_ms_ += part;
      ms -= part;
      step_.reset();
    }
    now_ms_ += ms;
    mono_ms_ += ms;
  }
  struct WallStep {
    int64_t at_mono_ms;
    int64_t ms;
  };
  std::optional<WallStep> step_;

  int64_t now_ms_ = 0;
  int64_t mono_ms_ = 0;
  int64_t waits_ = 0;
  std::vector<std::function<std::optional<int64_t>()>> event_sources_;
};
