// The door's caller log (terminal/session.h's CallerLog): lines of the
// board's caller log file, macros expanded, padded to the log's width, and
// on the printer too when PCBOARD.SYS's printer switch is on.
#pragma once

#include <cstddef>
#include <string_view>

#include "terminal/session.h"

// The width every caller-log line is padded to.
constexpr std::size_t kCallerLogWidth = 62;

class DoorCallerLog final : public CallerLog {
 public:
  explicit DoorCallerLog(Session& s) : s_(s) {}
  // A message cut to 128 characters, in white to the caller too when
  // `show`, and indented by six in the log.
  void LogMessage(std::string_view text, bool show) override;
  // A log that cannot be written is a run-time error (the fatal exit), and
  // is not tried again.
  void WriteCallerLog(std::string_view text) override;

 private:
  Session& s_;
};
