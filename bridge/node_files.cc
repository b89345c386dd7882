#include "bridge/node_files.h"

#include <algorithm>
#include <map>

#include "model/bytes.h"
#include "model/counted_string.h"
#include "terminal/helpers.h"

namespace {

// The last line written; an entry in the table of lines with a higher number would be dropped
// without a word.
constexpr int kPcbDatLines = 119;

std::string DosPath(const char* name) { return std::string(kNodeSystemDir) + name; }

// Cuts text that is too long and fills the rest with blanks; no ending NUL is written, so the
// field is always exactly `width` bytes.
void PutText(uint8_t* p, int width, std::string_view text) {
  for (int i = 0; i < width; ++i)
    p[i] = i < static_cast<int>(text.size()) ? static_cast<uint8_t>(text[i]) : ' ';
}

// A value that is not exactly two characters long is replaced, not padded, so a missing switch
// gets its default.
void PutSwitch(uint8_t* p, const std::string& given, const char* fallback) {
  PutText(p, 2, given.size() == 2 ? given : std::string(fallback));
}

// A speed for the 5-character fields, the same in both so that the door
// sees one speed from the computer to the caller: the host's figure where
// five digits hold it, above that in thousands ("115K" for 115200) or
// millions ("1000M"). Never "Local" (the door would then keep off the
// line): a speed the host did not give is 38400.
std::string SpeedText(long speed) {
  if (speed <= 0) return "38400";
  if (speed <= 99999) return std::to_string(speed);
  if (speed / 1000 <= 9999) return std::to_string(speed / 1000) + "K";
  return std::to_string(std::min<long>(speed / 1000000, 9999)) + "M";
}

std::string FirstWord(const std::string& name) {
  std::size_t space = name.find(' ');
  return space == std::string::npos ? name : name.substr(0, space);
}

// A plain cast would turn 40000 minutes into -25536; this gives 32767.
int16_t Clamp16(long v) { return static_cast<int16_t>(std::clamp<long>(v, -32768, 32767)); }

void PutMbf(uint8_t* p, double v) {
  auto b = RealToMbfDouble(v);
  std::copy(b.begin(), b.end(), p);
}

}  // namespace

std::string DoorFullName(const HostCall& call, const NodeSetup& setup) {
  return Cut(call.DoorName(setup.prefer_alias), 25);
}

std::array<uint8_t, pcbsys::kSize> BuildPcbSys(const HostCall& call, const NodeSetup& setup,
                                               const CivilTime& now) {
  std::array<uint8_t, pcbsys::kSize> b;
  // The blanks remain wherever the host's record is shorter than ours or absent.
  b.fill(' ');
  // The host's record keeps the bytes the door does not read.
  std::copy_n(call.pcbsys.begin(), std::min<std::size_t>(call.pcbsys.size(), b.size()), b.begin());
  uint8_t* p = b.data();

  PutSwitch(p + pcbsys::kDisplay, call.display, "-1");
  PutSwitch(p + pcbsys::kPrinter, call.printer, " 0");
  PutSwitch(p + pcbsys::kPageBell, call.page_bell, " 0");
  PutSwitch(p + pcbsys::kCallerAlarm, call.caller_alarm, " 0");
  p[pcbsys::kSysopFlag] = ' ';
  PutSwitch(p + pcbsys::kErrorCorrected, call.error_corrected, " 0");
  p[pcbsys::kGraphics] = static_cast<uint8_t>(call.graphics);
  PutText(p + pcbsys::kDteSpeed, 5, SpeedText(call.speed));
  PutText(p + pcbsys::kConnectSpeed, 5, SpeedText(call.speed));
  le::PutU16(p + pcbsys::kUserRecordNumber, 1);

  // The host's first name is used only if the door shows the caller's real name. It can hold more
  // than one word: for MARY ANN SMITH it may be MARY ANN, where FirstWord gives MARY. Under an
  // alias it would not match the full name, so the alias's first word is taken.
  std::string full = DoorFullName(call, setup);
  bool own_first =
      call.kind == DropKind::kPcbSys && !call.first_name.empty() && full == Cut(call.real_name, 25);
  PutText(p + pcbsys::kFirstName, 15, Cut(own_first ? call.first_name : FirstWord(full), 15));
  PutText(p + 40, 12, "");  // the password stays with the host

  // The door counts from now: the minutes left are the allowance.
  int16_t logon = static_cast<int16_t>(now.hour * 60 + now.minute);
  // Minutes since midnight: 21:05 is 21 * 60 + 5 = 1265.
  le::PutI16(p + pcbsys::kLogonMinutes, logon);
  // Zero, because the minutes left already allow for earlier calls; time used before would be
  // taken off twice.
  le::PutI16(p + pcbsys::kUsedToday, 0);
  PutText(p + pcbsys::kLogonTimeText, 5, TimeText(now));
  le::PutI16(p + pcbsys::kTimeAllowed, Clamp16(call.minutes_left));
  le::PutI16(p + pcbsys::kDownloadKAllowed, Clamp16(call.k_allowed.value_or(0x7FFF)));
  // Without a host record this byte is still a blank, which would read as conference 32. A host's
  // own value is kept.
  if (call.pcbsys.empty()) p[pcbsys::kConferenceByte] = 0;
  // If the host's 5 added minutes stayed here and the door added 3, it would write back 8 and the
  // host would end with 13 instead of 8.
  le::PutI16(p + pcbsys::kAddedMinutes, 0);
  le::PutI16(p + pcbsys::kCreditMinutes, 0);
  if (call.pcbsys.empty()) PutText(p + pcbsys::kLanguage, 4, "");
  PutText(p + pcbsys::kFullName, 25, full);
  le::PutI16(p + pcbsys::kMinutesRemaining, Clamp16(call.minutes_left));
  // A short host record leaves two blanks here, which would read as 0x2020, conference 8224.
  if (call.pcbsys.size() < static_cast<std::size_t>(pcbsys::kSize))
    le::PutU16(p + pcbsys::kConferenceWord, 0);
  return b;
}

// The sysop's name comes from the host, then the setup, then a fixed word. In the first line
// "zorbdoor node setup " is exactly 20 characters, which puts "14" at 21 and 22; changing the
// length of that text moves the version away from where the door looks.
std::string BuildPcbDat(const HostCall& call, const NodeSetup& setup) {
  std::string sysop = !call.sysop_name.empty()    ? call.sysop_name
                      : !setup.sysop_name.empty() ? setup.sysop_name
                                                  : std::string("SYSOP");
  // Characters 21 and 22 of the first line carry the version the door
  // checks for.
  const std::map<int, std::string> lines = {
      {1, "zorbdoor node setup 14.5"},
      {2, sysop},
      {3, ""},
      {5, "-1"},
      {29, DosPath(kUsersFileName)},
      {30, DosPath(kCallerLogName)},
      {33, DosPath("HELP\\")},
      {41, DosPath("NODES.DAT")},
      {47, ""},
      {52, "COM1"},
      {56, ""},
      {89, "5"},
      {90, "-1"},
      {91, std::to_string(setup.node)},
      {93, "0"},
      {94, setup.board_name.empty() ? std::string("QUIZZARO") : setup.board_name},
      {96, ".ZIP"},
      {110, "37;40"},
      {111, "0"},
      {113, "00:00"},
      {114, "0"},
      {119, "0"},
  };
  std::string out;
  // Counts from 1 like the line numbers of the file. Lines missing from the table get " 0", so an
  // empty line needs an entry of its own.
  for (int n = 1; n <= kPcbDatLines; ++n) {
    auto it = lines.find(n);
    out += it != lines.end() ? it->second : std::string(" 0");
    out += "\r\n";
  }
  return out;
}

std::array<uint8_t, users::kSize> BuildUserRecord(const HostCall& call, const NodeSetup& setup,
                                                  const CivilTime& now) {
  // Starts from zero bytes, not blanks as PCBOARD.SYS does, so fields not set below read as zero.
  std::array<uint8_t, users::kSize> b{};
  uint8_t* r = b.data();
  PutText(r, 25, DoorFullName(call, setup));
  PutText(r + users::kCity, 24, Cut(call.city, 24));
  PutText(r + 49, 12, "");  // password
  PutText(r + users::kBusinessPhone, 13, Cut(call.data_phone, 13));
  PutText(r + users::kHomePhone, 13, Cut(call.home_phone, 13));
  PutText(r + users::kLastDateOn, 6,
          call.last_date_on.empty() ? TodayYymmdd(now) : call.last_date_on);
  PutText(r + users::kLastTimeOn, 5, call.last_time_on.empty() ? TimeText(now) : call.last_time_on);
  r[users::kExpertMode] = call.expert.value_or(false) ? 'Y' : 'N';
  // The field is a single byte: 300 becomes 255 instead of wrapping to 44.
  int security = std::clamp(call.security.value_or(setup.default_security), 0, 255);
  r[users::kSecurityByte] = static_cast<uint8_t>(security);
  le::PutU16(r + users::kTimesOn, static_cast<uint16_t>(call.times_on.value_or(1)));
  r[users::kPageLength] = static_cast<uint8_t>(std::clamp(call.page_length.value_or(23), 0, 255));
  le::PutU16(r + users::kUploads, static_cast<uint16_t>(call.uploads.value_or(0)));
  le::PutU16(r + users::kDownloads, static_cast<uint16_t>(call.downloads.value_or(0)));
  // The host counts in K and the door in bytes: 10 becomes 10240.
  PutMbf(r + users::kDailyDownloadBytes, static_cast<double>(call.k_today.value_or(0)) * 1024.0);
  le::PutI16(r + users::kMinutesToday, Clamp16(call.used_today));
  PutText(r + users::kExpiryDate, 6, "000000");
  // The same level as the normal one, so treating the caller as expired changes nothing.
  r[users::kExpiredSecurity] = static_cast<uint8_t>(security);
  // The conference the caller came from goes back unchanged at the end.
  uint16_t conference = 0;
  // The single byte is read first, and the word only when that byte is 0 and the record is long
  // enough to hold it.
  if (call.pcbsys.size() > static_cast<std::size_t>(pcbsys::kConferenceByte))
    conference = call.pcbsys[pcbsys::kConferenceByte];
  if (call.pcbsys.size() >= static_cast<std::size_t>(pcbsys::kConferenceWord + 2) &&
      conference == 0)
    conference = le::U16(&call.pcbsys[pcbsys::kConferenceWord]);
  // Conference 5 is stored in both fields; 300 does not fit the byte, which gets 0 while the word
  // holds 300.
  r[users::kLastConferenceByte] = conference < 255 ? static_cast<uint8_t>(conference) : 0;
  le::PutU16(r + users::kLastConferenceWord, conference);
  PutMbf(r + users::kTotalDownloadBytes, 0);
  PutMbf(r + users::kTotalUploadBytes, 0);
  return b;
}

// Starts from the host's bytes and changes only chosen fields, so whatever else the door wrote is
// dropped.
std::vector<uint8_t> CarryBackPcbSys(const HostCall& call, const std::vector<uint8_t>& door_image) {
  std::vector<uint8_t> out = call.pcbsys;
  // With no host record, or either one too short, the host's bytes go back as they came.
  if (door_image.size() < 128 || out.size() < 128) return out;
  // The switches and the sysop flag, and graphics once the door has
  // found ANSI.
  for (int i = pcbsys::kDisplay; i <= pcbsys::kSysopFlag; ++i) out[i] = door_image[i];
  // A door that logged the caller off itself (PCB-G) blanks the rest of
  // its record: blanks are neither minutes nor graphics, and that logoff
  // went to the node's own files, so the host keeps its own values.
  if (std::all_of(door_image.begin() + pcbsys::kSysopFlag + 1, door_image.begin() + 128,
                  [](uint8_t b) { return b == ' '; }))
    return out;
  out[pcbsys::kGraphics] = door_image[pcbsys::kGraphics];
  // The door works in minutes; a host that counts in seconds needs each figure times 60.
  const long scale = call.pcbsys_seconds ? 60 : 1;
  // The door started with nothing added or credited; what it has now is
  // the change.
  auto add = [&](int offset) {
    // Summed as long and then limited: a host's 600 seconds and the door's 5 minutes give 600 +
    // 300 = 900.
    long v = le::I16(&out[offset]) + le::I16(&door_image[offset]) * scale;
    le::PutI16(&out[offset], Clamp16(v));
  };
  add(pcbsys::kAddedMinutes);
  add(pcbsys::kCreditMinutes);
  // The time remaining is replaced, not added to: 20 minutes becomes 1200 for a host in seconds,
  // and 600 minutes would be 36000, held at 32767. An unlimited caller keeps the host's own
  // figure.
  if (!call.unlimited) {
    le::PutI16(&out[pcbsys::kMinutesRemaining],
               Clamp16(le::I16(&door_image[pcbsys::kMinutesRemaining]) * scale));
  }
  return out;
}
