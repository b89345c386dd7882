/*
 * Waits against a Clock, date and number texts, reals in Microsoft Binary Format (MBF) and small
 * text and path jobs. A delay takes a WaitStart, which remembers one instant on both the monotonic
 * and the wall clock: the first measures elapsed time, the second shows whether midnight has gone
 * by. Stored reals are taken apart by DecodeMbf and made into a number by MbfValue, while
 * EncodeMbf goes the other way. The date texts are all put together from two-character pieces, and
 * several text functions cap their input with Cut before working on it.
 */
#include "terminal/helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "model/ascii.h"
#include "model/counted_string.h"

namespace {

constexpr int32_t kDayMs = 86400000;
constexpr std::size_t kPadLimit = 80;
constexpr std::size_t kDigitsLimit = 128;
constexpr std::size_t kEnvLimit = 20;
constexpr std::size_t kHeapTextLimit = 255;

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// The MBF mantissa (with its hidden top bit) and exponent of a value of
// `bytes` mantissa bytes; false for zero.
struct Mbf {
  bool negative;
  uint64_t mantissa;  // top bit set, `bits` bits wide
  int bits;
  int exponent;  // the stored byte
};

// Mantissa bytes are read from the most significant down, and only `used_bytes` of them, so the
// lowest can be left out. The exponent byte follows the mantissa, so `p` must have mantissa_bytes
// + 1 readable bytes.
Mbf DecodeMbf(const uint8_t* p, int mantissa_bytes, int used_bytes) {
  Mbf m{};
  m.exponent = p[mantissa_bytes];
  m.negative = (p[mantissa_bytes - 1] & 0x80) != 0;
  uint64_t mantissa = 0;
  for (int i = mantissa_bytes - 1; i >= mantissa_bytes - used_bytes; --i) {
    uint8_t b = p[i];
    // The sign is stored where the mantissa's leading 1 would be, so that 1 is put back here.
    if (i == mantissa_bytes - 1) b = static_cast<uint8_t>((b & 0x7F) | 0x80);
    mantissa = (mantissa << 8) | b;
  }
  m.mantissa = mantissa;
  m.bits = used_bytes * 8;
  return m;
}

// value = mantissa / 2^bits * 2^(exponent - 128)
long double MbfValue(const Mbf& m) {
  // A zero exponent byte means zero whatever the mantissa holds; without this test eight zero
  // bytes would come out as a tiny non-zero number, since decoding sets the top bit.
  if (m.exponent == 0) return 0.0L;
  // Bytes 00 00 40 82 give mantissa C00000h in 24 bits, which is 0.75, and exponent 130, so 0.75 *
  // 2^2 = 3.
  long double v = std::ldexp(static_cast<long double>(m.mantissa), m.exponent - 128 - m.bits);
  return m.negative ? -v : v;
}

int32_t TruncateToLong(long double v) {
  v = std::trunc(v);
  // The range is tested after truncation, so -2147483648.5 still fits. Anything outside gives 0,
  // as converting it would be undefined.
  if (v < -2147483648.0L || v > 2147483647.0L) return 0;
  return static_cast<int32_t>(v);
}

// Encodes into `mantissa_bytes` bytes plus the exponent byte.
template <std::size_t N>
std::array<uint8_t, N> EncodeMbf(double value) {
  constexpr int kMantissaBytes = static_cast<int>(N) - 1;
  constexpr int kBits = kMantissaBytes * 8;
  std::array<uint8_t, N> out{};
  if (value == 0.0 || std::isnan(value)) return out;
  bool negative = value < 0;
  long double a = std::fabs(static_cast<long double>(value));
  int e;
  long double fraction = std::frexp(a, &e);  // a = fraction * 2^e, fraction in [0.5, 1)
  uint64_t mantissa;
  if (std::isinf(a)) {
    // frexp leaves the exponent of an infinity unspecified; this one is big enough to reach the
    // largest-magnitude case below.
    e = 1000;
    mantissa = 0;
  } else {
    long double scaled = std::ldexp(fraction, kBits);
    mantissa = static_cast<uint64_t>(std::nearbyint(scaled));
    // With 24 bits, 16777215.5 rounds to 2^24, one bit too wide; halving the mantissa and raising
    // the exponent keeps the value.
    if (mantissa >> kBits) {  // rounded up to the next power of two
      mantissa >>= 1;
      ++e;
    }
  }
  int exponent = e + 128;
  if (exponent <= 0) return out;  // too small: zero
  if (exponent > 255) {           // too large: the largest magnitude
    exponent = 255;
    mantissa = (kBits >= 64) ? ~0ULL : ((1ULL << kBits) - 1);
  }
  for (int i = 0; i < kMantissaBytes; ++i) out[i] = static_cast<uint8_t>(mantissa >> (8 * i));
  // The top mantissa bit is 1 here and need not be stored, so the sign takes its place: -3 becomes
  // 00 00 C0 82.
  out[kMantissaBytes - 1] =
      static_cast<uint8_t>((out[kMantissaBytes - 1] & 0x7F) | (negative ? 0x80 : 0));
  out[kMantissaBytes] = static_cast<uint8_t>(exponent);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------
// Clock and delay.

int32_t SecondsSinceMidnight(Clock& clock) { return clock.Now().SecondsSinceMidnight(); }

int32_t MillisecondsSinceMidnight(Clock& clock) {
  // The host clock is read to the millisecond (a PC's counted hundredths),
  // so that a countdown pass ends within a millisecond of its schedule.
  return clock.Now().MillisecondsSinceMidnight();
}

int16_t MinutesSinceMidnight(Clock& clock) { return clock.Now().MinutesSinceMidnight(); }

void DelayMs(Clock& clock, int32_t n) {
  if (n <= 0) {
    clock.Sleep(0);
    return;
  }
  WaitStart start(clock);
  // Elapsed time is measured again after each sleep, so one that returns early only leads to
  // another, shorter one.
  for (;;) {
    const int64_t waited = start.ElapsedMs();
    if (waited >= n || start.MidnightPassed()) return;
    // Past midnight the count starts again and the delay ends there.
    int64_t until = n - waited;
    // At 23:59:59.900 a delay of 500 sleeps 100 ms, then finds midnight passed and returns.
    const int32_t to_midnight = kDayMs - MillisecondsSinceMidnight(clock);
    if (to_midnight > 0) until = std::min<int64_t>(until, to_midnight);
    clock.Sleep(static_cast<int32_t>(std::max<int64_t>(until, 1)));
  }
}

void GiveTimeSlice(Clock& clock, int32_t max_ms) {
  // The wait asked for ends no later than the next whole monotonic second, the boundary
  // ElapsedSeconds counts: at 12345 ms it is at most 655 ms.
  const auto to_next_second = static_cast<int32_t>(1000 - clock.MonotonicMs() % 1000);
  clock.WaitForInput(std::min(max_ms, to_next_second));
}

namespace {
// A wall clock that moved this much more or less than the monotonic one
// was set, not carried on by time.
constexpr int64_t kClockStepMs = 2000;
}  // namespace

void WaitStart::Restart() {
  mono_ = clock_.MonotonicMs();
  wall_ = EpochMs(clock_.Now());
}

int32_t WaitStart::ElapsedSeconds() const {
  // Counts second boundaries crossed, not full seconds: from 1900 ms to 2100 ms is 1.
  return static_cast<int32_t>(clock_.MonotonicMs() / 1000 - mono_ / 1000);
}

bool WaitStart::MidnightPassed() const {
  const int64_t wall = EpochMs(clock_.Now());
  if (wall / kDayMs == wall_ / kDayMs) return false;
  // A new date counts only if the wall clock moved about as far as the elapsed time. Setting it an
  // hour ahead over midnight gives a drift near 3600000 ms, so the answer is false.
  const int64_t drift = (wall - wall_) - ElapsedMs();
  return drift >= -kClockStepMs && drift <= kClockStepMs;
}

// ---------------------------------------------------------------------------
// Date and time texts.

std::string TwoDigits(int n) {
  // The sign and any higher digits are dropped, so a year of 2024, passed as 124, gives "24".
  unsigned v = static_cast<unsigned>(n < 0 ? -n : n);
  return {static_cast<char>('0' + v / 10 % 10), static_cast<char>('0' + v % 10)};
}

std::string TodayText(const CivilTime& t) {
  return TwoDigits(t.month) + "-" + TwoDigits(t.day) + "-" + TwoDigits(t.year - 1900);
}

std::string TimeText(const CivilTime& t) { return TwoDigits(t.hour) + ":" + TwoDigits(t.minute); }

std::string TodayYymmdd(const CivilTime& t) {
  return TwoDigits(t.year - 1900) + TwoDigits(t.month) + TwoDigits(t.day);
}

std::string DateFromYymmdd(std::string_view field) {
  auto part = [&](std::size_t from) {
    // substr throws when it starts past the end, hence the test. A short field leaves its parts
    // empty but keeps the dashes: "2403" gives "03--24".
    return from < field.size() ? std::string(field.substr(from, 2)) : std::string();
  };
  return part(2) + "-" + part(4) + "-" + part(0);
}

// ---------------------------------------------------------------------------
// Numbers.

std::string IntText(int16_t v) { return std::to_string(v); }

std::string LongText(int32_t v) { return Cut(std::to_string(v), 8); }

std::string WordText(uint16_t v) { return std::to_string(v); }

int32_t DigitsValue(std::string_view text) {
  text = text.substr(0, std::min(text.size(), kDigitsLimit));
  // Unsigned, so that a long number wraps instead of overflowing: "4294967297" gives 1. Other
  // characters are skipped, so "-12" gives 12 and no digits give 0.
  uint32_t value = 0;
  for (char c : text) {
    if (IsDigit(c)) value = value * 10 + static_cast<uint32_t>(DigitValue(c));
  }
  return static_cast<int32_t>(value);
}

std::string HexWord(uint16_t v) {
  char buffer[5];
  std::snprintf(buffer, sizeof buffer, "%04X", v);
  return buffer;
}

double MbfSingleToReal(const uint8_t* p) {
  return static_cast<double>(MbfValue(DecodeMbf(p, 3, 3)));
}

// The top five mantissa bytes hold 40 bits, more than a 32-bit result needs; the two lowest could
// change only a fraction that is cut off anyway.
int32_t MbfDoubleToLong(const uint8_t* p) { return TruncateToLong(MbfValue(DecodeMbf(p, 7, 5))); }

std::array<uint8_t, 4> RealToMbfSingle(double v) { return EncodeMbf<4>(v); }

std::array<uint8_t, 8> RealToMbfDouble(double v) { return EncodeMbf<8>(v); }

// ---------------------------------------------------------------------------
// Texts.

void UpperCase(std::string& text) {
  for (char& c : text) c = UpperAscii(c);
}

std::string UpperCased(std::string_view text) {
  std::string s(text);
  UpperCase(s);
  return s;
}

// Control bytes go as well as blanks. The unsigned cast keeps bytes from 128 up, which a signed
// char would make negative.
void TrimRight(std::string& text) {
  while (!text.empty() && static_cast<uint8_t>(text.back()) <= 32) text.pop_back();
}

void TrimLeft(std::string& text) {
  std::size_t n = 0;
  while (n < text.size() && static_cast<uint8_t>(text[n]) <= 32) ++n;
  text.erase(0, n);
}

std::string PadRight(std::string_view text, int n) {
  std::size_t width = static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(kPadLimit)));
  std::string s = Cut(text, kPadLimit);
  // This also shortens: "hello" at width 3 becomes "hel", and a negative width gives an empty
  // text.
  s.resize(width, ' ');
  return s;
}

std::string PadLeft(std::string_view text, int n) {
  std::size_t width = static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(kPadLimit)));
  std::string s = Cut(text, kPadLimit);
  // Unlike PadRight, a text wider than the field is not shortened to it: "12345" at width 3 stays
  // whole.
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

bool SwitchIsOn(const char* value) {
  if (value == nullptr) return false;
  return UpperCased(Cut(value, kEnvLimit)) == "ON";
}

// ---------------------------------------------------------------------------
// Heap texts.

void StoreText(std::optional<std::string>& ref, std::string_view text) {
  // Copied before the reset, because `text` may be a view into the very string `ref` holds.
  std::string copy = Cut(text, kHeapTextLimit);
  ref.reset();
  ref = std::move(copy);
}

// ---------------------------------------------------------------------------
// Paths.

std::string MakePath(std::string_view directory, std::string_view name) {
  std::string path(directory);
  // An empty directory also gets the backslash, so "a.txt" alone becomes "\A.TXT".
  if (path.empty() || !IsSeparator(path.back())) path += '\\';
  path += name;
  UpperCase(path);
  return path;
}

std::string BaseName(std::string_view path) {
  std::size_t start = path.find_last_of("\\/:");
  std::string_view name = start == std::string_view::npos ? path : path.substr(start + 1);
  // Searched after the directory is cut off, so a dot there does no harm. Only the last extension
  // goes: "C:\A.B\LIST.TAR.GZ" gives "LIST.TAR".
  std::size_t dot = name.find_last_of('.');
  if (dot != std::string_view::npos) name = name.substr(0, dot);
  return std::string(name);
}
