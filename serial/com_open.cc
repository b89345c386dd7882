/*
 * Works out from a port number and a COMDEV text which device the caller's line is, opens it and
 * puts a driver on top. Choose reads the request without touching the system; the three public
 * functions all start from it, so the name reported, the standard I/O check and the line opened
 * agree on the device. ComOpen hands the device to the driver by move, or turns the reason for a
 * failure into the error text.
 */
#include "serial/com_open.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "model/ascii.h"
#include "serial/fossil_line.h"
#include "serial/line_device.h"
#include "serial/uart_line.h"

namespace {

enum class DevKind { kPath, kStdio, kFd, kTelnet, kBad };

// `path` counts only for kPath, `fd` only for kFd and kTelnet; kBad leaves `fd` at -1.
struct DevChoice {
  DevKind kind = DevKind::kPath;
  std::string path;
  int fd = -1;
};

// Only `a` is lowered, so `b` must be given in lower case.
bool EqualsNoCase(const std::string& a, const char* b) {
  std::size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return i == a.size() && b[i] == '\0';
}

// "fd:N" / "telnet:N": N as decimal digits, nothing else.
bool ParseDescriptor(const std::string& text, std::size_t from, int& fd) {
  // Nine digits at most, up to 999999999, fit an int, so the cast below loses nothing; "fd:" with
  // no number is refused.
  if (from >= text.size() || text.size() - from > 9) return false;
  std::optional<int64_t> v = DecimalValue(std::string_view(text).substr(from));
  if (!v) return false;
  fd = static_cast<int>(*v);
  return true;
}

DevChoice Choose(const ComOpenRequest& r) {
  DevChoice c;
  if (!r.comdev || r.comdev->empty()) {
    c.path = "/dev/ttyS" + std::to_string(r.port - 1);
    return c;
  }
  const std::string& v = *r.comdev;
  if (EqualsNoCase(v, "stdio")) {
    c.kind = DevKind::kStdio;
  } else if (v.rfind("fd:", 0) == 0) {
    // A bad number does not fall back to a path, so "fd:x1" is reported instead of opened as a
    // file.
    c.kind = ParseDescriptor(v, 3, c.fd) ? DevKind::kFd : DevKind::kBad;
  } else if (v.rfind("telnet:", 0) == 0) {
    c.kind = ParseDescriptor(v, 7, c.fd) ? DevKind::kTelnet : DevKind::kBad;
  } else {
    c.path = v;
  }
  return c;
}

}  // namespace

bool ComUsesStandardIo(const std::optional<std::string>& comdev) {
  if (!comdev) return false;
  ComOpenRequest r;
  r.comdev = comdev;
  DevChoice c = Choose(r);
  if (c.kind == DevKind::kStdio) return true;
  if (c.kind == DevKind::kBad) return false;
  if (c.kind != DevKind::kPath && (c.fd == STDIN_FILENO || c.fd == STDOUT_FILENO)) return true;
  struct stat line {};
  if ((c.kind == DevKind::kPath ? stat(c.path.c_str(), &line) : fstat(c.fd, &line)) != 0)
    return false;
  // The same device and inode mean the same file, so a terminal's path is recognised even when
  // standard input has it open already.
  for (int std_fd : {STDIN_FILENO, STDOUT_FILENO}) {
    struct stat st {};
    if (fstat(std_fd, &st) == 0 && st.st_dev == line.st_dev && st.st_ino == line.st_ino)
      return true;
  }
  return false;
}

std::string ComDeviceName(const ComOpenRequest& r) {
  DevChoice c = Choose(r);
  switch (c.kind) {
    case DevKind::kStdio: return "standard I/O";
    case DevKind::kFd: return "descriptor " + std::to_string(c.fd);
    case DevKind::kTelnet: return "telnet on descriptor " + std::to_string(c.fd);
    case DevKind::kBad: return "COMDEV " + *r.comdev;
    case DevKind::kPath: break;
  }
  return c.path;
}

std::unique_ptr<SerialLine> ComOpen(const ComOpenRequest& r, std::string& error,
                                    std::string* detail) {
  error.clear();
  if (detail) detail->clear();
  // `error` is already cleared, so null with an empty text means no line rather than a failure.
  if (r.port <= 0) return nullptr;

  DevChoice c = Choose(r);
  std::string why;
  std::unique_ptr<LineDevice> device;
  switch (c.kind) {
    case DevKind::kPath: device = LineDevice::OpenPath(c.path, why); break;
    case DevKind::kStdio:
      device = LineDevice::Adopt(STDIN_FILENO, STDOUT_FILENO, false, why);
      if (!device) why = "standard I/O: " + why;
      break;
    case DevKind::kFd:
    case DevKind::kTelnet:
      device = LineDevice::Adopt(c.fd, c.fd, c.kind == DevKind::kTelnet, why);
      break;
    case DevKind::kBad: why = "COMDEV " + *r.comdev + ": not a descriptor number"; break;
  }
  if (!device) {
    if (detail) *detail = why;
    if (r.use_fossil) {
      error = "FOSSIL driver not present! COM channel: " + std::to_string(r.port);
    } else {
      error = "Serial port not usable! COM channel: " + std::to_string(r.port) + " (" + why + ")";
    }
    return nullptr;
  }

  LineOptions o = r.tuning;
  // An empty NOCD counts as unset. These fields overwrite whatever `tuning` holds for them.
  o.nocd = r.nocd.has_value() && !r.nocd->empty();
  o.seven_bit = r.seven_bit;
  o.ignore_cts = r.ignore_cts;
  o.hangup_signalled = r.hangup_signalled;
  if (r.use_fossil) return std::make_unique<FossilLine>(std::move(device), std::move(o));
  return std::make_unique<UartLine>(std::move(device), std::move(o));
}
