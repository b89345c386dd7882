#include "bridge/translation.h"

#include <cstdint>

#include "platform/cp437.h"

namespace {

// The length of the UTF-8 character a lead byte starts; 0 for a byte that
// cannot start one.
std::size_t SequenceLength(uint8_t b) {
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

bool IsContinuation(uint8_t b) { return (b & 0xC0) == 0x80; }

}  // namespace

void CallerTranslation::FlushPending(std::string& out) {
  out += pending_;  // not UTF-8 after all: the CP437 bytes they are
  pending_.clear();
  expected_ = 0;
}

std::string CallerTranslation::FromCaller(std::string_view bytes) {
  if (!utf8_) return std::string(bytes);
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (!pending_.empty()) {
      if (IsContinuation(b)) {
        pending_ += c;
        if (pending_.size() == expected_) {
          int cp437 = Cp437FromUtf8(pending_);
          if (cp437 >= 0) out += static_cast<char>(cp437);
          pending_.clear();
          expected_ = 0;
        }
        continue;
      }
      FlushPending(out);
    }
    if (b < 0x80) {
      out += c;
    } else if (std::size_t n = SequenceLength(b); n > 0) {
      pending_ = std::string(1, c);
      expected_ = n;
    } else {
      out += c;
    }
  }
  return out;
}

std::string CallerTranslation::FromDoor(std::string_view bytes) const {
  if (!utf8_) return std::string(bytes);
  return Cp437StreamToUtf8(bytes);
}
