// zorbdoor's command line.
//
//   zorbdoor [options] DROPFILE|DIR       one call, as a host starts a door
//   zorbdoor --listen PORT [options]      a telnet listener for trying it
//   zorbdoor --web PORT [options]         the game in a browser (with or
//                                         without --listen, on one pool of nodes)
//   zorbdoor --rlogin PORT --boards FILE  other boards' callers over RLogin
//                                         (with or without the other two)
//   zorbdoor --init-game DIR              a new game directory
//
// Every option is one row of OptionTable(): its name, whether it takes a
// value, the line --help shows for it and what it sets.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/charset_probe.h"
#include "bridge/drop_files.h"
#include "bridge/line_choice.h"

struct BridgeOptions {
  std::string drop_path;       // the drop file, or the directory holding it
  std::optional<int> node;     // --node: wins over the drop file's
  std::string game_dir = ".";  // --game-dir: ZORB10.CNF, QUESTION.DAT and the rest
  std::string state_dir;       // --state-dir; empty: GAME_DIR/nodes
  std::string door;            // --door: the zorb10 program; empty: beside zorbdoor, else PATH
  TelnetMode telnet = TelnetMode::kAuto;  // --telnet on|off|auto
  std::optional<int> socket;              // --socket N: the caller's descriptor
  std::optional<Utf8Mode> utf8;           // --utf8 [on|off|auto]; bare: on
  bool alias = false;                     // --alias: the caller's alias as the name
  TimeUnit time_unit = TimeUnit::kAuto;   // --time-unit auto|minutes|seconds (PCBOARD.SYS)
  int security = 10;                      // --security: when the host gives none
  std::string board_name;                 // --board-name; empty: ZORB10.CNF's second line
  // --console: the door's local screen and keyboard on our standard I/O
  // (a terminal of the sysop's); else the door is headless and the sysop
  // watches it with zorbwatch.
  bool console = false;
  int max_drop_age_hours = 24;  // --max-drop-age: a drop file found in a directory, older: refused

  std::optional<int> listen_port;  // --listen PORT
  std::string bind = "127.0.0.1";  // --bind ADDRESS
  int max_nodes = 4;               // --nodes N
  int minutes = 60;                // --minutes N: time of a listener's caller

  std::optional<int> web_port;           // --web PORT: the page, on the same nodes
  std::vector<std::string> web_origins;  // --web-origin URL (repeatable)
  std::string web_dir;                   // --web-dir: the page's files; empty: beside zorbdoor

  std::optional<int> rlogin_port;  // --rlogin PORT: boards' callers, on the same nodes
  std::string boards_file;         // --boards FILE: the boards they come from
  bool hash_secret = false;        // --hash-secret: print a secret's hash for the boards file

  std::string init_game;  // --init-game DIR: lay out a game directory and end
  bool help = false;

  // The state directory in use.
  std::string StateDir() const;
  // --utf8 as given, else auto for the listener's callers and off on a
  // host's line.
  Utf8Mode Utf8() const;
};

struct OptionRow {
  enum class Takes {
    kNothing,       // a switch
    kValue,         // --name VALUE or --name=VALUE
    kOptionalWord,  // --name alone, or followed by one of its words
  };
  // False for a value the option does not take (an empty one for an
  // optional word is the option alone).
  using Setter = std::function<bool(BridgeOptions&, const std::string&)>;
  const char* name;
  Takes takes;
  const char* value;  // what the value looks like in the help ("N", "on|off|auto")
  const char* help;
  Setter set;
};

// zorbdoor's options, in the order --help lists them.
const std::vector<OptionRow>& OptionTable();

// nullopt and `error` on a bad command line. `args` without argv[0].
std::optional<BridgeOptions> ParseOptions(const std::vector<std::string>& args, std::string& error);

// The usage text.
std::string UsageText();
