// Which line the door gets, told to it in COMDEV: the host's standard I/O,
// or the descriptor the host handed over (DOOR32.SYS line 2, or given on
// the command line), raw or speaking telnet; and whether the door gets a
// local console of the sysop's.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "bridge/drop_files.h"

enum class TelnetMode { kAuto, kOn, kOff };

// What a descriptor of this process is.
enum class DescriptorKind { kClosed, kTcpSocket, kOtherSocket, kTerminal, kOther };

struct Descriptor {
  DescriptorKind kind = DescriptorKind::kClosed;
  // The file it is open on: two descriptors on the same are one line.
  uint64_t device = 0, inode = 0;

  bool SameFile(const Descriptor& other) const {
    return kind != DescriptorKind::kClosed && other.kind == kind && device == other.device &&
           inode == other.inode;
  }
};

struct LineChoice {
  int fd = -1;          // -1: standard input and output
  bool telnet = false;  // the door speaks telnet on it
  std::string note;     // which line was taken and why, for the log

  // COMDEV for the door: "stdio", "fd:N" or "telnet:N".
  std::string Comdev() const;
  // The descriptors the caller's bytes come in on and go out on.
  int InFd() const { return fd < 0 ? 0 : fd; }
  int OutFd() const { return fd < 0 ? 1 : fd; }
  // The caller is on this process's standard I/O (the door then has it as
  // its own standard I/O too).
  bool OnStandardIo() const { return fd <= 2; }
};

using DescriptorProbe = std::function<Descriptor(int)>;

// `socket` from the command line wins and must be open. Else the host's
// handle counts when this process has it open as a socket or a terminal
// other than standard input (a host on standard I/O may still fill in its
// own number), except that a socket beside a terminal on standard input
// gives way to the terminal: a host that relays the caller through a pty
// may leave the caller's socket open to its child, and then the pty is the
// caller's line and the socket is still read by the host. Telnet on auto:
// on for a TCP socket only (so off for an SSH session's pipe or socket
// pair). nullopt and `error` when the line asked for is not there.
std::optional<LineChoice> ChooseLine(const HostCall& call, std::optional<int> socket,
                                     TelnetMode telnet, const DescriptorProbe& probe,
                                     std::string& error);

// Whether the door keeps this process's standard I/O as a local console of
// the sysop's (`--console`): only when asked for, and only on a terminal
// that is not the caller's line. False without `error` when not asked for;
// false with `error` when asked for where it cannot be given.
bool GiveLocalConsole(bool asked, const LineChoice& line, const DescriptorProbe& probe,
                      std::string& error);
