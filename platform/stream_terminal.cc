/*
 * Gathers passed-through bytes in one string and writes them once 16384 are held, or at a Flush,
 * until a write fails.
 */
#include "platform/stream_terminal.h"

#include <unistd.h>

#include <cerrno>

void StreamSysopTerminal::PassThrough(std::string_view bytes) {
  if (broken_) return;
  held_.append(bytes);
  if (held_.size() >= kBlock) Flush();
}

void StreamSysopTerminal::Flush() {
  std::string_view bytes = held_;
  while (!broken_ && !bytes.empty()) {
    const ssize_t n = write(out_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      broken_ = true;  // EPIPE, a full disk: the door goes on without its log
    }
  }
  // Cleared after a failure too, so unwritten bytes are dropped.
  held_.clear();
}
