// DoorConfig: the door session's start-up settings, from the command line,
// the configuration file's first line and the environment. Plain data; the
// door's start-up fills it in.
#pragma once

#include <string>
#include <vector>

// What the door takes from its environment. The program reads it once, at
// start-up, and hands it in; no layer below the programs reads the
// environment.
struct EnvironmentSettings {
  bool translate_text = false;  // QRVTRNS "ON", in any case: texts go through the table
  bool debug = false;           // QRVDEBUG "ON": the capture file is opened at start-up
  std::string capture_file;     // CAPFILE: the capture file; empty: DEBUG[node].OUT
  std::string comspec;          // COMSPEC: the command interpreter; empty: /bin/sh
  bool door_logs_off = false;   // PCB-G set (to anything): the door logs the caller off itself
  bool exec_save = false;       // EXECSAVE "ON": PCBOARD.SYS is kept through a command
  std::string shell;            // SHELL: the sysop's shell
  std::string watch_dir;        // ZORB_WATCH_DIR: the watch sockets' directory
};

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
  EnvironmentSettings env;
};
