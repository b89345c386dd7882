// Characters as the DOS programs saw them: only a-z have an upper case
// (bytes from 128 up stay as they are, whatever the locale), and a number
// is a run of the digits 0-9.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

constexpr bool IsDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
constexpr int DigitValue(char c) { return c - '0'; }

constexpr char UpperAscii(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr uint8_t UpperAscii(uint8_t c) {
  return c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - 'a' + 'A') : c;
}

// The value of `text` when it is digits and nothing else; nullopt when it
// is empty, holds anything else, or is too large for 64 bits.
constexpr std::optional<int64_t> DecimalValue(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : text) {
    if (!IsDigit(c)) return std::nullopt;
    if (value > (std::numeric_limits<int64_t>::max() - DigitValue(c)) / 10) return std::nullopt;
    value = value * 10 + DigitValue(c);
  }
  return value;
}
