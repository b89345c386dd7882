/*
 * Converts code page 437 bytes to UTF-8 and back through one set of tables, built on first use and
 * only read afterwards. Glyph and stream conversion index ready-made strings by byte; the way back
 * decodes one character and searches the code points of the upper half. Control bytes are where
 * the two outward conversions differ: a glyph lookup gives their picture, a stream passes them on
 * unchanged.
 */
#include "platform/cp437.h"

#include <array>

namespace {

// What a PC screen shows for the control bytes 00h..1Fh and 7Fh.
constexpr const char* kControlGlyphs[32] = {
    " ",      "\u263A", "\u263B", "\u2665", "\u2666", "\u2663", "\u2660", "\u2022",
    "\u25D8", "\u25CB", "\u25D9", "\u2642", "\u2640", "\u266A", "\u266B", "\u263C",
    "\u25BA", "\u25C4", "\u2195", "\u203C", "\u00B6", "\u00A7", "\u25AC", "\u21A8",
    "\u2191", "\u2193", "\u2192", "\u2190", "\u221F", "\u2194", "\u25B2", "\u25BC",
};

// The Unicode code points of 80h..FFh. A constant table rather than the C
// library's converter, which would load a conversion module (and its
// memory) into every session that draws a screen.
constexpr uint16_t kHighCodePoints[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 88h
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 98h
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A8h
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // B8h
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // C8h
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // D8h
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // E8h
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // F8h
};

// The longest form is three bytes, so `cp` must not exceed FFFFh; the table's 16-bit entries keep
// to that. U+2591 becomes E2h 96h 91h: the top four bits, then two groups of six.
std::string EncodeUtf8(uint32_t cp) {
  std::string out;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  return out;
}

struct Tables {
  std::array<std::string, 256> glyph;
  std::array<uint32_t, 128> high_code_point{};  // of 80h..FFh
};

// Decodes the first character and ignores what follows it. Empty, truncated or malformed input
// gives FFFFFFFFh, which equals no table entry, so the caller's search ends in -1.
uint32_t DecodeUtf8(std::string_view s) {
  if (s.empty()) return 0xFFFFFFFF;
  const auto b0 = static_cast<uint8_t>(s[0]);
  size_t len = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (len == 0 || s.size() < len) return 0xFFFFFFFF;
  // Strips the length marker from the lead byte: for three bytes the mask is 7Fh >> 3 = 0Fh, so
  // E2h leaves 2.
  uint32_t cp = len == 1 ? b0 : b0 & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) {
    const auto b = static_cast<uint8_t>(s[i]);
    if ((b & 0xC0) != 0x80) return 0xFFFFFFFF;
    cp = (cp << 6) | (b & 0x3F);
  }
  return cp;
}

Tables Build() {
  Tables t;
  for (int i = 0; i < 32; ++i) t.glyph[i] = kControlGlyphs[i];
  for (int i = 32; i < 127; ++i) t.glyph[i] = std::string(1, static_cast<char>(i));
  t.glyph[127] = "\u2302";
  for (int i = 128; i < 256; ++i) {
    t.glyph[i] = EncodeUtf8(kHighCodePoints[i - 128]);
    t.high_code_point[i - 128] = kHighCodePoints[i - 128];
  }
  return t;
}

// The static lives until the program ends, so references to its glyphs stay valid for callers.
const Tables& Get() {
  static const Tables tables = Build();
  return tables;
}

}  // namespace

const std::string& Cp437Glyph(uint8_t ch) { return Get().glyph[ch]; }

std::string Cp437StreamToUtf8(std::string_view bytes) {
  const Tables& t = Get();
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4);
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (b < 0x80)
      out.push_back(c);
    else
      out += t.glyph[b];
  }
  return out;
}

int Cp437FromUtf8(std::string_view utf8) {
  const uint32_t cp = DecodeUtf8(utf8);
  // The failure value is far above 80h and does not return here.
  if (cp < 0x80) return static_cast<int>(cp);
  const Tables& t = Get();
  for (int i = 0; i < 128; ++i) {
    // The index counts from 80h: U+00E9 is entry 2 and gives 82h. Pictures of control bytes, such
    // as U+263A, are not in this table and give -1.
    if (t.high_code_point[i] == cp) return 0x80 + i;
  }
  return -1;
}
