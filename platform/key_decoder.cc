#include "platform/key_decoder.h"

#include <cstring>

#include "model/ascii.h"
#include "model/control_bytes.h"
#include "platform/cp437.h"

namespace {

void Extended(uint8_t scan, std::string& keys) {
  keys.push_back('\0');
  keys.push_back(static_cast<char>(scan));
}

// CSI n ~ (VT220, xterm, the Linux console).
uint8_t TildeKey(int n) {
  switch (n) {
    case 1:
    case 7: return KeyDecoder::kHome;
    case 2: return KeyDecoder::kIns;
    case 3: return KeyDecoder::kDel;
    case 4:
    case 8: return KeyDecoder::kEnd;
    case 5: return KeyDecoder::kPgUp;
    case 6: return KeyDecoder::kPgDn;
    case 11:
    case 12:
    case 13:
    case 14:
    case 15: return static_cast<uint8_t>(0x3B + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21: return static_cast<uint8_t>(0x40 + n - 17);
    case 23: return KeyDecoder::kF11;
    case 24: return KeyDecoder::kF12;
    default: return 0;
  }
}

// The final letter of CSI or SS3 (ESC O) sequences.
uint8_t LetterKey(char c) {
  switch (c) {
    case 'A': return KeyDecoder::kUp;
    case 'B': return KeyDecoder::kDown;
    case 'C': return KeyDecoder::kRight;
    case 'D': return KeyDecoder::kLeft;
    case 'H': return KeyDecoder::kHome;
    case 'F': return KeyDecoder::kEnd;
    case 'P':
    case 'Q':
    case 'R':
    case 'S': return static_cast<uint8_t>(0x3B + (c - 'P'));
    case 'Z': return KeyDecoder::kShiftTab;
    default: return 0;
  }
}

}  // namespace

uint8_t KeyDecoder::AltScanCode(uint8_t ch) {
  static const char kRows[] = "qwertyuiop\0\0\0\0asdfghjkl\0\0\0\0\0zxcvbnm";
  if (ch >= 'A' && ch <= 'Z') ch = static_cast<uint8_t>(ch - 'A' + 'a');
  if (ch >= 'a' && ch <= 'z') {
    for (size_t i = 0; i < sizeof kRows - 1; ++i) {
      if (kRows[i] == static_cast<char>(ch)) return static_cast<uint8_t>(0x10 + i);
    }
  }
  if (ch >= '1' && ch <= '9') return static_cast<uint8_t>(0x78 + (ch - '1'));
  if (ch == '0') return 0x81;
  return 0;
}

void KeyDecoder::Push(std::string_view bytes, std::string& keys) {
  pending_.append(bytes);
  while (!pending_.empty() && TakeOne(keys, false)) {
  }
}

void KeyDecoder::Timeout(std::string& keys) {
  while (!pending_.empty()) TakeOne(keys, true);
}

void KeyDecoder::Plain(uint8_t b, std::string& keys) {
  keys.push_back(static_cast<char>(b == 0x7F ? 0x08 : b));
}

bool KeyDecoder::TakeOne(std::string& keys, bool final) {
  const auto* p = reinterpret_cast<const uint8_t*>(pending_.data());
  const size_t n = pending_.size();
  size_t used = 0;

  if (p[0] >= 0x80) {
    // UTF-8 from the terminal: the CP437 byte of the character, or nothing.
    size_t len = p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC0 ? 2 : 1;
    if (n < len && !final) return false;
    if (n < len) len = n;
    const int cp = Cp437FromUtf8(std::string_view(pending_.data(), len));
    if (cp >= 0) keys.push_back(static_cast<char>(cp));
    pending_.erase(0, len);
    return true;
  }
  if (p[0] != ctl::kEsc) {
    Plain(p[0], keys);
    pending_.erase(0, 1);
    return true;
  }
  if (n == 1) {
    if (!final) return false;
    keys.push_back(static_cast<char>(ctl::kEsc));
    pending_.clear();
    return true;
  }
  const uint8_t second = p[1];
  if (second == '[' || second == 'O') {
    // CSI: parameters (digits, ";"), then a final byte. SS3: one letter.
    // The Linux console sends F1..F5 as ESC [ [ A..E.
    size_t i = 2;
    int first_number = -1, number = 0;
    bool digits = false;
    if (second == '[' && i < n && p[i] == '[') {
      if (i + 1 >= n) {
        if (!final) return false;
      } else {
        const uint8_t c = p[i + 1];
        if (c >= 'A' && c <= 'E') Extended(static_cast<uint8_t>(kF1 + (c - 'A')), keys);
        pending_.erase(0, i + 2);
        return true;
      }
    }
    if (second == '[') {
      while (i < n && (IsDigit(p[i]) || p[i] == ';')) {
        if (p[i] == ';') {
          if (first_number < 0) first_number = digits ? number : 1;
          number = 0;
          digits = false;
        } else {
          number = number * 10 + DigitValue(static_cast<char>(p[i]));
          if (number > 999) number = 999;
          digits = true;
        }
        ++i;
      }
    }
    if (i >= n) {
      if (!final) return false;
      // Cut off: ESC and the start of a sequence that never ended. ESC O
      // alone is Alt-O; anything longer is dropped.
      if (n == 2 && second == 'O')
        Extended(AltScanCode('O'), keys);
      else if (n == 2) {
        keys.push_back(static_cast<char>(ctl::kEsc));
        keys.push_back('[');
      }
      pending_.clear();
      return true;
    }
    const char fin = static_cast<char>(p[i]);
    used = i + 1;
    if (first_number < 0) first_number = digits ? number : -1;
    uint8_t scan = 0;
    if (fin == '~' && second == '[')
      scan = TildeKey(first_number);
    else
      scan = LetterKey(fin);
    if (scan != 0) Extended(scan, keys);
    // An unknown sequence is dropped whole rather than typed as text.
    pending_.erase(0, used);
    return true;
  }
  if (second == ctl::kEsc || second >= 0x80) {
    // ESC ESC, or ESC and a UTF-8 character: the first is the key; what
    // follows is read on its own.
    keys.push_back(static_cast<char>(ctl::kEsc));
    pending_.erase(0, 1);
    return true;
  }
  if (const uint8_t alt = AltScanCode(second)) {
    Extended(alt, keys);
  } else {
    keys.push_back(static_cast<char>(ctl::kEsc));
    Plain(second, keys);
  }
  pending_.erase(0, 2);
  return true;
}
