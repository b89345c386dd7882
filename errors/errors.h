// The door's ways of giving up: the fatal exit with its error log, the file
// operations that end through it, the milder guards (input errors, the
// automatic-disconnect warning, the command-length guard), the capture file
// and the run-time error report.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "terminal/session.h"

// At load: the input-error counter and the last warned minutes at their
// start values, the debug flag on when QRVDEBUG is exactly "ON".
void InitErrorServices(Session& s);

// Writes two lines to "$door.err", tells caller and sysop, closes the line,
// pauses 15 seconds and ends the program with exit code 99.
[[noreturn]] void FatalExit(Session& s, std::string_view message);
[[noreturn]] void ErrorExit(Session& s, std::string_view message);  // "Error: " + message
[[noreturn]] void OpenErrorExit(Session& s, uint16_t code);         // "[$5W$] Can't open: $3$"
int OpenOrExit(Session& s, std::string_view name, int mode, uint16_t code);
void WriteOrExit(Session& s, int handle, const uint8_t* buffer, uint16_t count);
void ReadOrExit(Session& s, int handle, uint8_t* buffer, uint16_t count);
void ReadRecordOrExit(Session& s, std::string_view name, int32_t record, uint8_t* buffer,
                      uint16_t size);
void WriteRecordOrExit(Session& s, int handle, int32_t record, const uint8_t* buffer,
                       uint16_t size);
void WriteRecordToFile(Session& s, std::string_view name, int32_t record, const uint8_t* buffer,
                       uint16_t size);

void CountInputError(Session& s, int16_t limit);
void CheckAutoDisconnect(Session& s);
// Empties `command` (and tells the caller and the log) when it is longer
// than 125 characters.
void CheckCommandLength(Session& s, std::string& command);
void FifteenSecondPause(Session& s);

// The capture file (CaptureFile), opened for appending: while it is open
// it gets a copy of the output and the file layer's failure reports, and
// the debug flag is on.
void CaptureOpen(Session& s);
void CaptureClose(Session& s);

// "FATAL: Division by zero" and the like; a number without a text shows
// as its decimal value.
std::string ErrorText(int number);
// A run-time error: "Runtime error: " + ErrorText + " PC=SSSS:OOOO" (the
// high and the low 16 bits of the address), then the fatal exit.
[[noreturn]] void RuntimeErrorReport(Session& s, int number, uint32_t address);

// The session's error guards (terminal/session.h) as these services keep
// them: the counter and the warning above, a run-time error reported
// through RuntimeErrorReport.
class SessionErrorGuards : public ErrorGuards {
 public:
  explicit SessionErrorGuards(Session& s) : s_(s) {}
  void CheckAutoDisconnect() override { ::CheckAutoDisconnect(s_); }
  void CountInputError(int16_t limit) override { ::CountInputError(s_, limit); }
  void RuntimeError(int number) override { RuntimeErrorReport(s_, number, 0); }

 private:
  Session& s_;
};
