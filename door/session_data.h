// What the door session knows: its start-up settings (DoorConfig), the
// caller (CallerInfo: the PCBOARD.SYS image, the users record and values
// derived from them) and the board (BbsSettings, from PCBOARD.DAT).
// Plain data; the readers and writers live in door/bbs_files.*.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "files/bytes.h"

struct DoorConfig {
  std::vector<std::string> args;  // command-line arguments, without argv[0]
  std::string program_path;       // argv[0]
  std::string config_file;        // ConfigFile
  std::string system_dir;         // SystemDir (three-character rule applied)
  std::string mode_argument;      // ModeArgument
  char session_mode = '-';        // SessionMode
  bool no_pause = false;          // NoPause
  bool local_mode = false;        // LocalMode
  bool use_fossil = true;         // UseFossil
  std::string door_name;          // DoorName (capacity 20)
  std::string version = "3.50s2 of 06-15-94";
  std::string home_dir;       // HomeDir
  std::string pcbsys_path;    // PcbSysPath
  std::string doorbat_path;   // DoorBatPath
  std::string comspec;        // ComSpec
  std::string result_file;    // ResultFile
  std::string scratch_file;   // ScratchFile
  std::string mail_file;      // MailFile
  std::string capture_file;   // CaptureFile
};

// Offsets of the PCBOARD.SYS image (144 bytes).
namespace pcbsys {
constexpr int kSize = 144;
constexpr int kDisplay = 0, kPrinter = 2, kPageBell = 4, kCallerAlarm = 6;
constexpr int kSysopFlag = 8, kErrorCorrected = 9, kGraphics = 11;
constexpr int kDteSpeed = 13, kConnectSpeed = 18, kUserRecordNumber = 23;
constexpr int kFirstName = 25, kLogonMinutes = 52, kUsedToday = 54;
constexpr int kLogonTimeText = 56, kTimeAllowed = 61, kDownloadKAllowed = 63;
constexpr int kConferenceByte = 65, kAddedMinutes = 76, kCreditMinutes = 78;
constexpr int kLanguage = 80, kFullName = 84, kMinutesRemaining = 109;
constexpr int kConferenceWord = 142;
}  // namespace pcbsys

// Offsets of the 400-byte users record.
namespace users {
constexpr int kSize = 400;
constexpr int kCity = 25, kBusinessPhone = 61, kHomePhone = 74;
constexpr int kLastDateOn = 87, kLastTimeOn = 93, kExpertMode = 98;
constexpr int kSecurityByte = 107, kTimesOn = 108, kPageLength = 110;
constexpr int kUploads = 111, kDownloads = 113, kDailyDownloadBytes = 115;
constexpr int kMinutesToday = 183, kExpiryDate = 185, kExpiredSecurity = 191;
constexpr int kLastConferenceByte = 192, kTotalDownloadBytes = 208;
constexpr int kTotalUploadBytes = 216, kConfByte393 = 393, kScratchNumber = 394;
constexpr int kExtraDownloadK = 396, kLastConferenceWord = 398;
}  // namespace users

struct CallerInfo {
  CallerInfo() { pcbsys_image.fill(0); user_record.fill(0); }

  std::array<uint8_t, pcbsys::kSize> pcbsys_image{};
  uint16_t pcbsys_length = pcbsys::kSize;  // PcbSysLength
  std::vector<uint8_t> pcbsys_tail;        // up to 1000 further bytes
  std::array<uint8_t, users::kSize> user_record{};

  std::string user_name;           // UserName (30)
  std::string first_name;          // FirstName (20)
  std::string connect_speed_text;  // ConnectSpeedText (8)
  std::string language_ext;        // LanguageExt (4)
  bool local_login = true;         // LocalLogin
  bool ansi_enabled = false;       // AnsiEnabled
  bool seven_bit = false;          // SevenBit
  uint16_t security_level = 0;     // SecurityLevel
  uint16_t conference = 0;         // Conference

  // Field access on the PCBOARD.SYS image.
  std::string SysText(int offset, int width) const {
    return std::string(reinterpret_cast<const char*>(&pcbsys_image[offset]), width);
  }
  void SetSysText(int offset, int width, std::string_view text) {
    for (int i = 0; i < width; ++i)
      pcbsys_image[offset + i] = i < static_cast<int>(text.size()) ? text[i] : ' ';
  }
  int16_t SysI16(int offset) const { return le::I16(&pcbsys_image[offset]); }
  uint16_t SysU16(int offset) const { return le::U16(&pcbsys_image[offset]); }
  void SetSysI16(int offset, int16_t v) { le::PutI16(&pcbsys_image[offset], v); }
  bool SysSwitch(int offset) const { return pcbsys_image[offset] == '-'; }
  void SetSysSwitch(int offset, bool on) { SetSysText(offset, 2, on ? "-1" : " 0"); }

  // Field access on the users record.
  std::string UserText(int offset, int width) const {
    return std::string(reinterpret_cast<const char*>(&user_record[offset]), width);
  }
  void SetUserText(int offset, int width, std::string_view text) {
    for (int i = 0; i < width; ++i)
      user_record[offset + i] = i < static_cast<int>(text.size()) ? text[i] : ' ';
  }
  int16_t UserI16(int offset) const { return le::I16(&user_record[offset]); }
  uint16_t UserU16(int offset) const { return le::U16(&user_record[offset]); }
  void SetUserI16(int offset, int16_t v) { le::PutI16(&user_record[offset], v); }
  uint8_t PageLength() const { return user_record[users::kPageLength]; }
};

struct BbsSettings {
  std::string version_line;                // line 1
  std::optional<std::string> sysop_name;   // line 2 (heap text)
  bool local_graphics = false;             // line 5
  std::string users_file;                  // line 29
  std::string caller_log_file;             // line 30 (+ NodeText on a network)
  std::string help_file;                   // line 33
  std::string node_file;                   // line 41
  std::string logoff_display_file;         // line 47
  int16_t com_port = 0;                    // line 52
  std::string off_hook_command;            // line 56
  bool ignore_cts = false;                 // line 57
  bool off_hook_after_drop = false;        // line 61
  bool allow_all_input = false;            // line 71
  bool exit_after_each_call = false;       // line 78
  bool check_expiry = false;               // line 81
  bool allow_esc_input = false;            // line 82
  int16_t keyboard_timeout = 0;            // line 89 (minutes)
  bool network = false;                    // line 90
  std::optional<std::string> node_text;    // line 91 (heap text)
  int16_t line93 = 0;                      // line 93 (sysop console)
  std::optional<std::string> board_name;   // line 94 (heap text)
  std::string archive_ext = ".ZIP";        // line 96
  std::array<std::string, 10> texts97;     // lines 97..106
  std::string colour_parameters;           // line 110
  std::string colour_intensity;            // line 111
  bool event_active = false;               // line 112
  std::string event_time;                  // line 113
  int16_t event_margin = 0;                // line 114
  bool event_slide = false;                // line 116
  int16_t printer_port = 0;                // line 119
  int16_t highest_conference = 0;          // set to 0 when PCBOARD.DAT is read
};
