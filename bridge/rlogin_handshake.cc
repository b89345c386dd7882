/*
 * Turns a client's raw bytes into a finished handshake, and later strips window size messages from
 * its keys. The parser goes byte by byte and keeps a partial field in current_, so a piece may end
 * anywhere; once done or failed it stays so. The filter is a separate object with a partial
 * message of its own in held_, so one connection's bytes must all pass through the same filter, in
 * order.
 */
#include "bridge/rlogin_handshake.h"

#include <array>

namespace {

constexpr std::array<uint8_t, 4> kCookie = {0xFF, 0xFF, 0x73, 0x73};
constexpr std::size_t kMessageSize = 12;

int Word(const std::string& m, std::size_t at) {
  // The casts matter where char is signed: a byte such as 80h would otherwise be sign-extended.
  // Bytes 02 80 give 2 * 256 + 128 = 640.
  return (static_cast<uint8_t>(m[at]) << 8) | static_cast<uint8_t>(m[at + 1]);
}

// Whether `held` can still grow into a whole message.
bool MayBeMessage(const std::string& held) {
  // Only the first four bytes are compared; the eight size bytes after them may hold any value.
  for (std::size_t i = 0; i < held.size() && i < kCookie.size(); ++i) {
    if (static_cast<uint8_t>(held[i]) != kCookie[i]) return false;
  }
  return true;
}

}  // namespace

void RloginHandshakeParser::Fail(std::string why) {
  state_ = State::kFailed;
  error_ = std::move(why);
  current_.clear();
  current_.shrink_to_fit();
}

RloginHandshakeParser::State RloginHandshakeParser::Feed(std::string_view bytes) {
  std::size_t at = 0;
  while (state_ == State::kReading && at < bytes.size()) {
    const char c = bytes[at++];
    if (field_ < 0) {
      if (c != '\0') {
        Fail("not an RLogin handshake (no opening NUL)");
        break;
      }
      field_ = 0;
      continue;
    }
    if (c != '\0') {
      // Tested before the byte is added: a field may hold 256 bytes, and the 257th fails the
      // handshake.
      if (current_.size() >= kRloginFieldLimit) {
        static constexpr const char* kNames[] = {"client-user", "server-user", "terminal"};
        Fail(std::string("the ") + kNames[field_] + " field is longer than " +
             std::to_string(kRloginFieldLimit) + " bytes");
        break;
      }
      current_ += c;
      continue;
    }
    if (field_ == 0) {
      handshake_.client_user = std::move(current_);
    } else if (field_ == 1) {
      handshake_.server_user = std::move(current_);
    } else {
      // Split at the first slash only: "vt100/9600/x" gives "vt100" and "9600/x". Without a slash
      // the whole field is the terminal and the speed stays empty.
      std::size_t slash = current_.find('/');
      handshake_.terminal = current_.substr(0, slash);
      if (slash != std::string::npos) handshake_.speed = current_.substr(slash + 1);
      state_ = State::kDone;
    }
    current_.clear();
    ++field_;
  }
  // On a later call the loop is skipped and `at` is 0, so the whole piece is appended.
  if (state_ == State::kDone) trailing_.append(bytes.substr(at));
  return state_;
}

std::string WindowSizeFilter::Filter(std::string_view bytes, std::optional<WindowSize>& latest) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    if (held_.empty() && static_cast<uint8_t>(c) != kCookie[0]) {
      out += c;
      continue;
    }
    held_ += c;
    // A byte that breaks the message makes its first held byte plain
    // data; what follows may still start one (FF FF FF 73 73 ...).
    while (!held_.empty() && !MayBeMessage(held_)) {
      out += held_[0];
      held_.erase(0, 1);
    }
    if (held_.size() == kMessageSize) {
      latest = WindowSize{Word(held_, 4), Word(held_, 6), Word(held_, 8), Word(held_, 10)};
      held_.clear();
    }
  }
  return out;
}

std::string WindowSizeMessage(const WindowSize& size) {
  std::string m(kCookie.begin(), kCookie.end());
  for (int v : {size.rows, size.columns, size.x_pixels, size.y_pixels}) {
    m += static_cast<char>((v >> 8) & 0xFF);
    m += static_cast<char>(v & 0xFF);
  }
  return m;
}
