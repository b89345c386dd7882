/*
 * Accepts RLogin connections inside the pool's loop, reads their handshakes without blocking, and
 * hands each identified caller on as a Ready whose function runs the call. The loop calls
 * AddPolls, polls, then calls Handle with the same descriptors, and Handle relies on their order.
 * Whatever may be slow (the secret check, the character set probe, the door) is left to
 * RunRloginCall, in the call's own process. Ports, pending connections and callers refer to the
 * gate's list of boards, which therefore stays unchanged once listening starts.
 */
#include "bridge/rlogin_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <iostream>

#include "bridge/bridge.h"
#include "bridge/charset_probe.h"
#include "bridge/league_ledger.h"
#include "model/ascii.h"
#include "model/log_text.h"
#include "platform/real_clock.h"
#include "platform/unique_fd.h"
#include "serial/line_device.h"

namespace {

// The urgent byte that asks the client for its window size.
constexpr char kWindowSizeRequest = '\x80';
// Bounds one round's accepts so that a burst can't hold up the loop; connections left in the queue
// make the next poll report the port again.
constexpr int kAcceptsPerRound = 64;

// Gives both families one 16-byte form: an IPv4 address becomes ten zero bytes, FF FF and its four
// bytes. An unknown family gives all zeros.
std::array<uint8_t, 16> PeerAddress(const sockaddr_storage& addr) {
  std::array<uint8_t, 16> out{};
  if (addr.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&addr);
    out[10] = out[11] = 0xFF;
    std::memcpy(&out[12], &v4->sin_addr, 4);
  } else if (addr.ss_family == AF_INET6) {
    std::memcpy(out.data(), &reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_addr, 16);
  }
  return out;
}

// Best effort: the send doesn't wait for a client that isn't reading, and a closed connection
// gives an error instead of SIGPIPE. Text that doesn't fit the socket's buffer is dropped.
void SendText(int fd, std::string_view text) {
  (void)send(fd, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

// Sends the refusal's line and hangs up.
void Turn(int fd, const std::string& line) {
  SendText(fd, "\r\n" + line + "\r\n");
  // Shuts the connection down without closing the descriptor, which stays with its owner. This
  // ends the line even while another process holds a copy of the socket.
  shutdown(fd, SHUT_RDWR);
}

void LogLine(const std::string& line) { std::cerr << "zorbdoor: " + line + "\n" << std::flush; }

std::string RefusalLog(const std::string& address, const RloginRefusal& r) {
  return "rlogin: refused " + address + (r.tag.empty() ? "" : " tag " + LogText(r.tag)) + ": " +
         r.reason;
}

// Slow on purpose: checked in the call's process, away from the loop that
// takes the other connections. A wrong secret is told and logged.
bool SecretAccepted(const Board& board, const RloginHandshake& handshake, int sock,
                    const std::string& address) {
  // A board without a stored hash asks for no secret. Otherwise the client-user field carries it.
  if (board.secret_hash.empty() || SecretMatches(handshake.client_user, board.secret_hash))
    return true;
  RloginRefusal r = WrongSecret(board);
  Turn(sock, r.line);
  LogLine(RefusalLog(address, r));
  return false;
}

// The caller's bytes without the client's window size messages, each size
// logged for the node.
std::function<std::string(std::string_view)> WindowSizeLogger(const std::string& who) {
  // Shared because std::function copies its callable: every copy must use the same filter, or a
  // message cut between two pieces would lose its held start.
  auto sizes = std::make_shared<WindowSizeFilter>();
  return [sizes, who](std::string_view bytes) {
    std::optional<WindowSize> size;
    std::string keys = sizes->Filter(bytes, size);
    // Two messages in one piece leave only the last size here. A size of 25 rows and 80 columns is
    // logged as 80x25.
    if (size)
      LogLine(who + "window " + std::to_string(size->columns) + "x" + std::to_string(size->rows) +
              " (" + std::to_string(size->x_pixels) + "x" + std::to_string(size->y_pixels) +
              " pixels)");
    return keys;
  };
}

// The caller's character set into `run`, the keys typed meanwhile after
// the handshake's; false when the caller left during the probe.
bool FindRloginCharset(const BridgeOptions& options, LineDevice& device, Clock& clock,
                       CallRun& run) {
  // Any setting but automatic decides the matter here, without a probe.
  run.utf8 = options.Utf8() == Utf8Mode::kOn;
  if (options.Utf8() != Utf8Mode::kAuto) return true;
  CharsetAnswer answer = ProbeCharsetOn(device, clock, kCharsetProbeMs, run.line_filter);
  if (answer.gone) return false;
  run.utf8 = answer.utf8;
  run.charset_note = CharsetNote(answer);
  // Appended, so that keys sent along with the handshake stay ahead of those typed during the
  // probe.
  run.typed_ahead += answer.typed;
  return true;
}

// The board's round in the league's ledger: the player's last game before
// the call and after it.
void NoteRound(const BridgeOptions& options, const RloginCaller& caller, const std::string& before,
               const std::string& who) {
  // `before` has to be read ahead of the call; the second reading is made here, after it, so the
  // ledger gets both sides of the round.
  std::string ledger_error;
  if (!NoteLeagueRound(options.game_dir, caller.board->tag, caller.player, before,
                       LastPlayedOf(options.game_dir, caller.player), ledger_error))
    LogLine(who + ledger_error);
}

// One call, in its own process, on a node of its own.
int RunRloginCall(const BridgeOptions& options, int sock, int node, const RloginCaller& caller,
                  const RloginHandshake& handshake, const std::string& trailing,
                  const std::string& address) {
  const Board& board = *caller.board;
  // A wrong secret, like a caller who leaves during the probe, ends with 0; kBridgeFailure is
  // returned when the line can't be set up.
  if (!SecretAccepted(board, handshake, sock, address)) return 0;
  // The gate accepted this socket as non-blocking for its loop; the call has a process to itself
  // and uses it blocking.
  fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) & ~O_NONBLOCK);
  RealClock clock;
  clock.Watch(sock);
  std::string error;
  auto device = LineDevice::Adopt(sock, sock, false, error);
  if (!device) {
    LogLine("node " + std::to_string(node) + ": " + error);
    return kBridgeFailure;
  }
  const std::string who = "node " + std::to_string(node) + ": ";
  CallRun run;
  run.node = node;
  run.detach_stdio = true;
  run.line_filter = WindowSizeLogger(who);
  // Keys that came with the handshake go through the same filter as later ones, so a size message
  // that starts here and ends in the next piece is still taken out.
  run.typed_ahead = run.line_filter(trailing);
  if (!FindRloginCharset(options, *device, clock, run)) return 0;
  run.device = device.get();
  LineChoice line;
  line.fd = sock;
  // After the handshake the stream is raw, so an FF byte is data and no telnet command.
  line.telnet = false;
  HostCall call = RloginHostCall(options, caller, handshake, node);
  call.notes.push_back("RLogin from board " + board.tag + " (" + board.name + ") at " + address +
                       ", terminal \"" + handshake.terminal + "\", speed \"" + handshake.speed +
                       "\"");
  const std::string before = LastPlayedOf(options.game_dir, caller.player);
  int code = RunCall(options, call, line, run, clock, error);
  if (!error.empty()) LogLine(who + error);
  NoteRound(options, caller, before, who);
  return code;
}

// Pending connections are kept oldest first; both the deadline in WaitMs and the choice of which
// one to drop depend on that.
class RloginGate : public ArrivalGate {
 public:
  RloginGate(const BridgeOptions& options, std::vector<Board> boards,
             std::function<void(const std::string&)> log)
      : options_(options), boards_(std::move(boards)), log_(std::move(log)) {}

  // Opens the shared port first, with no board tied to it, then one port for each board that names
  // its own. options_.rlogin_port must be set. The first failure stops the rest and leaves its
  // reason in `error`.
  bool Listen(std::string& error) {
    auto open = [&](int port, const Board* board) {
      UniqueFd fd(OpenListener(options_.bind, port, error));
      if (!fd.Valid()) return false;
      // A deeper queue than the telnet port's: many boards' callers may
      // come in one moment.
      listen(fd.Get(), SOMAXCONN);
      // Accept loops until accept4 fails; on a blocking listener that last call would stall the
      // whole loop.
      fcntl(fd.Get(), F_SETFL, fcntl(fd.Get(), F_GETFL) | O_NONBLOCK);
      log_("rlogin: listening on " + options_.bind + " port " +
           std::to_string(ListenerPort(fd.Get())) +
           (board ? ", for board " + board->tag
                  : ", for " + std::to_string(boards_.size()) + " boards"));
      ports_.push_back({std::move(fd), board});
      return true;
    };
    if (!open(*options_.rlogin_port, nullptr)) return false;
    for (const Board& b : boards_) {
      if (b.port && !open(*b.port, &b)) return false;
    }
    return true;
  }

  // Ports first, then pending connections: Handle finds its entries by this order.
  void AddPolls(std::vector<pollfd>& fds) override {
    for (const Port& p : ports_) fds.push_back({p.fd.Get(), POLLIN, 0});
    for (const Pending& p : pending_) fds.push_back({p.fd.Get(), POLLIN, 0});
    polled_ = pending_.size();
  }

  int WaitMs() const override {
    // -1 lets poll wait without a limit. With a deadline at 15000, a clock at 12000 gives 3000,
    // and one at 16000 gives 0.
    if (pending_.empty()) return -1;
    // The oldest has the nearest deadline.
    int64_t left = pending_.front().parser.DeadlineMs() - clock_.MonotonicMs();
    return static_cast<int>(std::clamp<int64_t>(left, 0, 60 * 1000));
  }

  void Handle(const std::vector<pollfd>& fds, std::size_t first,
              std::vector<Ready>& ready) override {
    // The waiting handshakes first: those polled are the first `polled_`.
    const std::size_t at = first + ports_.size();
    // Finished connections are marked, not erased at once, so that index i keeps matching its
    // entry in `fds`.
    std::vector<bool> finished(pending_.size(), false);
    for (std::size_t i = 0; i < polled_ && i < pending_.size(); ++i) {
      if (fds[at + i].revents != 0) finished[i] = Read(pending_[i], ready);
    }
    const int64_t now = clock_.MonotonicMs();
    std::deque<Pending> left;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
      Pending& p = pending_[i];
      // Not carried over to `left`, so it goes when pending_ is replaced. Being skipped here also
      // keeps a handshake completed at the last moment from being reported as expired.
      if (finished[i]) continue;
      if (p.parser.Expired(now)) {
        log_("rlogin: " + p.address + ": no handshake within " +
             std::to_string(kRloginHandshakeMs / 1000) + " seconds");
        Turn(p.fd.Get(), "Quizzaro: no RLogin handshake came; goodbye.");
        continue;
      }
      left.push_back(std::move(p));
    }
    pending_ = std::move(left);
    // Accepting comes last because it appends to pending_ and may drop its front, which would
    // shift the indexes used above.
    for (std::size_t i = 0; i < ports_.size(); ++i) {
      if (fds[first + i].revents != 0) Accept(ports_[i]);
    }
  }

  // Releases only the call process's copies. A shutdown here would cut the connections the pool is
  // still serving.
  void CloseInCall() override {
    for (Port& p : ports_) p.fd.Reset();
    for (Pending& p : pending_) p.fd.Reset();
  }

 private:
  struct Port {
    UniqueFd fd;
    const Board* board;
  };
  struct Pending {
    UniqueFd fd;
    RloginHandshakeParser parser;
    // Null when the connection came in on the shared port.
    const Board* port_board;
    std::array<uint8_t, 16> peer;
    std::string address;
  };

  void Accept(const Port& port) {
    for (int n = 0; n < kAcceptsPerRound; ++n) {
      sockaddr_storage addr{};
      socklen_t len = sizeof addr;
      int fd = accept4(port.fd.Get(), reinterpret_cast<sockaddr*>(&addr), &len,
                       SOCK_CLOEXEC | SOCK_NONBLOCK);
      // An empty queue and a real error both end the round.
      if (fd < 0) return;
      // At the limit the newcomer is still taken and the oldest makes room, so stalled connections
      // can't keep new callers out.
      if (pending_.size() >= kRloginPendingLimit) {
        Pending& oldest = pending_.front();
        log_("rlogin: " + std::to_string(pending_.size()) +
             " handshakes unfinished; dropped the oldest, from " + oldest.address);
        shutdown(oldest.fd.Get(), SHUT_RDWR);
        pending_.pop_front();
      }
      auto peer = PeerAddress(addr);
      // The deadline runs from the accept, not from the first byte, so a silent connection expires
      // too.
      pending_.push_back(Pending{UniqueFd(fd), RloginHandshakeParser(clock_.MonotonicMs()),
                                 port.board, peer, AddressText(peer)});
    }
  }

  // Reads what the connection sent; true when it is done with here (handed
  // on, refused or gone).
  bool Read(Pending& p, std::vector<Ready>& ready) {
    char buf[1024];
    ssize_t n = recv(p.fd.Get(), buf, sizeof buf, 0);
    // Nothing to read yet: the connection stays pending until a later poll or its deadline.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return false;
    if (n <= 0) return true;  // gone before finishing: nothing to tell
    auto state = p.parser.Feed(std::string_view(buf, static_cast<std::size_t>(n)));
    // One recv per round; a longer handshake goes on at the next poll, with the parser keeping its
    // place.
    if (state == RloginHandshakeParser::State::kReading) return false;
    if (state == RloginHandshakeParser::State::kFailed) {
      log_("rlogin: refused " + p.address + ": " + p.parser.Error());
      Turn(p.fd.Get(), "Quizzaro: that was no RLogin handshake this server takes.");
      return true;
    }
    // The handshake is taken whatever follows: a refusal reaches the
    // client as text, after its NUL.
    SendText(p.fd.Get(), std::string(1, '\0'));
    auto who = IdentifyRloginCaller(boards_, p.port_board, p.parser.Handshake(), p.peer);
    if (auto* r = std::get_if<RloginRefusal>(&who)) {
      Turn(p.fd.Get(), r->line);
      log_(RefusalLog(p.address, *r));
      return true;
    }
    (void)send(p.fd.Get(), &kWindowSizeRequest, 1, MSG_OOB | MSG_DONTWAIT | MSG_NOSIGNAL);
    RloginCaller caller = std::get<RloginCaller>(who);
    Ready r;
    r.who = LogText(caller.player) + " from " + p.address;
    // Runs after this Pending is gone, so it holds its own copies of what it needs. The socket's
    // number is taken here, before Release below empties the UniqueFd.
    r.call = [this, caller, handshake = p.parser.Handshake(), trailing = p.parser.TakeTrailing(),
              sock = p.fd.Get(), address = p.address](int node) {
      return RunRloginCall(options_, sock, node, caller, handshake, trailing, address);
    };
    // Ownership passes to the Ready; otherwise dropping the Pending would close the caller's line.
    r.socket = p.fd.Release();
    ready.push_back(std::move(r));
    return true;
  }

  const BridgeOptions& options_;
  std::vector<Board> boards_;
  std::function<void(const std::string&)> log_;
  // Mutable so that WaitMs, a const method, can read the time.
  mutable RealClock clock_;
  std::vector<Port> ports_;
  std::deque<Pending> pending_;
  // How many pending connections the last AddPolls listed; Handle reads no poll result beyond
  // them.
  std::size_t polled_ = 0;
};

}  // namespace

// Returns null with the reason in `error` when the boards can't be read, a port clashes or a
// listener fails to open.
std::unique_ptr<ArrivalGate> OpenRloginGate(const BridgeOptions& options,
                                            std::function<void(const std::string&)> log,
                                            std::string& error) {
  auto boards = ReadBoardsFile(options.boards_file, error);
  if (!boards) return nullptr;
  for (const Board& b : *boards) {
    // Checked before any port is opened, so that the message names the board at fault. Boards
    // without a port of their own are skipped.
    if (b.port && (b.port == options.rlogin_port || b.port == options.listen_port ||
                   b.port == options.web_port)) {
      error =
          "board " + b.tag + "'s port " + std::to_string(*b.port) + " is taken by another front";
      return nullptr;
    }
  }
  auto gate = std::make_unique<RloginGate>(options, std::move(*boards), std::move(log));
  if (!gate->Listen(error)) return nullptr;
  return gate;
}

HostCall RloginHostCall(const BridgeOptions& options, const RloginCaller& caller,
                        const RloginHandshake& handshake, int node) {
  HostCall call;
  call.kind = DropKind::kDoor32Sys;
  call.real_name = caller.player;
  // The board's own security level wins; the general option fills in when it has none.
  call.security = caller.board->security.value_or(options.security);
  call.minutes_left = caller.board->minutes;
  call.graphics = 'Y';
  call.node = node;
  auto speed = DecimalValue(handshake.speed);
  // The client's text is used only from 1 to 1000000000, which fits even a 32-bit long: "115200"
  // is kept, while "0" or an empty speed becomes 38400.
  call.speed = speed && *speed > 0 && *speed <= 1000000000 ? static_cast<long>(*speed) : 38400;
  call.comm = CommType::kTelnet;
  call.bbs_id = "zorbdoor rlogin " + caller.board->tag;
  return call;
}
