#include "web/http_gate.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/real_clock.h"

namespace {

bool IsTokenChar(char c) {
  auto b = static_cast<unsigned char>(c);
  if (b <= 0x20 || b >= 0x7F) return false;
  for (char d : std::string_view("()<>@,;:\\\"/[]?={}")) {
    if (c == d) return false;
  }
  return true;
}

bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
    if (x != b[i]) return false;
  }
  return true;
}

std::string_view Trim(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return v;
}

GateVerdict Refuse(int status, const char* why) { return {status, why, {}}; }

// The checks of the header's size and end: a refusal, or an empty verdict
// while the header has not ended; nullopt when the header is whole and
// nothing follows it.
std::optional<GateVerdict> JudgeSize(std::string_view data, std::size_t end) {
  if (end != 0 && end <= kGateHeaderLimit) {
    if (end != data.size()) return Refuse(400, "bytes after a request without a body");
    return std::nullopt;
  }
  if (data.size() <= kGateHeaderLimit && end == 0) {
    if (data.find('\0') != std::string_view::npos) return Refuse(400, "a NUL in the request");
    return GateVerdict{};  // more to come
  }
  const std::size_t first_line = data.find('\n');
  if (first_line == std::string_view::npos || first_line > kGateHeaderLimit)
    return Refuse(414, "a request line too long");
  return Refuse(431, "a header too large");
}

// The header's lines without their line ends (CR LF or LF) and without the
// blank line that ends it.
std::vector<std::string_view> HeaderLines(std::string_view header) {
  std::vector<std::string_view> lines;
  while (!header.empty()) {
    std::size_t nl = header.find('\n');
    std::string_view line = header.substr(0, nl);
    header.remove_prefix(nl + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
  }
  lines.pop_back();
  return lines;
}

bool HasControlByte(std::string_view line) {
  for (char c : line) {
    auto b = static_cast<unsigned char>(c);
    if ((b < 0x20 && c != '\t') || b == 0x7F) return true;
  }
  return false;
}

// The request line: method, target, version; why not, else null.
const char* RequestLineFault(std::string_view request) {
  std::size_t sp1 = request.find(' ');
  std::size_t sp2 = sp1 == std::string_view::npos ? sp1 : request.find(' ', sp1 + 1);
  if (sp1 == 0 || sp2 == std::string_view::npos || sp2 == sp1 + 1 ||
      request.find(' ', sp2 + 1) != std::string_view::npos)
    return "not a request line";
  std::string_view version = request.substr(sp2 + 1);
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return "not HTTP/1.x";
  return nullptr;
}

// What the header lines after the request line have told so far.
struct HeaderTally {
  int lengths = 0;       // Content-Length headers
  bool upgrade = false;  // an Upgrade header
};

// The library would keep the connection for further requests, which would
// not pass here; one request a connection, unless it becomes a call.
bool KeepsConnection(std::string_view name, std::string_view value) {
  if (!SameName(name, "connection")) return false;
  std::string lower;
  for (char c : value) lower += c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  return lower.find("upgrade") == std::string::npos;
}

// One header line: why it is refused (null: it is not), and whether it goes
// on to the library.
const char* JudgeHeaderLine(std::string_view line, HeaderTally& tally, bool& pass) {
  pass = false;
  if (line.front() == ' ' || line.front() == '\t') return "a folded header line";
  std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string_view::npos) return "a header line without a name";
  std::string_view name = line.substr(0, colon);
  for (char c : name) {
    if (!IsTokenChar(c)) return "a header name that is not a token";
  }
  std::string_view value = Trim(line.substr(colon + 1));
  if (SameName(name, "transfer-encoding")) return "a body (Transfer-Encoding)";
  if (SameName(name, "content-length")) {
    if (++tally.lengths > 1) return "two Content-Length headers";
    return value != "0" ? "a body (Content-Length)" : nullptr;
  }
  if (SameName(name, "upgrade")) tally.upgrade = true;
  pass = !KeepsConnection(name, value);
  return nullptr;
}

}  // namespace

std::size_t HeaderEnd(std::string_view data) {
  std::size_t crlf = data.find("\r\n\r\n");
  std::size_t lf = data.find("\n\n");
  if (crlf != std::string_view::npos && (lf == std::string_view::npos || crlf + 2 <= lf))
    return crlf + 4;
  return lf == std::string_view::npos ? 0 : lf + 2;
}

GateVerdict JudgeRequest(std::string_view data) {
  const std::size_t end = HeaderEnd(data);
  if (std::optional<GateVerdict> v = JudgeSize(data, end)) return *v;
  const std::vector<std::string_view> lines = HeaderLines(data.substr(0, end));
  if (static_cast<int>(lines.size()) > kGateLineLimit) return Refuse(431, "too many header lines");
  if (std::any_of(lines.begin(), lines.end(), HasControlByte))
    return Refuse(400, "a control byte in the header");
  if (const char* why = RequestLineFault(lines.front())) return Refuse(400, why);

  std::string out(lines.front());
  out += "\r\n";
  HeaderTally tally;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    bool pass = false;
    if (const char* why = JudgeHeaderLine(lines[i], tally, pass)) return Refuse(400, why);
    if (!pass) continue;
    out += lines[i];
    out += "\r\n";
  }
  if (!tally.upgrade) out += "Connection: close\r\n";
  out += "\r\n";
  return {0, "", out};
}

bool OffersSubprotocol(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    std::size_t comma = header.find(',');
    if (Trim(header.substr(0, comma)) == name) return true;
    if (comma == std::string_view::npos) break;
    header.remove_prefix(comma + 1);
  }
  return false;
}

// -- the connections ------------------------------------------------------------

namespace {

const char* StatusText(int status) {
  switch (status) {
    case 400: return "Bad Request";
    case 408: return "Request Timeout";
    case 414: return "URI Too Long";
    case 431: return "Request Header Fields Too Large";
    default: return "Error";
  }
}

// How long an answered connection is read (and what comes thrown away)
// before it is closed, so that the answer is not lost to a reset.
constexpr int kLingerSecs = 2;

int64_t NowMs() { return MonotonicClockMs(); }

}  // namespace

HttpGate::~HttpGate() {
  if (listener_ == nullptr && listen_fd_ >= 0) close(listen_fd_);
}

bool HttpGate::Start(lws_vhost* vhost, int listen_fd) {
  vhost_ = vhost;
  listen_fd_ = listen_fd;
  listen_slot_.gate = this;
  lws_sock_file_fd_type fd;
  fd.filefd = listen_fd;
  listener_ =
      lws_adopt_descriptor_vhost(vhost, LWS_ADOPT_RAW_FILE_DESC, fd, kGateProtocol, nullptr);
  if (listener_ == nullptr) return false;
  lws_set_opaque_user_data(listener_, &listen_slot_);
  // A second's tick for the deadlines, on a descriptor like the others, so
  // that it works in whichever loop runs the library.
  clock_slot_.gate = this;
  fd.filefd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  if (fd.filefd < 0) return false;
  lws* clock =
      lws_adopt_descriptor_vhost(vhost, LWS_ADOPT_RAW_FILE_DESC, fd, kGateProtocol, nullptr);
  if (clock == nullptr) {
    close(fd.filefd);
    return false;
  }
  lws_set_opaque_user_data(clock, &clock_slot_);
  clock_fd_ = fd.filefd;
  return true;
}

void HttpGate::Ticking(bool on) {
  // Only while a connection waits: an idle front sleeps.
  itimerspec tick{};
  if (on) tick = {{1, 0}, {1, 0}};
  timerfd_settime(clock_fd_, 0, &tick, nullptr);
}

void HttpGate::Sweep() {
  uint64_t ticks = 0;
  if (read(clock_fd_, &ticks, sizeof ticks) < 0) {
    // nothing to take: the next tick comes all the same
  }
  const int64_t now = NowMs();
  std::vector<Waiting*> due;
  for (auto& [id, w] : waiting_) {
    if (w->deadline_ms <= now) due.push_back(w.get());
  }
  for (Waiting* w : due) {
    // The header's time is up (or, answered, the time to drain it).
    if (!w->answered) {
      static const char kLate[] =
          "HTTP/1.1 408 Request Timeout\r\ncontent-length: 0\r\nconnection: close\r\n\r\n";
      if (send(lws_get_socket_fd(w->wsi), kLate, sizeof kLate - 1, MSG_DONTWAIT | MSG_NOSIGNAL) <
          0) {
        // gone already
      }
    }
    Forget(*w);
  }
  if (waiting_.empty()) Ticking(false);
}

void HttpGate::Accept() {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  int fd =
      accept4(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) return;
  char text[INET6_ADDRSTRLEN] = "";
  if (addr.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&addr)->sin_addr, text, sizeof text);
  } else if (addr.ss_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&addr)->sin6_addr, text, sizeof text);
  }
  std::string peer = text;
  // Room for this one: the peer's oldest waiting connection goes when the
  // peer has its share, else the oldest of all when the gate is full.
  const bool peer_full = per_peer_[peer] >= kGatePerPeer;
  if (peer_full || static_cast<int>(waiting_.size()) >= kGatePending) {
    for (auto& [id, w] : waiting_) {
      if (peer_full && w->peer != peer) continue;
      if (!w->answered) Log("a request from " + w->peer + " put out: too slow, others waiting");
      PutOut(*w);
      break;
    }
  }
  lws_sock_file_fd_type desc;
  desc.filefd = fd;
  lws* wsi =
      lws_adopt_descriptor_vhost(vhost_, LWS_ADOPT_RAW_FILE_DESC, desc, kGateProtocol, nullptr);
  if (wsi == nullptr) {
    close(fd);
    return;
  }
  auto w = std::make_unique<Waiting>();
  w->gate = this;
  w->id = next_++;
  w->wsi = wsi;
  w->peer = peer;
  lws_set_opaque_user_data(wsi, w.get());
  w->deadline_ms = NowMs() + kGateHeaderSecs * 1000;
  ++per_peer_[peer];
  waiting_[w->id] = std::move(w);
  if (waiting_.size() == 1) Ticking(true);
}

void HttpGate::Remove(Waiting& w) {
  lws_set_opaque_user_data(w.wsi, nullptr);
  if (--per_peer_[w.peer] <= 0) per_peer_.erase(w.peer);
  const uint64_t id = w.id;
  waiting_.erase(id);  // `w` is gone from here on
}

void HttpGate::Forget(Waiting& w) {
  lws* wsi = w.wsi;
  Remove(w);
  lws_set_timeout(wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_ASYNC);
}

void HttpGate::PutOut(Waiting& w) {
  lws* wsi = w.wsi;
  Remove(w);
  // At once, not at the library's next pass: a burst of connections would
  // otherwise fill its table with ones already put out, and a caller's
  // request behind them would find no room.
  lws_set_timeout(wsi, PENDING_TIMEOUT_USER_OK, LWS_TO_KILL_SYNC);
}

void HttpGate::Answer(Waiting& w, int status, const char* why) {
  std::string body = std::string(why) + "\n";
  std::string text = "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) +
                     "\r\ncontent-type: text/plain; charset=utf-8\r\ncontent-length: " +
                     std::to_string(body.size()) + "\r\nconnection: close\r\n\r\n" + body;
  int fd = lws_get_socket_fd(w.wsi);
  if (send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL) < 0) {
    // Nothing more to say to it.
  }
  shutdown(fd, SHUT_WR);
  w.answered = true;
  w.data.clear();
  w.deadline_ms = NowMs() + kLingerSecs * 1000;
}

void HttpGate::Receive(Waiting& w) {
  int fd = lws_get_socket_fd(w.wsi);
  char buf[4096];
  ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    Forget(w);  // the other side has gone
    return;
  }
  if (w.answered) return;  // thrown away while the answer goes out
  w.data.append(buf, static_cast<std::size_t>(n));
  GateVerdict v = JudgeRequest(w.data);
  if (v.status == 0 && v.request.size() > kGateHeaderLimit) v = {431, "a header too large", {}};
  if (v.status != 0) {
    Log("a request from " + w.peer + " refused (" + std::to_string(v.status) + "): " + v.why);
    Answer(w, v.status, v.why);
    return;
  }
  if (v.request.empty()) return;  // more to come
  // The library gets a descriptor of its own; the gate's goes with its wsi.
  int handed = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  Forget(w);
  if (handed >= 0)
    lws_adopt_socket_vhost_readbuf(vhost_, handed, v.request.data(), v.request.size());
}

int HttpGate::Callback(lws* wsi, lws_callback_reasons reason, void*, void*, size_t) {
  auto* w = static_cast<Waiting*>(lws_get_opaque_user_data(wsi));
  if (w == nullptr) return reason == LWS_CALLBACK_RAW_RX_FILE ? -1 : 0;
  HttpGate& gate = *w->gate;
  switch (reason) {
    case LWS_CALLBACK_RAW_RX_FILE:
      if (w == &gate.listen_slot_) {
        gate.Accept();
      } else if (w == &gate.clock_slot_) {
        gate.Sweep();
      } else {
        gate.Receive(*w);
      }
      return 0;
    case LWS_CALLBACK_RAW_CLOSE_FILE:
      if (w == &gate.listen_slot_) {
        gate.listener_ = nullptr;
        gate.listen_fd_ = -1;  // closed with its wsi
        return 0;
      }
      if (w == &gate.clock_slot_) return 0;
      gate.Remove(*w);
      return 0;
    default: return 0;
  }
}
