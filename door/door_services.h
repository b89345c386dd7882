// The door's side of the session's interfaces (terminal/session.h): the
// call watch (time limits and carrier), the caller log and the line's
// observer are the door's own; the error guards are those of the error
// services and the sysop's features are SysopConsole's. Made and installed
// by InitDoorSession, owned by the session.
#pragma once

#include <cstdint>
#include <string_view>

#include "errors/errors.h"
#include "serial/line.h"
#include "sysop/sysop_console.h"
#include "terminal/session.h"

class DoorServices : public SessionServices,
                     private CallWatch,
                     private CallerLog,
                     private LineObserver {
 public:
  // Makes the door's services for `s` and installs them there.
  static void Install(Session& s);
  ~DoorServices() override;
  DoorServices(const DoorServices&) = delete;
  DoorServices& operator=(const DoorServices&) = delete;

  SysopConsole& Sysop() { return sysop_; }

 private:
  explicit DoorServices(Session& s);

  // CallWatch.
  bool HangupSignalled() override;
  void CheckTimeLimit() override;
  void CheckCarrier() override;
  int16_t MinutesSinceLogon() override;
  int16_t MinutesLeft() override;
  void ShowTimeStatus(bool with_used) override;
  void AddCreditSeconds(int32_t seconds) override;
  // CallerLog.
  void LogMessage(std::string_view text, bool show) override;
  void WriteCallerLog(std::string_view text) override;
  // LineObserver: the line's notices go to the local screen, a lock-up
  // ends the call.
  void LocalNotice(std::string_view text) override;
  void LineLockedUp() override;
  void OutputLockedUp() override;

  Session& s_;
  SessionErrorGuards guards_;
  SysopConsole sysop_;
};
