// Text from outside (a caller, a peer, a file) on its way into a log line:
// control bytes, bytes from 80h up and the backslash become \xNN (\\ for
// the backslash), so nothing sent can move the sysop's cursor, forge a
// line of its own or change what the terminal shows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline std::string LogText(std::string_view outside) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(outside.size());
  for (char c : outside) {
    const auto b = static_cast<uint8_t>(c);
    if (c == '\\') {
      out += "\\\\";
    } else if (b < 0x20 || b >= 0x7F) {
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 0x0F];
    } else {
      out += c;
    }
  }
  return out;
}
