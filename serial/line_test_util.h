// Real lines for the serial tests: pty pairs, socketpairs, loopback TCP,
// and the far end of each (the caller), with short bounded waits.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "serial/line.h"
#include "serial/line_device.h"

namespace linetest {

inline void IgnoreSigpipe() { signal(SIGPIPE, SIG_IGN); }

// The caller's end of a line.
class Peer {
 public:
  Peer() = default;
  explicit Peer(int fd) : fd_(fd) {}
  ~Peer() { Close(); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;
  Peer(Peer&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Peer& operator=(Peer&& o) noexcept {
    Close();
    fd_ = o.fd_;
    o.fd_ = -1;
    return *this;
  }

  int fd() const { return fd_; }
  void Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

  void Write(std::string_view bytes) const {
    std::size_t done = 0;
    while (done < bytes.size()) {
      pollfd p{fd_, POLLOUT, 0};
      if (poll(&p, 1, 1000) <= 0) return;
      ssize_t w = write(fd_, bytes.data() + done, bytes.size() - done);
      if (w <= 0) return;
      done += static_cast<std::size_t>(w);
    }
  }

  // Reads until `want` bytes have come, or `ms` pass without any.
  std::string Read(std::size_t want, int ms = 500) const {
    std::string got;
    char buf[4096];
    while (got.size() < want) {
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, ms) <= 0) break;
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

  // Whatever arrives within `ms`.
  std::string ReadFor(int ms) const {
    std::string got;
    char buf[4096];
    int64_t end = LineMonotonicMs() + ms;
    for (;;) {
      int left = static_cast<int>(end - LineMonotonicMs());
      if (left <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) break;
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }

  // True when the peer sees the end of the stream within `ms`.
  bool SeesEof(int ms = 500) const {
    char buf[4096];
    int64_t end = LineMonotonicMs() + ms;
    for (;;) {
      int left = static_cast<int>(end - LineMonotonicMs());
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, left) <= 0) return false;
      ssize_t n = read(fd_, buf, sizeof buf);
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return true;
    }
  }

 private:
  int fd_ = -1;
};

struct PtyPair {
  int master = -1;
  int slave = -1;
  std::string slave_path;
  PtyPair() {
    char name[128];
    if (openpty(&master, &slave, name, nullptr, nullptr) == 0) slave_path = name;
  }
  ~PtyPair() {
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
};

// A connected stream socket pair: `door` for the line, `caller` for the
// test. Small buffers so that a caller who stops reading fills them soon.
struct SocketPair {
  int door = -1;
  int caller = -1;
  explicit SocketPair(int buffer = 0) {
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return;
    door = sv[0];
    caller = sv[1];
    if (buffer > 0) {
      setsockopt(door, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
      setsockopt(caller, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    }
  }
  ~SocketPair() {
    if (door >= 0) close(door);
    if (caller >= 0) close(caller);
  }
  int TakeCaller() {
    int c = caller;
    caller = -1;
    return c;
  }
};

// A loopback TCP connection, as a telnet caller makes it.
struct TcpPair {
  int door = -1;
  int caller = -1;
  explicit TcpPair(int caller_rcvbuf = 0, int door_sndbuf = 0) {
    int l = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(l, 1) != 0 ||
        getsockname(l, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      close(l);
      return;
    }
    caller = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (caller_rcvbuf > 0) {
      setsockopt(caller, SOL_SOCKET, SO_RCVBUF, &caller_rcvbuf, sizeof caller_rcvbuf);
    }
    if (connect(caller, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      close(caller);
      caller = -1;
    } else {
      door = accept4(l, nullptr, nullptr, SOCK_CLOEXEC);
      if (door >= 0 && door_sndbuf > 0) {
        setsockopt(door, SOL_SOCKET, SO_SNDBUF, &door_sndbuf, sizeof door_sndbuf);
      }
    }
    close(l);
  }
  ~TcpPair() {
    if (door >= 0) close(door);
    if (caller >= 0) close(caller);
  }
  int TakeCaller() {
    int c = caller;
    caller = -1;
    return c;
  }
};

// Sanitizers make every instruction dearer; CPU bounds are scaled by this.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr double kCpuScale = 10.0;
#else
constexpr double kCpuScale = 1.0;
#endif

// CPU time of the whole process (all threads), in milliseconds.
inline double CpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
         (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

// A wait of the test itself (poll-based, never a steady-clock wait).
inline void PauseMs(int ms) { poll(nullptr, 0, ms); }

// Waits up to `ms` for `pred` to hold, looking every few milliseconds.
template <class Pred>
bool Eventually(Pred pred, int ms = 1000) {
  int64_t end = LineMonotonicMs() + ms;
  while (!pred()) {
    if (LineMonotonicMs() >= end) return false;
    PauseMs(2);
  }
  return true;
}

// Waits for the line's wake-up descriptor, as the clock would: the line is
// told first (the door's clock lets go of held output before every wait).
inline bool WakeWithin(SerialLine& line, int ms) {
  line.SendHeld();
  pollfd p{line.WakeFd(), POLLIN, 0};
  return poll(&p, 1, ms) > 0;
}

// Records what the line tells the main line.
struct RecordingObserver : LineObserver {
  std::string notices;
  int lockups = 0;
  int output_lockups = 0;
  void LocalNotice(std::string_view text) override { notices.append(text); }
  void LineLockedUp() override { ++lockups; }
  void OutputLockedUp() override { ++output_lockups; }
};

}  // namespace linetest
