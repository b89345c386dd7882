// The output pipeline: every text for the caller and the sysop passes here.
// Colour codes ("@X" and two hex digits) and colour words become ANSI
// select-graphic-rendition sequences (or nothing without ANSI), and the
// same bytes go to every active sink: the caller's line, the capture file,
// the printer and the local console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct Session;

// The special values of LineCount.
constexpr int16_t kLinesAfterPrompt = 1;
constexpr int16_t kLinesStopped = 1000;    // a No at the More prompt
constexpr int16_t kLinesCancelled = 2000;  // output cancelled
constexpr int16_t kLinesAborted = 9000;    // Ctrl-K, shown as "^K" next
constexpr int16_t kLinesNonStop = -30000;  // no More prompts for a long while

// TranslateText, ExpandMacros, EmitText: the usual way to show anything.
void DisplayText(Session& s, std::string_view text);
void DisplayLine(Session& s, std::string_view text);   // DisplayText, NewLine
void DisplayPlain(Session& s, std::string_view text);  // no macros
void DisplayPlainLine(Session& s, std::string_view text);
// The most of one text the sink fan-out sends; the rest is cut.
constexpr std::size_t kTextCapacity = 255;
// The sink fan-out; no translation, no macros.
void EmitText(Session& s, std::string_view text);
void EmitChar(Session& s, uint8_t c);
void EmitSpaces(Session& s, int count);
// Back-pressure wait, carrier check, CR LF, LineCount + 1.
void NewLine(Session& s);
void Beep(Session& s);
void ErasePromptLine(Session& s, int extra_width);
void GotoXY(Session& s, int column, int row);  // ESC[row;columnf
void ClearScreen(Session& s);                  // ESC[2J
void ClearToEndOfLine(Session& s);             // ESC[K
std::string ColourSequence(Session& s, std::string_view parameters);
std::string ColourByIndex(Session& s, int entry);
void DefaultColour(Session& s);
std::string TranslateAtX(Session& s, std::string_view code);
void TranslateText(Session& s, std::string_view text);
void PrinterCopy(Session& s, std::string_view text);
// The session's part of a Ctrl-K (either side) plus the line's queues:
// empties TypeAhead and CommandLine, LineCount := 9000.
void ComAbortOutput(Session& s);
// The session's part of a Ctrl-K the line received, when it did.
void TakeLineAbort(Session& s);
