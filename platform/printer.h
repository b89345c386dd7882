// The printer for the sysop's printer copy.
#pragma once

#include <cstdint>
#include <string>

#include "platform/unique_fd.h"

class Printer {
 public:
  virtual ~Printer() = default;
  // Prints one byte; false when the printer did not take it (the time-out
  // of a PC printer port: off line, out of paper, no printer).
  virtual bool Print(uint8_t c) = 0;
};

// A parallel port: LPT1 is /dev/lp0, LPT2 /dev/lp1 and so on. The device is
// opened at the first byte and kept open; it never blocks: a byte the
// device will not take at once is a time-out.
class DevicePrinter : public Printer {
 public:
  explicit DevicePrinter(int port) : path_(port >= 1 ? "/dev/lp" + std::to_string(port - 1) : "") {}
  // Another device or file (a spool file, a pipe in tests).
  explicit DevicePrinter(std::string path) : path_(std::move(path)) {}
  DevicePrinter(const DevicePrinter&) = delete;
  DevicePrinter& operator=(const DevicePrinter&) = delete;

  bool Print(uint8_t c) override;
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
  UniqueFd fd_;
};
