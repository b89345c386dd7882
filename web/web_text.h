// Text for the web pages: the PC's characters as UTF-8, and any text made
// safe inside HTML.
#pragma once

#include <string>
#include <string_view>

#include "platform/cp437.h"

inline std::string Utf8FromCp437(std::string_view cp437) {
  std::string out;
  for (char c : cp437) out += Cp437Glyph(static_cast<uint8_t>(c));
  return out;
}

inline std::string HtmlText(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}
