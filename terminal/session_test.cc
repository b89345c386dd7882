#include "terminal/session.h"

#include <gtest/gtest.h>

#include "tests/fixtures/world.h"

namespace {

using SessionTest = SessionFixture;

TEST_F(SessionTest, EndCallKeepsTheFirstReason) {
  EXPECT_FALSE(s.Ending());
  EXPECT_EQ(s.end.reason, CallEnd::kNone);
  EndCall(s, CallEnd::kKeyboardIdle);
  EndCall(s, CallEnd::kCarrierLost);
  EXPECT_TRUE(s.Ending());
  EXPECT_EQ(s.end.reason, CallEnd::kKeyboardIdle);
}

// A line without a carrier is given to the carrier check once and asked
// again; a carrier that comes back during the check lets the call go on.
TEST_F(SessionTest, CarrierLostAsksTheCallWatchFirst) {
  struct Reconnecting : fixture::RecordingHooks {
    using fixture::RecordingHooks::RecordingHooks;
    void CheckCarrier() override {
      ++carrier_checks;
      if (restore) restore();
    }
    std::function<void()> restore;
  } watch{s};
  s.watch = &watch;

  EXPECT_FALSE(CarrierLost(s));
  EXPECT_EQ(watch.carrier_checks, 0) << "a line with its carrier needs no check";

  line.DropCarrierNow();
  EXPECT_TRUE(CarrierLost(s));
  EXPECT_EQ(watch.carrier_checks, 1);

  watch.restore = [&] { line.DropCarrierAt(clock.NowMs() + 60000); };
  EXPECT_FALSE(CarrierLost(s));
  EXPECT_EQ(watch.carrier_checks, 2);

  s.caller.local_login = true;  // no caller on a line: nothing to lose
  line.DropCarrierNow();
  EXPECT_FALSE(CarrierLost(s));
  EXPECT_EQ(watch.carrier_checks, 2);
}

}  // namespace
