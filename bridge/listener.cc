#include "bridge/listener.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <climits>
#include <iostream>
#include <memory>

#include "bridge/bridge.h"
#include "bridge/charset_probe.h"
#include "bridge/door_process.h"
#include "bridge/game_dir.h"
#include "bridge/node_dir.h"
#include "bridge/pool_calls.h"
#include "bridge/rlogin_server.h"
#include "platform/real_clock.h"
#include "platform/unique_fd.h"
#include "serial/line_device.h"
#include "terminal/helpers.h"

namespace {

constexpr int64_t kLastWordMs = 2000;

// The prompt on a telnet socket. The caller's bytes are taken one at a
// time and never past an Enter: what was typed ahead after it stays in the
// socket for the door.
class SocketPrompt : public PromptLine {
 public:
  SocketPrompt(LineDevice& d, bool telnet) : d_(d), telnet_(telnet) {}
  bool Receive(std::string& data) override {
    bool alive = true;
    for (int i = 0; i < kReceiveBytes; ++i) {
      const std::size_t before = data.size();
      LineDevice::ReadResult r = d_.ReadAvailable(data, 1);
      if (r == LineDevice::ReadResult::kGone) {
        alive = false;
        break;
      }
      if (r == LineDevice::ReadResult::kWouldBlock) break;
      if (data.size() == before) continue;  // a telnet command
      const char last = data.back();
      if (last == '\r' && telnet_) TakeEnterTail(data);
      if (last == '\r' || last == '\n') break;
    }
    d_.Flush();
    return alive && !d_.Gone();
  }
  void Send(std::string_view text) override {
    d_.Queue(text.data(), text.size());
    d_.Flush();
  }

 private:
  // A telnet client sends Enter as CR LF or CR NUL; the second byte is part
  // of the Enter, and the codec drops it once it is read. It may come a
  // moment after the CR.
  void TakeEnterTail(std::string& data) {
    pollfd p{d_.InFd(), POLLIN, 0};
    if (poll(&p, 1, kEnterTailMs) <= 0) return;
    char next = 0;
    if (recv(d_.InFd(), &next, 1, MSG_PEEK | MSG_DONTWAIT) == 1 && (next == '\n' || next == '\0')) {
      d_.ReadAvailable(data, 1);
    }
  }

  static constexpr int kReceiveBytes = 512;
  static constexpr int kEnterTailMs = 100;
  LineDevice& d_;
  bool telnet_;
};

// Ends our side of a connection after a last word, and reads what the
// caller still sends (a telnet client's answers to our options) until it
// closes too or a moment has passed: closing on unread bytes would reset
// the connection, and the last word might never be shown.
void CloseAfterLastWord(int sock) {
  shutdown(sock, SHUT_WR);
  const int64_t deadline = MonotonicClockMs() + kLastWordMs;
  char sink[512];
  for (int64_t left = kLastWordMs; left > 0; left = deadline - MonotonicClockMs()) {
    pollfd p{sock, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
    if (recv(sock, sink, sizeof sink, MSG_DONTWAIT) <= 0) break;
  }
}

// A line about node `node`'s call for the sysop.
void SayForNode(int node, const std::string& line) {
  std::cerr << "zorbdoor: node " + std::to_string(node) + ": " + line + "\n" << std::flush;
}

}  // namespace

std::unique_ptr<PromptLine> SocketPromptLine(LineDevice& device, bool telnet) {
  return std::make_unique<SocketPrompt>(device, telnet);
}

bool TypedFirstLine::Receive(std::string& data) {
  if (typed_.empty()) return inner_.Receive(data);
  std::size_t end = typed_.find_first_of("\r\n");
  if (end == std::string::npos) {
    data += typed_;
    typed_.clear();
    return inner_.Receive(data);
  }
  ++end;
  if (typed_[end - 1] == '\r' && end < typed_.size() &&
      (typed_[end] == '\n' || typed_[end] == '\0'))
    ++end;
  data += typed_.substr(0, end);
  typed_.erase(0, end);
  return true;
}

std::optional<std::string> AskCallerName(PromptLine& line, Clock& clock, int node) {
  // One deadline for the whole prompt, counted from the connection's
  // start: a caller who sends a byte now and then cannot hold the node.
  NamePrompt prompt(node, clock.MonotonicMs());
  line.Send(prompt.Greeting());
  while (prompt.Asking()) {
    std::string data;
    if (!line.Receive(data)) return std::nullopt;
    if (std::string answer = prompt.Feed(data); !answer.empty()) line.Send(answer);
    // After an answer the next one may be waiting already.
    if (!prompt.Asking() || data.find_first_of("\r\n") != std::string::npos) continue;
    const int64_t left = prompt.DeadlineMs() - clock.MonotonicMs();
    if (left <= 0) {
      line.Send(prompt.TimeUp());
      return std::nullopt;
    }
    clock.WaitForInput(static_cast<int32_t>(std::min<int64_t>(left, INT32_MAX)));
  }
  if (prompt.Name().empty()) return std::nullopt;
  return prompt.Name();
}

std::string PromptedName(const BridgeOptions& options, std::string name) {
  if (!options.boards_file.empty())
    std::erase_if(name, [](char c) { return c == '[' || c == ']'; });
  return name;
}

HostCall ListenerCaller(const BridgeOptions& options, const std::string& name, int node) {
  HostCall call;
  call.kind = DropKind::kDoor32Sys;
  call.real_name = name;
  call.security = options.security;
  call.minutes_left = options.minutes;
  call.graphics = 'Y';
  call.node = node;
  call.speed = 38400;
  call.comm = CommType::kTelnet;
  call.bbs_id = "zorbdoor listener";
  return call;
}

std::string NodesText(int nodes) {
  return std::to_string(nodes) + (nodes == 1 ? " node" : " nodes");
}

std::string BusyMessage(int nodes) {
  std::string who = nodes == 1 ? "The only node is" : "All " + std::to_string(nodes) + " nodes are";
  return "\r\n" + who + " busy. Please call again later.\r\n";
}

namespace {

// The game directory may have gone bad since the server started: the
// caller hears so at once instead of giving a name for nothing.
bool GameAvailable(const BridgeOptions& options, LineDevice& device, int sock, int node) {
  std::string why;
  if (CheckGameDir(options.game_dir, why)) return true;
  SayForNode(node, "the game is unavailable: " + why);
  const std::string text = std::string("\r\n") + kGameUnavailable + "\r\n";
  device.Queue(text.data(), text.size());
  device.Flush();
  CloseAfterLastWord(sock);
  return false;
}

// The caller's character set into `run`, asked before the name prompt
// (which passes over a report that comes too late as over any other
// escape sequence); the keys typed meanwhile into `typed`. False when the
// caller left during the probe.
bool FindCharset(const BridgeOptions& options, LineDevice& device, Clock& clock, bool telnet,
                 CallRun& run, std::string& typed) {
  // A browser's front speaks UTF-8 to the browser itself: the door's
  // CP437 goes to it as it is, and no probe is needed.
  run.utf8 = telnet && options.Utf8() == Utf8Mode::kOn;
  if (!telnet || options.Utf8() != Utf8Mode::kAuto) return true;
  CharsetAnswer answer = ProbeCharsetOn(device, clock);
  if (answer.gone) return false;
  run.utf8 = answer.utf8;
  run.charset_note = CharsetNote(answer);
  typed = std::move(answer.typed);
  return true;
}

// The door leaves the cursor where its last screen left it (a clear screen
// homes it on a PC's console, not on a VT100): the client's own goodbye
// starts on a line of its own, in plain colours.
void EndCallLine(LineDevice& device) {
  if (device.Gone()) return;
  device.Queue(kEndOfCall, sizeof kEndOfCall - 1);
  device.Flush();
}

// A connection's whole call in its own process: the game's state checked,
// the character set found, the name asked, the door run.
int ServeConnection(const BridgeOptions& options, int sock, int node, bool telnet) {
  RealClock clock;
  clock.Watch(sock);
  std::string call_error;
  auto device = LineDevice::Adopt(sock, sock, telnet, call_error);
  if (!device) {
    SayForNode(node, call_error);
    return kBridgeFailure;
  }
  if (!GameAvailable(options, *device, sock, node)) return kBridgeFailure;
  CallRun run;
  run.node = node;
  run.detach_stdio = true;
  std::string typed;
  if (!FindCharset(options, *device, clock, telnet, run, typed)) return 0;
  auto socket_prompt = SocketPromptLine(*device, telnet);
  TypedFirstLine prompt(*socket_prompt, std::move(typed));
  std::optional<std::string> name = AskCallerName(prompt, clock, node);
  if (!name) return 0;
  *name = PromptedName(options, std::move(*name));
  SayForNode(node, "the caller is " + *name);
  run.typed_ahead = prompt.Unread();
  run.device = device.get();
  LineChoice line;
  line.fd = sock;
  line.telnet = telnet;
  int code = RunCall(options, ListenerCaller(options, *name, node), line, run, clock, call_error);
  if (!call_error.empty()) SayForNode(node, call_error);
  EndCallLine(*device);
  return code;
}

// The telnet port, announced; false (`error` set) when it cannot be had.
bool OpenTelnetPort(const BridgeOptions& options, UniqueFd& listening, std::string& error) {
  listening.Reset(OpenListener(options.bind, *options.listen_port, error));
  if (!listening.Valid()) return false;
  // One write: the web front writes to the same stream.
  std::cerr << "zorbdoor: listening on " + options.bind + " port " +
                   std::to_string(ListenerPort(listening.Get())) + ", " +
                   NodesText(options.max_nodes) + "; state in " + options.StateDir() + "\n"
            << std::flush;
  return true;
}

}  // namespace

int RunListener(const BridgeOptions& options, int handoff_fd, std::string& error) {
  UniqueFd listening;
  if (options.listen_port && !OpenTelnetPort(options, listening, error)) return kBridgeFailure;

  ListenerSetup setup;
  setup.max_nodes = options.max_nodes;
  setup.handoff_fd = handoff_fd;
  setup.busy_message = BusyMessage(options.max_nodes);
  setup.unavailable_message = kUnavailableMessage;
  setup.usable = [&options](int node, std::string& why) {
    return NodeDir::Usable(options.StateDir(), node, why);
  };
  setup.log = [](const std::string& line) {
    std::cerr << "zorbdoor: " + line + "\n" << std::flush;
  };
  setup.call = [&options](int sock, int node, bool telnet) {
    return ServeConnection(options, sock, node, telnet);
  };
  // The web front's callers are served in this process, without a copy
  // of it per call.
  RealClock clock;
  std::unique_ptr<PoolCalls> web_calls;
  if (handoff_fd >= 0) {
    web_calls = std::make_unique<PoolCalls>(options, clock, SayForNode);
    setup.handed = web_calls.get();
  }
  std::unique_ptr<ArrivalGate> rlogin;
  if (options.rlogin_port) {
    rlogin = OpenRloginGate(options, setup.log, error);
    if (!rlogin) return kBridgeFailure;
    setup.gate = rlogin.get();
  }
  int result = ServeListener(listening.Get(), setup);
  // An ended web front has been logged already.
  if (result < 0 && handoff_fd < 0) error = "cannot wait for signals";
  return result < 0 ? kBridgeFailure : 0;
}
