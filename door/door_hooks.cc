/*
 * Carries the terminal layer's calls up into the door's own functions and the sysop console, and
 * shows text files. Most hooks pass on the session they are given, but the console hooks ignore it
 * and use sysop_, which was built for the session of the constructor, so one DoorHooks serves one
 * session. The line watch works on that same session: a lock-up marks the call as ending and
 * leaves a line in the caller log.
 */
#include "door/door_hooks.h"

#include <string>

#include "door/door.h"
#include "door/run_program.h"
#include "files/dos_file.h"
#include "files/errors.h"
#include "platform/process.h"
#include "terminal/console.h"
#include "terminal/more.h"
#include "terminal/output.h"

namespace {
SysopConsoleOptions SysopOptions(Session& s) {
  SysopConsoleOptions o;
  // The session is captured by reference, so it must outlive the console that keeps these options.
  o.run_shell = [&s](const std::string& shell) {
    int status = RunProgram(shell, {});
    // The shell ran for as long as the sysop liked: that time is the
    // caller's, not a change of the clock (as after a command).
    ForgetClockReading(s);
    return status;
  };
  return o;
}
}  // namespace

DoorHooks::DoorHooks(Session& s) : s_(s), line_watch_(s), sysop_(s, SysopOptions(s)) {}

// The body runs before the members are destroyed, so the error report is detached while the
// console and the line watch still exist.
DoorHooks::~DoorHooks() { ForgetCrashSession(s_); }

// Every wait for a key passes here at least once a second, so a hang-up
// signal is noticed there even when nothing is being sent.
void DoorHooks::CheckTimeLimit(Session& s) {
  // The leading :: picks the door's function. Without it the name would find this class's own
  // member, and CheckTimeLimit would call itself without end.
  if (HangupSignalled()) ::CheckCarrier(s);
  ::CheckTimeLimit(s);
}
void DoorHooks::CheckCarrier(Session& s) { ::CheckCarrier(s); }
void DoorHooks::LogMessage(Session& s, std::string_view text, bool show) {
  ::LogMessage(s, text, show);
}
void DoorHooks::WriteCallerLog(Session& s, std::string_view text) { ::WriteCallerLog(s, text); }
int16_t DoorHooks::MinutesSinceLogon(Session& s) { return ::MinutesSinceLogon(s); }
int16_t DoorHooks::MinutesLeft(Session& s) { return ::MinutesLeft(s); }
void DoorHooks::ShowTimeStatus(Session& s, bool with_used) { ::ShowTimeStatus(s, with_used); }
void DoorHooks::CheckAutoDisconnect(Session& s) { ::CheckAutoDisconnect(s); }
void DoorHooks::CountInputError(Session& s, int16_t limit) { ::CountInputError(s, limit); }
void DoorHooks::RuntimeError(Session& s, int number) { RuntimeErrorReport(s, number, 0); }
void DoorHooks::DisplayFile(Session& s, std::string_view name) { DisplayTextFile(s, name); }
void DoorHooks::AddCreditSeconds(Session& s, int32_t seconds) { ::AddCreditSeconds(s, seconds); }

void DoorHooks::SysopFunctionKey(Session&) { sysop_.SysopFunctionKey(); }
void DoorHooks::RefreshStatusLine(Session&) { sysop_.RefreshStatusLine(); }
void DoorHooks::ClearStatusLine(Session&) { sysop_.StatusLineClear(); }
void DoorHooks::NodeMessageCheck(Session&) { sysop_.NodeMessageCheck(); }
bool DoorHooks::SysopChatActive(Session&) { return sysop_.SysopChatActive(); }
void DoorHooks::ShowHelpTopic(Session&, std::string_view topic) { sysop_.ShowHelpTopic(topic); }
void DoorHooks::FileFlagDialogue(Session&) { sysop_.FileFlagDialogue(); }
bool DoorHooks::KeyFromInputFile(Session&, uint8_t& key) { return sysop_.KeyFromInputFile(key); }

// The pointer is to a member, so a line must not use it after these hooks are gone.
LineObserver* DoorHooks::Observer(Session&) { return &line_watch_; }

void DoorHooks::LineWatch::LocalNotice(std::string_view text) { s_.console.Write(text); }

void DoorHooks::LineWatch::LineLockedUp() {
  // Set before the log is written, so whatever the write reaches already sees the call as ending.
  s_.end.session_ending = true;
  ::WriteCallerLog(s_, "CTS LOCKUP!");
}

void DoorHooks::LineWatch::OutputLockedUp() {
  s_.end.session_ending = true;
  ::WriteCallerLog(s_, "OUTPUT LOCKUP!");
}

void DisplayTextFile(Session& s, std::string_view name) {
  TextFile file(s.files, name, 8704);
  if (file.OpenRead() != 0) return;
  // While the call is ending this is false, so the rest of the file is shown without a prompt
  // rather than cut off.
  auto stop = [&s] { return !s.Ending() && MorePrompt(s); };
  if (stop()) return;
  while (!file.AtEnd()) {
    std::string line = file.ReadLine(256);
    DisplayText(s, line);
    NewLine(s);
    // The check also follows the last line, and a stop still goes on to Close.
    if (stop()) break;
  }
  file.Close();
}
