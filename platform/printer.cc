#include "platform/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/real_clock.h"

std::string DevicePrinter::PathFor(int port) const {
  if (!fixed_path_.empty()) return fixed_path_;
  return port >= 1 ? "/dev/lp" + std::to_string(port - 1) : std::string();
}

bool DevicePrinter::PrintChar(int port, uint8_t c) {
  const std::string path = PathFor(port);
  if (path.empty()) return false;
  if (!fd_.Valid() || path != open_path_) {
    // Never blocks: a FIFO without a reader or a device that is not there
    // is a printer off line.
    // A file named in the setting is made when it is not there (a spool
    // file); a port's device never is.
    const int create = fixed_path_.empty() ? 0 : O_CREAT;
    fd_.Reset(
        open(path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | create, 0600));
    open_path_ = path;
    if (!fd_.Valid()) return false;
  }
  const int64_t deadline = MonotonicClockMs() + timeout_ms_;
  for (;;) {
    const ssize_t n = write(fd_.Get(), &c, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return false;
    // Busy: wait in the kernel until the device takes more, up to the
    // time-out.
    const int64_t left = deadline - MonotonicClockMs();
    if (left <= 0) return false;
    pollfd p{fd_.Get(), POLLOUT, 0};
    if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) return false;
    if ((p.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
  }
}
