#include "platform/cp437.h"

#include <iconv.h>

#include <array>

namespace {

// What a PC screen shows for the control bytes 00h..1Fh and 7Fh; iconv
// treats them as controls, so they are listed here.
constexpr const char* kControlGlyphs[32] = {
    " ", "\u263A", "\u263B", "\u2665", "\u2666", "\u2663", "\u2660", "\u2022",
    "\u25D8", "\u25CB", "\u25D9", "\u2642", "\u2640", "\u266A", "\u266B", "\u263C",
    "\u25BA", "\u25C4", "\u2195", "\u203C", "\u00B6", "\u00A7", "\u25AC", "\u21A8",
    "\u2191", "\u2193", "\u2192", "\u2190", "\u221F", "\u2194", "\u25B2", "\u25BC",
};

struct Tables {
  std::array<std::string, 256> glyph;
  std::array<uint32_t, 128> high_code_point{};  // of 80h..FFh
};

uint32_t DecodeUtf8(std::string_view s) {
  if (s.empty()) return 0xFFFFFFFF;
  const auto b0 = static_cast<uint8_t>(s[0]);
  size_t len = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
  if (len == 0 || s.size() < len) return 0xFFFFFFFF;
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
  iconv_t cd = iconv_open("UTF-8", "CP437");
  for (int i = 128; i < 256; ++i) {
    char in = static_cast<char>(i);
    char out[8] = {};
    char* inp = &in;
    char* outp = out;
    size_t inleft = 1, outleft = sizeof out;
    if (cd != reinterpret_cast<iconv_t>(-1) &&
        iconv(cd, &inp, &inleft, &outp, &outleft) != static_cast<size_t>(-1)) {
      t.glyph[i].assign(out, outp);
    } else {
      t.glyph[i] = "?";
    }
    t.high_code_point[i - 128] = DecodeUtf8(t.glyph[i]);
  }
  if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  return t;
}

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
    if (b < 0x80) out.push_back(c);
    else out += t.glyph[b];
  }
  return out;
}

int Cp437FromUtf8(std::string_view utf8) {
  const uint32_t cp = DecodeUtf8(utf8);
  if (cp < 0x80) return static_cast<int>(cp);
  const Tables& t = Get();
  for (int i = 0; i < 128; ++i) {
    if (t.high_code_point[i] == cp) return 0x80 + i;
  }
  return -1;
}
