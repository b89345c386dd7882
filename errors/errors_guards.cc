// The milder guards: the input-error counter, the automatic-disconnect
// warning and the command-length guard.
#include <limits>

#include "errors/errors.h"
#include "terminal/output.h"
#include "terminal/session.h"

namespace {

constexpr int16_t kWarnBelowMinutes = 5;
constexpr int16_t kLinesRedrawPrompt = 2000;
constexpr std::size_t kCommandLimit = 125;

// Shown to the caller in white and written to the caller log, as the fatal
// exit does with its message.
void TellAndLog(Session& s, std::string_view text) {
  DisplayLine(s, "$WHITE$" + std::string(text));
  s.log->WriteCallerLog("      " + std::string(text));
}

}  // namespace

void SessionErrorGuards::CountInputError(int16_t limit) {
  if (limit < 1) {
    input_errors_ = 0;
    return;
  }
  if (input_errors_ < std::numeric_limits<int16_t>::max()) ++input_errors_;
  if (input_errors_ < limit) return;
  // Not reset: every further call with the same limit ends the call again.
  NewLine(s_);
  TellAndLog(s_, "Excessive Input Errors!");
  EndCall(s_, CallEnd::kInputErrors);
}

void SessionErrorGuards::CheckAutoDisconnect() {
  Session& s = s_;
  int16_t minutes = s.watch->MinutesLeft();
  if (minutes == last_warned_minutes_ || s.config.session_mode != '-') return;
  last_warned_minutes_ = minutes;
  if (minutes >= kWarnBelowMinutes) return;
  ErasePromptLine(s, 0);
  s.params.number = static_cast<uint16_t>(minutes < 0 ? 0 : minutes);
  DisplayText(s, "$RED$Warning: Automatic disconnect in ($5W$) minute");
  DisplayPlainLine(s, minutes == 1 ? "! " : "s! ");
  Beep(s);
  // The interrupted input line is shown again.
  s.out.type_ahead.clear();
  s.out.line_count = kLinesRedrawPrompt;
}

void CheckCommandLength(Session& s, std::string& command) {
  if (command.size() <= kCommandLimit) return;
  TellAndLog(s, "WARNING: COMMAND LINE TOO LONG!");
  TellAndLog(s, command);
  TellAndLog(s, "PLEASE RE-CONFIGURE TO USE SHORTER DIRECTORY NAMES.");
  command.clear();
}
