/*
 * Opens the device on the first byte and writes one byte per call; a failed open is tried again on
 * the next call.
 */
#include "platform/printer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

bool DevicePrinter::Print(uint8_t c) {
  if (path_.empty()) return false;
  if (!fd_.Valid()) {
    fd_.Reset(open(path_.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd_.Valid()) return false;
  }
  for (;;) {
    const ssize_t n = write(fd_.Get(), &c, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}
