// The RLogin handshake parser and the window size filter on arbitrary
// bytes from the socket, fed in pieces: nothing kept beyond the field
// limit, nothing made up, and a handshake either done, failed or waiting.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/rlogin_handshake.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::size_t piece = 1 + data[0] % 17;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  RloginHandshakeParser parser(0);
  WindowSizeFilter filter;
  std::optional<WindowSize> latest;
  std::string keys;
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    std::string_view part = bytes.substr(at, piece);
    if (parser.state() == RloginHandshakeParser::State::kDone) {
      keys += filter.Filter(part, latest);
    } else if (parser.Feed(part) == RloginHandshakeParser::State::kDone) {
      keys += filter.Filter(parser.TakeTrailing(), latest);
    }
  }
  const RloginHandshake& h = parser.Handshake();
  for (const std::string* field : {&h.client_user, &h.server_user, &h.terminal, &h.speed})
    fuzz::Check(field->size() <= kRloginFieldLimit, "a field grew past the limit");
  fuzz::Check(keys.size() <= bytes.size(), "the filter made up keys");
  if (parser.state() == RloginHandshakeParser::State::kFailed)
    fuzz::Check(!parser.Error().empty(), "a failure without a reason");
  return 0;
}
