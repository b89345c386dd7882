// Watching a node from another terminal: the node's side. The node listens
// on a Unix-domain socket of the sysop's; every viewer that connects as the
// same user gets the local screen and may type on the local keyboard.
// Nothing here blocks: the sockets are polled when the door looks at its
// keyboard, and the clock's waits wake for them.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/local_socket.h"
#include "platform/sysop_terminal.h"
#include "screen/screen_model.h"

class Clock;

// The environment variable that names the directory of the watch sockets;
// unset or empty: no socket is offered.
inline constexpr const char* kWatchDirVariable = "ZORB_WATCH_DIR";
// The socket's file name in that directory for a node ("node3.sock").
std::string WatchSocketName(int node);

// Only the user the door runs as may watch it and type.
inline bool ViewerAllowed(uid_t peer, uid_t own) {
  return peer != static_cast<uid_t>(-1) && peer == own;
}

class WatchServer {
 public:
  // `own_uid` is the user whose viewers are let in (tests pass another to
  // see a viewer refused).
  explicit WatchServer(Clock& clock, uid_t own_uid = OwnUserId());
  ~WatchServer();
  WatchServer(const WatchServer&) = delete;
  WatchServer& operator=(const WatchServer&) = delete;

  // Listens on `dir`/node<N>.sock; false with `error` set when it cannot.
  bool Open(const std::string& dir, int node, std::string& error);
  bool IsOpen() const { return listener_ != nullptr; }
  const std::string& Path() const;

  // Lets waiting viewers in (or refuses them), takes what they sent, and
  // sends them what changed on `screen`.
  void Poll(const ScreenModel& screen);
  // Sends every viewer what changed on `screen` since it was last sent.
  void Flush(const ScreenModel& screen);

  // Keys typed at the viewers, oldest first, with the id of the viewer.
  bool KeyWaiting() const { return !keys_.empty(); }
  std::pair<uint8_t, int> ReadKey();

  // Called at the end of a poll in which a viewer came or went.
  void SetOnViewersChanged(std::function<void()> f) { on_change_ = std::move(f); }
  int Viewers() const { return static_cast<int>(viewers_.size()); }
  int Refused() const { return refused_; }
  bool HasViewer(int id) const { return Find(id) != nullptr; }

  // Asks viewer `id` to run the sysop's shell on its own terminal; false
  // when that viewer is gone.
  bool StartShell(int id);
  // True while the shell of viewer `id` runs (it has not said it ended and
  // has not gone away).
  bool ShellRunning(int id) const;

 private:
  struct Viewer {
    int id = 0;
    std::unique_ptr<LocalConnection> link;
    std::string in;                    // received, not yet a whole frame
    std::string out;                   // to be sent
    std::optional<ScreenModel> shown;  // what its screen shows, when known
    bool shell = false;
  };
  Viewer* Find(int id);
  const Viewer* Find(int id) const;
  void Accept();
  // False when the viewer has gone or broke the protocol.
  bool Receive(Viewer& v);
  bool Send(Viewer& v, const ScreenModel* screen);
  void Drop(std::size_t index);

  Clock& clock_;
  uid_t own_uid_;
  std::unique_ptr<LocalListener> listener_;
  std::vector<Viewer> viewers_;
  std::deque<std::pair<uint8_t, int>> keys_;
  int next_id_ = 1;
  int refused_ = 0;
  bool membership_changed_ = false;
  std::function<void()> on_change_;
};

// Keys that the sysop console supplies itself (the key-input file).
class KeySource {
 public:
  virtual ~KeySource() = default;
  virtual bool KeyWaiting() = 0;
  virtual uint8_t TakeKey() = 0;  // only after KeyWaiting answered true
};

// The terminal the console draws on and reads keys from while the sysop
// console is in charge: the real terminal (if any) with the viewers added,
// and a key source of the sysop console's (the key-input file).
class WatchTerminal : public SysopTerminal {
 public:
  // Where a key came from.
  static constexpr int kFromTerminal = -1;
  static constexpr int kFromKeyFile = -2;

  WatchTerminal(SysopTerminal* inner, const ScreenModel& screen) : inner_(inner), screen_(screen) {}

  void SetServer(WatchServer* server) { server_ = server; }
  // Keys that come before any typed one while it has some (null: none).
  void SetKeySource(KeySource* source) { source_ = source; }
  SysopTerminal* Inner() const { return inner_; }
  // The source of the key read last: kFromTerminal, kFromKeyFile or a
  // viewer's id.
  int LastKeySource() const { return last_source_; }

  bool KeyPressed() override;
  uint8_t ReadKey() override;
  int KeyFd() const override { return inner_ != nullptr ? inner_->KeyFd() : -1; }
  void Draw(const ScreenModel& screen) override;
  void PassThrough(std::string_view bytes) override;
  bool StreamOnly() const override { return inner_ != nullptr && inner_->StreamOnly(); }
  void Flush() override {
    if (inner_ != nullptr) inner_->Flush();
  }
  int Rows() const override { return inner_ != nullptr ? inner_->Rows() : 25; }
  void Restore() override {
    if (inner_ != nullptr) inner_->Restore();
  }
  void Retake() override {
    if (inner_ != nullptr) inner_->Retake();
  }

 private:
  void Fill();

  SysopTerminal* inner_;
  const ScreenModel& screen_;
  WatchServer* server_ = nullptr;
  KeySource* source_ = nullptr;
  std::deque<std::pair<uint8_t, int>> keys_;
  int last_source_ = kFromTerminal;
  bool after_zero_ = false;  // the scan code of an extended key comes next
};
