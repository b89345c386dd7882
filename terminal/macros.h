// Message macros: words such as "$FIRST$" and "@TIMELEFT@" in a text are
// replaced by values of the caller, the board and the session.
#pragma once

#include <string>

struct Session;

// Replaces the macro words of `text` in place (working text of 255).
void ExpandMacros(Session& s, std::string& text);
// The "@X" colour-code scan, starting at position p (0-based) of `text`.
void ExpandColourCodes(Session& s, std::string& text, std::size_t p);
// 1234567 -> 1,234,567; a trailing "k" is kept out of the grouping.
std::string GroupThousands(std::string text);
