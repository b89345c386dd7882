// zorbdoor --listen: a telnet listener for trying the door without a BBS.
// Each connection gets the lowest free node, is asked for a name as a
// board's login would ask, becomes a made-up caller with its own node
// directory, and plays on its socket with the door speaking telnet.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "bridge/drop_files.h"
#include "bridge/name_prompt.h"
#include "bridge/options.h"
#include "platform/clock.h"

class LineDevice;

// The caller's side during the name prompt.
class PromptLine {
 public:
  virtual ~PromptLine() = default;
  // Appends what the caller typed since the last call, but nothing past an
  // Enter (CR or LF, with the LF or NUL that telnet sends after a CR):
  // what follows it is left unread, for the next prompt or for the door.
  // False once the caller has hung up.
  virtual bool Receive(std::string& data) = 0;
  virtual void Send(std::string_view text) = 0;
};

// The prompt on a caller's socket. On telnet an Enter may be CR LF or CR
// NUL, the second byte a moment after the CR, and the prompt waits for it
// briefly; a browser's tab (no telnet) sends a bare CR, which ends the
// line at once.
std::unique_ptr<PromptLine> SocketPromptLine(LineDevice& device, bool telnet = true);

// The prompt on `inner` after keys read before it (while the terminal was
// probed): those come first, an Enter at a time as Receive promises.
// Unread() is what the prompt left of them, for the door.
class TypedFirstLine : public PromptLine {
 public:
  TypedFirstLine(PromptLine& inner, std::string typed) : inner_(inner), typed_(std::move(typed)) {}
  bool Receive(std::string& data) override;
  void Send(std::string_view text) override { inner_.Send(text); }
  const std::string& Unread() const { return typed_; }

 private:
  PromptLine& inner_;
  std::string typed_;
};

// Asks for the caller's name (echoing, with Backspace), at most three
// times. Upper case, blanks squeezed, cut to the name field. nullopt when
// the caller hangs up, gives no name or has given none when the time-out
// is over.
std::optional<std::string> AskCallerName(PromptLine& line, Clock& clock, int node);

// The name a caller gave at the prompt as the call takes it: on a league's
// server a name that ends in "[TAG]" is a board's caller, which nobody at
// the prompt may take.
std::string PromptedName(const BridgeOptions& options, std::string name);

// The made-up caller of a listener's connection.
HostCall ListenerCaller(const BridgeOptions& options, const std::string& name, int node);

// "1 node", "4 nodes".
std::string NodesText(int nodes);

// What the listener sends when the door has ended a call it served:
// attributes reset, the cursor at the start of a cleared line.
constexpr char kEndOfCall[] = "\x1b[0m\r\n\x1b[K";

// The text a connection beyond the last node gets.
std::string BusyMessage(int nodes);
// The text a connection gets when the free nodes cannot be used.
constexpr const char* kUnavailableMessage =
    "\r\nThe board is not available now. Please call again later.\r\n";

// Runs the node pool until it is stopped: the telnet port when
// --listen gave one, and the callers handed over on `handoff_fd` (-1:
// none). kBridgeFailure and `error` when it cannot listen.
int RunListener(const BridgeOptions& options, int handoff_fd, std::string& error);
