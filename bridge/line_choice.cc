/*
 * Settles which descriptor the door talks on, then whether telnet runs over it. The command line's
 * socket comes first, then the drop file's handle, then standard I/O; the kind found for the
 * chosen one decides the telnet setting. Comdev() puts the result into words for the door.
 */
#include "bridge/line_choice.h"

namespace {

bool IsSocket(DescriptorKind k) {
  return k == DescriptorKind::kTcpSocket || k == DescriptorKind::kOtherSocket;
}

}  // namespace

std::string LineChoice::Comdev() const {
  // Telnet is tested first because standard I/O can be a socket too: fd -1 then gives "telnet:0".
  if (telnet) return "telnet:" + std::to_string(InFd());
  if (fd < 0) return "stdio";
  return "fd:" + std::to_string(fd);
}

std::optional<LineChoice> ChooseLine(const HostCall& call, std::optional<int> socket,
                                     TelnetMode telnet,
                                     const std::function<DescriptorKind(int)>& probe,
                                     std::string& error) {
  LineChoice line;
  DescriptorKind kind;
  if (socket) {
    kind = probe(*socket);
    if (kind == DescriptorKind::kClosed) {
      error = "descriptor " + std::to_string(*socket) + " is not open";
      return std::nullopt;
    }
    line.fd = *socket;
  } else if (call.comm != CommType::kLocal && call.handle) {
    kind = probe(*call.handle);
    if (IsSocket(kind) || kind == DescriptorKind::kTerminal) {
      line.fd = *call.handle;
    } else {
      line.note = "handle " + std::to_string(*call.handle) +
                  " of the drop file is no line of this process; standard I/O used";
      // Probed again so that the telnet decision below rests on the line really used, not on the
      // refused handle.
      kind = probe(0);
    }
  } else {
    kind = probe(0);
  }

  switch (telnet) {
    case TelnetMode::kOff: line.telnet = false; break;
    case TelnetMode::kAuto: line.telnet = kind == DescriptorKind::kTcpSocket; break;
    case TelnetMode::kOn:
      line.telnet = IsSocket(kind);
      if (!line.telnet) {
        // The note may already tell of a refused handle; both remarks are kept.
        if (!line.note.empty()) line.note += "; ";
        line.note += "telnet asked for on a line that is no socket; raw bytes";
      }
      break;
  }
  return line;
}
