#include "sysop/watch_client.h"

#include <optional>
#include <string>

#include "sysop/watch_protocol.h"
#include "sysop/watch_server.h"

bool WatchClient::Connect(const std::string& path, std::string& error, uid_t own_uid) {
  link_ = LocalConnection::Connect(path, error);
  if (link_ == nullptr) return false;
  // Keys go only to a node of our own user, never to a socket somebody
  // else put in our way.
  if (!ViewerAllowed(link_->PeerUid(), own_uid)) {
    link_.reset();
    error = path + " is served by another user";
    return false;
  }
  return true;
}

bool WatchClient::Poll() {
  if (link_ == nullptr) return false;
  bool alive = link_->Receive(in_);
  for (;;) {
    std::optional<watch::Message> m;
    if (!watch::TakeMessage(in_, m)) return false;
    if (!m) break;
    if (m->type == watch::kRunShell) {
      shell_ = true;
    } else if (watch::ApplyScreenMessage(*m, screen_)) {
      changed_ = true;
    }
  }
  if (alive && !out_.empty()) alive = link_->SendSome(out_);
  return alive;
}

bool WatchClient::TakeScreenChanged() {
  bool c = changed_;
  changed_ = false;
  return c;
}

bool WatchClient::TakeShellRequest() {
  bool r = shell_;
  shell_ = false;
  return r;
}

void WatchClient::SendKeys(std::string_view keys) {
  // Frames of whole keys: an extended key (0 and its scan code) is never
  // cut in two.
  while (!keys.empty()) {
    std::size_t n = std::min(keys.size(), watch::kMaxPayload);
    if (n < keys.size() && keys[n - 1] == '\0') --n;
    out_ += watch::Frame(watch::kKeys, keys.substr(0, n));
    keys.remove_prefix(n);
  }
  if (link_ != nullptr) link_->SendSome(out_);
}

void WatchClient::ShellDone() {
  out_ += watch::Frame(watch::kShellDone);
  if (link_ != nullptr) link_->SendSome(out_);
}

std::string WatchEndText(int rows, bool node_gone, int node) {
  return "\x1b[" + std::to_string(rows < 1 ? 1 : rows) + ";1H\r\n" +
         (node_gone ? "The call has ended on" : "Stopped watching") + " node " +
         std::to_string(node) + ".\r\n";
}
