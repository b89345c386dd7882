#include "platform/real_clock.h"

#include <poll.h>
#include <time.h>

#include <algorithm>

int64_t WallClockMs() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t MonotonicClockMs() {
  // The monotonic clock that also runs while the machine sleeps (a
  // suspended virtual machine, a closed laptop): the time limits tell time
  // that passed from a wall clock that was set by comparing with it.
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

int64_t RealClock::MonotonicMs() { return MonotonicClockMs(); }

CivilTime RealClock::Now() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm local{};
  time_t secs = ts.tv_sec;
  localtime_r(&secs, &local);
  CivilTime t;
  t.year = local.tm_year + 1900;
  t.month = local.tm_mon + 1;
  t.day = local.tm_mday;
  t.hour = local.tm_hour;
  t.minute = local.tm_min;
  t.second = std::min(local.tm_sec, 59);  // a leap second reads as :59
  t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
  return t;
}

void RealClock::WaitForInput(int32_t ms) {
  BeforeEveryWait();
  std::vector<pollfd> fds;
  fds.reserve(fds_.size());
  for (int fd : fds_) fds.push_back(pollfd{fd, POLLIN, 0});
  int32_t left = std::max<int32_t>(ms, 0);
  for (;;) {
    const int32_t due = before_wait_ ? before_wait_(false) : -1;
    const int32_t step = due >= 0 ? std::min(left, std::max<int32_t>(due, 1)) : left;
    // Input, the time-out and a signal all end the wait; the caller
    // re-checks what it waits for. A step that ends before them is the
    // hook's: it runs again (a frame held back is drawn) and the wait
    // goes on for the rest.
    const int r = poll(fds.empty() ? nullptr : fds.data(), fds.size(), step);
    if (r != 0 || step >= left) return;
    left -= step;
  }
}

void RealClock::Sleep(int32_t ms) {
  BeforeEveryWait();
  if (before_wait_) before_wait_(true);
  // A poll that times out has waited its whole step. One cut short by a
  // signal counts the time it took on the monotonic clock, never more than
  // the step, so a wall clock set back or forward meanwhile neither
  // stretches nor ends the wait.
  int64_t waited = 0;
  int64_t before = MonotonicClockMs();
  while (waited < ms) {
    const int64_t left = ms - waited;
    const int rc = poll(nullptr, 0, static_cast<int>(left));
    const int64_t after = MonotonicClockMs();
    waited += rc == 0 ? left : std::clamp<int64_t>(after - before, 0, left);
    before = after;
  }
}

void RealClock::WaitInKernel(int32_t ms, const std::function<void(int32_t)>& wait) {
  BeforeEveryWait();
  if (before_wait_) before_wait_(true);
  wait(std::max<int32_t>(ms, 0));
}

void RealClock::Watch(int fd) {
  if (fd < 0) return;
  if (std::find(fds_.begin(), fds_.end(), fd) == fds_.end()) fds_.push_back(fd);
}

void RealClock::Unwatch(int fd) {
  fds_.erase(std::remove(fds_.begin(), fds_.end(), fd), fds_.end());
}
