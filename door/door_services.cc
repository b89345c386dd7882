#include "door/door_services.h"

#include <unistd.h>

#include <memory>
#include <string>

#include "door/door.h"
#include "door/run_program.h"
#include "platform/process.h"
#include "terminal/console.h"

namespace {
SysopConsoleOptions SysopOptions(Session& s) {
  SysopConsoleOptions o;
  o.watch_dir = s.config.env.watch_dir;
  o.shell = s.config.env.shell;
  o.run_shell = [&s](const std::string& shell) {
    int status = RunProgram(shell, {});
    // The shell ran for as long as the sysop liked: that time is the
    // caller's, not a change of the clock (as after a command).
    s.watch->ForgetClockReading();
    return status;
  };
  o.shell_terminal = [] { return isatty(STDIN_FILENO) == 1; };
  return o;
}
}  // namespace

void DoorServices::Install(Session& s) {
  s.services.reset();  // the services of an earlier start go first
  std::unique_ptr<DoorServices> services(new DoorServices(s));
  s.watch = &services->watch_;
  s.log = &services->log_;
  s.guards = &services->guards_;
  s.sysop = &services->sysop_;
  s.line_observer = services.get();  // ComOpen gives it to the line it opens
  s.services = std::move(services);
}

DoorServices& DoorServices::Of(Session& s) {
  // Only the door installs services; a session it has not started yet gets
  // them here, so that the door's readers work on it as they are.
  if (s.services == nullptr) Install(s);
  return static_cast<DoorServices&>(*s.services);
}

DoorServices::DoorServices(Session& s)
    : s_(s), watch_(s), log_(s), guards_(s), sysop_(s, SysopOptions(s)) {}

DoorServices::~DoorServices() {
  // The line the session opened outlives these by a moment.
  if (s_.owned_line) s_.owned_line->SetObserver(nullptr);
  s_.UninstallServices();
  ForgetCrashSession(s_);
}

void DoorServices::LocalNotice(std::string_view text) { s_.console.Write(text); }

void DoorServices::LineLockedUp() {
  EndCall(s_, CallEnd::kLineLockedUp);
  log_.WriteCallerLog("CTS LOCKUP!");
}

void DoorServices::OutputLockedUp() {
  EndCall(s_, CallEnd::kOutputLockedUp);
  // The line is hung up: nobody reads any more, so no pause is held.
  s_.end.caller_gone = true;
  log_.WriteCallerLog("OUTPUT LOCKUP!");
}
