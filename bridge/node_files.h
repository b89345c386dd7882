// The board the door sees: the PCBOARD.SYS, PCBOARD.DAT and users file of
// a node's private system directory, made from what the host told us, and
// what goes back to the host's PCBOARD.SYS after the call.
//
// The door reads the node directory as a DOS drive ("N:\" with DRIVE_N
// naming the directory), so every path in these files is short whatever
// the host's path is. The users file holds the one caller, record 1.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "bridge/drop_files.h"
#include "model/caller_info.h"
#include "platform/clock.h"

// The drive letter of the node directory and its DOS names.
constexpr char kNodeDrive = 'N';
inline const char* const kNodeSystemDir = "N:\\";
inline const char* const kUsersFileName = "USERS";
inline const char* const kCallerLogName = "CALLER";

struct NodeSetup {
  int node = 1;
  bool prefer_alias = false;
  int default_security = 10;  // when the host gives none
  std::string board_name;     // PCBOARD.DAT line 94
  std::string sysop_name;     // line 2 when the host gives none
};

// The 144-byte PCBOARD.SYS: the host's own bytes when it wrote one, every
// field the door reads set from the call; logged on `now` with the minutes
// left as the allowance, the caller record 1, no password.
std::array<uint8_t, pcbsys::kSize> BuildPcbSys(const HostCall& call, const NodeSetup& setup,
                                               const CivilTime& now);
// PCBOARD.DAT, all 119 lines (CR LF).
std::string BuildPcbDat(const HostCall& call, const NodeSetup& setup);
// The caller's 400-byte users record.
std::array<uint8_t, users::kSize> BuildUserRecord(const HostCall& call, const NodeSetup& setup,
                                                  const CivilTime& now);

// The host's PCBOARD.SYS after the call: its own bytes with what the door
// changed (the switches, the sysop flag, graphics, added and credited
// time, the minutes remaining) in the host's units. `door_image` is the
// PCBOARD.SYS the door wrote back (at least 128 bytes).
std::vector<uint8_t> CarryBackPcbSys(const HostCall& call, const std::vector<uint8_t>& door_image);

// The caller's full name as the door's 25-byte field holds it.
std::string DoorFullName(const HostCall& call, const NodeSetup& setup);
