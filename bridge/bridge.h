// One call through the bridge: the node's private directory laid out from
// what the host said, zorb10 run in the game directory on the caller's
// line, its exit code passed on, and what the host reads back carried
// back to it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/door_process.h"
#include "bridge/drop_files.h"
#include "bridge/line_choice.h"
#include "bridge/node_dir.h"
#include "bridge/options.h"
#include "platform/clock.h"

class LineDevice;

// The exit code of a call the bridge could not set up.
constexpr int kBridgeFailure = 1;

// The node of a call: the command line's, else the drop file's (a line of
// DOOR32.SYS or DOOR.SYS, PCBOARD.SYS's node byte), else the number that
// ends the name of the drop file's directory (node3, temp3), else 1.
// `why`, when given, says which it was.
int ChooseNode(const BridgeOptions& options, const HostCall& call, std::string* why = nullptr);
// The trailing digits of the drop file's directory name; nullopt when none.
std::optional<int> NodeFromDirectory(const std::string& drop_path);

// The host's file at `path` made to hold `bytes`, never left short of the
// host's own bytes: false when it cannot be.
bool RewriteHostFile(const std::string& path, const std::vector<uint8_t>& bytes);

// The door's environment: ours, with COMDEV naming the line and DRIVE_N
// the node's directory.
std::vector<std::string> DoorEnvironment(const std::vector<std::string>& ours,
                                         const std::string& comdev, const std::string& node_dir);

// The board's name for the door: --board-name, else line 2 of the game
// directory's ZORB10.CNF (empty when there is none).
std::string BoardName(const BridgeOptions& options);

// The zorb10 program to run: the command line's, else the one beside
// zorbdoor, else "zorb10" on PATH.
std::string DoorProgram(const BridgeOptions& options);

struct CallRun {
  int node = 0;
  std::string node_why;       // for the node's log; empty: not logged
  bool detach_stdio = false;  // nobody watches the door's own screen
  bool utf8 = false;          // the caller's terminal is UTF-8
  // The caller's keys read before the door started (during the probe or
  // after the name), for the door before anything else.
  std::string typed_ahead;
  // The caller's line as the probe or the prompt took it, kept open for
  // the call (null: taken afresh when needed).
  LineDevice* device = nullptr;
  std::string charset_note;  // how the terminal's character set was found, for the log
  // What the caller's bytes pass through on their way from the line to the
  // door (RLogin's window size messages taken out); null: nothing. Keys in
  // typed_ahead have been through it already.
  std::function<std::string(std::string_view)> line_filter;
};

// A call between its start and its end: the node's directory claimed and
// its files written, the door's command made. Its end removes the
// caller's files from the node's directory, however the call ended.
struct CallInProgress {
  ~CallInProgress();
  HostCall call;
  std::unique_ptr<NodeDir> node_dir;
  std::string caller_log;  // the name of the caller log the door keeps there
  DoorCommand cmd;
  bool relay = false;  // the bridge stands between the door and the line
};

// The call's start: the node laid out for `call` on `line`, the door's
// command made. Null and `error` when it cannot be.
std::unique_ptr<CallInProgress> BeginCall(const BridgeOptions& options, const HostCall& call,
                                          const LineChoice& line, const CallRun& run, Clock& clock,
                                          std::string& error);
// The call's end once its door has run (or failed to start): carried back
// to the host, the door's caller log kept in the node's, the end logged.
// The door's exit code, or kBridgeFailure with `error`.
int EndCall(CallInProgress& begun, const DoorResult& result, Clock& clock, std::string& error);

// Lays out the node, runs the door for `call` on `line` and carries back.
// The door's exit code, or kBridgeFailure with `error`.
int RunCall(const BridgeOptions& options, const HostCall& call, const LineChoice& line,
            const CallRun& run, Clock& clock, std::string& error);

// zorbdoor DROPFILE: a call from a host.
int RunHostCall(const BridgeOptions& options, Clock& clock, std::string& error);
