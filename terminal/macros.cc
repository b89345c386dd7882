// Message macros: the word table, its scan order and the value of each word.
#include "terminal/macros.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "files/dos_file.h"
#include "model/ascii.h"
#include "model/caller_info.h"
#include "model/counted_string.h"
#include "terminal/caller_values.h"
#include "terminal/console.h"
#include "terminal/helpers.h"
#include "terminal/more.h"
#include "terminal/output.h"
#include "terminal/session.h"

namespace {

constexpr std::size_t kWorkCapacity = 255;
constexpr std::size_t kValueCapacity = 128;
// The limit also ends the case of a value that holds its own word, which would otherwise be
// replaced forever.
constexpr int kOccurrencesPerWord = 10;
// The count of restarts begins at 1, so this allows 19 of them.
constexpr int kRestartLimit = 20;
// An allowance of 32767 means no limit, so it is shown as a word and not as "32,767k".
constexpr int16_t kUnlimitedK = 0x7FFF;

using Value = std::optional<std::string>;

// Replaces up to ten occurrences of `word`, each found from the start of the
// working text, by `value` (cut to 128); the working text stays within 255.
void ReplaceWord(std::string& work, std::string_view word, std::string_view value) {
  value = value.substr(0, std::min(value.size(), kValueCapacity));
  for (int i = 0; i < kOccurrencesPerWord; ++i) {
    // The search begins at the start each time, so a word inside the value just put in is found
    // again and uses up one of the ten passes.
    std::size_t p = work.find(word);
    if (p == std::string::npos) return;
    // What goes over the limit is lost from the end of the text: a 7-character word replaced by 20
    // characters in a text of 250 makes 263, and the last 8 are dropped.
    work =
        Cut(work.substr(0, p) + std::string(value) + work.substr(p + word.size()), kWorkCapacity);
  }
}

std::string Int16Form(int16_t v) { return GroupThousands(IntText(v)); }
// Unsigned, so 65535 shows as "65,535"; the same bits passed through Int16Form would show as "-1".
std::string WordForm(uint16_t v) { return GroupThousands(WordText(v)); }
std::string Int32Form(int32_t v) { return GroupThousands(std::to_string(v)); }
std::string KiloForm(int32_t v) { return GroupThousands(std::to_string(v) + "k"); }

// A byte count kept as a BASIC double, in kilobytes.
std::string DoubleKiloForm(const uint8_t* mbf) {
  // The division drops the fraction: 50000 bytes give 48, not 49. The highest 32-bit count,
  // 2147483647, gives "2097151k", which just fills the eight characters allowed below.
  int32_t kilo = MbfDoubleToLong(mbf) / 1024;
  return GroupThousands(Cut(std::to_string(kilo) + "k", 8));
}

// An MBF single rounded to a whole number (halves away from zero).
std::string SingleForm(const uint8_t* mbf) {
  // Even the largest double prints as 309 digits with this format, so the buffer holds any finite
  // value.
  char text[400];
  // The rounding must come before the printing, because "%.0f" alone takes a half to the even
  // neighbour: 1234.5 would print as 1234, while round makes it 1235.
  std::snprintf(text, sizeof text, "%.0f", std::round(MbfSingleToReal(mbf)));
  return GroupThousands(Cut(text, 10));
}

std::string Trimmed(std::string text) {
  TrimRight(text);
  return text;
}

// An unset text stays distinct from an empty one: with nullopt ExpandEntry leaves the macro word
// in the text, while an empty string removes it.
Value Heap(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return Trimmed(*text);
}

std::string SysField(const Session& s, int offset, int width) {
  return s.caller.SysText(offset, width);
}
std::string UserField(const Session& s, int offset, int width) {
  return s.caller.UserText(offset, width);
}

std::string ConnectSpeed(const Session& s) {
  return Trimmed(SysField(s, pcbsys::kConnectSpeed, 5));
}

// "$IFMEMBER-" and the conference number after it.
void ExpandIfMember(Session& s, std::string& work, std::size_t p) {
  // The length of "$IFMEMBER-" without the number; it must change together with the word in the
  // table.
  constexpr std::size_t kWordLength = 10;
  std::size_t at = p + kWordLength;
  int16_t conference = 0;
  // Each digit is erased as it is read, so the next one moves up to the same place and the index
  // stays put. In "[$IFMEMBER-3$]" p is 1 and the digit is taken at 11.
  while (at < work.size() && IsDigit(work[at])) {
    conference = static_cast<int16_t>(conference * 10 + DigitValue(work[at]));
    work.erase(at, 1);
  }
  if (at < work.size()) work.erase(at, 1);  // the closing "$"
  if (conference < 0 || conference > s.bbs.highest_conference) return;
  // No conference memberships are loaded here. Conference 0 is the main
  // board, which every caller belongs to; any other number fails the range
  // test above because the highest conference is 0.
  bool member = conference == 0;
  // Both answers are three characters wide, so text lined up after the word stays in its column.
  work.replace(p, kWordLength, member ? "YES" : "NO ");
}

// One row of the table. ExpandEntry applies the parts in the order value, action, sweep, and a row
// may have some or none of them: "$DISP-" has only its word and so stays in the text.
struct MacroEntry {
  const char* word;
  Value (*value)(Session&) = nullptr;  // replaces the word
  void (*action)(Session&, std::string& work, std::size_t p) = nullptr;
  bool sweep = false;  // remove the occurrences left after the action
};

Value NumberSlot(Session& s) { return WordForm(s.params.number); }

// The position of a row is part of its meaning, since ExpandMacros treats rows 0 to 3, row 4 and
// the later ones differently. The array size must match the number of rows: a size too large would
// leave rows with a null word, which the search cannot take.
const std::array<MacroEntry, 71> kMacros = {{
    {"$DISP-"},
    {"$2$", [](Session& s) -> Value { return s.params.text; }},
    {"$3$", [](Session& s) -> Value { return s.params.failed_file; }},
    {"$4$", [](Session& s) -> Value { return s.params.record_file; }},
    {"$5W$", NumberSlot},
    {"$6W$", [](Session& s) -> Value { return WordForm(s.params.second_number); }},
    {"$7L$", [](Session& s) -> Value { return Int32Form(s.params.long_number); }},
    {"$8S$", [](Session& s) -> Value { return SingleForm(s.params.real.data()); }},
    {"$C$", [](Session& s) -> Value { return ConnectSpeed(s); }},
    {"$B$",
     [](Session& s) -> Value {
       // The field is five characters wide, so 115200 can only stand there as its first five
       // digits.
       std::string dte = SysField(s, pcbsys::kDteSpeed, 5);
       return dte == "11520" ? std::string("115200") : Trimmed(dte);
     }},
    {"$N$",
     [](Session& s) -> Value { return Int16Form(s.caller.local_login ? 0 : s.bbs.com_port); }},
    {"$R$", [](Session& s) -> Value { return s.config.result_file; }},
    {"$@$", [](Session& s) -> Value { return "@" + s.config.system_dir + "\\$DOOR.NAM"; }},
    {"$FIRST$", [](Session& s) -> Value { return s.caller.first_name; }},
    {"$SCRATCH$", [](Session& s) -> Value { return s.config.scratch_file; }},
    {"$MAIL$", [](Session& s) -> Value { return s.config.mail_file; }},
    {"$SYSOP$", [](Session& s) -> Value { return Heap(s.bbs.sysop_name); }},
    {"$NAME$", [](Session& s) -> Value { return s.caller.user_name; }},
    {"$CONF$",
     [](Session& s) -> Value { return Int16Form(s.caller.user_record[users::kConferenceShown]); }},
    {"$TIME$", [](Session& s) -> Value { return Int16Form(s.watch->MinutesLeftShown()); }},
    {"$NODE$", [](Session& s) -> Value { return Heap(s.bbs.node_text); }},
    {"$CONFNUM$",
     [](Session& s) -> Value { return Int16Form(static_cast<int16_t>(s.caller.conference)); }},
    {"@BOARDNAME@", [](Session& s) -> Value { return Heap(s.bbs.board_name); }},
    {"@BYTELIMIT@",
     [](Session& s) -> Value {
       int16_t allowed = s.caller.SysI16(pcbsys::kDownloadKAllowed);
       return allowed == kUnlimitedK ? std::string("Unlimited") : KiloForm(allowed);
     }},
    {"@BYTESLEFT@",
     [](Session& s) -> Value {
       // The allowance is tested first because DownloadKLeft returns a plain number for an
       // unlimited caller too, 32767 when there is no extra allowance.
       if (s.caller.SysI16(pcbsys::kDownloadKAllowed) == kUnlimitedK) return "Unlimited";
       return KiloForm(DownloadKLeft(s.caller));
     }},
    {"@CITY@", [](Session& s) -> Value { return Trimmed(UserField(s, users::kCity, 24)); }},
    {"@DATAPHONE@",
     [](Session& s) -> Value { return Trimmed(UserField(s, users::kBusinessPhone, 13)); }},
    {"@DAYBYTES@",
     [](Session& s) -> Value {
       return DoubleKiloForm(&s.caller.user_record[users::kDailyDownloadBytes]);
     }},
    {"@DLBYTES@",
     [](Session& s) -> Value {
       return DoubleKiloForm(&s.caller.user_record[users::kTotalDownloadBytes]);
     }},
    {"@DLFILES@",
     [](Session& s) -> Value { return Int16Form(s.caller.UserI16(users::kDownloads)); }},
    {"@EXPDATE@",
     [](Session& s) -> Value { return DateFromYymmdd(UserField(s, users::kExpiryDate, 6)); }},
    {"@FIRST@", [](Session& s) -> Value { return s.caller.first_name; }},
    {"@HOMEPHONE@",
     [](Session& s) -> Value { return Trimmed(UserField(s, users::kHomePhone, 13)); }},
    {"@INCONF@", [](Session&) -> Value { return ""; }},
    {"@LASTDATEON@",
     [](Session& s) -> Value { return DateFromYymmdd(UserField(s, users::kLastDateOn, 6)); }},
    {"@LASTTIMEON@", [](Session& s) -> Value { return UserField(s, users::kLastTimeOn, 5); }},
    {"@NUMCALLS@", [](Session&) -> Value { return Int32Form(TotalCalls()); }},
    {"@NUMTIMESON@",
     [](Session& s) -> Value { return Int16Form(s.caller.UserI16(users::kTimesOn)); }},
    {"@SECURITY@",
     [](Session& s) -> Value {
       return Int16Form(static_cast<int16_t>(s.caller.security_level));
     }},
    {"@SYSDATE@", [](Session& s) -> Value { return TodayText(s.clock.Now()); }},
    {"@SYSTIME@", [](Session& s) -> Value { return TimeText(s.clock.Now()); }},
    {"@TIMELEFT@", [](Session& s) -> Value { return Int16Form(s.watch->MinutesLeftShown()); }},
    {"@TIMELIMIT@",
     [](Session& s) -> Value { return Int16Form(s.caller.SysI16(pcbsys::kTimeAllowed)); }},
    {"@TIMEUSED@", [](Session& s) -> Value { return Int16Form(s.watch->MinutesSinceLogon()); }},
    {"@UPBYTES@",
     [](Session& s) -> Value {
       return DoubleKiloForm(&s.caller.user_record[users::kTotalUploadBytes]);
     }},
    {"@UPFILES@",
     [](Session& s) -> Value { return Int16Form(s.caller.UserI16(users::kUploads)); }},
    {"@USER@", [](Session& s) -> Value { return s.caller.user_name; }},
    // Nothing here keeps message counts; the words show zero.
    {"$LASTMSGNO$", [](Session&) -> Value { return "0"; }},
    {"$MSGCOUNT$", [](Session&) -> Value { return "0"; }},
    {"$YES$", [](Session&) -> Value { return "YES"; }},
    {"$NO$", [](Session&) -> Value { return "NO"; }},
    {"@EVENT@", [](Session& s) -> Value { return Cut(s.bbs.event_time, 7); }},
    {"$RED$", [](Session& s) -> Value { return ColourByIndex(s, 1); }},
    {"$GREEN$", [](Session& s) -> Value { return ColourByIndex(s, 2); }},
    {"$YELLOW$", [](Session& s) -> Value { return ColourByIndex(s, 3); }},
    {"$BLUE$", [](Session& s) -> Value { return ColourByIndex(s, 4); }},
    {"$MAGENTA$", [](Session& s) -> Value { return ColourByIndex(s, 5); }},
    {"$CYAN$", [](Session& s) -> Value { return ColourByIndex(s, 6); }},
    {"$WHITE$", [](Session& s) -> Value { return ColourByIndex(s, 7); }},
    {"$GRAY$", [](Session& s) -> Value { return ColourByIndex(s, 8); }},
    {"$DEFAULT$", [](Session& s) -> Value { return ColourByIndex(s, 0); }},
    {"@CLS@", [](Session&) -> Value { return std::string("\x1b[2J\x0c\r \r"); },
     [](Session& s, std::string&, std::size_t) { s.out.line_count = kLinesAfterPrompt; }, true},
    {"$CLREOL$", [](Session&) -> Value { return "\x1b[K"; }, nullptr, true},
    {"$NONSTOP$", nullptr,
     [](Session& s, std::string&, std::size_t) { s.out.line_count = kLinesNonStop; }, true},
    {"@MORE@", nullptr,
     [](Session& s, std::string& work, std::size_t) {
       // The whole text goes, including what stood before the word. Nothing waits here: ForceMore
       // only sets the line count one past the page length, so that the next MorePrompt asks.
       work.clear();
       ForceMore(s);
     },
     true},
    {"@WAIT@", nullptr,
     [](Session& s, std::string& work, std::size_t) {
       // Unlike @MORE@ this waits during the expansion itself, before the caller of ExpandMacros
       // has its text back.
       work.clear();
       PressEnter(s);  // its prompt is expanded in a working text of its own
     },
     true},
    {"$IFMEMBER-", nullptr, ExpandIfMember},
    {"$PLAY$", [](Session& s) -> Value { return s.config.home_dir; }},
    {"@X", nullptr, ExpandColourCodes},
    {"@BEEP@", nullptr, [](Session& s, std::string&, std::size_t) { Beep(s); }, true},
    {"@BPS@", [](Session& s) -> Value { return ConnectSpeed(s); }},
}};

// Expands entry i whose word was found at p.
void ExpandEntry(Session& s, std::string& work, int i, std::size_t p) {
  const MacroEntry& entry = kMacros[i];
  if (entry.value) {
    // A row without a value for this session changes nothing here, yet ExpandMacros still counts
    // its word as found.
    if (Value v = entry.value(s)) ReplaceWord(work, entry.word, *v);
  }
  // The position was taken before any value went in. That is sound because the actions that use
  // it, ExpandIfMember and ExpandColourCodes, belong to rows without a value.
  if (entry.action) entry.action(s, work, p);
  if (entry.sweep) ReplaceWord(work, entry.word, "");
}

// Capitals only, so "@Xa0" is not taken as a colour code.
bool IsHexDigit(char c) { return IsDigit(c) || (c >= 'A' && c <= 'F'); }

}  // namespace

std::string GroupThousands(std::string text) {
  text = Cut(text, 20);
  std::size_t n = text.size();
  if (n > 0 && text.back() == 'k') --n;
  // The places are worked out from the right, so a comma already put in never shifts the next one:
  // 1234567 becomes 1234,567 with n at 4, then 1,234,567 with n at 1, where the loop ends.
  while (n > 3) {
    n -= 3;
    text.insert(text.begin() + static_cast<std::ptrdiff_t>(n), ',');
  }
  return text;
}

void ExpandColourCodes(Session& s, std::string& text, std::size_t p) {
  while (p != std::string::npos && p + 1 < text.size()) {
    if (p + 3 < text.size() && IsHexDigit(text[p + 2]) && IsHexDigit(text[p + 3])) {
      // A copy is needed, since ReplaceWord rewrites the text while it still searches for this
      // code. It replaces further occurrences of the same code as well, up to ten.
      std::string code = text.substr(p, 4);
      ReplaceWord(text, code, TranslateAtX(s, code));
      // The search goes on after p: a code that an empty replacement has
      // moved up to p is left to the restart of the table scan.
      p = text.find("@X", p + 1);
    } else {
      // Without the small letter the table scan would find the same "@X" after every restart until
      // the restarts were used up. Ending the loop here leaves later codes to the next restart.
      text[p + 1] = 'x';  // not a code: shown as it stands, never found again
      p = std::string::npos;
    }
  }
}

void ExpandMacros(Session& s, std::string& text) {
  // Each word in the table begins with one of these two characters. A text without them returns
  // untouched and uncut, even when longer than 255; any text that passes this point is cut,
  // whether or not it holds a macro word.
  if (text.find_first_of("$@") == std::string::npos) return;
  // A translation trace is shown as it stands.
  if (CaptureActive(s) && s.caller.pcbsys_image[pcbsys::kLanguage] != ' ' && !text.empty() &&
      text.front() == '{')
    return;

  std::string work = Cut(text, kWorkCapacity);
  int restarts = 1;
  // The loop has no step of its own: a word that was found sends it back to entry 4, otherwise it
  // moves on. Once the restarts are used up it only moves on, so it ends even when an unset word
  // stays in the text.
  for (int i = 4; i < static_cast<int>(kMacros.size());) {
    std::size_t p = work.find(kMacros[i].word);
    if (p != std::string::npos) {
      ExpandEntry(s, work, i, p);
      // Every later entry rescans the table, so values that hold macro
      // words are expanded too; a bounded number of times.
      if (i >= 5 && restarts < kRestartLimit) {
        ++restarts;
        i = 4;
        continue;
      }
    }
    ++i;
  }
  // The message slots are filled last and once each, so words such as "$FIRST$" inside a parameter
  // are shown as they stand. The pass still runs forward: a "$3$" inside the value of "$2$" is
  // replaced, a "$2$" inside that of "$3$" is not.
  for (int i = 0; i < 4; ++i) {
    std::size_t p = work.find(kMacros[i].word);
    if (p != std::string::npos) ExpandEntry(s, work, i, p);
  }
  text = work;
}
