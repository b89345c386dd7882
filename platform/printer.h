// The printer for the sysop's printer copy.
#pragma once

#include <cstdint>
#include <string>

#include "platform/unique_fd.h"

class Printer {
 public:
  virtual ~Printer() = default;
  // Prints one byte on the printer numbered `port` (1 for the first);
  // false when the printer did not take it (the time-out of a PC printer
  // port: off line, out of paper, no printer).
  virtual bool PrintChar(int port, uint8_t c) = 0;
};

// A parallel port: printer 1 is /dev/lp0, printer 2 /dev/lp1 and so on, or
// one device or file for every port (a spool file, a FIFO a print service
// reads, since few Linux boards have a parallel port). The device is opened
// at the first byte and kept open. A byte the device does not take within
// the time-out is refused.
class DevicePrinter : public Printer {
 public:
  static constexpr int kDefaultTimeoutMs = 5000;

  // `path` empty: the port's own device.
  explicit DevicePrinter(std::string path = {}, int timeout_ms = kDefaultTimeoutMs)
      : fixed_path_(std::move(path)), timeout_ms_(timeout_ms) {}
  DevicePrinter(const DevicePrinter&) = delete;
  DevicePrinter& operator=(const DevicePrinter&) = delete;

  bool PrintChar(int port, uint8_t c) override;
  // The device that printer `port` is; empty for none.
  std::string PathFor(int port) const;

 private:
  std::string fixed_path_;
  int timeout_ms_;
  std::string open_path_;  // what fd_ is open on
  UniqueFd fd_;
};
