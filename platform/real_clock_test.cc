/*
 * Runs RealClock on the system's real clocks, with a pipe as the source of input. The tests cover
 * local time, what ends a wait, the hook that runs before it and the list of watched descriptors.
 * Lower bounds on elapsed time leave a millisecond of slack, and upper bounds sit far below the
 * 5000 ms asked for, so a slow machine still passes.
 */
#include "platform/real_clock.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <vector>

namespace {

TEST(RealClock, NowIsLocalWallTime) {
  RealClock clock;
  const time_t before = time(nullptr);
  const CivilTime now = clock.Now();
  const time_t after = time(nullptr);
  tm lo{}, hi{};
  localtime_r(&before, &lo);
  localtime_r(&after, &hi);
  EXPECT_GE(now.year, lo.tm_year + 1900);
  EXPECT_LE(now.year, hi.tm_year + 1900);
  const int secs = now.SecondsSinceMidnight();
  const int lo_secs = lo.tm_hour * 3600 + lo.tm_min * 60 + lo.tm_sec;
  const int hi_secs = hi.tm_hour * 3600 + hi.tm_min * 60 + hi.tm_sec;
  // If midnight falls between the two readings, lo_secs may be 86399 and hi_secs 0, and no range
  // would hold.
  if (lo_secs <= hi_secs) {  // not across midnight
    EXPECT_GE(secs, lo_secs);
    EXPECT_LE(secs, hi_secs);
  }
  EXPECT_GE(now.millisecond, 0);
  EXPECT_LE(now.millisecond, 999);
}

class RealClockPipe : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(pipe(fds_), 0); }
  void TearDown() override {
    close(fds_[0]);
    close(fds_[1]);
  }
  int fds_[2];
  RealClock clock_;
};

TEST_F(RealClockPipe, WaitForInputWakesOnInput) {
  clock_.Watch(fds_[0]);
  ASSERT_EQ(write(fds_[1], "k", 1), 1);
  const int64_t start = WallClockMs();
  clock_.WaitForInput(5000);
  EXPECT_LT(WallClockMs() - start, 1000);
}

TEST_F(RealClockPipe, WaitForInputTimesOutAndSleepIgnoresInput) {
  clock_.Watch(fds_[0]);
  int64_t start = WallClockMs();
  clock_.WaitForInput(10);
  EXPECT_GE(WallClockMs() - start, 9);
  ASSERT_EQ(write(fds_[1], "k", 1), 1);
  start = WallClockMs();
  // Sleep polls no descriptors, so the unread byte on the watched pipe cannot cut it short.
  clock_.Sleep(10);
  EXPECT_GE(WallClockMs() - start, 9);
}

// A hook that wants to run again within the wait (a frame held back) is
// run then, and the wait goes on to its end; input ends it still.
TEST_F(RealClockPipe, WaitForInputRunsTheHookAgainWhenItIsDue) {
  clock_.Watch(fds_[0]);
  std::vector<bool> calls;
  clock_.SetBeforeWait([&calls](bool sleeping) {
    calls.push_back(sleeping);
    // The first answer splits the 40 ms wait into a step of 5 and one of 35, with the second call
    // between them; -1 then lets the rest run undivided.
    return calls.size() == 1 ? 5 : -1;
  });
  int64_t start = MonotonicClockMs();
  clock_.WaitForInput(40);
  EXPECT_GE(MonotonicClockMs() - start, 39);
  EXPECT_EQ(calls, (std::vector<bool>{false, false}));

  calls.clear();
  ASSERT_EQ(write(fds_[1], "k", 1), 1);
  start = MonotonicClockMs();
  clock_.WaitForInput(5000);
  EXPECT_LT(MonotonicClockMs() - start, 1000);
  // With calls cleared the hook asks for 5 ms again, but the waiting byte ends the first poll
  // before it is due.
  EXPECT_EQ(calls.size(), 1u);
  // The hook refers to the local calls, which is destroyed before the fixture's clock.
  clock_.SetBeforeWait(nullptr);
}

TEST_F(RealClockPipe, WatchListHasNoDuplicates) {
  clock_.Watch(fds_[0]);
  clock_.Watch(fds_[0]);
  clock_.Watch(-1);
  clock_.Watch(fds_[1]);
  EXPECT_EQ(clock_.Watched(), (std::vector<int>{fds_[0], fds_[1]}));
  clock_.Unwatch(fds_[0]);
  EXPECT_EQ(clock_.Watched(), (std::vector<int>{fds_[1]}));
}

}  // namespace
