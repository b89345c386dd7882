#include "platform/key_decoder.h"

#include <algorithm>
#include <cstring>

#include "model/ascii.h"
#include "model/control_bytes.h"
#include "platform/cp437.h"

namespace {

struct KeySequence {
  std::string_view bytes;
  uint8_t scan;
};

// Every sequence that names a key, in the form it is looked up in: a CSI
// sequence ending in ~ keeps only its first parameter (ESC [ 3 ; 5 ~ is
// Del), one ending in a letter keeps none (ESC [ 1 ; 5 A is Up).
constexpr KeySequence kSequences[] = {
    // Cursor keys, Home, End, F1..F4 and Shift-Tab: CSI and SS3 alike.
    {"\x1b[A", KeyDecoder::kUp},
    {"\x1b[B", KeyDecoder::kDown},
    {"\x1b[C", KeyDecoder::kRight},
    {"\x1b[D", KeyDecoder::kLeft},
    {"\x1b[H", KeyDecoder::kHome},
    {"\x1b[F", KeyDecoder::kEnd},
    {"\x1b[P", KeyDecoder::kF1},
    {"\x1b[Q", KeyDecoder::kF1 + 1},
    {"\x1b[R", KeyDecoder::kF1 + 2},
    {"\x1b[S", KeyDecoder::kF1 + 3},
    {"\x1b[Z", KeyDecoder::kShiftTab},
    {"\x1bOA", KeyDecoder::kUp},
    {"\x1bOB", KeyDecoder::kDown},
    {"\x1bOC", KeyDecoder::kRight},
    {"\x1bOD", KeyDecoder::kLeft},
    {"\x1bOH", KeyDecoder::kHome},
    {"\x1bOF", KeyDecoder::kEnd},
    {"\x1bOP", KeyDecoder::kF1},
    {"\x1bOQ", KeyDecoder::kF1 + 1},
    {"\x1bOR", KeyDecoder::kF1 + 2},
    {"\x1bOS", KeyDecoder::kF1 + 3},
    {"\x1bOZ", KeyDecoder::kShiftTab},
    // CSI n ~ (VT220, xterm, the Linux console).
    {"\x1b[1~", KeyDecoder::kHome},
    {"\x1b[7~", KeyDecoder::kHome},
    {"\x1b[2~", KeyDecoder::kIns},
    {"\x1b[3~", KeyDecoder::kDel},
    {"\x1b[4~", KeyDecoder::kEnd},
    {"\x1b[8~", KeyDecoder::kEnd},
    {"\x1b[5~", KeyDecoder::kPgUp},
    {"\x1b[6~", KeyDecoder::kPgDn},
    {"\x1b[11~", KeyDecoder::kF1},
    {"\x1b[12~", KeyDecoder::kF1 + 1},
    {"\x1b[13~", KeyDecoder::kF1 + 2},
    {"\x1b[14~", KeyDecoder::kF1 + 3},
    {"\x1b[15~", KeyDecoder::kF1 + 4},
    {"\x1b[17~", KeyDecoder::kF1 + 5},
    {"\x1b[18~", KeyDecoder::kF1 + 6},
    {"\x1b[19~", KeyDecoder::kF1 + 7},
    {"\x1b[20~", KeyDecoder::kF1 + 8},
    {"\x1b[21~", KeyDecoder::kF10},
    {"\x1b[23~", KeyDecoder::kF11},
    {"\x1b[24~", KeyDecoder::kF12},
    // The Linux console's F1..F5.
    {"\x1b[[A", KeyDecoder::kF1},
    {"\x1b[[B", KeyDecoder::kF1 + 1},
    {"\x1b[[C", KeyDecoder::kF1 + 2},
    {"\x1b[[D", KeyDecoder::kF1 + 3},
    {"\x1b[[E", KeyDecoder::kF1 + 4},
};

uint8_t LookUp(std::string_view sequence) {
  for (const KeySequence& k : kSequences) {
    if (k.bytes == sequence) return k.scan;
  }
  return 0;
}

void Extended(uint8_t scan, std::string& keys) {
  keys.push_back('\0');
  keys.push_back(static_cast<char>(scan));
}

void Plain(uint8_t b, std::string& keys) {
  keys.push_back(static_cast<char>(b == ctl::kDel ? ctl::kBs : b));
}

size_t Utf8Length(uint8_t lead) {
  return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

// A UTF-8 character from the terminal: the CP437 byte of it, or nothing.
void Utf8(std::string_view bytes, std::string& keys) {
  const int cp = Cp437FromUtf8(bytes);
  if (cp >= 0) keys.push_back(static_cast<char>(cp));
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
  for (const char c : bytes) Step(static_cast<uint8_t>(c), keys);
}

void KeyDecoder::Timeout(std::string& keys) {
  switch (state_) {
    case State::kGround: break;
    case State::kEscape: keys.push_back(static_cast<char>(ctl::kEsc)); break;
    case State::kUtf8: Utf8(pending_, keys); break;
    // ESC O alone is Alt-O; ESC [ alone is typed as itself; a sequence cut
    // off after more than that is dropped.
    case State::kSs3: Extended(AltScanCode('O'), keys); break;
    case State::kCsi:
      if (pending_.size() == 2) keys.append(pending_);
      break;
    case State::kConsole: break;
  }
  Reset();
}

void KeyDecoder::Reset() {
  state_ = State::kGround;
  pending_.clear();
}

void KeyDecoder::Finish(std::string_view sequence, std::string& keys) {
  // An unknown sequence is dropped whole rather than typed as text.
  if (const uint8_t scan = LookUp(sequence)) Extended(scan, keys);
  Reset();
}

void KeyDecoder::Step(uint8_t b, std::string& keys) {
  switch (state_) {
    case State::kGround: Ground(b, keys); return;
    case State::kEscape: Escape(b, keys); return;
    case State::kCsi: CsiByte(b, keys); return;
    case State::kConsole:
    case State::kSs3:
      // One byte ends the sequence, whatever it is.
      pending_.push_back(static_cast<char>(b));
      Finish(pending_, keys);
      return;
    case State::kUtf8:
      pending_.push_back(static_cast<char>(b));
      if (pending_.size() == utf8_length_) {
        Utf8(pending_, keys);
        Reset();
      }
      return;
  }
}

void KeyDecoder::Ground(uint8_t b, std::string& keys) {
  if (b == ctl::kEsc) {
    state_ = State::kEscape;
    pending_.push_back(static_cast<char>(b));
  } else if (b >= 0x80 && Utf8Length(b) > 1) {
    state_ = State::kUtf8;
    utf8_length_ = Utf8Length(b);
    pending_.push_back(static_cast<char>(b));
  } else if (b >= 0x80) {
    Utf8(std::string_view(reinterpret_cast<const char*>(&b), 1), keys);
  } else {
    Plain(b, keys);
  }
}

void KeyDecoder::Escape(uint8_t b, std::string& keys) {
  if (b == '[' || b == 'O') {
    state_ = b == '[' ? State::kCsi : State::kSs3;
    pending_.push_back(static_cast<char>(b));
    first_parameter_ = -1;
    parameter_ = 0;
    parameter_digits_ = false;
    return;
  }
  Reset();
  if (b == ctl::kEsc || b >= 0x80) {
    // ESC ESC, or ESC and a UTF-8 character: the first is the key; what
    // follows is read on its own.
    keys.push_back(static_cast<char>(ctl::kEsc));
    Ground(b, keys);
  } else if (const uint8_t alt = AltScanCode(b)) {
    Extended(alt, keys);
  } else {
    keys.push_back(static_cast<char>(ctl::kEsc));
    Plain(b, keys);
  }
}

// CSI: parameters (digits, ";"), then a final byte.
void KeyDecoder::CsiByte(uint8_t b, std::string& keys) {
  if (b == '[' && pending_.size() == 2) {
    state_ = State::kConsole;
    pending_.push_back(static_cast<char>(b));
  } else if (IsDigit(b)) {
    parameter_ = std::min(parameter_ * 10 + DigitValue(static_cast<char>(b)), 999);
    parameter_digits_ = true;
    pending_.push_back(static_cast<char>(b));
  } else if (b == ';') {
    if (first_parameter_ < 0) first_parameter_ = parameter_digits_ ? parameter_ : 1;
    parameter_ = 0;
    parameter_digits_ = false;
    pending_.push_back(static_cast<char>(b));
  } else {
    if (first_parameter_ < 0 && parameter_digits_) first_parameter_ = parameter_;
    std::string sequence = "\x1b[";
    if (b == '~' && first_parameter_ >= 0) sequence += std::to_string(first_parameter_);
    sequence.push_back(static_cast<char>(b));
    Finish(sequence, keys);
  }
}
