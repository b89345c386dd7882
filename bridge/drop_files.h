// The drop files that BBS hosts write for a door, read into one HostCall:
// who the caller is, how long they may stay, how they are connected.
//
// DOOR32.SYS (11 lines):
//    1 comm type (0 local, 1 serial, 2 telnet)   2 comm or socket handle
//    3 baud rate       4 BBS software id          5 user record number
//    6 real name       7 alias                    8 security level
//    9 minutes left   10 emulation (0 ASCII, 1 ANSI, 2 AVATAR, 3 RIP, 4 all)
//   11 node number
// DOOR.SYS (52 lines; the ones used):
//    1 port "COMn:" (COM0: local)   2 baud rate   4 node number
//    6..9 screen, printer, page bell, caller alarm (Y/N)
//   10 full name   11 city   12 home phone   13 data phone   14 password
//   15 security level   16 times on   17 last date on (MM/DD/YY)
//   18 seconds left   19 minutes left   20 graphics (GR, NG, 7E)
//   21 page length   22 expert (Y/N)   28 uploads   29 downloads
//   30 K downloaded today   31 daily download K allowed   35 sysop name
//   36 alias   38 error-corrected (Y/N)   45 time of last call (HH:MM)
// PCBOARD.SYS: the 144-byte record of model/caller_info.h (128 bytes or
// more; offset 111 is the node byte), and beside it, where the host writes
// one, USERS.SYS (a 40-byte header, then the caller's fixed record) or
// USER.SYS.
//
// The caller's name: most hosts give both names (DOOR32.SYS lines 6 and 7,
// DOOR.SYS lines 10 and 36) and leave the choice to --alias. Synchronet
// has a real-name/alias setting per program and fills one line with its
// choice (DOOR32.SYS line 7, DOOR.SYS line 10, PCBOARD.SYS's name); its
// DOOR.SYS line 36 is the chat handle (at most 8 characters). A Synchronet
// file is told by DOOR32.SYS line 4 (the software's name) and by a DOOR.SYS
// with LF line ends, one phone number on lines 12 and 13 and a line 36 of
// 8 characters or fewer.
//
// The time of a PCBOARD.SYS: PCBoard keeps the minutes of earlier calls
// today negative and leaves the sum to the door. Synchronet counts this
// call in UsedToday too, writes the per-call limit as TimeAllowed and its
// own minutes left at offset 109, which are taken as they are. Its file is
// told by the speed field holding the connection type ("Telne", "RLogi",
// "SSH") or, with a USERS.SYS beside it, by time fields that only its sums
// fit.
//
// What hosts are known to get wrong, and what is made of it:
//  - minutes left given in seconds: DOOR.SYS line 19 holding the seconds
//    of line 18, DOOR32.SYS line 9 beyond a day, a PCBOARD.SYS whose time
//    fields all count seconds (the unit is told by the logon minute or an
//    allowance no day has, or given);
//  - "unlimited" written as 32767, 65535 or -1: kUnlimitedMinutes;
//  - the minutes used today stored positive where PCBOARD.SYS keeps them
//    negative: the magnitude counts as used;
//  - node 0, or nodes counted from 0: 0 is a node like any other;
//  - the password field empty or holding anything: never read;
//  - "Local" as the connection speed of a sysop on the host's own
//    console: the caller is still on the line the host handed over;
//  - a PCBOARD.SYS node byte of 0: not given (the node comes from the
//    directory's name instead).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"

enum class DropKind { kDoor32Sys, kDoorSys, kPcbSys };
enum class CommType { kLocal, kSerial, kTelnet };
// The unit of PCBOARD.SYS's time fields.
enum class TimeUnit { kAuto, kMinutes, kSeconds };

// Minutes granted when the host says "no limit": a whole day.
constexpr int kUnlimitedMinutes = 1440;

struct HostCall {
  DropKind kind = DropKind::kDoor32Sys;
  std::string path;  // the drop file read

  std::string real_name;
  std::string alias;
  // The name the host's own real-name/alias setting chose, where the host
  // has one (Synchronet): the caller's name whatever --alias says.
  std::string host_name;
  std::string host;  // the host told from the file; empty: not told
  // Where each name was read ("DOOR32.SYS line 6"), for the node's log.
  std::string real_name_from, alias_from, host_name_from;
  std::string first_name;       // PCBOARD.SYS's own; else from the name
  std::optional<int> security;  // nullopt: the host did not say
  int minutes_left = 0;         // 0..kUnlimitedMinutes
  bool unlimited = false;
  int used_today = 0;   // minutes of earlier calls today, >= 0
  char graphics = 'Y';  // 'Y' ANSI, 'N' plain, '7' seven-bit line
  std::optional<int> node;
  long speed = 0;  // 0: local or not given
  std::optional<int> page_length;
  CommType comm = CommType::kLocal;
  std::optional<int> handle;  // DOOR32.SYS line 2

  // Switches as PCBOARD.SYS keeps them ("-1" / " 0"); empty: not given.
  std::string display, printer, page_bell, caller_alarm, error_corrected;
  std::string city, home_phone, data_phone;
  std::string last_date_on;  // YYMMDD, empty when not given
  std::string last_time_on;  // HH:MM, empty when not given
  std::optional<bool> expert;
  std::optional<int> times_on, uploads, downloads;
  std::optional<long> k_today;   // K downloaded today
  std::optional<int> k_allowed;  // daily download allowance in K
  std::string sysop_name;
  std::string bbs_id;

  // PCBOARD.SYS: the file as the host wrote it and the unit of its time
  // fields, for the values carried back after the call.
  std::vector<uint8_t> pcbsys;
  bool pcbsys_seconds = false;
  std::string users_sidecar;  // USERS.SYS / USER.SYS read beside it

  // What was made of the host's oddities, for the node's log.
  std::vector<std::string> notes;

  // The name the door gets and why: the host's own choice where it made
  // one; else the real name, or the alias when asked for or when there is
  // no real name.
  struct Name {
    std::string name;
    std::string why;
  };
  Name ChooseName(bool prefer_alias) const;
  std::string DoorName(bool prefer_alias) const { return ChooseName(prefer_alias).name; }
};

// A drop file found in a directory older than this is no caller of now.
constexpr int kMaxDropAgeHours = 24;

// How the drop files of a directory are judged: a host may leave each
// program's file there and never delete the others, so the one written
// last is this call's; one older than `max_hours` at `now` (no `now`: never)
// is refused. The others are named in `notes` (when given) with their ages.
struct DropAge {
  std::optional<CivilTime> now;
  int max_hours = kMaxDropAgeHours;
  std::vector<std::string>* notes = nullptr;
};

// The file a host's argument names: the file itself (found case-blind in
// its directory when the exact name is not there), or in a directory the
// newest of DOOR32.SYS, DOOR.SYS and PCBOARD.SYS present in any case (by
// modification time; of two written at once, in that order). Empty when
// there is none or the newest is too old; `error` says why.
std::string FindDropFile(const std::string& path_or_dir, std::string& error,
                         const DropAge& age = {});
// An entry of `dir` named `name` but for case (exact match first).
std::optional<std::string> FindInDirectory(const std::string& dir, std::string_view name);

// The kind of a drop file by its name, else by its bytes.
DropKind DropKindOf(const std::string& path, const std::vector<uint8_t>& bytes);

// Readers of the files' bytes. nullopt and `error` when the file names no
// caller or is too short to be what it claims.
std::optional<HostCall> ParseDoor32Sys(std::string_view text, std::string& error);
std::optional<HostCall> ParseDoorSys(std::string_view text, std::string& error);
// `users_sidecar`: the bytes of USERS.SYS or USER.SYS, when there is one.
// `now` counts the minutes the caller has already spent on the board.
std::optional<HostCall> ParsePcbSys(const std::vector<uint8_t>& bytes,
                                    const std::vector<uint8_t>* users_sidecar, TimeUnit unit,
                                    const CivilTime& now, std::string& error);

// Finds and reads the drop file (and for PCBOARD.SYS its users file); in a
// directory, the newest within `max_age_hours` of `now`.
std::optional<HostCall> ReadDropFile(const std::string& path_or_dir, TimeUnit unit,
                                     const CivilTime& now, std::string& error,
                                     int max_age_hours = kMaxDropAgeHours);

// The minutes left from DOOR.SYS's seconds (line 18) and minutes (line 19).
struct TimeLeft {
  int minutes = 0;
  bool unlimited = false;
  std::string note;  // set when a quirk was met
};
TimeLeft DoorSysTimeLeft(std::optional<long> seconds, std::optional<long> minutes);
