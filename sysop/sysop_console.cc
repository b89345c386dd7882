#include "sysop/sysop_console.h"

#include <algorithm>
#include <cstdlib>

#include "errors/errors.h"
#include "files/dos_file.h"
#include "model/caller_info.h"
#include "model/counted_string.h"
#include "platform/key_decoder.h"
#include "serial/line.h"
#include "terminal/console.h"
#include "terminal/helpers.h"
#include "terminal/input.h"
#include "terminal/more.h"
#include "terminal/output.h"
#include "terminal/session.h"

namespace {

// Scan codes of the keys in the table that are not on the decoder's list.
constexpr uint8_t kF2 = KeyDecoder::kF1 + 1, kF3 = KeyDecoder::kF1 + 2, kF4 = KeyDecoder::kF1 + 3;
constexpr uint8_t kF5 = KeyDecoder::kF1 + 4, kF6 = KeyDecoder::kF1 + 5, kF7 = KeyDecoder::kF1 + 6;
constexpr uint8_t kF8 = KeyDecoder::kF1 + 7, kF9 = KeyDecoder::kF1 + 8;
const uint8_t kAltI = KeyDecoder::AltScanCode('i');
const uint8_t kAltN = KeyDecoder::AltScanCode('n');

constexpr const char* kShellWait =
    "$YELLOW$The sysop is busy at the system for a moment, please wait...";
constexpr const char* kShellBack = "$YELLOW$Thank you for waiting.";
constexpr const char* kHungUp = "Hung Up by the Sysop";
constexpr const char* kNoFiles = "$WHITE$There are no files to flag here.";
// F5 and Alt-I from the local keyboard of a remote call.
constexpr const char* kSysopOnly = " F5 and Alt-I: from zorbwatch, or in a local session";

const char* OnOff(bool on) { return on ? "On " : "Off"; }

std::string Trimmed(std::string text) {
  TrimLeft(text);
  TrimRight(text);
  return text;
}

// The sysop's shell when it names a program by its full path, else the
// system's own.
std::string ShellPath(const std::string& shell) {
  return shell.rfind('/', 0) == 0 ? shell : "/bin/sh";
}

}  // namespace

// ---------------------------------------------------------------------------
// Set-up

SysopConsole::SysopConsole(Session& s, SysopConsoleOptions options)
    : s_(s),
      options_(std::move(options)),
      key_file_(s),
      watch_(s, options_.own_uid, &key_file_),
      rows_(s),
      chat_(s) {}

// The key file closes first, then the console gets its own terminal back.
SysopConsole::~SysopConsole() { key_file_.Close(); }

int SysopConsole::Node() const {
  const std::optional<std::string>& text = s_.bbs.node_text;
  if (!text || text->find_first_of("0123456789") == std::string::npos) return 1;
  return std::clamp<int32_t>(DigitsValue(*text), 0, 9999);
}

void SysopConsole::OpenWatch() {
  const std::string& dir = options_.watch_dir;
  if (dir.empty()) return;
  std::string error;
  if (!watch_.Open(
          dir, Node(), [this] { StatusLineRedraw(); }, error)) {
    // A door on standard I/O has no screen: the caller log says it too,
    // the directory named as "dir" to keep within the log's line.
    ShowMessage(" No watch socket: " + error);
    std::string why = error;
    if (why.rfind(dir + ": ", 0) == 0 || why.rfind(dir + " ", 0) == 0)
      why = "dir" + why.substr(dir.size());
    s_.log->WriteCallerLog("      No watch socket: " + why);
  }
}

void SysopConsole::StatusLineSetup() {
  if (!watch_tried_) {
    watch_tried_ = true;
    OpenWatch();
  }
  if (rows_.Setup()) StatusLineRedraw();
}

void SysopConsole::ClearStatusLine() {
  if (!rows_.Shown()) return;
  rows_.Clear();
  watch_.Flush();
}

// ---------------------------------------------------------------------------
// What the status rows show

StatusRows::Texts SysopConsole::RowTexts() {
  const CallerInfo& c = s_.caller;
  std::string speed = Trimmed(c.SysText(pcbsys::kConnectSpeed, 5));
  std::string row = " " + PadRight(Cut(c.user_name, 25), 25) + " Node " + std::to_string(Node()) +
                    "  Sec " + std::to_string(c.security_level) + "  " + speed + "  Used " +
                    std::to_string(s_.watch->MinutesSinceLogon()) + "  Left " +
                    std::to_string(s_.watch->MinutesLeft());
  if (chat_.Active()) row += "  CHAT";
  if (shell_active_) row += "  SHELL";
  if (key_file_.IsOpen()) row += "  FILE";

  std::string switches = std::string(" Prn ") + OnOff(s_.out.printer_copy) + "  Bell " +
                         OnOff(c.SysSwitch(pcbsys::kPageBell)) + "  Alarm " +
                         OnOff(c.SysSwitch(pcbsys::kCallerAlarm)) + "  Cap " +
                         OnOff(CaptureActive(s_)) + "  Disp " +
                         OnOff(c.SysSwitch(pcbsys::kDisplay));
  if (watch_.Viewers() > 0) switches += "  Watched " + std::to_string(watch_.Viewers());
  return {row, PadRight(switches, 72) + "F1 Keys"};
}

void SysopConsole::StatusLineRedraw() {
  if (!rows_.Shown()) return;
  rows_.Draw(RowTexts());
  // In BIOS mode the console draws nothing; the viewers still see the rows.
  watch_.Flush();
}

void SysopConsole::RefreshStatusLine() {
  if (!rows_.Shown() && !watch_tried_) {
    StatusLineSetup();
    return;
  }
  StatusLineRedraw();
}

// ---------------------------------------------------------------------------
// The session's sysop features

void SysopConsole::NodeMessageCheck() {
  // No node-to-node messages here; the watch socket is looked at, so that a
  // viewer gets in while nothing else happens.
  watch_.Poll();
}

void SysopConsole::ShowHelpTopic(std::string_view topic) {
  if (!s_.bbs.help_file.empty()) {
    std::string name = MakePath(s_.bbs.help_file, topic);
    if (s_.files.dos_exists(name)) {
      DisplayTextFile(s_, name);
      return;
    }
  }
  if (topic != "QRVMORE") return;
  NewLine(s_);
  DisplayLine(s_, "$GREEN$Enter$WHITE$ or $GREEN$Y$WHITE$: show more");
  DisplayLine(s_, "$GREEN$N$WHITE$: stop here");
  DisplayLine(s_, "$GREEN$NS$WHITE$: show the rest without stopping");
  NewLine(s_);
}

void SysopConsole::FileFlagDialogue() {
  NewLine(s_);
  DisplayLine(s_, kNoFiles);
}

bool SysopConsole::KeyFromInputFile(uint8_t& key) {
  const bool was_open = key_file_.IsOpen();
  if (!key_file_.KeyWaiting()) {
    if (was_open) StatusLineRedraw();  // the file has just ended
    return false;
  }
  key = key_file_.TakeKey();
  return true;
}

void SysopConsole::SysopFunctionKey() { HandleKey(s_.console.ReadKey()); }

void SysopConsole::HandleKey(uint8_t scan) {
  CallerInfo& c = s_.caller;
  if (scan == KeyDecoder::kF1) {
    rows_.ToggleHelp();
  } else if (scan == kF2) {
    LockOut();
  } else if (scan == kF3) {
    s_.out.printer_copy = !s_.out.printer_copy;
  } else if (scan == kF4) {
    c.SetSysSwitch(pcbsys::kPageBell, !c.SysSwitch(pcbsys::kPageBell));
  } else if (scan == kF5) {
    Shell();
  } else if (scan == kF6) {
    c.SetSysSwitch(pcbsys::kCallerAlarm, !c.SysSwitch(pcbsys::kCallerAlarm));
  } else if (scan == kF7) {
    if (CaptureActive(s_)) {
      CaptureClose(s_);
    } else if (s_.config.capture_file.empty()) {
      ShowMessage(" No capture file is named");
    } else {
      CaptureOpen(s_);
      if (!s_.out.capture) ShowMessage(" Cannot open " + s_.config.capture_file);
    }
  } else if (scan == kF8) {
    HangUp();
  } else if (scan == kF9) {
    c.SetSysSwitch(pcbsys::kDisplay, !c.SysSwitch(pcbsys::kDisplay));
  } else if (scan == KeyDecoder::kF10) {
    Chat();
  } else if (scan == KeyDecoder::kUp) {
    Credit(60);
  } else if (scan == KeyDecoder::kDown) {
    Credit(-60);
  } else if (scan == KeyDecoder::kPgUp) {
    Credit(600);
  } else if (scan == KeyDecoder::kPgDn) {
    Credit(-600);
  } else if (scan == kAltI) {
    InputFromFile();
  } else if (scan == kAltN) {
    NodeStatus();
  } else {
    return;  // not a key of the table
  }
  StatusLineRedraw();
}

// ---------------------------------------------------------------------------
// The keys' actions

void SysopConsole::Credit(int32_t seconds) { s_.watch->AddCreditSeconds(seconds); }

// The caller loses the security level, here and in the users record that is
// written back; with no level there is no time left, so the time check ends
// the call. A local session has no caller: its record is the sysop's own,
// which is not to be locked out of the board.
void SysopConsole::LockOut() {
  if (s_.caller.local_login) {
    ShowMessage(" No caller to lock out in a local session");
    return;
  }
  s_.caller.security_level = 0;
  s_.caller.user_record[users::kSecurityByte] = 0;
  ShowMessage(" " + Cut(s_.caller.user_name, 30) + " is locked out");
}

// The call ends as on a lost carrier: the session is ending, everything is
// saved on the way out and the line is dropped there.
void SysopConsole::HangUp() {
  s_.end.caller_gone = true;
  if (!s_.Ending()) s_.log->LogMessage(kHungUp, false);
  EndCall(s_, CallEnd::kSysopHungUp);
}

bool SysopConsole::KeyFromTheSysop(int& viewer) const {
  const WatchTerminal* terminal = watch_.Terminal();
  const WatchServer* server = watch_.Server();
  const int from = terminal != nullptr ? terminal->LastKeySource() : WatchTerminal::kFromTerminal;
  viewer = from >= 0 && server != nullptr && server->HasViewer(from) ? from : -1;
  // In a remote call the door's own keyboard may be the caller's: a host
  // that relays the caller through a pty hands the door that pty.
  return viewer >= 0 || s_.caller.local_login;
}

void SysopConsole::Shell() {
  if (shell_active_) return;
  int from = -1;
  if (!KeyFromTheSysop(from)) {
    ShowMessage(kSysopOnly);
    return;
  }
  const bool viewer = from >= 0;
  WatchServer* server = watch_.Server();
  WatchTerminal* terminal = watch_.Terminal();
  SysopTerminal* tty = terminal != nullptr ? terminal->Inner() : s_.console.Terminal();
  if (!viewer && (tty == nullptr || tty->StreamOnly() || !options_.run_shell ||
                  (options_.shell_terminal && !options_.shell_terminal()))) {
    // Never a shell on the caller's line or on nobody's terminal.
    ShowMessage(" No terminal here for a shell");
    return;
  }
  NewLine(s_);
  DisplayLine(s_, kShellWait);
  if (s_.line != nullptr) s_.line->Drain();
  shell_active_ = true;
  StatusLineRedraw();
  if (viewer) {
    // The viewer runs it on its own terminal and says when it has ended.
    if (server->StartShell(from)) {
      while (server->ShellRunning(from)) {
        s_.clock.WaitForInput(1000);
        watch_.Poll();
      }
    }
  } else {
    tty->Restore();
    std::string shell = ShellPath(options_.shell);
    if (options_.run_shell(shell) == -1 && shell != "/bin/sh") options_.run_shell("/bin/sh");
    tty->Retake();
  }
  shell_active_ = false;
  // The shell ran for an unknown time: the clock's next reading is taken as
  // it is, and the time counts as used.
  s_.watch->ForgetClockReading();
  s_.console.Refresh();
  StatusLineRedraw();
  s_.watch->CheckCarrier();  // a carrier lost meanwhile ends the call now
  if (!s_.Ending()) DisplayLine(s_, kShellBack);
  InterruptOutput(s_);
}

void SysopConsole::Chat() {
  chat_.Run([this] { StatusLineRedraw(); });
}

void SysopConsole::InputFromFile() {
  if (key_file_.IsOpen()) {
    key_file_.Close();
    ShowMessage(" Keys from the file stopped");
    return;
  }
  if (int viewer = -1; !KeyFromTheSysop(viewer)) {
    ShowMessage(kSysopOnly);
    return;
  }
  std::optional<std::string> name = rows_.Ask(" Keys from file: ", [this] { watch_.Flush(); });
  if (!name) return;
  std::string file = Trimmed(*name);
  if (file.empty()) return;
  if (!key_file_.Open(file)) {
    ShowMessage(" Cannot open " + file);
    return;
  }
  // The keys must be seen by every wait, also those that only ask whether
  // a key is there.
  watch_.InstallTerminal();
  ShowMessage(" Keys from " + file);
}

void SysopConsole::NodeStatus() {
  const int code = s_.in.node_status;
  std::string text = " Node " + std::to_string(Node()) + " status " + std::to_string(code);
  if (code > ' ' && code < 127) text += std::string(" (") + static_cast<char>(code) + ")";
  ShowMessage(text);
}
