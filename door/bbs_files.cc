// The BBS's interface files: PCBOARD.SYS (the call), PCBOARD.DAT (the
// board's configuration, one value per line) and the caller's record in the
// users file. Every byte the door does not own goes back as it was read.
#include <algorithm>
#include <string>
#include <vector>

#include "door/call_watch.h"
#include "door/door.h"
#include "errors/errors.h"
#include "files/dos_file.h"
#include "model/counted_string.h"
#include "terminal/console.h"
#include "terminal/helpers.h"
#include "terminal/line_reader.h"
#include "terminal/session.h"

namespace {

// These codes go to the open-failure exits, one for each place where a file is opened or created,
// so the failing step can be told apart.
constexpr uint16_t kPcbSysReadCode = 9990;
constexpr uint16_t kPcbSysCreateCode = 112;
constexpr uint16_t kPcbDatCode = 108;
// Upper bound for the bytes kept from behind the fixed block of PCBOARD.SYS.
constexpr std::size_t kTailMax = 1000;

std::string Trimmed(std::string text) {
  TrimRight(text);
  return text;
}

bool NoRecordNumber(const CallerInfo& c) { return c.SysText(pcbsys::kUserRecordNumber, 2) == "  "; }

// The minutes left as the door last computed them go into the image that
// goes back to the board.
void PutMinutesLeft(Session& s) {
  const auto& left = DoorWatch(s).State().minutes_left;
  if (left) s.caller.SetSysI16(pcbsys::kMinutesRemaining, *left);
}

}  // namespace

// A name starting with a blank or a lower byte counts as no caller. Since ReadPcbSys zeroes the
// image before reading, an empty file is caught here too.
bool NoCallerInPcbSys(const CallerInfo& c) {
  std::string number = c.SysText(pcbsys::kUserRecordNumber, 2);
  return c.pcbsys_image[pcbsys::kFullName] <= 0x20 || number == "  " || number == "-1";
}

int16_t ComPortFromLine(std::string_view line) {
  // A line too short to name a port (as "COM1" or "NONE" do) names none.
  if (line.size() < 4) return 0;
  // The fourth character decides: "NONE" has 'E' there and gives 0, while "COM2" gives 0x32 - 0x30
  // = 2.
  if (line[3] == 'E') return 0;
  return static_cast<int16_t>(static_cast<uint8_t>(line[3]) - 0x30);
}

void ReadPcbSys(Session& s) {
  CallerInfo& c = s.caller;
  c.pcbsys_image.fill(0);
  DoorWatch(s).State().minutes_left.reset();  // the file's figure until the door computes its own
  int handle = OpenOrExit(s, s.config.pcbsys_path, 0, kPcbSysReadCode);
  int32_t n = s.files.dos_read(handle, c.pcbsys_image.data(), pcbsys::kSize);
  c.pcbsys_length = static_cast<uint16_t>(n > 0 ? n : 0);
  c.pcbsys_tail.assign(kTailMax, 0);
  int32_t t = n == pcbsys::kSize
                  ? s.files.dos_read(handle, c.pcbsys_tail.data(), static_cast<uint16_t>(kTailMax))
                  : 0;
  c.pcbsys_tail.resize(t > 0 ? static_cast<std::size_t>(t) : 0);
  s.files.dos_close(handle);

  if (NoCallerInPcbSys(c)) {
    char mode = s.config.session_mode;
    if (mode == '-' || mode == 'N' || mode == 'R') s.files.dos_delete(s.config.doorbat_path);
    s.params.second_number = c.SysU16(pcbsys::kUserRecordNumber);
    ErrorExit(s, "Not Logged In or Invalid User Number in PCBOARD.SYS! U=$6W$");
  }

  c.local_login = c.pcbsys_image[pcbsys::kConnectSpeed] == 'L';
  c.connect_speed_text = Cut(Trimmed(c.SysText(pcbsys::kConnectSpeed, 5)), 8);
  c.ansi_enabled = c.pcbsys_image[pcbsys::kGraphics] == 'Y';
  c.first_name = Cut(Trimmed(c.SysText(pcbsys::kFirstName, 15)), 20);
  c.language_ext = Cut(Trimmed(c.SysText(pcbsys::kLanguage, 4)), 4);
}

void ReadPcbDat(Session& s) {
  BbsSettings& b = s.bbs;
  LineReader r(s);
  if (!r.OpenLines(MakePath(s.config.system_dir, "PCBOARD.DAT"))) OpenErrorExit(s, kPcbDatCode);

  // text(n) is ReadRawLine(n + 1), clean(n) is ReadLine(n + 1).
  for (int line = 1; line <= 119; ++line) {
    switch (line) {
      case 1: {
        b.version_line = r.ReadLine(256);
        if (b.version_line.size() < 22 || b.version_line.substr(20, 2) != "14")
          s.console.Write("Warning: not tested with this version of PCBoard!\r\n");
        break;
      }
      case 2: r.ReadHeapText(b.sysop_name); break;
      case 5: b.local_graphics = r.ReadFlag(); break;
      case 29: b.users_file = r.ReadRawLine(255); break;
      case 30: b.caller_log_file = r.ReadRawLine(255); break;
      case 33: b.help_file = r.ReadRawLine(255); break;
      case 41: {
        b.node_file = r.ReadRawLine(255);
        std::size_t dot = b.node_file.find(".DAT");
        if (dot != std::string::npos)
          for (std::size_t i = dot + 1; i < dot + 4; ++i) b.node_file[i] = 'X';
        break;
      }
      case 47: b.logoff_display_file = r.ReadRawLine(255); break;
      case 52: b.com_port = ComPortFromLine(r.ReadLine(255)); break;
      case 56: b.off_hook_command = r.ReadRawLine(255); break;
      case 57: b.ignore_cts = r.ReadFlag(); break;
      case 61: b.off_hook_after_drop = r.ReadFlag(); break;
      case 71: b.allow_all_input = r.ReadFlag(); break;
      case 78: b.exit_after_each_call = r.ReadFlag(); break;
      case 81: b.check_expiry = r.ReadFlag(); break;
      case 82: b.allow_esc_input = r.ReadFlag(); break;
      case 89: b.keyboard_timeout = r.ReadInt(); break;
      case 90: b.network = r.ReadFlag(); break;
      case 91: r.ReadHeapText(b.node_text); break;
      // The sysop console's setting: the door has no use for it, but a value
      // out of range is still the run-time error it always was.
      case 93: (void)r.ReadInt(); break;
      case 94: r.ReadHeapText(b.board_name); break;
      case 96: b.archive_ext = r.ReadRawLine(5); break;
      case 110: b.colour_parameters = r.ReadRawLine(11); break;
      case 111: b.colour_intensity = r.ReadRawLine(5); break;
      case 112: b.event_active = r.ReadFlag(); break;
      case 113: b.event_time = r.ReadLine(8); break;
      case 114: b.event_margin = r.ReadInt(); break;
      case 116: b.event_slide = r.ReadFlag(); break;
      case 119: b.printer_port = r.ReadInt(); break;
      default: r.SkipLine(); break;
    }
  }
  r.CloseLines();
  b.highest_conference = 0;

  if (b.network) b.caller_log_file += b.node_text.value_or("");

  if (b.colour_intensity == "1") b.colour_intensity = "0;1";
  std::string colour = Cut(b.colour_intensity + ";" + b.colour_parameters, 12);
  s.out.colour_words[0] = colour;
  s.console.Write("\x1b[" + colour + "m");

  s.caller.seven_bit = s.caller.pcbsys_image[pcbsys::kGraphics] == '7';
}

// Needs both earlier readers: the record number comes from PCBOARD.SYS, the users file name and
// the expiry switch from PCBOARD.DAT.
void ReadUserRecord(Session& s) {
  CallerInfo& c = s.caller;
  if (!NoRecordNumber(c)) {
    // Numbers in PCBOARD.SYS start at 1 and records at 0, so user 1 is record 0.
    int32_t record = static_cast<int32_t>(c.SysU16(pcbsys::kUserRecordNumber)) - 1;
    ReadRecordOrExit(s, s.bbs.users_file, record, c.user_record.data(), users::kSize);
  }
  std::string expiry = c.UserText(users::kExpiryDate, 6);
  // Both dates are year, month, day in two digits each, so comparing text compares dates: "961231"
  // is before "970101". The expiry day itself still counts as valid, and a date starting with '0'
  // is not checked.
  bool expired = s.bbs.check_expiry && expiry[0] != '0' && expiry < TodayYymmdd(s.clock.Now());
  c.security_level =
      expired ? c.user_record[users::kExpiredSecurity] : c.user_record[users::kSecurityByte];
  uint8_t conf = c.user_record[users::kLastConferenceByte];
  // A byte of 0 or 0xFF defers to the 16-bit field: byte 5 gives 5, but byte 0xFF with word 300
  // gives 300.
  c.conference = (conf != 0 && conf != 0xFF) ? conf : c.UserU16(users::kLastConferenceWord);
  c.user_name = Cut(Trimmed(c.SysText(pcbsys::kFullName, 25)), 30);
}

void WritePcbSys(Session& s) {
  CallerInfo& c = s.caller;
  uint16_t length = std::min<uint16_t>(c.pcbsys_length, pcbsys::kSize);
  std::vector<uint8_t> image(c.pcbsys_image.begin(), c.pcbsys_image.begin() + length);
  image.insert(image.end(), c.pcbsys_tail.begin(), c.pcbsys_tail.end());
  const auto size = static_cast<int32_t>(image.size());

  // The board's own file is written over where it stands, so that it keeps
  // its owner, group, mode and links; it is made only when it is not there.
  DosFiles& files = s.files;
  int handle = files.dos_open(s.config.pcbsys_path, 2);
  if (handle == -1 && files.LastResult() == kDosFileNotFound)
    handle = files.dos_create(s.config.pcbsys_path);
  if (handle == -1) OpenErrorExit(s, kPcbSysCreateCode);
  files.dos_lseek(handle, 0, 2);
  const int32_t old_size = std::max<int32_t>(files.dos_position(), 0);

  // What goes past the old end goes first: on a disk that cannot take it,
  // it is cut off again before a byte of the old image changed. Bytes
  // written over the file's own need no room.
  if (old_size < size) {
    files.dos_lseek(handle, old_size, 0);
    const auto growth = static_cast<uint16_t>(size - old_size);
    files.dos_write(handle, image.data() + old_size, growth);
    if (files.ShortWrite()) {
      files.dos_set_length(handle, old_size);
      WriteFailureExit(s, handle, growth);
    }
  }
  files.dos_lseek(handle, 0, 0);
  WriteOrExit(s, handle, image.data(), static_cast<uint16_t>(std::min(old_size, size)));
  if (old_size > size) files.dos_set_length(handle, size);  // the file keeps the image's length
  files.dos_close(handle);
}

void ReturnPcbSys(Session& s) {
  PutMinutesLeft(s);
  CallerInfo& c = s.caller;
  c.pcbsys_image[pcbsys::kConferenceByte] = c.user_record[users::kLastConferenceByte];
  le::PutU16(&c.pcbsys_image[pcbsys::kConferenceWord], c.UserU16(users::kLastConferenceWord));
  WritePcbSys(s);
}

void ReturnPcbSysAbandoned(Session& s) {
  PutMinutesLeft(s);
  if (s.config.env.door_logs_off) {
    for (int i = 9; i <= 127; ++i) s.caller.pcbsys_image[i] = ' ';
  }
  WritePcbSys(s);
}

void WriteUserRecord(Session& s) {
  CallerInfo& c = s.caller;
  // Reset even when the caller has no record number and nothing is written below.
  c.conference = 0;
  if (NoRecordNumber(c)) return;
  // Same step from 1-based to 0-based as in ReadUserRecord, so the record returns to the place it
  // came from.
  int32_t record = static_cast<int32_t>(c.SysU16(pcbsys::kUserRecordNumber)) - 1;
  WriteRecordToFile(s, s.bbs.users_file, record, c.user_record.data(), users::kSize);
}
