// Minutes used and left, the scheduled event and its cut, the end of the
// call at the time limit, credits, and clock changes during a call.
#include <string>

#include "door/call_watch.h"
#include "door/door.h"
#include "terminal/helpers.h"
#include "tests/fixtures/door_world.h"

namespace {

class TimeLimitsTest : public DoorTest {
 protected:
  TimeLimitsTest() {
    InitRemote();
    s.caller.local_login = false;
    s.line = &line;
    s.caller.security_level = 20;
    for (int field : {pcbsys::kUsedToday, pcbsys::kAddedMinutes, pcbsys::kCreditMinutes})
      s.caller.SetSysI16(field, 0);
    s.bbs.caller_log_file = board.File("CALLER");
    Logon(10, 0);
    Allowed(60);
  }
  // The clock at hh:mm, taken as the first reading of a fresh call.
  void At(int hour, int minute) {
    clock.Set({2026, 6, 15, hour, minute, 0, 0});
    DoorWatch(s).State().last_clock_ms = -1;
    DoorWatch(s).State().logon_shift = 0;
  }
  void Logon(int hour, int minute) {
    s.caller.SetSysI16(pcbsys::kLogonMinutes, static_cast<int16_t>(hour * 60 + minute));
  }
  void Allowed(int16_t minutes) { s.caller.SetSysI16(pcbsys::kTimeAllowed, minutes); }
  void Event(const char* time, int16_t margin = 0) {
    s.bbs.event_active = true;
    s.bbs.event_time = time;
    s.bbs.event_margin = margin;
  }
  int16_t Added() const { return s.caller.SysI16(pcbsys::kAddedMinutes); }
};

TEST_F(TimeLimitsTest, MinutesSinceLogonAcrossMidnight) {
  struct Case {
    int logon_h, logon_m, now_h, now_m;
    int16_t used;
  };
  const Case cases[] = {
      {10, 0, 10, 45, 45},  {10, 0, 10, 0, 0}, {23, 50, 0, 10, 20},
      {0, 0, 23, 59, 1439}, {23, 59, 0, 0, 1},
  };
  for (const auto& c : cases) {
    Logon(c.logon_h, c.logon_m);
    At(c.now_h, c.now_m);
    EXPECT_EQ(s.watch->MinutesSinceLogon(), c.used) << c.logon_h << ":" << c.logon_m;
  }
}

TEST_F(TimeLimitsTest, MinutesLeftIsStoredForTheMacros) {
  struct Case {
    int16_t used_today, added, credit;
    uint16_t security;
    int16_t left;
  };
  const Case cases[] = {
      {0, 0, 0, 20, 15},  {-20, 0, 0, 20, -5}, {0, 10, 5, 20, 30},
      {30, 0, 0, 20, 45}, {0, 0, 0, 0, 0},  // no security level, no time
  };
  for (const auto& c : cases) {
    Logon(10, 0);
    At(10, 45);
    s.caller.SetSysI16(pcbsys::kUsedToday, c.used_today);
    s.caller.SetSysI16(pcbsys::kAddedMinutes, c.added);
    s.caller.SetSysI16(pcbsys::kCreditMinutes, c.credit);
    s.caller.security_level = c.security;
    s.caller.SetSysI16(pcbsys::kMinutesRemaining, 777);
    DoorWatch(s).State().minutes_left.reset();
    EXPECT_EQ(s.watch->MinutesLeftShown(), 777) << "none computed yet: the file's figure";
    EXPECT_EQ(s.watch->MinutesLeft(), c.left);
    EXPECT_EQ(s.watch->MinutesLeftShown(), c.left);
    // Kept by the time-limit code: the image gets it only when handed back.
    EXPECT_EQ(s.caller.SysI16(pcbsys::kMinutesRemaining), 777);
  }
}

TEST_F(TimeLimitsTest, MinutesToEvent) {
  struct Case {
    const char* event;
    int16_t margin;
    int logon_h, logon_m, now_h, now_m;
    int16_t result;
  };
  const Case cases[] = {
      {"02:00", 0, 23, 0, 1, 30, 30},  // the event lies on the next day
      {"02:00", 0, 23, 0, 23, 30, 150},
      {"11:00", 5, 10, 0, 10, 54, 6},
      {"11:00", 5, 10, 0, 10, 55, 5},
      {"11:00", 5, 10, 0, 10, 56, 0},  // straight from the margin to 0
      {"11:00", 5, 10, 0, 11, 30, 0},  // passed
      {"11:00", 0, 10, 0, 11, 0, 0},
      {"xx:30", 0, 0, 0, 0, 10, 20},  // an unreadable part counts as 0
      {"11", 0, 10, 0, 10, 30, 30},
  };
  for (const auto& c : cases) {
    Logon(c.logon_h, c.logon_m);
    Event(c.event, c.margin);
    At(c.now_h, c.now_m);
    EXPECT_EQ(DoorWatch(s).MinutesToEvent(), c.result)
        << c.event << " at " << c.now_h << ":" << c.now_m;
  }
  s.bbs.event_active = false;
  EXPECT_EQ(DoorWatch(s).MinutesToEvent(), 1000);
}

TEST_F(TimeLimitsTest, EventCutsTheTimeOnceWithANotice) {
  Logon(10, 0);
  Allowed(100);
  At(10, 10);  // 90 left
  Event("10:40");
  EXPECT_TRUE(DoorWatch(s).CheckEventTime(true));
  EXPECT_NE(
      Sent().find("Time limit reduced from (90) because an event is scheduled in 30 minutes."),
      std::string::npos);
  EXPECT_EQ(Added(), -60);
  EXPECT_EQ(s.watch->MinutesLeft(), 30);

  line.ClearSent();
  s.watch->AddCreditSeconds(600);  // credit runs a second check: no notice, cut again
  EXPECT_EQ(Sent().find("Time limit reduced"), std::string::npos);
  EXPECT_EQ(s.caller.SysI16(pcbsys::kCreditMinutes), 10);
  EXPECT_EQ(s.watch->MinutesLeft(), 30);
}

TEST_F(TimeLimitsTest, EventOnTheNextDayCutsAcrossMidnight) {
  Logon(23, 0);
  Allowed(200);
  At(23, 30);  // 170 left, the event at 02:00 is 150 minutes away
  Event("02:00");
  EXPECT_TRUE(DoorWatch(s).CheckEventTime(true));
  EXPECT_EQ(s.watch->MinutesLeft(), 150);
  PassMinutes(60);  // 00:30
  EXPECT_EQ(DoorWatch(s).MinutesToEvent(), 90);
  EXPECT_EQ(s.watch->MinutesLeft(), 90);
  EXPECT_FALSE(DoorWatch(s).CheckEventTime(false));
  PassMinutes(90);  // 02:00
  EXPECT_TRUE(DoorWatch(s).CheckEventTime(false));
  EXPECT_EQ(s.watch->MinutesLeft(), 0);
}

TEST_F(TimeLimitsTest, SlidingEventIsNeverCut) {
  Allowed(100);
  At(10, 10);
  Event("10:20");
  s.bbs.event_slide = true;
  EXPECT_TRUE(DoorWatch(s).CheckEventTime(true));
  EXPECT_EQ(Sent(), "");
  EXPECT_EQ(s.watch->MinutesLeft(), 90);
}

TEST_F(TimeLimitsTest, EventDueAtTheEnd) {
  struct Case {
    int16_t margin;
    int now_h, now_m;
    bool due;
  };
  const Case cases[] = {
      {0, 10, 59, false}, {0, 11, 0, true}, {0, 11, 5, true}, {1, 11, 0, false}, {1, 12, 0, false},
  };
  for (const auto& c : cases) {
    Event("11:00", c.margin);
    At(c.now_h, c.now_m);
    EXPECT_EQ(DoorWatch(s).CheckEventTime(false), c.due)
        << c.margin << " " << c.now_h << ":" << c.now_m;
  }
  s.bbs.event_active = false;
  EXPECT_FALSE(DoorWatch(s).CheckEventTime(false));
}

TEST_F(TimeLimitsTest, TimeLimitEndsTheCallInTheModesThatEnforceIt) {
  struct Case {
    char mode;
    bool ends;
  };
  for (Case c : {Case{'-', true}, Case{'N', true}, Case{'R', false}, Case{'G', false},
                 Case{'K', false}, Case{'x', false}}) {
    SCOPED_TRACE(c.mode);
    s.end = EndState{};
    line.ClearSent();
    fixture::WriteFileBytes(board.File("CALLER"), std::string());
    s.config.session_mode = c.mode;
    At(11, 0);  // 0 left
    s.watch->CheckTimeLimit();
    EXPECT_EQ(s.end.session_ending, c.ends);
    EXPECT_EQ(s.end.reason, c.ends ? CallEnd::kTimeUsedUp : CallEnd::kNone);
    EXPECT_EQ(Sent().find("Time Limit Exceeded!") != std::string::npos, c.ends);
    EXPECT_EQ(CallerLog(), c.ends ? LogLine("      Time Limit Exceeded!") : "");
  }
  // Once the call is ending nothing more is said.
  line.ClearSent();
  s.config.session_mode = '-';
  s.end.session_ending = true;
  s.watch->CheckTimeLimit();
  EXPECT_EQ(Sent(), "");
}

TEST_F(TimeLimitsTest, TimeLeftIsNotEndedEarly) {
  At(10, 59);  // 1 left
  s.watch->CheckTimeLimit();
  EXPECT_FALSE(s.end.session_ending);
  s.caller.security_level = 0;
  s.watch->CheckTimeLimit();
  EXPECT_TRUE(s.end.session_ending);
}

TEST_F(TimeLimitsTest, CreditsWholeMinutes) {
  struct Case {
    int32_t seconds;
    int16_t credit;
  };
  for (Case c : {Case{59, 0}, Case{60, 1}, Case{120, 2}, Case{-120, -2}, Case{-59, 0}}) {
    s.caller.SetSysI16(pcbsys::kCreditMinutes, 0);
    s.watch->AddCreditSeconds(c.seconds);
    EXPECT_EQ(s.caller.SysI16(pcbsys::kCreditMinutes), c.credit) << c.seconds;
  }
  // A negative credit runs no event check.
  Allowed(100);
  At(10, 10);
  Event("10:40");
  s.caller.SetSysI16(pcbsys::kCreditMinutes, 0);
  s.watch->AddCreditSeconds(-120);
  EXPECT_EQ(Added(), 0);
  s.watch->AddCreditSeconds(120);
  EXPECT_EQ(s.watch->MinutesLeft(), 30);
}

TEST_F(TimeLimitsTest, ShowTimeStatusTexts) {
  s.caller.ansi_enabled = false;
  At(10, 20);
  s.watch->MinutesLeft();
  s.watch->ShowTimeStatus(true);
  EXPECT_EQ(Sent(), "(20 used, 40 left) ");
  line.ClearSent();
  s.watch->ShowTimeStatus(false);
  EXPECT_EQ(Sent(), "(40 left) ");
}

// The clock changes during a call: the minutes used go on as before.
TEST_F(TimeLimitsTest, ClockJumpingForwardGivesNoBogusTimeLimit) {
  Allowed(60);
  At(10, 30);
  EXPECT_EQ(s.watch->MinutesSinceLogon(), 30);
  clock.StepWall(60 * 60000);  // daylight-saving time begins
  EXPECT_EQ(s.watch->MinutesSinceLogon(), 30);
  s.watch->CheckTimeLimit();
  EXPECT_FALSE(s.end.session_ending);
  clock.Advance(60000);
  EXPECT_EQ(s.watch->MinutesSinceLogon(), 31);
  EXPECT_EQ(s.watch->MinutesLeft(), 29);
  // The stored logon minute is not touched.
  EXPECT_EQ(s.caller.SysI16(pcbsys::kLogonMinutes), 600);
}

TEST_F(TimeLimitsTest, ClockSteppingBackBeforeTheLogonIsNotTheNextDay) {
  Logon(10, 0);
  clock.Set({2026, 6, 15, 10, 0, 30, 0});
  DoorWatch(s).State().last_clock_ms = -1;
  EXPECT_EQ(s.watch->MinutesSinceLogon(), 0);
  clock.Set({2026, 6, 15, 9, 59, 0, 0});  // a time server steps the clock back
  EXPECT_EQ(s.watch->MinutesSinceLogon(), 0);
  s.watch->CheckTimeLimit();
  EXPECT_FALSE(s.end.session_ending);
  clock.Set({2026, 6, 15, 10, 1, 0, 0});
  EXPECT_EQ(s.watch->MinutesSinceLogon(), 2);

  At(10, 40);
  EXPECT_EQ(s.watch->MinutesSinceLogon(), 40);
  clock.StepWall(-60 * 60000);  // daylight-saving time ends
  EXPECT_EQ(s.watch->MinutesSinceLogon(), 40);
  EXPECT_EQ(s.watch->MinutesLeft(), 20);
}

TEST_F(TimeLimitsTest, OrdinaryMinutesAndMidnightAreTimePassing) {
  Logon(23, 58);
  At(23, 58);
  for (int16_t expected : {1, 2, 3, 4}) {
    clock.Advance(60000);
    EXPECT_EQ(s.watch->MinutesSinceLogon(), expected);
  }
  clock.Advance(2 * 60000);  // two minutes between readings still count
  EXPECT_EQ(s.watch->MinutesSinceLogon(), 6);
  EXPECT_EQ(DoorWatch(s).State().logon_shift, 0);
}

// A door that was stopped (SIGSTOP, a suspended machine) saw no clock
// change: the time passed, as the board counts it.
TEST_F(TimeLimitsTest, AStoppedDoorCountsTheTimeItWasStopped) {
  Logon(10, 0);
  Allowed(60);
  clock.Set({2026, 6, 15, 10, 0, 57, 0});
  DoorWatch(s).State().last_clock_ms = -1;
  EXPECT_EQ(s.watch->MinutesLeft(), 60);
  clock.Advance((2 * 60 + 53) * 1000);  // stopped until 10:03:50: both clocks ran on
  EXPECT_EQ(s.watch->MinutesLeft(), 57);
  clock.Advance(20 * 1000);  // Q at 10:04:10
  EXPECT_EQ(s.watch->MinutesLeft(), 56);
  EXPECT_EQ(DoorWatch(s).State().logon_shift, 0);
  // The same move of the wall clock alone is a change of the clock.
  clock.StepWall((2 * 60 + 53) * 1000);
  EXPECT_EQ(s.watch->MinutesLeft(), 56);
  EXPECT_EQ(DoorWatch(s).State().logon_shift, 3);
}

TEST_F(TimeLimitsTest, ClockJumpAcrossMidnightKeepsCounting) {
  Logon(23, 30);
  At(23, 50);
  EXPECT_EQ(s.watch->MinutesSinceLogon(), 20);
  clock.StepWall(60 * 60000);  // 00:50 by the clock, 20 minutes used
  EXPECT_EQ(s.watch->MinutesSinceLogon(), 20);
  clock.Advance(60000);
  EXPECT_EQ(s.watch->MinutesSinceLogon(), 21);
}

}  // namespace
