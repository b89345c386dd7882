// The node's console offered to the sysop's other terminals: the watch
// socket, and the terminal put in front of the console's own that shows
// the screen to the viewers and merges their keys (and a key file's) with
// the local keyboard's.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "sysop/watch_server.h"
#include "terminal/session.h"

class ConsoleWatch {
 public:
  // `keys` come before any typed key while it has some (null: none).
  ConsoleWatch(Session& s, uid_t own_uid, KeySource* keys)
      : s_(s), own_uid_(own_uid), keys_(keys) {}
  // The console gets its own terminal back.
  ~ConsoleWatch();
  ConsoleWatch(const ConsoleWatch&) = delete;
  ConsoleWatch& operator=(const ConsoleWatch&) = delete;

  // Opens the socket of `node` in `dir`; false with `error` set.
  // `viewers_changed` runs whenever a viewer comes or goes.
  bool Open(const std::string& dir, int node, std::function<void()> viewers_changed,
            std::string& error);
  // The watch terminal in front of the console's own, once.
  void InstallTerminal();

  // Null when no socket is offered.
  WatchServer* Server() const { return server_.get(); }
  // Null until installed.
  WatchTerminal* Terminal() const { return terminal_.get(); }
  int Viewers() const { return server_ != nullptr ? server_->Viewers() : 0; }
  // The screen to the viewers as it is now.
  void Flush();
  // Viewers let in, their keys and messages taken.
  void Poll();

 private:
  Session& s_;
  uid_t own_uid_;
  KeySource* keys_;
  std::unique_ptr<WatchServer> server_;
  std::unique_ptr<WatchTerminal> terminal_;
};
