// Whether the caller's line still takes output. Bytes have left once the
// descriptor took them and the kernel no longer holds them; output that
// waits while none leave for the lock-up time is a locked line, whatever
// the door does meanwhile (sends more, waits for a key, drains).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

class OutputWatch {
 public:
  // `waiting`: bytes not yet gone (ours and the kernel's); `left`: the
  // count of bytes gone so far. True when output has waited `limit_ms`
  // without a byte leaving.
  bool Stuck(std::size_t waiting, uint64_t left, int64_t now_ms, int32_t limit_ms) {
    if (waiting == 0 || !watching_ || left != left_) {
      watching_ = waiting > 0;
      left_ = left;
      since_ = now_ms;
      return false;
    }
    return now_ms - since_ >= limit_ms;
  }
  // Whether the queues are to be looked at now. The door asks for the
  // carrier many times between two keys, and a look at the kernel's queue
  // is a system call; a lock-up takes seconds, so a look every hundredth
  // of its time (a tenth of a second at most) watches it closely enough.
  bool TimeToLook(int64_t now_ms, int32_t limit_ms) {
    const int64_t step = std::clamp<int64_t>(limit_ms / 100, 1, 100);
    if (looked_ && now_ms - looked_at_ < step) return false;
    looked_ = true;
    looked_at_ = now_ms;
    return true;
  }
  // Milliseconds until Stuck would answer true (at most `cap`).
  int MsToLimit(int64_t now_ms, int32_t limit_ms, int cap) const {
    if (!watching_) return cap;
    int64_t left = since_ + limit_ms - now_ms;
    if (left < 1) left = 1;
    return left < cap ? static_cast<int>(left) : cap;
  }

 private:
  bool watching_ = false;
  uint64_t left_ = 0;
  int64_t since_ = 0;
  bool looked_ = false;
  int64_t looked_at_ = 0;
};
