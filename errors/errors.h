// The door's ways of giving up: the fatal exit with its error log, the file
// operations that end through it, the milder guards (input errors, the
// automatic-disconnect warning, the command-length guard), the capture file
// and the run-time error report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/session.h"

// Writes two lines to "$door.err", tells caller and sysop, closes the line,
// pauses 15 seconds and ends the program with exit code 99.
[[noreturn]] void FatalExit(Session& s, std::string_view message);
[[noreturn]] void ErrorExit(Session& s, std::string_view message);  // "Error: " + message
[[noreturn]] void OpenErrorExit(Session& s, uint16_t code);         // "[$5W$] Can't open: $3$"
int OpenOrExit(Session& s, std::string_view name, int mode, uint16_t code);
void WriteOrExit(Session& s, int handle, const uint8_t* buffer, uint16_t count);
// WriteOrExit's failure, for a caller that puts the file right first: the
// write of `count` bytes through `handle` that just came out short.
[[noreturn]] void WriteFailureExit(Session& s, int handle, uint16_t count);
void ReadOrExit(Session& s, int handle, uint8_t* buffer, uint16_t count);
void ReadRecordOrExit(Session& s, std::string_view name, int32_t record, uint8_t* buffer,
                      uint16_t size);
void WriteRecordOrExit(Session& s, int handle, int32_t record, const uint8_t* buffer,
                       uint16_t size);
void WriteRecordToFile(Session& s, std::string_view name, int32_t record, const uint8_t* buffer,
                       uint16_t size);

// Empties `command` (and tells the caller and the log) when it is longer
// than 125 characters.
void CheckCommandLength(Session& s, std::string& command);
void FifteenSecondPause(Session& s);

// The capture file (CaptureFile), opened for appending: while it is open
// it gets a copy of the output and the file layer's failure reports.
void CaptureOpen(Session& s);
void CaptureClose(Session& s);

// "FATAL: Division by zero" and the like; a number without a text shows
// as its decimal value.
std::string ErrorText(int number);
// A run-time error: "Runtime error: " + ErrorText + " PC=SSSS:OOOO" (the
// high and the low 16 bits of the address), then the fatal exit.
[[noreturn]] void RuntimeErrorReport(Session& s, int number, uint32_t address);

// The session's error guards (terminal/session.h), with the state they
// alone keep: the input-error counter and the minutes of the last
// automatic-disconnect warning. A run-time error is reported through
// RuntimeErrorReport.
class SessionErrorGuards : public ErrorGuards {
 public:
  explicit SessionErrorGuards(Session& s) : s_(s) {}
  // "Warning: Automatic disconnect in (N) minutes!" once for each minute
  // left below five, in the normal mode only.
  void CheckAutoDisconnect() override;
  // At the limit: "Excessive Input Errors!" to the caller and the log, and
  // the call ends; the count is not reset, so each further error ends it
  // again.
  void CountInputError(int16_t limit) override;
  int16_t InputErrors() const override { return input_errors_; }
  void RestoreInputErrors(int16_t count) override { input_errors_ = count; }
  void RuntimeError(int number) override { RuntimeErrorReport(s_, number, 0); }

 private:
  Session& s_;
  int16_t input_errors_ = 0;
  int16_t last_warned_minutes_ = 99;
};
