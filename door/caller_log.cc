/*
 * Writes lines to the caller log and, if switched on, the printer. LogMessage cuts and indents its
 * text, then passes it to WriteCallerLog, which expands macros before padding so that the width
 * counts the expanded text.
 */
#include "door/caller_log.h"

#include <string>

#include "errors/errors.h"
#include "files/dos_file.h"
#include "model/counted_string.h"
#include "terminal/helpers.h"
#include "terminal/macros.h"
#include "terminal/output.h"

namespace {

constexpr std::size_t kMessageCapacity = 128;
constexpr int kDiskWriteError = 101;

}  // namespace

void DoorCallerLog::WriteCallerLog(std::string_view text) {
  Session& s = s_;
  std::string line(text);
  ExpandMacros(s, line);
  if (s.caller.pcbsys_image[pcbsys::kPrinter] == '-') PrinterCopy(s, line + "\r\n");
  if (s.bbs.caller_log_file.empty()) return;
  TextFile log(s.files, s.bbs.caller_log_file);
  if (log.OpenAppend() != 0) return;
  bool ok = log.Write(PadRight(line, static_cast<int>(kCallerLogWidth)) + "\r\n");
  // Close stands first so that the file is closed even when the write has failed.
  ok = log.Close() && ok;
  if (!ok) {
    // The fatal exit logs its message too; a log that cannot be written is
    // not tried again.
    s.bbs.caller_log_file.clear();
    RuntimeErrorReport(s, kDiskWriteError, 0);
  }
}

void DoorCallerLog::LogMessage(std::string_view text_in, bool show) {
  std::string text = Cut(text_in, kMessageCapacity);
  if (show) DisplayLine(s_, "$WHITE$" + text);
  WriteCallerLog("      " + text);
}
