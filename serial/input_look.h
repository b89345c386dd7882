// Whether the main line may pass over a look at the caller's descriptor.
// The door asks for input many times between two waits (for a key, for the
// pause byte's change, for a Ctrl-K between lines). A byte that comes in
// just after a look that emptied the descriptor is taken at the next look
// once the program has written to the line, waited (every wait ends at
// input) or let a millisecond pass: the caller, who has been sent nothing
// meanwhile, cannot tell it from one that came a moment later. The looks in
// between, which could only find nothing, are not made.
#pragma once

#include <time.h>

#include <cstdint>

class InputLook {
 public:
  // `written`: the bytes the line's descriptor has taken so far.
  bool PassOver(uint64_t written) const {
    return emptied_ && written == written_ && NowNs() - at_ns_ < kAgainNs;
  }
  // After a look: whether it left the descriptor empty.
  void Looked(bool emptied, uint64_t written) {
    emptied_ = emptied;
    written_ = written;
    at_ns_ = NowNs();
  }
  // The program waits: the next look is made.
  void Waited() { emptied_ = false; }

 private:
  static constexpr int64_t kAgainNs = 1000000;
  static int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
  }
  bool emptied_ = false;
  uint64_t written_ = 0;
  int64_t at_ns_ = 0;
};
