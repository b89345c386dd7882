// The fatal exit, its error log, the fifteen-second pause, the capture file
// and the memory for large buffers.
#include <cstdlib>
#include <cstring>
#include <string>

#include "errors/errors.h"
#include "files/dos_file.h"
#include "model/counted_string.h"
#include "platform/program_end.h"
#include "serial/line.h"
#include "terminal/console.h"
#include "terminal/helpers.h"
#include "terminal/macros.h"
#include "terminal/output.h"
#include "terminal/session.h"

namespace {

constexpr int kFatalExitCode = 99;
constexpr const char* kErrorLog = "$door.err";
constexpr std::size_t kHeaderCapacity = 255;
constexpr std::size_t kMessageCapacity = 128;
// 150 steps of 100 ms make the 15,000 ms of the pause, and a key is noticed at the next step
// rather than at the end.
constexpr int kPauseSteps = 150;
constexpr int32_t kPauseStepMs = 100;

}  // namespace

// The log comes first, and a log that can't be opened only loses its two lines: the screen output,
// the caller log, the pause and exit code 99 still follow.
[[noreturn]] void FatalExit(Session& s, std::string_view message) {
  std::string text(message);
  ExpandMacros(s, text);

  std::string header =
      "@SYSDATE@ @SYSTIME@ ($NODE$) @USER@ in " + s.config.door_name + " " + s.config.version;
  ExpandMacros(s, header);
  header = Cut(header, kHeaderCapacity);

  {
    TextFile log(s.files, kErrorLog);
    if (log.OpenAppend() == 0) {
      log.Write(header + "\r\n");
      log.Write(" " + text + "\r\n");
      log.Close();
    }
  }

  NewLine(s);
  s.console.Write(header + "\r\n");
  DisplayLine(s, "$WHITE$" + text);
  s.log->WriteCallerLog("      " + text);
  s.console.Write("\r\n");
  if (!s.caller.local_login) DisplayPlainLine(s, "Fatal Error!  Returning to system...");

  if (s.line != nullptr) {
    s.line->Close();
    s.line = nullptr;  // nothing more goes out on a closed line
  }
  // Done after the message has been displayed, so that the capture still receives it, and before
  // the program ends, because Close writes out what the TextFile has buffered.
  CaptureClose(s);
  FifteenSecondPause(s);
  EndProgram(kFatalExitCode);
}

[[noreturn]] void ErrorExit(Session& s, std::string_view message) {
  s.console.Write("\x07\x07\r\n");
  FatalExit(s, "Error: " + Cut(message, kMessageCapacity));
}

[[noreturn]] void OpenErrorExit(Session& s, uint16_t code) {
  // The name must be taken before FatalExit builds the TextFile for its log, whose constructor
  // replaces the current name. $3$ and $5W$ in the message read the two values stored here.
  s.params.failed_file = Cut(s.files.CurrentName(), kMessageCapacity);
  s.params.number = code;
  ErrorExit(s, "[$5W$] Can't open: $3$");
}

void FifteenSecondPause(Session& s) {
  s.console.Write("(15 second delay) Press (Enter): \x07\x07");
  s.console.Refresh();
  // A key ends the pause and stays for whoever reads next.
  for (int step = 0; step < kPauseSteps; ++step) {
    // Tested before each delay, so a key that is already waiting ends the pause at once.
    if (s.console.KeyPressed()) return;
    DelayMs(s.clock, kPauseStepMs);
  }
}

void CaptureOpen(Session& s) {
  // An earlier capture is closed even if the new file then fails to open; reports go to their
  // original destination in that case.
  CaptureClose(s);
  auto capture = std::make_unique<TextFile>(s.files, s.config.capture_file);
  if (capture->OpenAppend() != 0) return;
  s.out.capture = std::move(capture);
  // The sink keeps a reference to the session, so it must be removed by CaptureClose before the
  // session goes away.
  s.files.SetReportSink([&s](std::string_view line) {
    if (s.out.capture) s.out.capture->Write(std::string(line) + "\r\n");
  });
}

void CaptureClose(Session& s) {
  if (!s.out.capture) return;
  // The sink goes first: a write failure during the final flush is then reported to the original
  // destination and not into the file being closed.
  s.files.SetReportSink(nullptr);
  if (s.out.capture->IsOpen()) s.out.capture->Close();
  s.out.capture.reset();
}
