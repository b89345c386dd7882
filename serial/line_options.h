// Settings shared by both drivers of the caller's line.
#pragma once

#include <cstdint>
#include <functional>

struct LineOptions {
  bool nocd = false;        // NOCD set: the carrier counts as always present
  bool seven_bit = false;   // SevenBit: the door's own driver clears bit 7 of input
  bool ignore_cts = false;  // IgnoreCts (PCBOARD.DAT line 57)
  // SIGHUP or SIGTERM has arrived: the carrier counts as lost.
  std::function<bool()> hangup_signalled;
  // ComDrain gives up when nothing has left for this long, so a caller who
  // stopped reading cannot hold the door forever; nothing is discarded.
  int32_t drain_stall_ms = 30000;
  // The door's own driver: CTS down this long while the main line waits is
  // a lock-up.
  int32_t cts_lockup_ms = 20000;
  // The door's own driver: the reading of CTS (the modem line where there
  // is one). Tests put their own here.
  std::function<bool()> cts;
};
