// The output pipeline: translation trace, macros, and the sink fan-out.
#include "terminal/output.h"

#include <array>
#include <string>

#include "files/dos_file.h"
#include "model/caller_info.h"
#include "model/control_bytes.h"
#include "model/counted_string.h"
#include "platform/printer.h"
#include "serial/line.h"
#include "terminal/console.h"
#include "terminal/helpers.h"
#include "terminal/macros.h"
#include "terminal/session.h"

namespace {

constexpr std::size_t kColourCapacity = 30;
constexpr std::size_t kPrinterCapacity = 128;
// Bytes queued for the caller above which NewLine waits for the line.
constexpr std::size_t kQueueHighWater = 2400;
// Run-time error numbers reported through the error guards.
constexpr int kErrorDiskWrite = 101;
constexpr int kErrorRange = 201;

// SGR fragments for the two hexadecimal digits of an "@X" code, indexed by
// the PC colour number. Foreground 7 and background 0 add nothing: every
// sequence starts with the reset "0", which is light grey on black.
constexpr std::array<const char*, 16> kForeground = {
    ";30",   ";34",   ";32",   ";36",   ";31",   ";35",   ";33",   "",
    ";1;30", ";1;34", ";1;32", ";1;36", ";1;31", ";1;35", ";1;33", ";1"};
// Entries 8 to 15 are the first eight with blink (5) added. "@X8C" takes ";1;31" and ";5", which
// after the reset gives "0;1;31;5".
constexpr std::array<const char*, 16> kBackground = {
    "",   ";44",   ";42",   ";46",   ";41",   ";45",   ";43",   ";47",
    ";5", ";5;44", ";5;42", ";5;46", ";5;41", ";5;45", ";5;43", ";5;47"};

// Upper-case letters give 10 to 15 ('F' is 0x46 - 0x37). Other characters can fall outside 0 to
// 15, so TranslateAtX masks the result before it indexes the tables.
int HexDigitValue(char c) {
  auto b = static_cast<uint8_t>(c);
  return b <= '9' ? b - 0x30 : b - 0x37;
}

// One key from the local keyboard, seen while output runs.
void PollLocalKeyboard(Session& s) {
  if (!s.console.KeyPressedInPassing()) return;
  uint8_t key = s.console.ReadKey();
  if (key == 0 && s.out.function_keys_enabled) {
    s.sysop->SysopFunctionKey();
  } else if (key == 11) {
    ComAbortOutput(s);
  } else if (key == 227) {
    // dropped: the byte means "call ending" to the input side
  } else if (s.out.type_ahead.size() < kTextCapacity) {
    s.out.type_ahead.push_back(static_cast<char>(key));
  }
}

}  // namespace

namespace {

// The session's part of a Ctrl-K.
void CancelSessionOutput(Session& s) {
  s.out.type_ahead.clear();
  s.in.command_line.clear();
  s.out.line_count = kLinesAborted;
}

}  // namespace

void ComAbortOutput(Session& s) {
  if (s.line != nullptr) s.line->AbortOutput();
  CancelSessionOutput(s);
}

void TakeLineAbort(Session& s) {
  // The line emptied its queues as the Ctrl-K came in; emptying them again
  // now would throw away the keys typed since.
  if (s.line != nullptr && s.line->TakeAbortRequest()) CancelSessionOutput(s);
}

void EmitText(Session& s, std::string_view text_in) {
  TakeLineAbort(s);
  if (s.out.line_count > 8000) {
    s.out.line_count = kLinesCancelled;
    DisplayLine(s, "^K");
  }
  PollLocalKeyboard(s);
  std::string_view text = text_in.substr(0, std::min(text_in.size(), kTextCapacity));
  if (text.empty()) return;

  if (RemoteLine(s)) s.line->Send(text);
  if (CaptureActive(s) && !s.out.capture->Write(text)) s.guards->RuntimeError(kErrorDiskWrite);
  if (s.out.printer_copy) PrinterCopy(s, text);

  // The caller has had the BEL; the sysop's screen stays quiet unless the
  // caller alarm is on.
  if (static_cast<uint8_t>(text.front()) == ctl::kBel &&
      s.caller.pcbsys_image[pcbsys::kCallerAlarm] == ' ')
    text.remove_prefix(1);
  if (text.empty()) return;

  if (text.front() == '\r') {
    s.out.current_line.clear();
  } else {
    s.out.current_line.append(text.substr(0, kTextCapacity - s.out.current_line.size()));
  }
  if (s.caller.SysSwitch(pcbsys::kDisplay)) s.console.Write(text);
}

void EmitChar(Session& s, uint8_t c) { EmitText(s, std::string(1, static_cast<char>(c))); }

void EmitSpaces(Session& s, int count) {
  if (count <= 0) return;
  EmitText(s, std::string(static_cast<std::size_t>(std::min(count, 255)), ' '));
}

void NewLine(Session& s) {
  if (RemoteLine(s)) {
    // Losing the carrier also ends the wait, since the queue of a dead line may not drain.
    while (s.line->OutputQueued() > kQueueHighWater && s.line->Carrier())
      GiveTimeSlice(s.clock, 55);
  }
  s.watch->CheckCarrier();
  // Sent as two texts, the CR empties current_line and the LF is then kept in it; a single "\r\n"
  // would leave it empty.
  EmitText(s, "\r");
  EmitText(s, "\n");
  s.out.line_count = static_cast<int16_t>(s.out.line_count + 1);
}

void Beep(Session& s) { EmitChar(s, ctl::kBel); }

void TranslateText(Session& s, std::string_view text) {
  if (text.size() < 3 || !s.config.env.translate_text) return;
  EmitText(s, Cut("{" + std::string(text) + "}", kTextCapacity));
  NewLine(s);
}

void DisplayText(Session& s, std::string_view text) {
  std::string work = Cut(text, kTextCapacity);
  TranslateText(s, work);
  ExpandMacros(s, work);
  EmitText(s, work);
}

void DisplayLine(Session& s, std::string_view text) {
  DisplayText(s, text);
  NewLine(s);
}

void DisplayPlain(Session& s, std::string_view text) {
  std::string work = Cut(text, kTextCapacity);
  TranslateText(s, work);
  EmitText(s, work);
}

void DisplayPlainLine(Session& s, std::string_view text) {
  DisplayPlain(s, text);
  NewLine(s);
}

void ErasePromptLine(Session& s, int extra_width) {
  if (s.out.printer_copy) PrinterCopy(s, "\n");
  // Read before the CR goes out, which empties current_line.
  int width = static_cast<int>(s.out.current_line.size());
  if (s.caller.ansi_enabled) {
    DisplayPlain(s, "\r\x1b[K");
  } else {
    EmitChar(s, '\r');
    // The sum wraps at 256: 250 extra plus 10 on the line gives 4 blanks.
    EmitSpaces(s, (extra_width + width) & 0xFF);
    EmitChar(s, '\r');
  }
  DefaultColour(s);
}

void GotoXY(Session& s, int column, int row) {
  EmitText(s, std::string(1, static_cast<char>(ctl::kEsc)) + "[" + std::to_string(row & 0xFF) +
                  ";" + std::to_string(column & 0xFF) + "f");
}

void ClearScreen(Session& s) { EmitText(s, "\x1b[2J"); }

void ClearToEndOfLine(Session& s) { EmitText(s, "\x1b[K"); }

// Builds and remembers the sequence but sends nothing; that is left to the calling code. Without
// ANSI the remembered colour is cleared as well.
std::string ColourSequence(Session& s, std::string_view parameters) {
  if (s.caller.ansi_enabled) {
    s.out.current_colour = Cut(
        std::string(1, static_cast<char>(ctl::kEsc)) + "[" + Cut(parameters, kColourCapacity) + "m",
        kColourCapacity);
  } else {
    s.out.current_colour.clear();
  }
  return s.out.current_colour;
}

std::string ColourByIndex(Session& s, int entry) {
  if (entry < 0 || entry >= static_cast<int>(s.out.colour_words.size())) {
    s.guards->RuntimeError(kErrorRange);
    return "";
  }
  return Cut(ColourSequence(s, Cut(s.out.colour_words[entry], 12)), 20);
}

void DefaultColour(Session& s) { EmitText(s, ColourByIndex(s, 0)); }

std::string TranslateAtX(Session& s, std::string_view code) {
  if (code.size() < 4) return "";
  int background = HexDigitValue(code[2]) & 0x0F;
  int foreground = HexDigitValue(code[3]) & 0x0F;
  // 00 saves the local console's attribute instead of giving black on black; current_colour stays
  // as it was.
  if (background == 0 && foreground == 0) {
    s.console.SaveAttribute();
    return "";
  }
  if (background == 15 && foreground == 15) {
    // The low four bits are the foreground, the next four the background: 0x9C gives 12 and 9,
    // hence "0;1;31;5;44".
    uint16_t saved = s.console.SavedAttribute();
    foreground = saved & 0x0F;
    background = (saved >> 4) & 0x0F;
  }
  return ColourSequence(s, std::string("0") + kForeground[foreground] + kBackground[background]);
}

void PrinterCopy(Session& s, std::string_view text) {
  if (s.bbs.printer_port == 0 || s.printer == nullptr) return;
  for (char c : text.substr(0, std::min(text.size(), kPrinterCapacity))) {
    if (!s.printer->PrintChar(s.bbs.printer_port, static_cast<uint8_t>(c))) {
      // Both switches go off at the first failure and the rest of the text is dropped, so EmitText
      // stops calling here.
      s.out.printer_copy = false;
      s.caller.SetSysSwitch(pcbsys::kPrinter, false);
      return;
    }
  }
}
