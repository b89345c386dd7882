// The door's side of the session's interfaces (terminal/session.h): the
// call watch (door/call_watch.h), the caller log and the line's observer
// are the door's own; the error guards are those of the error services and
// the sysop's features are SysopConsole's. Made and installed by
// InitDoorSession, owned by the session: a new start makes them afresh.
#pragma once

#include <cstdint>
#include <string_view>

#include "door/call_watch.h"
#include "door/caller_log.h"
#include "errors/errors.h"
#include "serial/line.h"
#include "sysop/sysop_console.h"
#include "terminal/session.h"

// What the door's shut-down keeps of the call.
struct LogoffState {
  bool done = false;       // the door logged the caller off (no carrier report after it)
  bool event_ran = false;  // the scheduled event ran at the logoff
};

class DoorServices : public SessionServices, private LineObserver {
 public:
  // Makes the door's services for `s` and installs them there.
  static void Install(Session& s);
  // The services installed in `s` (installed first when there are none).
  static DoorServices& Of(Session& s);
  ~DoorServices() override;
  DoorServices(const DoorServices&) = delete;
  DoorServices& operator=(const DoorServices&) = delete;

  SysopConsole& Sysop() { return sysop_; }
  DoorCallWatch& Watch() { return watch_; }
  LogoffState& Logoff() { return logoff_; }

 private:
  explicit DoorServices(Session& s);

  // LineObserver: the line's notices go to the local screen, a lock-up
  // ends the call.
  void LocalNotice(std::string_view text) override;
  void LineLockedUp() override;
  void OutputLockedUp() override;

  Session& s_;
  DoorCallWatch watch_;
  DoorCallerLog log_;
  SessionErrorGuards guards_;
  SysopConsole sysop_;
  LogoffState logoff_;
};
