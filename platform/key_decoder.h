// Turns the bytes a terminal sends for keys into the key bytes of a PC
// keyboard: extended keys as 0 followed by the scan code, the rest as
// their byte. Pure: no I/O and no time; the terminal tells it when the
// grace period after a lone ESC is over.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class KeyDecoder {
 public:
  // Decodes `bytes` and appends the keys that are complete to `keys`.
  // A byte sequence that may still grow (ESC, ESC [ 1 ...) is kept.
  void Push(std::string_view bytes, std::string& keys);
  // Bytes are kept that need more input to mean a key.
  bool Pending() const { return !pending_.empty(); }
  // Nothing more came within the grace period: what is kept becomes keys
  // (a lone ESC is the key 27; ESC and a letter that might have begun a
  // sequence is that letter's Alt key).
  void Timeout(std::string& keys);

  // Scan codes of the PC keyboard.
  static constexpr uint8_t kF1 = 0x3B, kF10 = 0x44, kF11 = 0x85, kF12 = 0x86;
  static constexpr uint8_t kHome = 0x47, kUp = 0x48, kPgUp = 0x49, kLeft = 0x4B;
  static constexpr uint8_t kRight = 0x4D, kEnd = 0x4F, kDown = 0x50, kPgDn = 0x51;
  static constexpr uint8_t kIns = 0x52, kDel = 0x53, kShiftTab = 0x0F;
  // The scan code of Alt with a letter or digit key; 0 when there is none.
  static uint8_t AltScanCode(uint8_t ch);

 private:
  // Where the decoder is in a sequence: nothing begun, ESC, ESC [ and its
  // parameters, ESC [ [ (the Linux console's F1..F5), ESC O, or a UTF-8
  // character waiting for its continuation bytes.
  enum class State : uint8_t { kGround, kEscape, kCsi, kConsole, kSs3, kUtf8 };

  void Step(uint8_t b, std::string& keys);
  void Ground(uint8_t b, std::string& keys);
  void Escape(uint8_t b, std::string& keys);
  void CsiByte(uint8_t b, std::string& keys);
  // Ends the sequence in pending_ with the key it names (none when the
  // table has no such sequence).
  void Finish(std::string_view sequence, std::string& keys);
  void Reset();

  State state_ = State::kGround;
  std::string pending_;  // the bytes of the sequence begun
  size_t utf8_length_ = 0;
  int first_parameter_ = -1;  // -1: none yet
  int parameter_ = 0;
  bool parameter_digits_ = false;
};
