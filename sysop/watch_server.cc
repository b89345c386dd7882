#include "sysop/watch_server.h"

#include "platform/clock.h"
#include "sysop/watch_protocol.h"

namespace {

// Keys typed at the viewers and not yet read; more are dropped, as a full
// keyboard buffer drops them.
constexpr std::size_t kMaxKeys = 1024;
// What one viewer may send in one poll before the others get their turn.
constexpr std::size_t kReceiveLimit = 8192;

}  // namespace

std::string WatchSocketName(int node) { return "node" + std::to_string(node) + ".sock"; }

// ---------------------------------------------------------------------------
// WatchServer

WatchServer::WatchServer(Clock& clock, uid_t own_uid) : clock_(clock), own_uid_(own_uid) {}

WatchServer::~WatchServer() {
  for (auto& v : viewers_) clock_.Unwatch(v.link->Fd());
  if (listener_ != nullptr) clock_.Unwatch(listener_->Fd());
}

bool WatchServer::Open(const std::string& dir, int node, std::string& error) {
  listener_ = LocalListener::Open(dir, WatchSocketName(node), error);
  if (listener_ == nullptr) return false;
  clock_.Watch(listener_->Fd());
  return true;
}

const std::string& WatchServer::Path() const {
  static const std::string kNone;
  return listener_ != nullptr ? listener_->Path() : kNone;
}

WatchServer::Viewer* WatchServer::Find(int id) {
  for (auto& v : viewers_)
    if (v.id == id) return &v;
  return nullptr;
}

const WatchServer::Viewer* WatchServer::Find(int id) const {
  for (const auto& v : viewers_)
    if (v.id == id) return &v;
  return nullptr;
}

void WatchServer::Accept() {
  while (auto link = listener_->Accept()) {
    if (!ViewerAllowed(link->PeerUid(), own_uid_)) {
      ++refused_;  // closed at once: another user neither watches nor types
      continue;
    }
    Viewer v;
    v.id = next_id_++;
    v.link = std::move(link);
    clock_.Watch(v.link->Fd());
    viewers_.push_back(std::move(v));
    membership_changed_ = true;
  }
}

bool WatchServer::Receive(Viewer& v) {
  // What arrived before the viewer went away still counts (an F8 typed
  // just before the viewer was closed).
  bool alive = v.link->Receive(v.in, kReceiveLimit);
  for (;;) {
    std::optional<watch::Message> m;
    if (!watch::TakeMessage(v.in, m)) return false;
    if (!m) break;
    if (m->type == watch::kKeys) {
      // The keys of one frame go in whole or not at all, so an extended
      // key is never split.
      if (keys_.size() + m->payload.size() <= kMaxKeys) {
        for (char c : m->payload) keys_.emplace_back(static_cast<uint8_t>(c), v.id);
      }
    } else if (m->type == watch::kShellDone && v.shell) {
      v.shell = false;
      v.shown.reset();  // its terminal was the shell's: send it all again
    }
  }
  return alive;
}

bool WatchServer::Send(Viewer& v, const ScreenModel* screen) {
  if (!v.out.empty() && !v.link->SendSome(v.out)) return false;
  // A viewer that is slow to read gets the next changes only when it has
  // taken the last ones, all of them at once then.
  if (!v.out.empty() || screen == nullptr) return true;
  std::string frames = watch::ScreenFrames(v.shown ? &*v.shown : nullptr, *screen);
  if (frames.empty()) return true;
  v.out = std::move(frames);
  v.shown = *screen;
  return v.link->SendSome(v.out);
}

void WatchServer::Drop(std::size_t index) {
  clock_.Unwatch(viewers_[index].link->Fd());
  viewers_.erase(viewers_.begin() + static_cast<std::ptrdiff_t>(index));
  membership_changed_ = true;
}

void WatchServer::Poll(const ScreenModel& screen) {
  if (listener_ == nullptr) return;
  Accept();
  for (std::size_t i = viewers_.size(); i-- > 0;) {
    if (!Receive(viewers_[i])) Drop(i);
  }
  Flush(screen);
  if (membership_changed_) {
    membership_changed_ = false;
    if (on_change_) on_change_();
  }
}

void WatchServer::Flush(const ScreenModel& screen) {
  for (std::size_t i = viewers_.size(); i-- > 0;) {
    Viewer& v = viewers_[i];
    if (!Send(v, v.shell ? nullptr : &screen)) Drop(i);
  }
}

std::pair<uint8_t, int> WatchServer::ReadKey() {
  if (keys_.empty()) return {0, 0};
  auto key = keys_.front();
  keys_.pop_front();
  return key;
}

bool WatchServer::StartShell(int id) {
  Viewer* v = Find(id);
  if (v == nullptr) return false;
  v->out += watch::Frame(watch::kRunShell);
  v->shell = true;
  if (v->link->SendSome(v->out)) return true;
  for (std::size_t i = 0; i < viewers_.size(); ++i) {
    if (viewers_[i].id == id) Drop(i);
  }
  return false;
}

bool WatchServer::ShellRunning(int id) const {
  const Viewer* v = Find(id);
  return v != nullptr && v->shell;
}

// ---------------------------------------------------------------------------
// WatchTerminal

void WatchTerminal::Fill() {
  if (server_ != nullptr) {
    server_->Poll(screen_);
    while (server_->KeyWaiting()) keys_.push_back(server_->ReadKey());
  }
  if (inner_ != nullptr && inner_->KeyPressed()) {
    uint8_t key = inner_->ReadKey();
    keys_.emplace_back(key, kFromTerminal);
    // The scan code of an extended key stays with its 0.
    if (key == 0 && inner_->KeyPressed()) keys_.emplace_back(inner_->ReadKey(), kFromTerminal);
  }
}

bool WatchTerminal::KeyPressed() {
  if (keys_.empty()) Fill();
  return !keys_.empty() || (source_ != nullptr && source_->KeyWaiting());
}

uint8_t WatchTerminal::ReadKey() {
  const bool second = after_zero_;
  after_zero_ = false;
  // The second byte of an extended key comes from where the first came.
  bool from_source =
      second ? last_source_ == kFromKeyFile : source_ != nullptr && source_->KeyWaiting();
  uint8_t key = 0;
  if (from_source) {
    if (source_ == nullptr || !source_->KeyWaiting()) return 0;
    key = source_->TakeKey();
    last_source_ = kFromKeyFile;
  } else {
    if (keys_.empty()) Fill();
    if (keys_.empty()) return 0;
    key = keys_.front().first;
    last_source_ = keys_.front().second;
    keys_.pop_front();
  }
  after_zero_ = !second && key == 0;
  return key;
}

void WatchTerminal::Draw(const ScreenModel& screen) {
  if (inner_ != nullptr) inner_->Draw(screen);
  if (server_ != nullptr) server_->Flush(screen);
}

void WatchTerminal::PassThrough(std::string_view bytes) {
  if (inner_ != nullptr) inner_->PassThrough(bytes);
  if (server_ != nullptr) server_->Flush(screen_);
}
