/*
 * Settles which descriptor carries the caller and whether telnet is spoken on it, then whether
 * standard input can serve as a separate console. Descriptors are examined only through the probe
 * passed in, so the decisions run without real sockets or terminals. ChooseLine fills a
 * LineChoice, and GiveLocalConsole takes that finished choice and compares its descriptor with
 * standard input. A refusal is explained in the error text, while a fallback to standard I/O is
 * told in the note.
 */
#include "bridge/line_choice.h"

namespace {

bool IsSocket(DescriptorKind k) {
  return k == DescriptorKind::kTcpSocket || k == DescriptorKind::kOtherSocket;
}

}  // namespace

std::string LineChoice::Comdev() const {
  // Telnet is tested first because it needs a number even on standard I/O: fd -1 with telnet gives
  // "telnet:0" through InFd().
  if (telnet) return "telnet:" + std::to_string(InFd());
  if (fd < 0) return "stdio";
  return "fd:" + std::to_string(fd);
}

std::optional<LineChoice> ChooseLine(const HostCall& call, std::optional<int> socket,
                                     TelnetMode telnet, const DescriptorProbe& probe,
                                     std::string& error) {
  LineChoice line;
  const Descriptor in = probe(0);
  // Starts as standard input's kind and stays so in each branch that falls back to standard I/O,
  // so the telnet switch below judges the line really taken.
  DescriptorKind kind = in.kind;
  if (socket) {
    Descriptor d = probe(*socket);
    if (d.kind == DescriptorKind::kClosed) {
      error = "descriptor " + std::to_string(*socket) + " is not open";
      return std::nullopt;
    }
    line.fd = *socket;
    kind = d.kind;
    line.note = "the line: descriptor " + std::to_string(*socket) + " (--socket)";
  } else if (call.comm != CommType::kLocal && call.handle) {
    const int handle = *call.handle;
    const std::string named = "the drop file's handle " + std::to_string(handle);
    Descriptor d = probe(handle);
    // A closed handle ends here too, as kClosed is neither a socket nor a terminal.
    if (!IsSocket(d.kind) && d.kind != DescriptorKind::kTerminal) {
      line.note = named + " is no line of this process; standard I/O used";
    } else if (handle <= 2 || d.SameFile(in)) {
      line.note = named + " is standard input itself; standard I/O used";
    } else if (IsSocket(d.kind) && in.kind == DescriptorKind::kTerminal) {
      // Two programs must not read one socket: the host relaying its pty
      // still reads the caller's socket, and the pty is the caller's.
      line.note = named + " is a socket, but standard input is a terminal: taken as the " +
                  "host's relay of the caller; standard I/O used (--socket " +
                  std::to_string(handle) + " takes the socket)";
    } else {
      line.fd = handle;
      kind = d.kind;
      line.note = "the line: " + named + " (DOOR32.SYS line 2)";
    }
  } else {
    line.note = "the line: standard I/O";
  }

  switch (telnet) {
    case TelnetMode::kOff: line.telnet = false; break;
    case TelnetMode::kAuto: line.telnet = kind == DescriptorKind::kTcpSocket; break;
    case TelnetMode::kOn:
      // Wider than auto: a socket that is not TCP gets telnet here as well.
      line.telnet = IsSocket(kind);
      if (!line.telnet) line.note += "; telnet asked for on a line that is no socket: raw bytes";
      break;
  }
  return line;
}

bool GiveLocalConsole(bool asked, const LineChoice& line, const DescriptorProbe& probe,
                      std::string& error) {
  if (!asked) return false;
  const Descriptor in = probe(0);
  // Must come before the probe of line.fd, which is -1 for plain standard I/O.
  if (line.OnStandardIo()) {
    error = "--console: standard I/O is the caller's line, not a terminal of the sysop's";
  } else if (in.kind != DescriptorKind::kTerminal) {
    error = "--console: standard input is not a terminal";
  } else if (probe(line.fd).SameFile(in)) {
    error = "--console: standard input is the caller's line";
  } else {
    return true;
  }
  // Reached only by the three refusals, so the hint always follows a reason.
  error += " (leave --console out and watch the node with zorbwatch)";
  return false;
}
