// Does the caller's terminal show UTF-8? Asked of the terminal itself
// before the door starts: CR, one two-byte UTF-8 character, the cursor
// position request ESC[6n, then CR, blanks and CR that wipe whatever was
// drawn. A UTF-8 terminal shows one character and reports column 2; a
// CP437 terminal shows the two bytes as two characters and reports column
// 3. No report within a short wait (a terminal without ANSI, a host that
// swallows the request) counts as CP437, the old BBS default.
//
// The answer travels the whole way to the caller's screen and back, so it
// also tells the truth behind a host that converts CP437 itself: the host
// turns the two bytes into two characters, the terminal reports column 3,
// and the door's CP437 goes out untouched for the host to convert once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

class LineDevice;

// --utf8: translate for a UTF-8 terminal always, never, or when the probe
// finds one.
enum class Utf8Mode { kOff, kOn, kAuto };

// The caller's side during the probe.
class ProbeLine {
 public:
  virtual ~ProbeLine() = default;
  // Appends what arrived since the last call; false once the caller has
  // hung up.
  virtual bool Receive(std::string& data) = 0;
  virtual void Send(std::string_view text) = 0;
};

// How long the probe waits for the terminal's report.
constexpr int32_t kCharsetProbeMs = 2000;

// The probe's bytes, the wipe included.
std::string CharsetProbeText();

// Takes a cursor position report (ESC [ row ; column R) out of the
// caller's bytes, which may come cut anywhere; everything else is the
// caller's typing and is kept in order.
class PositionReportScanner {
 public:
  // Feeds bytes; after the report only typing follows.
  void Feed(std::string_view bytes);
  // The column of the report, once it has come.
  std::optional<int> Column() const { return column_; }
  // The caller's bytes so far, without the report. A possible start of a
  // report still being read is not among them.
  const std::string& Typed() const { return typed_; }
  // Ends the scan: a report cut short is typing after all.
  std::string TakeTyped();

 private:
  std::optional<int> column_;
  std::string typed_;
  std::string partial_;  // ESC, '[', digits, ';', digits so far
};

struct CharsetAnswer {
  bool utf8 = false;
  std::optional<int> column;  // what the terminal reported; nullopt: no report
  std::string typed;          // the caller's keys that came during the probe
  bool gone = false;          // the caller hung up
};

// Sends the probe and waits up to `wait_ms` for the report.
CharsetAnswer ProbeCharset(ProbeLine& line, Clock& clock, int32_t wait_ms = kCharsetProbeMs);

// The probe on the caller's line as the bridge holds it; `filter`, when
// given, takes what is not the caller's typing out of the line's bytes
// first (RLogin's window size messages).
CharsetAnswer ProbeCharsetOn(LineDevice& device, Clock& clock, int32_t wait_ms = kCharsetProbeMs,
                             const std::function<std::string(std::string_view)>& filter = {});

// What the log says of it.
std::string CharsetNote(const CharsetAnswer& answer);
