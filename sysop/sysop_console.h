// The sysop's console features: the status rows at the foot of the local
// screen, the function keys of the local keyboard (time for the caller,
// lock-out, the switches, hang-up, a shell, chat, keys from a file), the
// key-input file, and the node's console offered on a watch socket to the
// sysop's other terminals.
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
#include "sysop/watch_server.h"
#include "terminal/session.h"

struct SysopConsoleOptions {
  // Runs the sysop's shell (a host path) on the sysop's terminal and waits
  // for it to end: the exit status, or -1 when it could not be started.
  // Empty: the node has no shell to offer.
  std::function<int(const std::string& shell)> run_shell;
  // The directory of the watch sockets; nullopt: ZORB_WATCH_DIR decides.
  std::optional<std::string> watch_dir;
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
  bool SysopChatActive() override { return chat_active_; }
  void ShowHelpTopic(std::string_view topic) override;
  void FileFlagDialogue() override;
  bool KeyFromInputFile(uint8_t& key) override;

  // One function key, by its scan code; a key not in the table does nothing.
  void HandleKey(uint8_t scan);

  bool StatusShown() const { return shown_; }
  bool HelpShown() const { return help_; }
  bool KeyFileOpen() const { return key_file_.IsOpen(); }
  // The watch socket, when one is offered.
  WatchServer* Watch() { return server_.get(); }
  // The node number the socket is named by.
  int Node() const;

 private:
  class KeyFile : public KeySource {
   public:
    explicit KeyFile(Session& s) : s_(s) {}
    ~KeyFile() override { Close(); }
    bool Open(const std::string& name);
    void Close();
    bool IsOpen() const { return handle_ != -1; }
    bool KeyWaiting() override;
    uint8_t TakeKey() override;

   private:
    Session& s_;
    int handle_ = -1;
    std::string buffer_;
    std::size_t pos_ = 0;
  };

  void InstallTerminal();
  void OpenWatch();
  void DrawRow(int row, std::string_view text);
  std::string CallerRow();
  std::string SwitchRow();
  void ShowMessage(std::string text);
  // A line the sysop types on the status row; nullopt when given up.
  std::optional<std::string> AskOnStatusRow(std::string_view prompt);
  // The next key of the local keyboard seen during chat (keys typed while
  // output ran wait in TypeAhead).
  std::optional<uint8_t> NextLocalKey();

  void Credit(int32_t seconds);
  void LockOut();
  void HangUp();
  void Shell();
  void Chat();
  void ChatEcho(int side, uint8_t key, int& last_side);
  void InputFromFile();
  void NodeStatus();
  int32_t NowSeconds();

  Session& s_;
  SysopConsoleOptions options_;
  std::unique_ptr<WatchServer> server_;
  std::unique_ptr<WatchTerminal> terminal_;
  KeyFile key_file_;
  bool shown_ = false;
  bool help_ = false;
  bool chat_active_ = false;
  bool shell_active_ = false;
  bool watch_tried_ = false;
  std::string message_;
  int32_t message_until_ = 0;
  int64_t chat_ms_left_over_ = 0;  // chat time not yet credited (under a minute)
};
