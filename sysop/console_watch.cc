/*
 * Wraps the console's current terminal once and hands the wrapper a socket server after one has
 * opened. The wrapper can also stand without a server, and Flush and Poll then do nothing.
 */
#include "sysop/console_watch.h"

#include <utility>

#include "terminal/console.h"

ConsoleWatch::~ConsoleWatch() {
  // The inner terminal goes back only while ours is still the console's; one set since then stays.
  if (terminal_ != nullptr && s_.console.Terminal() == terminal_.get())
    s_.console.SetTerminal(terminal_->Inner());
}

bool ConsoleWatch::Open(const std::string& dir, int node, std::function<void()> viewers_changed,
                        std::string& error) {
  auto server = std::make_unique<WatchServer>(s_.clock, own_uid_);
  if (!server->Open(dir, node, error)) return false;
  server_ = std::move(server);
  server_->SetOnViewersChanged(std::move(viewers_changed));
  InstallTerminal();
  terminal_->SetServer(server_.get());
  return true;
}

void ConsoleWatch::InstallTerminal() {
  if (terminal_ != nullptr) return;
  terminal_ = std::make_unique<WatchTerminal>(s_.console.Terminal(), s_.console.Screen());
  terminal_->SetKeySource(keys_);
  s_.console.SetTerminal(terminal_.get());
}

void ConsoleWatch::Flush() {
  if (server_ != nullptr) server_->Flush(s_.console.Screen());
}

void ConsoleWatch::Poll() {
  if (server_ != nullptr) server_->Poll(s_.console.Screen());
}
