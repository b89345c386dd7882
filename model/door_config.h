// DoorConfig: the door session's start-up settings, from the command line,
// the configuration file's first line and the environment. Plain data; the
// door's start-up fills it in.
#pragma once

#include <string>
#include <vector>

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
  std::string home_dir;      // HomeDir
  std::string pcbsys_path;   // PcbSysPath
  std::string doorbat_path;  // DoorBatPath
  std::string comspec;       // ComSpec
  std::string result_file;   // ResultFile
  std::string scratch_file;  // ScratchFile
  std::string mail_file;     // MailFile
  std::string capture_file;  // CaptureFile
};
