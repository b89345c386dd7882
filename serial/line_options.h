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
  // Output the door waits for (ComSend's queue full, ComDrain) that makes
  // no progress for this long is a locked line: a caller who stopped
  // reading must not hold the node. The CTS lock-up below has its own
  // count while CTS is down.
  int32_t output_lockup_ms = 20000;
  // The door's own driver: CTS down this long while the main line waits is
  // a lock-up.
  int32_t cts_lockup_ms = 20000;
  // The door's own driver: the reading of CTS (the modem line where there
  // is one). Tests put their own here.
  std::function<bool()> cts;
};
