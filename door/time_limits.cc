// Time limits: minutes used and left, the scheduled event's cut, the end
// of the call when the time is up, and the time-status text.
//
// Everything is counted in whole minutes of the time of day, signed 16-bit,
// recomputed at every question. A time of day earlier than the logon minute
// belongs to the next day.
//
// The clock may jump while a call runs (a time server correcting it, the
// change to or from daylight-saving time). Every reading of the minutes goes
// through ClockMinutes, which compares it with the previous reading and with
// the monotonic clock: when the wall clock moved about as far as the
// monotonic clock, time passed (also while the door was stopped or the
// machine slept); a wall-clock move the monotonic clock did not see (back
// by any amount, or forward by more than kClockJumpMinutes) is a change of
// the clock, and the logon
// minute used for the computations moves with it. So the minutes used go on
// from where they were instead of leaping by an hour, or by a day when the
// clock steps back past the logon minute, and agree with the board's count
// after a stop. The stored PCBOARD.SYS field is never changed by this.
#include <cstdlib>
#include <string>

#include "door/call_watch.h"
#include "door/door.h"
#include "door/reentry_guard.h"
#include "model/ascii.h"
#include "terminal/helpers.h"
#include "terminal/output.h"
#include "terminal/session.h"

namespace {

constexpr int kMinutesPerDay = 1440;
constexpr int kClockJumpMinutes = 2;
constexpr int16_t kNoEvent = 1000;

int Wrap16(int v) { return static_cast<int16_t>(v); }

// Minutes after midnight of "now" relative to the logon: a time before the
// logon belongs to the next day.
int NowAfterLogon(DoorCallWatch& watch, int& logon) {
  int now = watch.ClockMinutes();
  logon = watch.EffectiveLogonMinutes();
  if (now < logon) now += kMinutesPerDay;
  return now;
}

// Two characters as a decimal number; a part that is not a number is 0.
int TwoDigitValue(const std::string& text, std::size_t at) {
  if (text.size() < at + 2) return 0;
  return static_cast<int>(DecimalValue(std::string_view(text).substr(at, 2)).value_or(0));
}

}  // namespace

int16_t DoorCallWatch::ClockMinutes() {
  constexpr int64_t kMsPerMinute = 60000;
  constexpr int64_t kMsPerDay = kMinutesPerDay * kMsPerMinute;
  // How far the wall clock may lag the monotonic one and still be taken as
  // running with it (the two are read one after the other).
  constexpr int64_t kLagMs = 1000;
  auto within_day = [](int64_t v, int64_t day) { return ((v % day) + day) % day; };
  const CivilTime now = s_.clock.Now();
  const int32_t now_ms = now.MillisecondsSinceMidnight();
  const int16_t now_minutes = now.MinutesSinceMidnight();
  const int64_t monotonic = s_.clock.MonotonicMs();
  TimeState& t = time_;
  if (t.last_clock_ms >= 0) {
    // Where the wall clock would be had it only run on with time.
    const int64_t expected =
        within_day(t.last_clock_ms + (monotonic - t.last_monotonic_ms), kMsPerDay);
    int64_t change = within_day(now_ms - expected, kMsPerDay);
    if (change > kMsPerDay / 2) change -= kMsPerDay;
    if (change < -kLagMs || change > kClockJumpMinutes * kMsPerMinute) {
      // The logon minute moves by the minutes the reading is off from the
      // one expected, so the minutes used stay where they were.
      int shift =
          static_cast<int>(within_day(now_minutes - expected / kMsPerMinute, kMinutesPerDay));
      if (shift > kMinutesPerDay / 2) shift -= kMinutesPerDay;
      t.logon_shift = static_cast<int16_t>((t.logon_shift + shift) % kMinutesPerDay);
    }
  }
  t.last_clock_ms = now_ms;
  t.last_monotonic_ms = monotonic;
  return now_minutes;
}

int16_t DoorCallWatch::EffectiveLogonMinutes() {
  int logon = s_.caller.SysI16(pcbsys::kLogonMinutes);
  if (time_.logon_shift == 0) return static_cast<int16_t>(logon);
  int moved = ((logon + time_.logon_shift) % kMinutesPerDay + kMinutesPerDay) % kMinutesPerDay;
  return static_cast<int16_t>(moved);
}

void DoorCallWatch::ForgetClockReading() { time_.last_clock_ms = -1; }

int16_t DoorCallWatch::MinutesSinceLogon() {
  int logon = 0;
  int now = NowAfterLogon(*this, logon);
  return static_cast<int16_t>(Wrap16(now - logon));
}

int16_t DoorCallWatch::MinutesLeft() {
  CallerInfo& c = s_.caller;
  int16_t left = 0;
  if (c.security_level != 0) {
    left = static_cast<int16_t>(Wrap16(
        c.SysI16(pcbsys::kTimeAllowed) - MinutesSinceLogon() + c.SysI16(pcbsys::kAddedMinutes) +
        c.SysI16(pcbsys::kCreditMinutes) + c.SysI16(pcbsys::kUsedToday)));
  }
  time_.minutes_left = left;
  return left;
}

int16_t DoorCallWatch::MinutesLeftShown() {
  return time_.minutes_left.value_or(s_.caller.SysI16(pcbsys::kMinutesRemaining));
}

int16_t DoorCallWatch::MinutesToEvent() {
  if (!s_.bbs.event_active) return kNoEvent;
  const std::string& t = s_.bbs.event_time;
  int event = TwoDigitValue(t, 0) * 60 + TwoDigitValue(t, 3);
  int logon = 0;
  int now = NowAfterLogon(*this, logon);
  if (event < logon) event += kMinutesPerDay;
  int d = Wrap16(event - now);
  if (d < s_.bbs.event_margin) d = 0;
  return static_cast<int16_t>(d);
}

bool DoorCallWatch::CheckEventTime(bool at_start) {
  Session& s = s_;
  if (!s.bbs.event_active) return false;
  if (!s.bbs.event_slide && MinutesToEvent() < MinutesLeft()) {
    if (time_.event_notice_pending) {
      s.params.number = static_cast<uint16_t>(MinutesToEvent());
      DisplayLine(s,
                  "$WHITE$Time limit reduced from ($TIME$) because an event is scheduled in "
                  "$5W$ minutes.");
      time_.event_notice_pending = false;
    }
    CallerInfo& c = s.caller;
    int added = c.SysI16(pcbsys::kAddedMinutes) + MinutesToEvent() - MinutesLeftShown();
    c.SetSysI16(pcbsys::kAddedMinutes, static_cast<int16_t>(added));
  }
  if (at_start) return MinutesLeft() >= MinutesToEvent();
  return MinutesToEvent() + s.bbs.event_margin < 1;
}

void DoorCallWatch::CheckTimeLimit() {
  if (HangupSignalled()) CheckCarrier();
  if (time_.time_check_running) return;
  ReentryGuard guard(time_.time_check_running);
  Session& s = s_;
  char mode = s.config.session_mode;
  if ((mode == '-' || mode == 'N') && !s.sysop->SysopChatActive() && MinutesLeft() <= 0 &&
      !s.Ending()) {
    EndCall(s, CallEnd::kTimeUsedUp);
    NewLine(s);
    s.log->LogMessage("Time Limit Exceeded!", true);
  }
}

void DoorCallWatch::ShowTimeStatus(bool with_used) {
  DisplayText(s_, with_used ? "$YELLOW$($GREEN$@TIMEUSED@ used, $RED$@TIMELEFT@ left$YELLOW$) "
                            : "$YELLOW$($RED$@TIMELEFT@ left$YELLOW$) ");
}

void DoorCallWatch::AddCreditSeconds(int32_t seconds) {
  if (time_.credit_running) return;
  ReentryGuard guard(time_.credit_running);
  auto m = static_cast<int16_t>(seconds / 60);
  CallerInfo& c = s_.caller;
  c.SetSysI16(pcbsys::kCreditMinutes, static_cast<int16_t>(c.SysI16(pcbsys::kCreditMinutes) + m));
  if (m > 0) CheckEventTime(true);
}
