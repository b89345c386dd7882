// The sysop's console features: the function keys of the local keyboard
// (time for the caller, lock-out, the switches, hang-up, a shell, chat,
// keys from a file) and what the status rows show. The jobs have their own
// pieces: the status rows (sysop/status_rows.h), the chat
// (sysop/sysop_chat.h), the key-input file (sysop/key_file.h) and the
// node's console offered on a watch socket to the sysop's other terminals
// (sysop/console_watch.h).
//
// It is the session's SysopFeatures (terminal/session.h): the door installs
// it there, and the terminal layer reaches it through that interface only.
// The first RefreshStatusLine() sets the rows up (StatusLineSetup()), so
// the refresh at start-up and after a command is all the door needs; the
// clear comes at the end of a local session.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/local_socket.h"
#include "sysop/console_watch.h"
#include "sysop/key_file.h"
#include "sysop/status_rows.h"
#include "sysop/sysop_chat.h"
#include "sysop/watch_server.h"
#include "terminal/session.h"

struct SysopConsoleOptions {
  // Runs the sysop's shell (a host path) on the sysop's terminal and waits
  // for it to end: the exit status, or -1 when it could not be started.
  // Empty: the node has no shell to offer.
  std::function<int(const std::string& shell)> run_shell;
  // Whether the door's standard input, where that shell would read, is a
  // terminal; null: it is.
  std::function<bool()> shell_terminal;
  // The directory of the watch sockets (ZORB_WATCH_DIR); empty: none.
  std::string watch_dir;
  // The sysop's shell (SHELL), used when it names a program by its full
  // path; else the system's own.
  std::string shell;
  // Whose viewers are let in.
  uid_t own_uid = OwnUserId();
};

class SysopConsole : public SysopFeatures {
 public:
  explicit SysopConsole(Session& s, SysopConsoleOptions options = {});
  // Gives the console its own terminal back; closes the socket and the
  // key-input file.
  ~SysopConsole() override;
  SysopConsole(const SysopConsole&) = delete;
  SysopConsole& operator=(const SysopConsole&) = delete;

  // Start-up: the caller's area keeps the rows above the two status rows,
  // which are drawn; the watch socket is opened when a directory is named.
  void StatusLineSetup();
  // The status rows drawn again with today's values.
  void StatusLineRedraw();
  // The status rows blanked and the whole screen the caller's again.
  void ClearStatusLine() override;

  // The rest of the session's sysop features.
  void SysopFunctionKey() override;  // reads the scan code itself
  void RefreshStatusLine() override;
  void NodeMessageCheck() override;
  bool SysopChatActive() override { return chat_.Active(); }
  void ShowHelpTopic(std::string_view topic) override;
  void FileFlagDialogue() override;
  bool KeyFromInputFile(uint8_t& key) override;

  // One function key, by its scan code; a key not in the table does nothing.
  void HandleKey(uint8_t scan);

  bool StatusShown() const { return rows_.Shown(); }
  bool HelpShown() const { return rows_.HelpShown(); }
  bool KeyFileOpen() const { return key_file_.IsOpen(); }
  // The watch socket, when one is offered.
  WatchServer* Watch() { return watch_.Server(); }
  // The node number the socket is named by.
  int Node() const;

 private:
  void OpenWatch();
  // Whether the function key just read came from the sysop for certain: a
  // viewer on the watch socket (its id in `viewer`, else -1), or the local
  // keyboard of a local session, where no caller's line is open.
  bool KeyFromTheSysop(int& viewer) const;
  StatusRows::Texts RowTexts();
  void ShowMessage(const std::string& text) { rows_.ShowMessage(text); }

  void Credit(int32_t seconds);
  void LockOut();
  void HangUp();
  void Shell();
  void Chat();
  void InputFromFile();
  void NodeStatus();

  Session& s_;
  SysopConsoleOptions options_;
  KeyFile key_file_;
  ConsoleWatch watch_;
  StatusRows rows_;
  SysopChat chat_;
  bool shell_active_ = false;
  bool watch_tried_ = false;
};
