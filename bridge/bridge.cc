#include "bridge/bridge.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <fstream>

#include "bridge/charset_probe.h"
#include "bridge/door_process.h"
#include "bridge/node_dir.h"
#include "bridge/node_files.h"
#include "bridge/translation.h"
#include "model/ascii.h"
#include "serial/line_device.h"
#include "terminal/helpers.h"

extern char** environ;

namespace {

constexpr const char* kGameConfig = "ZORB10.CNF";

std::string Absolute(const std::string& path) {
  std::error_code ec;
  auto p = std::filesystem::absolute(path, ec);
  return ec ? path : p.lexically_normal().string();
}

// Line 2 of ZORB10.CNF: the name the game gives the board.
std::string GameBoardName(const std::string& config_path) {
  std::ifstream f(config_path, std::ios::binary);
  std::string line;
  for (int n = 0; n < 2 && std::getline(f, line); ++n) {
  }
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

std::string Stamp(const CivilTime& t) {
  return std::to_string(t.year) + "-" + TwoDigits(t.month) + "-" + TwoDigits(t.day) + " " +
         TimeText(t);
}

const char* KindName(DropKind k) {
  switch (k) {
    case DropKind::kDoor32Sys: return "DOOR32.SYS";
    case DropKind::kDoorSys: return "DOOR.SYS";
    case DropKind::kPcbSys: return "PCBOARD.SYS";
  }
  return "?";
}

bool CutTo(int fd, std::size_t size) { return ftruncate(fd, static_cast<off_t>(size)) == 0; }

}  // namespace

// In place, so that the host's file keeps its owner, mode and links. What
// grows past the file's end goes first: if the disk cannot take it, it is
// cut off again before any of the host's bytes has changed, and the rest
// then overwrites bytes the file already holds, which needs no room.
bool RewriteHostFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st {};
  bool ok = fstat(fd, &st) == 0;
  const auto old_size = ok ? static_cast<std::size_t>(st.st_size) : 0;
  auto put = [&](std::size_t from, std::size_t to) {
    while (ok && from < to) {
      ssize_t n = pwrite(fd, bytes.data() + from, to - from, static_cast<off_t>(from));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        ok = false;
      else
        from += static_cast<std::size_t>(n);
    }
  };
  if (bytes.size() > old_size) {
    put(old_size, bytes.size());
    if (!ok) {
      CutTo(fd, old_size);
      close(fd);
      return false;
    }
  }
  put(0, std::min(old_size, bytes.size()));
  if (ok && old_size > bytes.size()) ok = CutTo(fd, bytes.size());
  if (close(fd) != 0) ok = false;
  return ok;
}

std::optional<int> NodeFromDirectory(const std::string& drop_path) {
  std::string trimmed = drop_path;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  std::filesystem::path p(trimmed);
  std::error_code ec;
  std::string dir = std::filesystem::is_directory(p, ec) ? p.filename().string()
                                                         : p.parent_path().filename().string();
  std::size_t i = dir.size();
  while (i > 0 && IsDigit(dir[i - 1])) --i;
  if (i == dir.size() || dir.size() - i > 5) return std::nullopt;
  return static_cast<int>(*DecimalValue(std::string_view(dir).substr(i)));
}

int ChooseNode(const BridgeOptions& options, const HostCall& call, std::string* why) {
  auto say = [why](const std::string& text) {
    if (why != nullptr) *why = text;
  };
  if (options.node) {
    say("--node");
    return *options.node;
  }
  if (call.node) {
    say(std::string("the drop file's") +
        (call.kind == DropKind::kPcbSys ? " node byte (offset 111)" : " node line"));
    return *call.node;
  }
  if (auto n = NodeFromDirectory(call.path.empty() ? options.drop_path : call.path)) {
    say("the digits ending the drop file's directory");
    return *n;
  }
  say("no node given: 1");
  return 1;
}

std::vector<std::string> DoorEnvironment(const std::vector<std::string>& ours,
                                         const std::string& comdev, const std::string& node_dir) {
  const std::string drive_var = std::string("DRIVE_") + kNodeDrive;
  std::vector<std::string> env;
  for (const auto& e : ours) {
    if (e.rfind("COMDEV=", 0) == 0 || e.rfind(drive_var + "=", 0) == 0) continue;
    env.push_back(e);
  }
  env.push_back("COMDEV=" + comdev);
  env.push_back(drive_var + "=" + node_dir);
  return env;
}

std::string BoardName(const BridgeOptions& options) {
  if (!options.board_name.empty()) return options.board_name;
  auto config = FindInDirectory(options.game_dir, kGameConfig);
  return config ? GameBoardName(*config) : std::string();
}

std::string DoorProgram(const BridgeOptions& options) {
  if (!options.door.empty()) return options.door;
  std::string dir = ProgramDirectory();
  if (!dir.empty()) {
    std::string beside = dir + "/zorb10";
    if (access(beside.c_str(), X_OK) == 0) return beside;
  }
  return "zorb10";
}

namespace {

NodeSetup NodeSetupFor(const BridgeOptions& options, int node, const std::string& config_path) {
  NodeSetup setup;
  setup.node = node;
  setup.prefer_alias = options.alias;
  setup.default_security = options.security;
  setup.board_name = !options.board_name.empty() ? options.board_name : GameBoardName(config_path);
  return setup;
}

// The node's files the door reads: PCBOARD.SYS, PCBOARD.DAT and the
// caller's user record.
bool LayOutNode(NodeDir& dir, const HostCall& call, const NodeSetup& setup, const CivilTime& now,
                std::string& error) {
  auto sys = BuildPcbSys(call, setup, now);
  auto user = BuildUserRecord(call, setup, now);
  return dir.Write("PCBOARD.SYS", std::vector<uint8_t>(sys.begin(), sys.end()), error) &&
         dir.Write("PCBOARD.DAT", BuildPcbDat(call, setup), error) &&
         dir.Write(kUsersFileName, std::vector<uint8_t>(user.begin(), user.end()), error);
}

// The call's first lines in the node's log: who calls from which drop file
// on which line, and how each choice was made.
void LogCallStart(NodeDir& dir, const HostCall& call, const NodeSetup& setup,
                  const LineChoice& line, const CallRun& run, const CivilTime& now) {
  dir.Log(Stamp(now) + " call from " + KindName(call.kind) +
          (call.path.empty() ? std::string() : " " + call.path) + ": " + DoorFullName(call, setup) +
          ", " + std::to_string(call.minutes_left) + " minutes" +
          (call.unlimited ? " (no limit)" : "") + ", COMDEV=" + line.Comdev() +
          (run.utf8 ? ", UTF-8" : ""));
  if (!run.node_why.empty()) dir.Log("  node " + std::to_string(run.node) + ": " + run.node_why);
  dir.Log("  name: " + call.ChooseName(setup.prefer_alias).why);
  for (const auto& note : call.notes) dir.Log("  " + note);
  if (!line.note.empty()) dir.Log("  " + line.note);
  if (!run.charset_note.empty()) dir.Log("  " + run.charset_note);
}

// The bridge stands between the door and the caller when the bytes need
// translating, or when keys read before the door started must reach it
// first; otherwise the door has the line to itself.
bool NeedsRelay(const CallRun& run) {
  return run.utf8 || !run.typed_ahead.empty() || static_cast<bool>(run.line_filter);
}

const char* ConsoleNote(bool relay, const LineChoice& line, const CallRun& run) {
  if (relay || line.OnStandardIo())
    return "  no local console: the door's standard I/O is the caller's line";
  if (run.detach_stdio) return "  no local console: the sysop watches the node with zorbwatch";
  return "  local console: zorbdoor's terminal (--console)";
}

// zorb10 in the game directory with the node's directory as its drive, on
// the relay's pipes (CP437 to us; we speak the caller's character set and
// telnet on the line) or on the line it inherits.
DoorCommand DoorCommandFor(const BridgeOptions& options, const LineChoice& line, const CallRun& run,
                           bool relay, const std::string& node_path) {
  std::vector<std::string> ours;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) ours.emplace_back(*e);
  DoorCommand cmd;
  cmd.program = DoorProgram(options);
  cmd.args = {kGameConfig, kNodeSystemDir};
  cmd.cwd = options.game_dir;
  cmd.detach_stdio = run.detach_stdio;
  if (relay) {
    cmd.env = DoorEnvironment(ours, "stdio", node_path);
    cmd.typed_ahead = run.typed_ahead;
  } else {
    cmd.env = DoorEnvironment(ours, line.Comdev(), node_path);
    cmd.keep_fd = line.fd;
  }
  return cmd;
}

// Back to the host: a PCBOARD.SYS host reads its file again; the door
// writes its own back only at an orderly end.
void CarryBackToHost(const HostCall& call, NodeDir& dir, int exit_code) {
  if (call.kind != DropKind::kPcbSys || exit_code != 0) return;
  auto door_sys = dir.Read("PCBOARD.SYS");
  if (door_sys && door_sys->size() >= 128) {
    if (!RewriteHostFile(call.path, CarryBackPcbSys(call, *door_sys)))
      dir.Log("  cannot write " + call.path + " back");
  }
}

// What the door wrote to its caller log stays on record in ours.
void KeepCallerLog(NodeDir& dir, const std::string& caller_log) {
  auto lines = dir.Read(caller_log);
  if (!lines) return;
  std::string text(lines->begin(), lines->end());
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string entry = text.substr(at, end - at);
    while (!entry.empty() && (entry.back() == '\r' || entry.back() == ' ')) entry.pop_back();
    if (!entry.empty()) dir.Log("  caller log: " + entry);
    at = end + 1;
  }
}

}  // namespace

CallInProgress::~CallInProgress() {
  // The caller's files go with the call, however it ends: the door's
  // interface files and the caller log it kept for this node (the board's
  // PCBOARD.DAT stays).
  node_dir->Remove("PCBOARD.SYS");
  node_dir->Remove(kUsersFileName);
  node_dir->Remove(caller_log);
}

std::unique_ptr<CallInProgress> BeginCall(const BridgeOptions& options, const HostCall& call,
                                          const LineChoice& line, const CallRun& run, Clock& clock,
                                          std::string& error) {
  auto config = FindInDirectory(options.game_dir, kGameConfig);
  if (!config) {
    error = std::string("no ") + kGameConfig + " in the game directory " + options.game_dir;
    return nullptr;
  }
  auto node_dir = NodeDir::Claim(Absolute(options.StateDir()), run.node, error);
  if (!node_dir) return nullptr;
  auto begun = std::make_unique<CallInProgress>();
  begun->call = call;
  begun->node_dir = std::move(node_dir);
  begun->caller_log = kCallerLogName + std::to_string(run.node);
  NodeDir& dir = *begun->node_dir;
  const NodeSetup setup = NodeSetupFor(options, run.node, *config);
  const CivilTime now = clock.Now();
  if (!LayOutNode(dir, call, setup, now, error)) return nullptr;
  LogCallStart(dir, call, setup, line, run, now);
  begun->relay = NeedsRelay(run);
  dir.Log(ConsoleNote(begun->relay, line, run));
  begun->cmd = DoorCommandFor(options, line, run, begun->relay, dir.Path());
  return begun;
}

int EndCall(CallInProgress& begun, const DoorResult& result, Clock& clock, std::string& error) {
  NodeDir& dir = *begun.node_dir;
  if (!result.started) {
    error = result.error;
    dir.Log("  " + error);
    return kBridgeFailure;
  }
  CarryBackToHost(begun.call, dir, result.exit_code);
  KeepCallerLog(dir, begun.caller_log);
  dir.Log(Stamp(clock.Now()) + " exit code " + std::to_string(result.exit_code) +
          (result.caller_gone ? ", the caller hung up" : ""));
  return result.exit_code;
}

int RunCall(const BridgeOptions& options, const HostCall& call, const LineChoice& line,
            const CallRun& run, Clock& clock, std::string& error) {
  auto begun = BeginCall(options, call, line, run, clock, error);
  if (!begun) return kBridgeFailure;
  std::unique_ptr<LineDevice> own_device;
  LineDevice* caller = nullptr;
  CallerTranslation translation(run.utf8, run.line_filter);
  if (begun->relay) {
    caller = run.device;
    if (caller == nullptr) {
      own_device = LineDevice::Adopt(line.InFd(), line.OutFd(), line.telnet, error);
      if (!own_device) {
        begun->node_dir->Log("  " + error);
        return kBridgeFailure;
      }
      caller = own_device.get();
    }
  }
  DoorResult result = RunDoor(begun->cmd, caller, caller ? &translation : nullptr);
  if (own_device) own_device->Close();
  return EndCall(*begun, result, clock, error);
}

int RunHostCall(const BridgeOptions& options, Clock& clock, std::string& error) {
  auto call = ReadDropFile(options.drop_path, options.time_unit, clock.Now(), error,
                           options.max_drop_age_hours);
  if (!call) return kBridgeFailure;
  auto line = ChooseLine(*call, options.socket, options.telnet, ProbeDescriptor, error);
  if (!line) return kBridgeFailure;
  if (call->handle && *call->handle != line->fd) KeepFromDoor(*call->handle);
  const bool console = GiveLocalConsole(options.console, *line, ProbeDescriptor, error);
  if (!error.empty()) return kBridgeFailure;
  CallRun run;
  // The door's own screen and keyboard are the sysop's only on a terminal
  // of the sysop's: never on a relay that might be the caller's.
  run.detach_stdio = !line->OnStandardIo() && !console;
  run.node = ChooseNode(options, *call, &run.node_why);
  run.utf8 = options.Utf8() == Utf8Mode::kOn;
  std::unique_ptr<LineDevice> device;
  if (options.Utf8() == Utf8Mode::kAuto) {
    std::string why;
    if (call->graphics == '7') {
      // A seven-bit line carries no UTF-8: the host's word is enough. (A
      // caller the host says has no ANSI is still asked: the door asks
      // again for ANSI itself.)
      run.charset_note = "the host says the line is seven-bit: CP437, no probe";
    } else if (device = LineDevice::Adopt(line->InFd(), line->OutFd(), line->telnet, why);
               !device) {
      // Not a line that can be asked (a file, say): the door has it as is.
      run.charset_note = "no character-set probe on this line (" + why + "): CP437";
    } else {
      clock.Watch(device->InFd());
      CharsetAnswer answer = ProbeCharsetOn(*device, clock);
      clock.Unwatch(device->InFd());
      // A caller gone already still gets the door, which sees the lost
      // carrier and ends as on any hang-up.
      run.utf8 = answer.utf8;
      run.typed_ahead = answer.typed;
      run.device = device.get();
      run.charset_note = CharsetNote(answer);
    }
  }
  int code = RunCall(options, *call, *line, run, clock, error);
  if (device) device->Close();
  return code;
}
