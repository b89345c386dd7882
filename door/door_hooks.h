// The door's side of the session hooks: the terminal layer calls up into the
// time limits, the carrier watch, the caller log and the error services
// through these; the sysop console features are handed to SysopConsole,
// and the display-file operation really shows a text file.
#pragma once

#include <cstdint>
#include <string_view>

#include "serial/line.h"
#include "sysop/sysop_console.h"
#include "terminal/session.h"

class DoorHooks : public SessionHooks {
 public:
  explicit DoorHooks(Session& s);
  ~DoorHooks() override;

  void CheckTimeLimit(Session& s) override;
  void CheckCarrier(Session& s) override;
  void LogMessage(Session& s, std::string_view text, bool show) override;
  void WriteCallerLog(Session& s, std::string_view text) override;
  int16_t MinutesSinceLogon(Session& s) override;
  int16_t MinutesLeft(Session& s) override;
  void ShowTimeStatus(Session& s, bool with_used) override;
  void CheckAutoDisconnect(Session& s) override;
  void CountInputError(Session& s, int16_t limit) override;
  void RuntimeError(Session& s, int number) override;
  void DisplayFile(Session& s, std::string_view name) override;
  void AddCreditSeconds(Session& s, int32_t seconds) override;

  // The sysop console features.
  void SysopFunctionKey(Session& s) override;
  void RefreshStatusLine(Session& s) override;
  void ClearStatusLine(Session& s) override;
  void NodeMessageCheck(Session& s) override;
  bool SysopChatActive(Session& s) override;
  void ShowHelpTopic(Session& s, std::string_view topic) override;
  void FileFlagDialogue(Session& s) override;
  bool KeyFromInputFile(Session& s, uint8_t& key) override;
  SysopConsole& Sysop() { return sysop_; }

  // What the caller's line reports: its notices go to the local screen, a
  // lock-up ends the call.
  LineObserver* Observer(Session& s);

 private:
  class LineWatch : public LineObserver {
   public:
    explicit LineWatch(Session& s) : s_(s) {}
    void LocalNotice(std::string_view text) override;
    void LineLockedUp() override;
    void OutputLockedUp() override;

   private:
    Session& s_;
  };

  Session& s_;
  LineWatch line_watch_;
  SysopConsole sysop_;
};

// Shows a text file through the pipeline, line by line, with the More
// checks before and between the lines (none while the call is ending, when
// nobody could answer them). A file that cannot be opened shows nothing.
void DisplayTextFile(Session& s, std::string_view name);

// The process's run-time error report no longer goes to this session.
void ForgetCrashSession(Session& s);
