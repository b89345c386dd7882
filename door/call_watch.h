// The door's call watch: the one place that says whether the call ends for
// want of time or carrier or because the board or the sysop's terminal hung
// up, and the state of the time limits it alone keeps. The layers below
// reach it as the session's CallWatch (terminal/session.h); the door's own
// start-up and shut-down use the further steps declared here.
#pragma once

#include <cstdint>
#include <optional>

#include "terminal/session.h"

// What the time limits keep through a call.
struct TimeState {
  // The minutes left as last computed; none yet: what PCBOARD.SYS says.
  // They go into the PCBOARD.SYS image when it is handed back to the board.
  std::optional<int16_t> minutes_left;
  bool event_notice_pending = true;  // the event's cut not yet told
  bool time_check_running = false;
  bool credit_running = false;
  // Clock-change watch of the minute arithmetic: the last reading of the
  // wall clock in milliseconds after midnight (-1: none yet) with the
  // monotonic clock at that moment, and the minutes by which the logon
  // minute is moved for the computations after the clock was changed.
  int32_t last_clock_ms = -1;
  int64_t last_monotonic_ms = 0;
  int16_t logon_shift = 0;
};

class DoorCallWatch final : public CallWatch {
 public:
  explicit DoorCallWatch(Session& s) : s_(s) {}

  // The one reader of the process's hang-up flag.
  bool HangupSignalled() override;
  // Ends the call when the minutes are used up (in the normal modes, not
  // while the sysop chats); a hang-up signal is checked here too, since
  // every wait for a key passes here at least once a second.
  void CheckTimeLimit() override;
  // Ends the call when the carrier is gone or a hang-up signal came; a
  // carrier that drops for a moment still ends it, but only one that stays
  // away for a second is reported ("Carrier Lost ...").
  void CheckCarrier() override;
  int16_t MinutesSinceLogon() override;
  // Computes the minutes left and keeps them.
  int16_t MinutesLeft() override;
  int16_t MinutesLeftShown() override;
  void ShowTimeStatus(bool with_used) override;
  void AddCreditSeconds(int32_t seconds) override;
  void ForgetClockReading() override;

  // Minutes after midnight now, read through the clock-change watch: a jump
  // of the clock by more than a couple of minutes between two readings
  // (either way) moves the logon minute used in the computations by the
  // jump, so that a clock change never ends a call nor hands out time.
  int16_t ClockMinutes();
  // The logon minute of the computations: LogonMinutes of PCBOARD.SYS moved
  // by the clock changes seen so far.
  int16_t EffectiveLogonMinutes();
  int16_t MinutesToEvent();
  // Cuts the caller's time to the scheduled event (telling them once);
  // at the start: whether there is time before it, later: whether it is due.
  bool CheckEventTime(bool at_start);

  // What the watch keeps (the image written back reads the minutes left; a
  // test sets up a call's clock here).
  TimeState& State() { return time_; }

 private:
  Session& s_;
  TimeState time_;
  bool carrier_check_running_ = false;
};

// The call watch the door installed in `s` (InitDoorSession does).
DoorCallWatch& DoorWatch(Session& s);
