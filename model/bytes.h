// Little-endian field access at explicit byte offsets. Records are never
// cast to structs: every field is read and written through these.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace le {

inline uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline int16_t I16(const uint8_t* p) { return static_cast<int16_t>(U16(p)); }
inline uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline int32_t I32(const uint8_t* p) { return static_cast<int32_t>(U32(p)); }

inline void PutU16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void PutI16(uint8_t* p, int16_t v) { PutU16(p, static_cast<uint16_t>(v)); }
inline void PutU32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
inline void PutI32(uint8_t* p, int32_t v) { PutU32(p, static_cast<uint32_t>(v)); }

// A fixed-width text field, padded with spaces (not a counted string).
inline std::string Text(const uint8_t* p, int width) {
  return std::string(reinterpret_cast<const char*>(p), width);
}
inline void PutText(uint8_t* p, int width, std::string_view text) {
  for (int i = 0; i < width; ++i) p[i] = i < static_cast<int>(text.size()) ? text[i] : ' ';
}

}  // namespace le
