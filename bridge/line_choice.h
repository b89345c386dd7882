// Which line the door gets, told to it in COMDEV: the host's standard I/O,
// or the descriptor the host handed over (DOOR32.SYS line 2, or given on
// the command line), raw or speaking telnet.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "bridge/drop_files.h"

enum class TelnetMode { kAuto, kOn, kOff };

// What a descriptor of this process is.
enum class DescriptorKind { kClosed, kTcpSocket, kOtherSocket, kTerminal, kOther };

struct LineChoice {
  int fd = -1;          // -1: standard input and output
  bool telnet = false;  // the door speaks telnet on it
  std::string note;     // what was made of the host's word, for the log

  // COMDEV for the door: "stdio", "fd:N" or "telnet:N".
  std::string Comdev() const;
  // The descriptors the caller's bytes come in on and go out on.
  int InFd() const { return fd < 0 ? 0 : fd; }
  int OutFd() const { return fd < 0 ? 1 : fd; }
};

// The host's handle counts when this process has it open as a socket or a
// terminal (a host on standard I/O may still fill in its own number);
// `socket` from the command line wins and must be open. Telnet on auto:
// on for a TCP socket only (so off for an SSH session's pipe or socket
// pair). nullopt and `error` when the line asked for is not there.
std::optional<LineChoice> ChooseLine(const HostCall& call, std::optional<int> socket,
                                     TelnetMode telnet,
                                     const std::function<DescriptorKind(int)>& probe,
                                     std::string& error);
