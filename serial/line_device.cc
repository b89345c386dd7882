#include "serial/line_device.h"

#include <fcntl.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/process.h"
#include "serial/telnet_codec.h"

namespace {

std::string ErrnoText(int e) { return std::strerror(e); }

bool IsSocket(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

// A non-blocking file description of our own for an inherited tty or pipe,
// so that the BBS's descriptor keeps its flags whatever happens to us.
// Sockets cannot be reopened; they are used with MSG_DONTWAIT instead.
int ReopenNonBlocking(int fd, int access) {
  std::string path = "/proc/self/fd/" + std::to_string(fd);
  int r;
  do {
    r = open(path.c_str(), access | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (r < 0 && errno == EINTR);
  return r;
}

}  // namespace

int64_t LineMonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void LinePoll::Wait(int timeout_ms) {
  pollfd p[3];
  int map[3];
  int n = 0;
  for (int i = 0; i < 3; ++i) {
    revents[i] = 0;
    if (fd[i] < 0) continue;
    p[n] = {fd[i], events[i], 0};
    map[n++] = i;
  }
  int r = poll(p, n, timeout_ms);
  if (r <= 0) return;  // time-out or EINTR: the caller re-checks
  for (int k = 0; k < n; ++k) revents[map[k]] = p[k].revents;
}

std::unique_ptr<LineDevice> LineDevice::OpenPath(const std::string& path, std::string& error) {
  int fd;
  do {
    fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = path + ": " + ErrnoText(errno);
    return nullptr;
  }
  if (!isatty(fd)) {
    close(fd);
    error = path + ": not a serial device";
    return nullptr;
  }
  std::unique_ptr<LineDevice> d(new LineDevice());
  if (!d->Setup(fd, fd, true, false, error)) return nullptr;
  return d;
}

std::unique_ptr<LineDevice> LineDevice::Adopt(int in_fd, int out_fd, bool telnet,
                                              std::string& error) {
  for (int fd : {in_fd, out_fd}) {
    if (fd < 0 || fcntl(fd, F_GETFL) < 0) {
      error = "descriptor " + std::to_string(fd) + " is not open";
      return nullptr;
    }
    struct stat st {};
    fstat(fd, &st);
    if (!S_ISSOCK(st.st_mode) && !S_ISFIFO(st.st_mode) && !isatty(fd)) {
      error = "descriptor " + std::to_string(fd) + " is not a terminal, socket or pipe";
      return nullptr;
    }
  }
  if (telnet && (!IsSocket(in_fd) || !IsSocket(out_fd))) {
    error = "descriptor " + std::to_string(in_fd) + " is not a socket";
    return nullptr;
  }
  std::unique_ptr<LineDevice> d(new LineDevice());
  if (!d->Setup(in_fd, out_fd, false, telnet, error)) return nullptr;
  return d;
}

bool LineDevice::Setup(int in_fd, int out_fd, bool owned, bool telnet, std::string& error) {
  in_socket_ = IsSocket(in_fd);
  out_socket_ = IsSocket(out_fd);
  if (owned) {
    own_fds_[0] = in_fd;
    in_fd_ = out_fd_ = in_fd;
  } else {
    // Our own non-blocking descriptions where possible; otherwise the flag
    // is set on the inherited one and put back at Close.
    auto take = [&](int fd, int access, int slot) -> int {
      if (IsSocket(fd)) return fd;
      int mine = ReopenNonBlocking(fd, access);
      if (mine >= 0) {
        own_fds_[slot] = mine;
        return mine;
      }
      int flags = fcntl(fd, F_GETFL);
      if (!(flags & O_NONBLOCK)) {
        restore_flags_fd_[slot] = fd;
        restore_flags_[slot] = flags;
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
      }
      return fd;
    };
    if (in_fd == out_fd) {
      in_fd_ = out_fd_ = take(in_fd, O_RDWR, 0);
    } else {
      in_fd_ = take(in_fd, O_RDONLY, 0);
      out_fd_ = take(out_fd, O_WRONLY, 1);
    }
  }

  if (in_socket_) {
    kind_ = Kind::kSocket;
  } else if (isatty(in_fd_)) {
    tty_fd_ = in_fd_;
    int bits = 0;
    kind_ = ioctl(tty_fd_, TIOCMGET, &bits) == 0 ? Kind::kSerialDevice : Kind::kTerminal;
  } else {
    kind_ = Kind::kPipe;
  }

  if (tty_fd_ >= 0) {
    if (tcgetattr(tty_fd_, &saved_) != 0) {
      error = "terminal settings cannot be read: " + ErrnoText(errno);
      Close();
      return false;
    }
    termios raw = saved_;
    // Raw bytes both ways. Speed, character size, parity and stop bits are
    // the BBS's business and stay as they are.
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF |
                     IXANY | IMAXBEL);
    raw.c_oflag &= ~OPOST;
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag |= CREAD;
    raw.c_cflag &= ~CRTSCTS;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // Registered first, so that a crash between the two steps still puts
    // the terminal back.
    termios_saved_ = true;
    restore_slot_ = RegisterTerminalRestore(owned ? tty_fd_ : in_fd, saved_);
    if (tcsetattr(tty_fd_, TCSANOW, &raw) != 0) {
      error = "terminal cannot be set to raw mode: " + ErrnoText(errno);
      Close();
      return false;
    }
  }

  if (telnet) {
    telnet_ = std::make_unique<TelnetCodec>();
    telnet_->Start();
    MovePending();
  }
  return true;
}

LineDevice::~LineDevice() { Close(); }

void LineDevice::Close() {
  if (closed_) return;
  closed_ = true;
  if (termios_saved_ && tty_fd_ >= 0) {
    // Output already handed to the kernel is still sent (TCSADRAIN would
    // wait for a caller who may never read it).
    tcsetattr(tty_fd_, TCSANOW, &saved_);
  }
  if (restore_slot_ >= 0) UnregisterTerminalRestore(restore_slot_);
  restore_slot_ = -1;
  for (int i = 0; i < 2; ++i) {
    if (restore_flags_fd_[i] >= 0) fcntl(restore_flags_fd_[i], F_SETFL, restore_flags_[i]);
    restore_flags_fd_[i] = -1;
    if (own_fds_[i] >= 0) close(own_fds_[i]);
    own_fds_[i] = -1;
  }
  in_fd_ = out_fd_ = tty_fd_ = -1;
}

void LineDevice::Failed() {
  MarkGone();
  pending_.clear();
  pending_sent_ = 0;
}

void LineDevice::MovePending() {
  if (!telnet_) return;
  std::string& out = telnet_->Outgoing();
  if (out.empty()) return;
  if (Gone()) {
    out.clear();
    return;
  }
  if (pending_sent_ == pending_.size()) {
    pending_.clear();
    pending_sent_ = 0;
  }
  pending_.append(out);
  out.clear();
}

LineDevice::ReadResult LineDevice::ReadAvailable(std::string& data, std::size_t max) {
  if (Gone() || in_fd_ < 0) return ReadResult::kGone;
  char buf[4096];
  const std::size_t want = std::min(max, sizeof buf);
  ssize_t n;
  do {
    n = in_socket_ ? recv(in_fd_, buf, want, MSG_DONTWAIT) : read(in_fd_, buf, want);
  } while (n < 0 && errno == EINTR);
  drained_ = n < static_cast<ssize_t>(want);
  if (n > 0) {
    if (telnet_) {
      telnet_->Receive(buf, static_cast<std::size_t>(n), data);
      MovePending();
    } else {
      data.append(buf, static_cast<std::size_t>(n));
    }
    return ReadResult::kRead;
  }
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return ReadResult::kWouldBlock;
  // End of file (the peer closed, a pty's other side went away), EIO after
  // a tty hang-up, ECONNRESET, or any other failure: the caller is gone.
  Failed();
  return ReadResult::kGone;
}

void LineDevice::Queue(const char* bytes, std::size_t n) {
  if (Gone() || n == 0) return;
  if (telnet_) {
    telnet_->Send(bytes, n);
    MovePending();
    return;
  }
  if (pending_sent_ == pending_.size()) {
    pending_.clear();
    pending_sent_ = 0;
  }
  pending_.append(bytes, n);
}

bool LineDevice::Flush() {
  while (Pending() > 0) {
    if (Gone() || out_fd_ < 0) {
      Failed();
      return true;
    }
    const char* p = pending_.data() + pending_sent_;
    std::size_t n = Pending();
    ssize_t w =
        out_socket_ ? send(out_fd_, p, n, MSG_DONTWAIT | MSG_NOSIGNAL) : write(out_fd_, p, n);
    if (w > 0) {
      pending_sent_ += static_cast<std::size_t>(w);
      written_ += static_cast<uint64_t>(w);
      continue;
    }
    if (w < 0 && errno == EINTR) continue;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;
    Failed();  // EPIPE, ECONNRESET, EIO: nobody is listening any more
    return true;
  }
  pending_.clear();
  pending_sent_ = 0;
  return true;
}

bool LineDevice::Dcd() const {
  if (kind_ != Kind::kSerialDevice || tty_fd_ < 0) return true;
  int bits = 0;
  if (ioctl(tty_fd_, TIOCMGET, &bits) != 0) return true;
  return (bits & TIOCM_CAR) != 0;
}

bool LineDevice::Cts() const {
  if (kind_ != Kind::kSerialDevice || tty_fd_ < 0) return true;
  int bits = 0;
  if (ioctl(tty_fd_, TIOCMGET, &bits) != 0) return true;
  return (bits & TIOCM_CTS) != 0;
}

void LineDevice::SetDtr(bool up) {
  if (kind_ == Kind::kSerialDevice && tty_fd_ >= 0) {
    int bits = TIOCM_DTR | TIOCM_RTS;
    ioctl(tty_fd_, up ? TIOCMBIS : TIOCMBIC, &bits);
    return;
  }
  if (!up && (in_socket_ || out_socket_)) {
    if (in_socket_) shutdown(in_fd_, SHUT_RDWR);
    if (out_socket_ && out_fd_ != in_fd_) shutdown(out_fd_, SHUT_RDWR);
    MarkGone();
  }
}

void LineDevice::SetFlowControl(bool xon_xoff, bool rts_cts) {
  if (tty_fd_ < 0) return;
  termios t{};
  if (tcgetattr(tty_fd_, &t) != 0) return;
  if (xon_xoff) {
    t.c_iflag |= IXON | IXOFF;
  } else {
    t.c_iflag &= ~(IXON | IXOFF);
  }
  if (rts_cts && HasModemLines()) {
    t.c_cflag |= CRTSCTS;
  } else {
    t.c_cflag &= ~CRTSCTS;
  }
  tcsetattr(tty_fd_, TCSANOW, &t);
}

void LineDevice::ResumeKernelOutput() {
  if (tty_fd_ < 0) return;
  // TCOON only undoes TCOOFF. Output stopped by the caller's XOFF starts
  // again when XON/XOFF handling is switched off, so it is switched off
  // and on again.
  termios t{};
  if (tcgetattr(tty_fd_, &t) != 0 || !(t.c_iflag & IXON)) return;
  termios off = t;
  off.c_iflag &= ~IXON;
  tcsetattr(tty_fd_, TCSANOW, &off);
  tcsetattr(tty_fd_, TCSANOW, &t);
}

std::size_t LineDevice::KernelOutputQueued() const {
  // Nothing written since it was found empty: it is empty still (only our
  // writes fill it), and the system call is spared.
  if (written_ == kernel_empty_at_) return 0;
  int q = 0;
  if (tty_fd_ >= 0) {
    if (ioctl(tty_fd_, TIOCOUTQ, &q) != 0) return 0;
  } else if (out_socket_) {
    // TCP: bytes not yet sent (sent but unacknowledged ones have left).
    // Other families cannot tell; what sits in a local socket is in the
    // peer's hands already.
    if (ioctl(out_fd_, SIOCOUTQNSD, &q) != 0) return 0;
  } else {
    return 0;
  }
  if (q <= 0) kernel_empty_at_ = written_;
  return q > 0 ? static_cast<std::size_t>(q) : 0;
}

void LineDevice::PurgeKernel(bool output, bool input) {
  if (tty_fd_ < 0) return;
  if (output && input) {
    tcflush(tty_fd_, TCIOFLUSH);
  } else if (output) {
    tcflush(tty_fd_, TCOFLUSH);
  } else if (input) {
    tcflush(tty_fd_, TCIFLUSH);
  }
}
