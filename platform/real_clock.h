// The clock of the running program: the system's wall clock in the local
// time zone, the system's monotonic clock for the length of waits, and
// waits that block in poll(). Every wait is a poll timeout, so a
// time-faking preload can speed the whole program up.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/clock.h"

class RealClock : public Clock {
 public:
  CivilTime Now() override;
  int64_t MonotonicMs() override;
  // Returns when a watched descriptor is readable (or has hung up), when
  // `ms` have passed, or when a signal interrupts the wait.
  void WaitForInput(int32_t ms) override;
  // Waits the whole `ms`, signals notwithstanding.
  void Sleep(int32_t ms) override;
  void WaitInKernel(int32_t ms, const std::function<void(int32_t)>& wait) override;
  void Watch(int fd) override;
  void Unwatch(int fd) override;

  const std::vector<int>& Watched() const { return fds_; }

  // Run at the start of every wait, so that what the program holds back
  // for the sysop's screen goes out while it has nothing else to do. The
  // hook is told whether the wait is a Sleep (which must not end early)
  // and answers in how many milliseconds it wants to run again (a frame
  // held back for its interval), or -1; a wait for input runs it again
  // then, and goes on.
  void SetBeforeWait(std::function<int32_t(bool sleeping)> hook) { before_wait_ = std::move(hook); }

 private:
  std::vector<int> fds_;
  std::function<int32_t(bool)> before_wait_;
};

// Milliseconds since 1970 on the wall clock.
int64_t WallClockMs();
// Milliseconds of the monotonic clock (CLOCK_BOOTTIME: it never steps, and
// counts the time the machine slept).
int64_t MonotonicClockMs();
