// ComOpen: which descriptor the caller's line is, and which driver runs it.
//
// The port number comes from PCBOARD.DAT line 52 (0: no line); CONFIG_FILE
// chooses the driver. COMDEV says what the port is on this system:
//
//   unset        port n is the serial device /dev/ttyS(n-1)
//   a path       that serial device (a modem, a null-modem cable, a pty)
//   stdio        standard input and output (a tty is put in raw mode)
//   fd:N         the inherited descriptor N, raw bytes
//   telnet:N     the inherited socket N; the door speaks telnet on it
//
// COMBASE, COMIRQ and NO16550 name UART hardware that the kernel owns
// here; they are not read.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "serial/line.h"
#include "serial/line_options.h"

struct ComOpenRequest {
  int port = 0;             // ComPort; 0 means no line
  bool use_fossil = true;   // UseFossil: the FOSSIL choice, else the door's own driver
  bool seven_bit = false;   // SevenBit
  bool ignore_cts = false;  // IgnoreCts (PCBOARD.DAT line 57)
  // The environment as the caller read it (nullopt: unset).
  std::optional<std::string> comdev;
  std::optional<std::string> nocd;
  // SIGHUP/SIGTERM seen (the call watch's answer); empty: never.
  std::function<bool()> hangup_signalled;
  // Timing and CTS seams of the drivers (left at their defaults in use).
  LineOptions tuning;
};

// Opens the line. Port 0: null and `error` empty. A line that cannot be
// opened or is not usable: null and `error` the message for the fatal exit
// (for the FOSSIL choice "FOSSIL driver not present! COM channel: " and the
// port); `detail`, when given, gets what went wrong with which device.
std::unique_ptr<SerialLine> ComOpen(const ComOpenRequest& r, std::string& error,
                                    std::string* detail = nullptr);

// What COMDEV makes of the port, for messages: "/dev/ttyS0", "standard I/O",
// "descriptor 5", "telnet on descriptor 5".
std::string ComDeviceName(const ComOpenRequest& r);

// The caller's line is the door's standard input or output: COMDEV is
// "stdio", or names a descriptor or device that is the very file of
// standard input or output (a host that writes its own number). The local
// console must then neither read stdin as a keyboard nor draw on stdout.
bool ComUsesStandardIo(const std::optional<std::string>& comdev);
