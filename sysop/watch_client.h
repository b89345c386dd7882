// Watching a node from another terminal: the viewer's side. It keeps its
// own copy of the node's screen from what the node sends, and sends keys.
// Nothing blocks; the caller polls Fd() and calls Poll() when it is
// readable.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/local_socket.h"
#include "screen/screen_model.h"

class WatchClient {
 public:
  // Connects to a node's socket; the node must run as `own_uid`. False with
  // `error` set otherwise.
  bool Connect(const std::string& path, std::string& error, uid_t own_uid = OwnUserId());

  int Fd() const { return link_ != nullptr ? link_->Fd() : -1; }
  // Takes what the node sent and sends what waits to go; false once the
  // node has gone or sent something that is not a watch stream.
  bool Poll();

  const ScreenModel& Screen() const { return screen_; }
  // True once after the screen changed.
  bool TakeScreenChanged();
  // True once after the node asked for the sysop's shell to run here.
  bool TakeShellRequest();

  void SendKeys(std::string_view keys);
  void ShellDone();
  // Bytes still waiting to be sent.
  std::size_t Pending() const { return out_.size(); }

 private:
  std::unique_ptr<LocalConnection> link_;
  std::string in_, out_;
  ScreenModel screen_;
  bool changed_ = false;
  bool shell_ = false;
};

// What the viewer leaves on its terminal when it stops: the cursor first
// to the foot of the terminal's `rows`, so that the words, and the shell's
// prompt after them, come below the node's last picture rather than in the
// middle of it.
std::string WatchEndText(int rows, bool node_gone, int node);
