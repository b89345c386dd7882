// The PC character set (code page 437) on a UTF-8 terminal.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The UTF-8 form of the glyph that a PC screen shows for `ch`, control
// bytes included (01h is a smiling face, 00h a blank).
const std::string& Cp437Glyph(uint8_t ch);

// A CP437 byte stream for a terminal: bytes 80h..FFh become UTF-8, every
// other byte (text and the stream's controls) stays as it is.
std::string Cp437StreamToUtf8(std::string_view bytes);

// The CP437 byte 80h..FFh of one UTF-8 character, or the byte itself for
// ASCII; -1 when the character has no CP437 form.
int Cp437FromUtf8(std::string_view utf8);
