// DOS file names on a Linux file system.
//
// The door and the BBS speak DOS names: "C:\PCB\PCBOARD.SYS", "$door.err",
// upper case or lower case at random. This maps such a name to a host path:
//   - backslash and slash both separate components;
//   - a leading drive "X:" is the directory the drive map gives it (the
//     program reads DRIVE_X at start-up), else the root "/"; a drive-relative name ("C:FOO")
//     counts from that directory too, as there is no per-drive current
//     directory here;
//   - a name without a drive is relative to the current directory, or to
//     "/" when it starts with a separator;
//   - DOS names are blind to case: a component that does not exist with the
//     exact case is looked up case-insensitively (A to Z only) in its
//     directory, so PLAYER.DAT finds a sysop's player.dat; a component that
//     does not exist at all keeps the case given, so a new file is created
//     as the door names it;
//   - a name that begins with a directory the sysop typed (on the command
//     line) but for its case, as the upper-cased names built in the system
//     directory do, is tried with that directory as typed first: of two
//     directories that differ only in case, the one the sysop meant.
// Lengths are not cut to the DOS limits: host paths are longer.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

// Where the DOS drives are on this machine: a directory for each drive
// letter the sysop named; any other drive is the root "/".
class DriveMap {
 public:
  // `letter` A..Z in either case; an empty directory names none.
  void Set(char letter, std::string directory);
  const std::string& Root(char letter) const;

 private:
  std::array<std::string, 26> roots_;
};

// The host path for a DOS name (empty for an empty name); `as_typed`: the
// directories as the sysop typed them.
std::string HostPath(std::string_view dos_name, const DriveMap& drives,
                     const std::vector<std::string>& as_typed = {});

// True when the directory that would hold `host_path` exists, so that a
// missing file can be told from a missing directory.
bool HostParentExists(const std::string& host_path);
