#include "bridge/drop_files.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>

#include "model/ascii.h"
#include "model/bytes.h"
#include "model/caller_info.h"

namespace {

constexpr int kMinutesPerDay = 1440;

bool SameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
  }
  return true;
}

bool StartsNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && SameNoCase(s.substr(0, prefix.size()), prefix);
}

// Trailing blanks, NULs and line-end leftovers removed; leading blanks too.
std::string Trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (static_cast<uint8_t>(s[b]) <= 0x20)) ++b;
  while (e > b && (static_cast<uint8_t>(s[e - 1]) <= 0x20)) --e;
  return std::string(s.substr(b, e - b));
}

// A text field of a binary record: up to the first NUL, trimmed; control
// bytes dropped.
std::string RecordText(const uint8_t* p, int width) {
  std::string out;
  for (int i = 0; i < width && p[i] != 0; ++i) out += static_cast<char>(p[i]);
  out = Trimmed(out);
  std::string clean;
  for (char c : out) {
    if (static_cast<uint8_t>(c) >= 0x20 && c != 0x7F) clean += c;
  }
  return clean;
}

// A drop file's text as lines: CR LF, LF and CR alone each end a line
// (hosts write all three), Ctrl-Z ends the data.
std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  std::string cur;
  bool any = false;
  bool after_cr = false;
  for (char c : text) {
    if (c == 0x1A) break;
    const bool lf_of_cr = c == '\n' && after_cr;
    after_cr = c == '\r';
    if (lf_of_cr) continue;  // the line ended at its CR
    any = true;
    if (c == '\n' || c == '\r') {
      lines.push_back(cur);
      cur.clear();
      any = false;
    } else {
      cur += c;
    }
  }
  if (any) lines.push_back(cur);
  return lines;
}

// Line n (from 1), trimmed; empty when the file is shorter.
std::string Line(const std::vector<std::string>& lines, int n) {
  return n >= 1 && n <= static_cast<int>(lines.size()) ? Trimmed(lines[n - 1]) : std::string();
}

// A signed decimal number at the start of the text (after blanks); nullopt
// when there is none.
std::optional<long> Number(std::string_view s) {
  std::string t = Trimmed(s);
  std::size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
  if (i >= t.size() || !IsDigit(t[i])) return std::nullopt;
  long v = 0;
  for (; i < t.size() && IsDigit(t[i]); ++i) {
    if (v < 100000000000L) v = v * 10 + (t[i] - '0');
  }
  return neg ? -v : v;
}

std::optional<int> SmallNumber(std::string_view s, long lo, long hi) {
  auto v = Number(s);
  if (!v || *v < lo || *v > hi) return std::nullopt;
  return static_cast<int>(*v);
}

bool YesNo(std::string_view s) {
  std::string t = Trimmed(s);
  return !t.empty() && (t[0] == 'Y' || t[0] == 'y' || t[0] == '-');
}

std::string Switch(std::string_view yes_no) {
  if (Trimmed(yes_no).empty()) return {};
  return YesNo(yes_no) ? "-1" : " 0";
}

// MM/DD/YY or MM-DD-YYYY as YYMMDD; empty when it is not a date.
std::string DateToYymmdd(std::string_view s) {
  std::string t = Trimmed(s);
  std::string digits[3];
  int part = 0;
  for (char c : t) {
    if (IsDigit(c)) {
      digits[part] += c;
    } else if ((c == '/' || c == '-' || c == '.') && part < 2) {
      ++part;
    } else {
      return {};
    }
  }
  if (part != 2 || digits[0].empty() || digits[1].empty() || digits[2].size() < 2) return {};
  auto two = [](const std::string& d) { return d.size() == 1 ? "0" + d : d.substr(d.size() - 2); };
  int64_t month = DecimalValue(digits[0]).value_or(0), day = DecimalValue(digits[1]).value_or(0);
  if (month < 1 || month > 12 || day < 1 || day > 31) return {};
  return two(digits[2]) + two(digits[0]) + two(digits[1]);
}

std::string HhMm(std::string_view s) {
  std::string t = Trimmed(s);
  if (t.size() >= 5 && IsDigit(t[0]) && IsDigit(t[1]) && t[2] == ':' && IsDigit(t[3]) &&
      IsDigit(t[4]))
    return t.substr(0, 5);
  return {};
}

// A speed text such as "38400", "Local" or "TCP/IP" as a number; 0 when
// there is none.
long SpeedOf(std::string_view s) {
  auto v = Number(s);
  return v && *v > 0 ? *v : 0;
}

bool IsUnlimitedMarker(long v) { return v == 32767 || v == 65535 || v == -1; }

std::vector<uint8_t> ReadAll(const std::string& path, bool& ok) {
  std::ifstream f(path, std::ios::binary);
  ok = static_cast<bool>(f);
  if (!ok) return {};
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// What a users file beside PCBOARD.SYS says of the caller. Two layouts
// are known: the 400-byte record of the board's users file, and USERS.SYS,
// a 40-byte header (version, record number, then at offset 6 the size of
// the fixed record that follows) and the fixed record:
//     0 name (26, NUL-ended)   26 city (25)   51 password (13)
//    64 data phone (14)   78 home phone (14)   100 expert mode
//   105 security level (16-bit)   107 times on   109 page length
//   110 uploads   112 downloads   180 minutes on today
// Either is taken only when it names the caller of PCBOARD.SYS.
constexpr int kSidecarHeader = 40;

bool TakeUsersRecord(const std::vector<uint8_t>& b, HostCall& call) {
  if (b.size() < static_cast<std::size_t>(users::kSize)) return false;
  if (!SameNoCase(RecordText(b.data(), 25), call.real_name)) return false;
  const uint8_t* r = b.data();
  call.city = RecordText(r + users::kCity, 24);
  call.data_phone = RecordText(r + users::kBusinessPhone, 13);
  call.home_phone = RecordText(r + users::kHomePhone, 13);
  call.security = r[users::kSecurityByte];
  call.times_on = le::U16(r + users::kTimesOn);
  if (r[users::kPageLength] > 0) call.page_length = r[users::kPageLength];
  call.uploads = le::U16(r + users::kUploads);
  call.downloads = le::U16(r + users::kDownloads);
  call.expert = r[users::kExpertMode] == 'Y';
  std::string last = RecordText(r + users::kLastDateOn, 6);
  if (last.size() == 6) call.last_date_on = last;
  call.last_time_on = HhMm(RecordText(r + users::kLastTimeOn, 5));
  return true;
}

bool TakeUsersSys(const std::vector<uint8_t>& b, HostCall& call) {
  if (b.size() < kSidecarHeader + 110) return false;
  std::size_t fixed = le::U16(&b[6]);
  if (fixed < 110 || b.size() < kSidecarHeader + fixed) return false;
  const uint8_t* r = b.data() + kSidecarHeader;
  if (!SameNoCase(RecordText(r, 26), call.real_name)) return false;
  int16_t security = le::I16(r + 105);
  if (security < 0 || security > 255) return false;
  call.security = security;
  call.city = RecordText(r + 26, 25);
  call.data_phone = RecordText(r + 64, 14);
  call.home_phone = RecordText(r + 78, 14);
  call.expert = r[100] != 0;
  call.times_on = le::U16(r + 107);
  if (r[109] > 0 && r[109] < 200) call.page_length = r[109];
  call.uploads = le::U16(r + 110);
  call.downloads = le::U16(r + 112);
  return true;
}

}  // namespace

HostCall::Name HostCall::ChooseName(bool prefer_alias) const {
  auto from = [](const std::string& where, const std::string& what) {
    return where.empty() ? what : where + ", " + what;
  };
  if (!host_name.empty()) {
    return {host_name, from(host_name_from, "as " + host + "'s own real-name setting chose it") +
                           (prefer_alias ? "; --alias leaves the choice to " + host : "")};
  }
  if (prefer_alias && !alias.empty()) return {alias, from(alias_from, "the alias (--alias)")};
  if (!real_name.empty())
    return {real_name,
            from(real_name_from, alias.empty() ? "the only name given" : "the real name")};
  return {alias, from(alias_from, "the alias: no real name given")};
}

namespace {

struct Written {
  std::string path;
  timespec mtime{};
};

bool Later(const timespec& a, const timespec& b) {
  return a.tv_sec != b.tv_sec ? a.tv_sec > b.tv_sec : a.tv_nsec > b.tv_nsec;
}

// Milliseconds from `mtime` to `now` on the local clock; 0 for a file from
// the future (a clock set back since).
int64_t AgeMs(const timespec& mtime, const CivilTime& now) {
  tm local{};
  time_t secs = mtime.tv_sec;
  localtime_r(&secs, &local);
  CivilTime t{local.tm_year + 1900,
              local.tm_mon + 1,
              local.tm_mday,
              local.tm_hour,
              local.tm_min,
              local.tm_sec,
              static_cast<int>(mtime.tv_nsec / 1000000)};
  return std::max<int64_t>(0, EpochMs(now) - EpochMs(t));
}

std::string AgeText(int64_t ms) {
  int64_t minutes = ms / 60000;
  return std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) + " min";
}

std::string BaseName(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string NewestDropFile(const std::string& dir, const DropAge& age, std::string& error) {
  std::vector<Written> found;
  for (const char* name : {"DOOR32.SYS", "DOOR.SYS", "PCBOARD.SYS"}) {
    struct stat st;
    if (auto p = FindInDirectory(dir, name); p && stat(p->c_str(), &st) == 0 && S_ISREG(st.st_mode))
      found.push_back({*p, st.st_mtim});
  }
  if (found.empty()) {
    error = "no DOOR32.SYS, DOOR.SYS or PCBOARD.SYS in " + dir;
    return {};
  }
  // Stable: of files written at the same moment the first named wins.
  std::stable_sort(found.begin(), found.end(),
                   [](const Written& a, const Written& b) { return Later(a.mtime, b.mtime); });
  const Written& newest = found.front();
  if (age.now) {
    const int64_t newest_ms = AgeMs(newest.mtime, *age.now);
    if (newest_ms > static_cast<int64_t>(age.max_hours) * 3600000) {
      error = "the newest drop file in " + dir + ", " + BaseName(newest.path) + ", was written " +
              AgeText(newest_ms) + " ago, more than " + std::to_string(age.max_hours) +
              " h (--max-drop-age): no caller of now";
      return {};
    }
    if (age.notes != nullptr) {
      for (std::size_t i = 1; i < found.size(); ++i) {
        age.notes->push_back("not taken: " + BaseName(found[i].path) + " in the same directory, " +
                             AgeText(AgeMs(found[i].mtime, *age.now)) + " old (the newest, " +
                             BaseName(newest.path) + ", " + AgeText(newest_ms) + ")");
      }
    }
  }
  return newest.path;
}

}  // namespace

std::optional<std::string> FindInDirectory(const std::string& dir, std::string_view name) {
  std::string exact = JoinPath(dir, std::string(name));
  struct stat st;
  if (lstat(exact.c_str(), &st) == 0) return exact;
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* e = readdir(d)) {
    std::string_view entry(e->d_name);
    if (SameNoCase(entry, name) && (!found || entry < *found)) found = std::string(entry);
  }
  closedir(d);
  if (!found) return std::nullopt;
  return JoinPath(dir, *found);
}

std::string FindDropFile(const std::string& path_or_dir, std::string& error, const DropAge& age) {
  if (path_or_dir.empty()) {
    error = "no drop file given";
    return {};
  }
  if (IsDirectory(path_or_dir)) return NewestDropFile(path_or_dir, age, error);
  if (IsFile(path_or_dir)) return path_or_dir;
  std::size_t slash = path_or_dir.find_last_of('/');
  std::string dir =
      slash == std::string::npos ? "." : path_or_dir.substr(0, slash == 0 ? 1 : slash);
  std::string base = slash == std::string::npos ? path_or_dir : path_or_dir.substr(slash + 1);
  if (auto p = FindInDirectory(dir, base); p && IsFile(*p)) {
    return slash == std::string::npos ? p->substr(2) : *p;
  }
  error = "drop file not found: " + path_or_dir;
  return {};
}

DropKind DropKindOf(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::size_t slash = path.find_last_of('/');
  std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  if (SameNoCase(base, "DOOR32.SYS")) return DropKind::kDoor32Sys;
  if (SameNoCase(base, "DOOR.SYS")) return DropKind::kDoorSys;
  if (SameNoCase(base, "PCBOARD.SYS")) return DropKind::kPcbSys;
  // Another name: a binary record, or text told apart by its length.
  int lines = 0;
  for (uint8_t b : bytes) {
    if (b == 0) return DropKind::kPcbSys;
    if (b == '\n') ++lines;
  }
  if (lines == 0 && bytes.size() >= 128) return DropKind::kPcbSys;
  return lines > 15 ? DropKind::kDoorSys : DropKind::kDoor32Sys;
}

namespace {

void TakeMinutes(long m, TimeLeft& t) {
  if (IsUnlimitedMarker(m) || m > kUnlimitedMinutes) {
    t.unlimited = true;
    t.minutes = kUnlimitedMinutes;
  } else {
    t.minutes = m < 0 ? 0 : static_cast<int>(m);
  }
}

void TakeSecondsLine(long s, TimeLeft& t) {
  TakeMinutes(IsUnlimitedMarker(s) ? s : s / 60, t);
  t.note = "minutes left taken from the seconds line";
}

// More than a day: minutes only when the seconds line agrees.
void TakeMinutesBeyondADay(long m, std::optional<long> seconds, TimeLeft& t) {
  const bool agrees = seconds && *seconds / 60 - m <= 1 && m - *seconds / 60 <= 1;
  TakeMinutes(agrees ? m : m / 60, t);
  t.note =
      "minutes left " + std::to_string(m) + (agrees ? " taken as no limit" : " taken as seconds");
}

}  // namespace

TimeLeft DoorSysTimeLeft(std::optional<long> seconds, std::optional<long> minutes) {
  TimeLeft t;
  if (!minutes) {
    if (seconds) TakeSecondsLine(*seconds, t);
    return t;
  }
  const long m = *minutes;
  if (seconds && m == *seconds && m > 0 && !IsUnlimitedMarker(m)) {
    // Both lines hold the same count: the seconds, written twice.
    TakeMinutes(m / 60, t);
    t.note = "minutes left " + std::to_string(m) + " equal the seconds left; taken as seconds";
  } else if (m >= 0 && m <= kMinutesPerDay) {
    TakeMinutes(m, t);
  } else if (IsUnlimitedMarker(m)) {
    TakeMinutes(m, t);
    t.note = "minutes left " + std::to_string(m) + " taken as no limit";
  } else if (m > kMinutesPerDay) {
    TakeMinutesBeyondADay(m, seconds, t);
  } else if (seconds) {
    TakeSecondsLine(*seconds, t);
  } else {
    t.minutes = 0;  // negative and not a marker: no time
  }
  return t;
}

namespace {

// Line 6 is always the real name; line 7 the name of the program's
// setting, so it matches what Synchronet's other drop files carry.
void TakeSynchronetDoor32(HostCall& call) {
  call.host = "Synchronet";
  call.host_name = call.alias.empty() ? call.real_name : call.alias;
  call.host_name_from = call.alias.empty() ? call.real_name_from : call.alias_from;
  call.notes.push_back("DOOR32.SYS line 4 \"" + call.bbs_id + "\": written by Synchronet");
}

void TakeDoor32Minutes(long minutes, HostCall& call) {
  if (IsUnlimitedMarker(minutes)) {
    call.unlimited = true;
    call.minutes_left = kUnlimitedMinutes;
    call.notes.push_back("minutes left " + std::to_string(minutes) + " taken as no limit");
  } else if (minutes > kMinutesPerDay) {
    // No call has more than a day: these are seconds, and beyond a day
    // even as seconds, no limit.
    long m = minutes / 60;
    call.unlimited = m > kUnlimitedMinutes;
    call.minutes_left = call.unlimited ? kUnlimitedMinutes : static_cast<int>(m);
    call.notes.push_back("minutes left " + std::to_string(minutes) + " taken as seconds");
  } else {
    call.minutes_left = minutes < 0 ? 0 : static_cast<int>(minutes);
  }
}

// Synchronet writes a native program's drop files with LF line ends, its
// one phone number on lines 12 and 13, and its chat handle (8 characters
// at most) on line 36; line 10 holds the name its setting chose. Only a
// line 36 that differs from line 10 makes it matter.
bool WrittenBySynchronet(std::string_view text, const std::vector<std::string>& lines,
                         const HostCall& call) {
  const bool lf_only = text.find('\r') == std::string_view::npos;
  return lf_only && Line(lines, 12) == Line(lines, 13) && !call.alias.empty() &&
         call.alias.size() <= 8 && call.alias != call.real_name && !call.real_name.empty();
}

void TakeSynchronetDoorSys(HostCall& call) {
  call.host = "Synchronet";
  call.host_name = call.real_name;
  call.host_name_from = call.real_name_from;
  call.notes.push_back("DOOR.SYS with LF line ends, one phone number on lines 12 and 13 and \"" +
                       call.alias +
                       "\" (8 characters at most) on line 36: written by Synchronet, whose line "
                       "36 is the chat handle, not taken");
  call.alias.clear();
  call.real_name.clear();
}

// Line 20: "NG" no graphics, a leading 7 a seven-bit line, else graphics.
char DoorSysGraphics(const std::string& graphics) {
  if (SameNoCase(graphics, "NG")) return 'N';
  if (!graphics.empty() && graphics[0] == '7') return '7';
  return 'Y';
}

}  // namespace

std::optional<HostCall> ParseDoor32Sys(std::string_view text, std::string& error) {
  auto lines = SplitLines(text);
  if (lines.size() < 9) {
    error = "DOOR32.SYS has " + std::to_string(lines.size()) + " lines, at least 9 are needed";
    return std::nullopt;
  }
  HostCall call;
  call.kind = DropKind::kDoor32Sys;
  auto comm = Number(Line(lines, 1));
  call.comm = !comm || *comm == 0 ? CommType::kLocal
              : *comm == 1        ? CommType::kSerial
                                  : CommType::kTelnet;
  if (auto h = Number(Line(lines, 2)); h && *h >= 0 && *h < 65536)
    call.handle = static_cast<int>(*h);
  call.speed = SpeedOf(Line(lines, 3));
  call.bbs_id = Line(lines, 4);
  call.real_name = Line(lines, 6);
  call.alias = Line(lines, 7);
  call.real_name_from = "DOOR32.SYS line 6";
  call.alias_from = "DOOR32.SYS line 7";
  if (call.real_name.empty() && call.alias.empty()) {
    error = "DOOR32.SYS names no caller";
    return std::nullopt;
  }
  if (StartsNoCase(call.bbs_id, "Synchronet")) TakeSynchronetDoor32(call);
  call.security = SmallNumber(Line(lines, 8), 0, 65535);
  auto minutes = Number(Line(lines, 9));
  if (!minutes) {
    error = "DOOR32.SYS gives no time left";
    return std::nullopt;
  }
  TakeDoor32Minutes(*minutes, call);
  auto emulation = Number(Line(lines, 10));
  call.graphics = emulation && *emulation == 0 ? 'N' : 'Y';
  call.node = SmallNumber(Line(lines, 11), 0, 65535);
  return call;
}

std::optional<HostCall> ParseDoorSys(std::string_view text, std::string& error) {
  auto lines = SplitLines(text);
  if (lines.size() < 19) {
    error = "DOOR.SYS has " + std::to_string(lines.size()) + " lines, at least 19 are needed";
    return std::nullopt;
  }
  HostCall call;
  call.kind = DropKind::kDoorSys;
  std::string port = Line(lines, 1);
  call.comm = port.empty() || Number(port.size() > 3 ? port.substr(3) : "0").value_or(0) == 0
                  ? CommType::kLocal
                  : CommType::kSerial;
  call.speed = SpeedOf(Line(lines, 2));
  call.node = SmallNumber(Line(lines, 4), 0, 65535);
  call.display = Switch(Line(lines, 6));
  call.printer = Switch(Line(lines, 7));
  call.page_bell = Switch(Line(lines, 8));
  call.caller_alarm = Switch(Line(lines, 9));
  call.real_name = Line(lines, 10);
  call.alias = Line(lines, 36);
  call.real_name_from = "DOOR.SYS line 10";
  call.alias_from = "DOOR.SYS line 36";
  if (call.real_name.empty() && call.alias.empty()) {
    error = "DOOR.SYS names no caller";
    return std::nullopt;
  }
  if (WrittenBySynchronet(text, lines, call)) TakeSynchronetDoorSys(call);
  call.city = Line(lines, 11);
  call.home_phone = Line(lines, 12);
  call.data_phone = Line(lines, 13);
  // Line 14 is the password: never read.
  call.security = SmallNumber(Line(lines, 15), 0, 65535);
  call.times_on = SmallNumber(Line(lines, 16), 0, 65535);
  call.last_date_on = DateToYymmdd(Line(lines, 17));
  TimeLeft t = DoorSysTimeLeft(Number(Line(lines, 18)), Number(Line(lines, 19)));
  call.minutes_left = t.minutes;
  call.unlimited = t.unlimited;
  if (!t.note.empty()) call.notes.push_back(t.note);
  call.graphics = DoorSysGraphics(Line(lines, 20));
  call.page_length = SmallNumber(Line(lines, 21), 1, 199);
  if (!Line(lines, 22).empty()) call.expert = YesNo(Line(lines, 22));
  call.uploads = SmallNumber(Line(lines, 28), 0, 65535);
  call.downloads = SmallNumber(Line(lines, 29), 0, 65535);
  if (auto k = Number(Line(lines, 30)); k && *k >= 0) call.k_today = *k;
  call.k_allowed = SmallNumber(Line(lines, 31), 0, 32767);
  call.sysop_name = Line(lines, 35);
  call.error_corrected = Switch(Line(lines, 38));
  call.last_time_on = HhMm(Line(lines, 45));
  return call;
}

namespace {

// The caller's fields of PCBOARD.SYS: name, switches, graphics, speed and
// download allowance. False (`error` set) when it names no caller.
bool TakePcbSysCaller(const uint8_t* p, HostCall& call, std::string& speed, std::string& error) {
  call.real_name = RecordText(p + pcbsys::kFullName, 25);
  call.real_name_from = "PCBOARD.SYS name";
  if (p[pcbsys::kFullName] <= 0x20 || call.real_name.empty()) {
    error = "PCBOARD.SYS names no caller";
    return false;
  }
  call.first_name = RecordText(p + pcbsys::kFirstName, 15);
  auto text2 = [&](int at) { return std::string(reinterpret_cast<const char*>(p + at), 2); };
  call.display = text2(pcbsys::kDisplay);
  call.printer = text2(pcbsys::kPrinter);
  call.page_bell = text2(pcbsys::kPageBell);
  call.caller_alarm = text2(pcbsys::kCallerAlarm);
  call.error_corrected = text2(pcbsys::kErrorCorrected);
  char g = static_cast<char>(p[pcbsys::kGraphics]);
  call.graphics = (g == 'Y' || g == 'N' || g == '7') ? g : 'N';
  speed = RecordText(p + pcbsys::kConnectSpeed, 5);
  call.speed = SpeedOf(speed);
  if (!speed.empty() && (speed[0] == 'L' || speed[0] == 'l'))
    call.notes.push_back("connection speed \"" + speed + "\": the caller stays on the host's line");
  int16_t k_allowed = le::I16(p + pcbsys::kDownloadKAllowed);
  if (k_allowed >= 0) call.k_allowed = k_allowed;
  return true;
}

// The users file beside PCBOARD.SYS, when it names the caller; true when
// it was a USERS.SYS (which tells hosts apart).
bool TakeUsersSidecar(const std::vector<uint8_t>* users_sidecar, HostCall& call) {
  if (users_sidecar == nullptr || TakeUsersRecord(*users_sidecar, call)) return false;
  if (TakeUsersSys(*users_sidecar, call)) return true;
  call.notes.push_back("the users file beside PCBOARD.SYS does not name the caller; not used");
  return false;
}

void TakePcbSysNode(const std::vector<uint8_t>& bytes, HostCall& call) {
  if (bytes.size() <= static_cast<std::size_t>(pcbsys::kNodeNumber)) return;
  if (uint8_t node = bytes[pcbsys::kNodeNumber]; node != 0) {
    call.node = node;
  } else {
    call.notes.push_back("PCBOARD.SYS node byte 0: no node given");
  }
}

// PCBOARD.SYS's time fields, in the file's unit, and what they come to in
// minutes on the call's clock.
struct PcbSysTimes {
  int16_t allowed, logon, used, added, credit, remaining;
  bool seconds = false;  // the fields count seconds
  int scale = 1;         // units per minute
  long used_raw = 0;     // the used time, made positive, in the file's unit
  long used_abs = 0;     // the same in minutes
  long elapsed = 0;      // minutes since logon (minute fields only)
};

PcbSysTimes ReadPcbSysTimes(const uint8_t* p, TimeUnit unit, const CivilTime& now, HostCall& call) {
  PcbSysTimes t{le::I16(p + pcbsys::kTimeAllowed),   le::I16(p + pcbsys::kLogonMinutes),
                le::I16(p + pcbsys::kUsedToday),     le::I16(p + pcbsys::kAddedMinutes),
                le::I16(p + pcbsys::kCreditMinutes), le::I16(p + pcbsys::kMinutesRemaining)};
  t.seconds = unit == TimeUnit::kSeconds;
  if (unit == TimeUnit::kAuto) {
    bool allowance_beyond_a_day = t.allowed > kMinutesPerDay && !IsUnlimitedMarker(t.allowed);
    t.seconds = allowance_beyond_a_day || t.logon < 0 || t.logon >= kMinutesPerDay;
    if (t.seconds) call.notes.push_back("PCBOARD.SYS time fields taken as seconds");
  }
  call.pcbsys_seconds = t.seconds;
  t.scale = t.seconds ? 60 : 1;
  t.used_raw = t.used < 0 ? -static_cast<long>(t.used) : t.used;
  t.used_abs = t.used_raw / t.scale;
  if (!t.seconds && t.logon >= 0 && t.logon < kMinutesPerDay) {
    t.elapsed = now.hour * 60 + now.minute - t.logon;
    if (t.elapsed < 0) t.elapsed += kMinutesPerDay;
  }
  return t;
}

// Who wrote it, as far as its own bytes tell: Synchronet puts its
// connection type where PCBoard puts a speed or "Local"; without that, a
// USERS.SYS beside it and time fields that fit only Synchronet's sums (this
// call counted in the used time, the minutes left within this call's
// allowance) tell the same. Synchronet counts minutes, never seconds.
bool KeepsMinutesRemaining(const PcbSysTimes& t, const std::string& speed, bool users_sys) {
  const bool connection_type = !speed.empty() && !IsDigit(speed[0]) && !StartsNoCase(speed, "L");
  const bool counts_this_call = t.used_abs >= t.elapsed;
  const bool remaining_fits =
      t.remaining > 0 &&
      t.remaining <= static_cast<long>(t.allowed) + t.added + t.credit - t.elapsed + 1;
  return !t.seconds && !IsUnlimitedMarker(t.allowed) &&
         (connection_type || (users_sys && counts_this_call && remaining_fits));
}

// What the reading was based on, for the node's log.
std::string TimesShown(std::size_t size, const PcbSysTimes& t, const std::string& speed,
                       bool users_sys) {
  return std::to_string(size) + " bytes, speed text \"" + speed + "\", " +
         (users_sys ? "USERS.SYS beside it" : "no USERS.SYS beside it") + ", used today " +
         std::to_string(t.used_abs) + ", " + std::to_string(t.elapsed) +
         " minutes since logon, minutes remaining " + std::to_string(t.remaining / t.scale);
}

void TimeFromMinutesRemaining(const PcbSysTimes& t, const std::string& shown, HostCall& call) {
  call.host = "Synchronet";
  call.host_name = call.real_name;
  call.host_name_from = call.real_name_from;
  call.used_today = static_cast<int>(std::max(0L, t.used_abs - t.elapsed));
  call.notes.push_back("PCBOARD.SYS read as Synchronet writes it (" + shown +
                       "): its minutes remaining are the minutes left, the used time counts "
                       "this call");
  if (IsUnlimitedMarker(t.remaining) || t.remaining > kUnlimitedMinutes) {
    call.unlimited = true;
    call.minutes_left = kUnlimitedMinutes;
    call.notes.push_back("minutes remaining " + std::to_string(t.remaining) + " taken as no limit");
  } else {
    call.minutes_left = t.remaining < 0 ? 0 : t.remaining;
  }
}

// PCBoard's sum: the allowance less the minutes since logon plus what was
// added or credited, less the earlier use today (kept negative).
void TimeFromAllowance(const PcbSysTimes& t, const std::string& shown, HostCall& call) {
  call.notes.push_back("PCBOARD.SYS read as PCBoard writes it (" + shown +
                       "): minutes left = allowance - minutes since logon + added + credited "
                       "- used today");
  if (t.used > 0)
    call.notes.push_back("time used today stored positive: " + std::to_string(t.used));
  call.used_today = static_cast<int>(t.used_abs);
  if (IsUnlimitedMarker(t.allowed)) {
    call.unlimited = true;
    call.minutes_left = kUnlimitedMinutes;
    call.notes.push_back("time allowed " + std::to_string(t.allowed) + " taken as no limit");
    return;
  }
  long left =
      (static_cast<long>(t.allowed) + t.added + t.credit - t.used_raw) / t.scale - t.elapsed;
  if (left > kUnlimitedMinutes) {
    call.unlimited = true;
    left = kUnlimitedMinutes;
  }
  call.minutes_left = left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

std::optional<HostCall> ParsePcbSys(const std::vector<uint8_t>& bytes,
                                    const std::vector<uint8_t>* users_sidecar, TimeUnit unit,
                                    const CivilTime& now, std::string& error) {
  if (bytes.size() < 128) {
    error = "PCBOARD.SYS has " + std::to_string(bytes.size()) + " bytes, at least 128 are needed";
    return std::nullopt;
  }
  HostCall call;
  call.kind = DropKind::kPcbSys;
  call.pcbsys = bytes;
  std::string speed;
  if (!TakePcbSysCaller(bytes.data(), call, speed, error)) return std::nullopt;
  // The users file first: whether a USERS.SYS names the caller tells
  // hosts apart below.
  const bool users_sys = TakeUsersSidecar(users_sidecar, call);
  TakePcbSysNode(bytes, call);
  const PcbSysTimes times = ReadPcbSysTimes(bytes.data(), unit, now, call);
  const std::string shown = TimesShown(bytes.size(), times, speed, users_sys);
  if (KeepsMinutesRemaining(times, speed, users_sys))
    TimeFromMinutesRemaining(times, shown, call);
  else
    TimeFromAllowance(times, shown, call);
  return call;
}

std::optional<HostCall> ReadDropFile(const std::string& path_or_dir, TimeUnit unit,
                                     const CivilTime& now, std::string& error, int max_age_hours) {
  std::vector<std::string> passed_over;
  std::string path = FindDropFile(path_or_dir, error, {now, max_age_hours, &passed_over});
  if (path.empty()) return std::nullopt;
  bool ok = false;
  std::vector<uint8_t> bytes = ReadAll(path, ok);
  if (!ok) {
    error = "cannot read " + path;
    return std::nullopt;
  }
  std::optional<HostCall> call;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  switch (DropKindOf(path, bytes)) {
    case DropKind::kDoor32Sys: call = ParseDoor32Sys(text, error); break;
    case DropKind::kDoorSys: call = ParseDoorSys(text, error); break;
    case DropKind::kPcbSys: {
      std::size_t slash = path.find_last_of('/');
      std::string dir = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
      std::vector<uint8_t> sidecar;
      std::string sidecar_path;
      for (const char* name : {"USERS.SYS", "USER.SYS"}) {
        if (auto p = FindInDirectory(dir, name); p && IsFile(*p)) {
          bool read = false;
          sidecar = ReadAll(*p, read);
          if (read) {
            sidecar_path = *p;
            break;
          }
        }
      }
      call = ParsePcbSys(bytes, sidecar_path.empty() ? nullptr : &sidecar, unit, now, error);
      if (call) call->users_sidecar = sidecar_path;
      break;
    }
  }
  if (call) {
    call->path = path;
    call->notes.insert(call->notes.begin(), passed_over.begin(), passed_over.end());
  }
  return call;
}
