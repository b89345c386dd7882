// CallerInfo: the caller as the board describes them, kept as the two
// records the door reads and writes back (the PCBOARD.SYS image and the
// caller's users record) and the values derived from them. Plain data; the
// readers and writers live in door/bbs_files.cc.
//
// Both records are little-endian; texts are fixed-width and space-padded,
// not counted strings; a switch is two characters, "-1" on and " 0" off
// (only the first character is tested). Bytes the door does not name go
// back to the file as they were read.
//
// PCBOARD.SYS, 144 bytes (a shorter file is read as far as it goes):
//   offset   0,  2 bytes  Display           switch: output also on the local screen
//   offset   2,  2 bytes  Printer           switch: caller-log lines also printed
//   offset   4,  2 bytes  PageBell          switch
//   offset   6,  2 bytes  CallerAlarm       switch: a text starting with BEL beeps locally
//   offset   8,  1 byte   SysopFlag         "X": the board exits after this caller
//   offset   9,  2 bytes  ErrorCorrected    switch
//   offset  11,  1 byte   Graphics          "Y" ANSI, "N" none, "7" seven-bit line
//   offset  13,  5 bytes  DteSpeed          text
//   offset  18,  5 bytes  ConnectSpeed      text; "Local" at the local keyboard
//   offset  23,  2 bytes  UserRecordNumber  unsigned 16, from 1
//   offset  25, 15 bytes  FirstName         text
//   offset  52,  2 bytes  LogonMinutes      unsigned 16: minutes after midnight
//   offset  54,  2 bytes  UsedToday         signed 16: minutes of earlier calls today
//   offset  56,  5 bytes  LogonTimeText     text HH:MM
//   offset  61,  2 bytes  TimeAllowed       signed 16: minutes for this call
//   offset  63,  2 bytes  DownloadKAllowed  signed 16; 7FFFh unlimited
//   offset  65,  1 byte   ConferenceByte    conference number
//   offset  76,  2 bytes  AddedMinutes      signed 16
//   offset  78,  2 bytes  CreditMinutes     signed 16
//   offset  80,  4 bytes  Language          text: the language extension
//   offset  84, 25 bytes  FullName          text
//   offset 109,  2 bytes  MinutesRemaining  signed 16
//   offset 111,  1 byte   NodeNumber        the board's node (read by the bridge, not the door)
//   offset 142,  2 bytes  ConferenceWord    unsigned 16: conference number
// Offsets 12, 40 to 51 (the password), 66 to 75 and 112 to 141 are unused.
//
// Users record, 400 bytes:
//   offset  25, 24 bytes  City                text
//   offset  61, 13 bytes  BusinessPhone       text
//   offset  74, 13 bytes  HomePhone           text
//   offset  87,  6 bytes  LastDateOn          text YYMMDD
//   offset  93,  5 bytes  LastTimeOn          text HH:MM
//   offset  98,  1 byte   ExpertMode          character
//   offset 107,  1 byte   SecurityByte        security level
//   offset 108,  2 bytes  TimesOn             unsigned 16
//   offset 110,  1 byte   PageLength          lines per screen
//   offset 111,  2 bytes  Uploads             unsigned 16
//   offset 113,  2 bytes  Downloads           unsigned 16
//   offset 115,  8 bytes  DailyDownloadBytes  BASIC double
//   offset 183,  2 bytes  MinutesToday        signed 16
//   offset 185,  6 bytes  ExpiryDate          text YYMMDD; "0..." for none
//   offset 191,  1 byte   ExpiredSecurity     security level after expiry
//   offset 192,  1 byte   LastConferenceByte  0 and FFh: see offset 398
//   offset 208,  8 bytes  TotalDownloadBytes  BASIC double
//   offset 216,  8 bytes  TotalUploadBytes    BASIC double
//   offset 393,  1 byte   ConferenceShown     the conference byte $CONF$ shows
//   offset 394,  1 byte   ScratchNumber       names the scratch and mail archives
//   offset 396,  2 bytes  ExtraDownloadK      unsigned 16
//   offset 398,  2 bytes  LastConferenceWord  unsigned 16
// A BASIC double is the 8-byte binary number of the board's own language:
// mantissa in bytes 0 to 6 (least significant first, sign in the top bit of
// byte 6, leading 1 implied), exponent in byte 7 with bias 129, 0 for zero.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/bytes.h"

// Offsets of the PCBOARD.SYS image (144 bytes).
namespace pcbsys {
constexpr int kSize = 144;
constexpr int kDisplay = 0, kPrinter = 2, kPageBell = 4, kCallerAlarm = 6;
constexpr int kSysopFlag = 8, kErrorCorrected = 9, kGraphics = 11;
constexpr int kDteSpeed = 13, kConnectSpeed = 18, kUserRecordNumber = 23;
constexpr int kFirstName = 25, kLogonMinutes = 52, kUsedToday = 54;
constexpr int kLogonTimeText = 56, kTimeAllowed = 61, kDownloadKAllowed = 63;
constexpr int kConferenceByte = 65, kAddedMinutes = 76, kCreditMinutes = 78;
constexpr int kLanguage = 80, kFullName = 84, kMinutesRemaining = 109, kNodeNumber = 111;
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
constexpr int kTotalUploadBytes = 216, kConferenceShown = 393, kScratchNumber = 394;
constexpr int kExtraDownloadK = 396, kLastConferenceWord = 398;
}  // namespace users

struct CallerInfo {
  CallerInfo() {
    pcbsys_image.fill(0);
    user_record.fill(0);
  }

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
    return le::Text(&pcbsys_image[offset], width);
  }
  void SetSysText(int offset, int width, std::string_view text) {
    le::PutText(&pcbsys_image[offset], width, text);
  }
  int16_t SysI16(int offset) const { return le::I16(&pcbsys_image[offset]); }
  uint16_t SysU16(int offset) const { return le::U16(&pcbsys_image[offset]); }
  void SetSysI16(int offset, int16_t v) { le::PutI16(&pcbsys_image[offset], v); }
  bool SysSwitch(int offset) const { return pcbsys_image[offset] == '-'; }
  void SetSysSwitch(int offset, bool on) { SetSysText(offset, 2, on ? "-1" : " 0"); }

  // Field access on the users record.
  std::string UserText(int offset, int width) const {
    return le::Text(&user_record[offset], width);
  }
  void SetUserText(int offset, int width, std::string_view text) {
    le::PutText(&user_record[offset], width, text);
  }
  int16_t UserI16(int offset) const { return le::I16(&user_record[offset]); }
  uint16_t UserU16(int offset) const { return le::U16(&user_record[offset]); }
  void SetUserI16(int offset, int16_t v) { le::PutI16(&user_record[offset], v); }
  uint8_t PageLength() const { return user_record[users::kPageLength]; }
};
