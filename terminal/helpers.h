// Shared text, number and time helpers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"

// Clock and delay.
int32_t SecondsSinceMidnight(Clock& clock);
int32_t MillisecondsSinceMidnight(Clock& clock);
int16_t MinutesSinceMidnight(Clock& clock);
// Waits n ms (returns after one pass when n <= 0), ending early when the
// clock passes midnight. Does not wake for input.
void DelayMs(Clock& clock, int32_t n);
// One idle pass: blocks until input may be waiting, `max_ms` pass, or the
// next second of the monotonic clock begins, whichever is first.
void GiveTimeSlice(Clock& clock, int32_t max_ms = 1000);

// The start of a wait. Its length is measured on the monotonic clock, so a
// wall clock set back or forward neither stretches nor cuts it; the wall
// clock is read only for the old rule that a wait ends (or its count
// starts again) when midnight passes.
class WaitStart {
 public:
  explicit WaitStart(Clock& clock) : clock_(clock) { Restart(); }
  void Restart();
  int64_t ElapsedMs() const { return clock_.MonotonicMs() - mono_; }
  // Whole seconds of the monotonic clock begun since the start.
  int32_t ElapsedSeconds() const;
  // The wall clock has passed midnight since the start, by moving on with
  // time (a clock set across midnight is no midnight).
  bool MidnightPassed() const;

 private:
  Clock& clock_;
  int64_t mono_ = 0;
  int64_t wall_ = 0;
};

// Date and time texts.
std::string TwoDigits(int n);
std::string TodayText(const CivilTime& t);    // MM-DD-YY
std::string TimeText(const CivilTime& t);     // HH:MM
std::string TodayYymmdd(const CivilTime& t);  // YYMMDD
std::string DateFromYymmdd(std::string_view field);

// Numbers.
std::string IntText(int16_t v);
std::string LongText(int32_t v);  // cut to 8 characters
std::string WordText(uint16_t v);
// The digits of the text (cut to 128), every other character dropped; no
// digits: 0. More digits than 32 bits hold wrap modulo 2^32.
int32_t DigitsValue(std::string_view text);
std::string HexWord(uint16_t v);
// Microsoft Binary Format: mantissa bytes low first, the sign in bit 7 of
// the last mantissa byte, the exponent byte last (bias 129 for 1.m, 0 for
// zero). Conversions are exact for every value the target can hold.
double MbfSingleToReal(const uint8_t* p);
// Truncated to 32 bits, from the five highest mantissa bytes; a value
// outside that range gives 0.
int32_t MbfDoubleToLong(const uint8_t* p);
// Encoders, for fixtures and for values the door writes: rounded to the
// nearest on a mantissa too short, 0 below the smallest magnitude, the
// largest magnitude above it.
std::array<uint8_t, 4> RealToMbfSingle(double v);
std::array<uint8_t, 8> RealToMbfDouble(double v);

// Texts.
void UpperCase(std::string& text);
std::string UpperCased(std::string_view text);
void TrimRight(std::string& text);
void TrimLeft(std::string& text);
std::string PadRight(std::string_view text, int n);
std::string PadLeft(std::string_view text, int n);
// A switch setting's value is on: "ON" in any case (null: not set).
bool SwitchIsOn(const char* value);

// Heap texts: a copy of a text (at most 255 characters) or nothing. The
// DOS heap's "OUT OF HEAP" warning has no counterpart here: an allocation
// that fails ends the program by the usual run-time route.
void StoreText(std::optional<std::string>& ref, std::string_view text);

// Paths: the directory, a backslash unless it ends with one, the name; cut
// to 50 characters on DOS, here kept whole (host paths are longer); a to z
// upper-cased.
std::string MakePath(std::string_view directory, std::string_view name);
std::string BaseName(std::string_view path);
