// The RLogin handshake (RFC 1282) as the server reads it, and the window
// size messages the client sends afterwards. Pure and incremental: bytes go
// in as the socket gives them, cut anywhere.
//
// The client opens with one NUL, then three NUL-terminated fields:
// client-user, server-user and "terminal/speed". The server answers one
// NUL; from then on the session is raw 8-bit both ways, except that a
// client asked for its window size (the server's urgent byte 80h) sends
// FF FF 73 73 and then rows, columns, x pixels and y pixels, each 16 bits
// in network order, now and at every resize.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// How long a connection may take to finish its handshake.
constexpr int64_t kRloginHandshakeMs = 10 * 1000;
// No field of a real client comes near this; a longer one is refused
// without being kept.
constexpr std::size_t kRloginFieldLimit = 256;

struct RloginHandshake {
  std::string client_user;
  std::string server_user;
  std::string terminal;  // before the '/': empty, a terminal type or "xtrn=CODE"
  std::string speed;     // after the '/': may be empty
};

class RloginHandshakeParser {
 public:
  enum class State { kReading, kDone, kFailed };

  explicit RloginHandshakeParser(int64_t started_ms)
      : deadline_ms_(started_ms + kRloginHandshakeMs) {}

  // Takes the next bytes. Once done, every further byte (the rest of this
  // piece and any later one) is the caller's typing, kept in Trailing().
  State Feed(std::string_view bytes);
  State state() const { return state_; }
  // Past the deadline without being done.
  bool Expired(int64_t now_ms) const { return state_ == State::kReading && now_ms >= deadline_ms_; }
  int64_t DeadlineMs() const { return deadline_ms_; }

  const RloginHandshake& Handshake() const { return handshake_; }
  // Why it failed, for the sysop's log.
  const std::string& Error() const { return error_; }
  // The caller's first keys, sent after the handshake.
  std::string TakeTrailing() { return std::move(trailing_); }

 private:
  void Fail(std::string why);

  int64_t deadline_ms_;
  State state_ = State::kReading;
  int field_ = -1;  // -1: the opening NUL; 0..2: the three fields
  std::string current_;
  RloginHandshake handshake_;
  std::string trailing_;
  std::string error_;
};

struct WindowSize {
  int rows = 0;
  int columns = 0;
  int x_pixels = 0;
  int y_pixels = 0;
  friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

// Takes the window size messages out of the caller's bytes, wherever they
// fall and however they are cut; all other bytes pass in order. The start
// of a message that may still be one is held back until it is decided.
class WindowSizeFilter {
 public:
  // The caller's bytes without the messages; `latest` gets the last size
  // that came in them (untouched when none did).
  std::string Filter(std::string_view bytes, std::optional<WindowSize>& latest);

 private:
  std::string held_;
};

// The window size message a client sends, for tests and tools.
std::string WindowSizeMessage(const WindowSize& size);
