// BbsSettings: what the door takes of the board's PCBOARD.DAT, by line
// number (the first line is 1). Plain data; door/bbs_files.cc reads it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct BbsSettings {
  std::string version_line;               // line 1
  std::optional<std::string> sysop_name;  // line 2 (heap text)
  bool local_graphics = false;            // line 5
  std::string users_file;                 // line 29
  std::string caller_log_file;            // line 30 (+ NodeText on a network)
  std::string help_file;                  // line 33
  std::string node_file;                  // line 41
  std::string logoff_display_file;        // line 47
  int16_t com_port = 0;                   // line 52
  std::string off_hook_command;           // line 56
  bool ignore_cts = false;                // line 57
  bool off_hook_after_drop = false;       // line 61
  bool allow_all_input = false;           // line 71
  bool exit_after_each_call = false;      // line 78
  bool check_expiry = false;              // line 81
  bool allow_esc_input = false;           // line 82
  int16_t keyboard_timeout = 0;           // line 89 (minutes)
  bool network = false;                   // line 90
  std::optional<std::string> node_text;   // line 91 (heap text)
  std::optional<std::string> board_name;  // line 94 (heap text)
  std::string archive_ext = ".ZIP";       // line 96
  std::string colour_parameters;          // line 110
  std::string colour_intensity;           // line 111
  bool event_active = false;              // line 112
  std::string event_time;                 // line 113
  int16_t event_margin = 0;               // line 114
  bool event_slide = false;               // line 116
  int16_t printer_port = 0;               // line 119
  int16_t highest_conference = 0;         // set to 0 when PCBOARD.DAT is read
};
