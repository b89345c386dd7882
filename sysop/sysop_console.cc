#include "sysop/sysop_console.h"

#include <algorithm>
#include <cstdlib>

#include "errors/errors.h"
#include "files/dos_file.h"
#include "model/caller_info.h"
#include "model/control_bytes.h"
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

using ctl::kBs;
using ctl::kLf;
using ctl::kCr;
using ctl::kEsc;
using ctl::kDel;

// Scan codes of the keys in the table that are not on the decoder's list.
constexpr uint8_t kF2 = KeyDecoder::kF1 + 1, kF3 = KeyDecoder::kF1 + 2, kF4 = KeyDecoder::kF1 + 3;
constexpr uint8_t kF5 = KeyDecoder::kF1 + 4, kF6 = KeyDecoder::kF1 + 5, kF7 = KeyDecoder::kF1 + 6;
constexpr uint8_t kF8 = KeyDecoder::kF1 + 7, kF9 = KeyDecoder::kF1 + 8;
const uint8_t kAltI = KeyDecoder::AltScanCode('i');
const uint8_t kAltN = KeyDecoder::AltScanCode('n');

constexpr int kStatusRows = 2;
// Below this the caller's area would be too small to keep.
constexpr int kMinimumRows = 5;
constexpr int32_t kMessageSeconds = 10;
// How long the sysop may leave a status-row question unanswered.
constexpr int32_t kAskSeconds = 60;
constexpr int kDiskReadError = 100;
constexpr std::size_t kKeyFileChunk = 512;

// The two colours of a chat: the sysop's and the caller's.
constexpr const char* kSysopColour = "0;1;36";
constexpr const char* kCallerColour = "0;1;32";
constexpr int kSysopSide = 0;
constexpr int kCallerSide = 1;

constexpr const char* kShellWait =
    "$YELLOW$The sysop is busy at the system for a moment, please wait...";
constexpr const char* kShellBack = "$YELLOW$Thank you for waiting.";
constexpr const char* kChatStart = "$YELLOW$The sysop is here to chat with you, go ahead and type.";
constexpr const char* kChatEnd = "$YELLOW$End of the chat.";
constexpr const char* kHungUp = "Hung Up by the Sysop";
constexpr const char* kNoFiles = "$WHITE$There are no files to flag here.";

constexpr const char* kHelpKeys =
    " F2 Lock F3 Prn F4 Bell F5 Shell F6 Alarm F7 Cap F8 Hang up F9 Disp F10 Chat";
constexpr const char* kHelpMore =
    " \x18\x19 1 min  PgUp/PgDn 10 min  Alt-I Keys from a file  Alt-N Node status  F1 Back";


const char* OnOff(bool on) { return on ? "On " : "Off"; }

std::string Trimmed(std::string text) {
  TrimLeft(text);
  TrimRight(text);
  return text;
}

// The sysop's shell: $SHELL when it names a program by its full path, else
// the system's own.
std::string ShellPath() {
  const char* shell = std::getenv("SHELL");
  if (shell != nullptr && shell[0] == '/') return shell;
  return "/bin/sh";
}

}  // namespace

// ---------------------------------------------------------------------------
// The key-input file

bool SysopConsole::KeyFile::Open(const std::string& name) {
  Close();
  if (name.empty() || !s_.files.dos_exists(name)) return false;
  handle_ = s_.files.dos_open(name, 0);
  return handle_ != -1;
}

void SysopConsole::KeyFile::Close() {
  if (handle_ != -1) s_.files.dos_close(handle_);
  handle_ = -1;
  buffer_.clear();
  pos_ = 0;
}

bool SysopConsole::KeyFile::KeyWaiting() {
  if (pos_ < buffer_.size()) return true;
  if (handle_ == -1) return false;
  buffer_.assign(kKeyFileChunk, '\0');
  int32_t n = s_.files.dos_read(handle_, reinterpret_cast<uint8_t*>(buffer_.data()),
                                static_cast<uint16_t>(kKeyFileChunk));
  if (n <= 0) {
    Close();
    if (n < 0) s_.guards->RuntimeError(kDiskReadError);
    return false;
  }
  buffer_.resize(static_cast<std::size_t>(n));
  pos_ = 0;
  return true;
}

uint8_t SysopConsole::KeyFile::TakeKey() {
  if (!KeyWaiting()) return 0;
  return static_cast<uint8_t>(buffer_[pos_++]);
}

// ---------------------------------------------------------------------------
// Set-up

SysopConsole::SysopConsole(Session& s, SysopConsoleOptions options)
    : s_(s), options_(std::move(options)), key_file_(s) {}

SysopConsole::~SysopConsole() {
  key_file_.Close();
  if (terminal_ != nullptr && s_.console.Terminal() == terminal_.get())
    s_.console.SetTerminal(terminal_->Inner());
}

int SysopConsole::Node() const {
  const std::optional<std::string>& text = s_.bbs.node_text;
  if (!text || text->find_first_of("0123456789") == std::string::npos) return 1;
  return std::clamp<int32_t>(DigitsValue(*text), 0, 9999);
}

void SysopConsole::InstallTerminal() {
  if (terminal_ != nullptr) return;
  terminal_ = std::make_unique<WatchTerminal>(s_.console.Terminal(), s_.console.Screen());
  terminal_->SetKeySource(&key_file_);
  s_.console.SetTerminal(terminal_.get());
}

void SysopConsole::OpenWatch() {
  std::string dir;
  if (options_.watch_dir) {
    dir = *options_.watch_dir;
  } else if (const char* env = std::getenv(kWatchDirVariable)) {
    dir = env;
  }
  if (dir.empty()) return;
  auto server = std::make_unique<WatchServer>(s_.clock, options_.own_uid);
  std::string error;
  if (!server->Open(dir, Node(), error)) {
    // A door on standard I/O has no screen: the caller log says it too,
    // the directory named as "dir" to keep within the log's line.
    ShowMessage(" No watch socket: " + error);
    std::string why = error;
    if (why.rfind(dir + ": ", 0) == 0 || why.rfind(dir + " ", 0) == 0) why = "dir" + why.substr(dir.size());
    s_.log->WriteCallerLog("      No watch socket: " + why);
    return;
  }
  server_ = std::move(server);
  server_->SetOnViewersChanged([this] { StatusLineRedraw(); });
  InstallTerminal();
  terminal_->SetServer(server_.get());
}

void SysopConsole::StatusLineSetup() {
  if (!watch_tried_) {
    watch_tried_ = true;
    OpenWatch();
  }
  LocalConsole& con = s_.console;
  const int rows = con.ScreenRows();
  if (rows < kMinimumRows) return;
  // The window homes the cursor; the caller's output goes on where it was.
  const int x = con.WhereX(), y = con.WhereY();
  con.WindowRows(rows - kStatusRows);
  con.LocalGotoXY(x, std::min(y, rows - kStatusRows));
  shown_ = true;
  StatusLineRedraw();
}

void SysopConsole::ClearStatusLine() {
  if (!shown_) return;
  LocalConsole& con = s_.console;
  const int rows = con.ScreenRows();
  for (int r = rows - kStatusRows + 1; r <= rows; ++r) {
    for (int c = 1; c <= ScreenModel::kColumns; ++c) con.Screen().Put(c, r, Cell{});
  }
  shown_ = false;
  const int x = con.WhereX(), y = con.WhereY();
  con.FullWindow();
  con.LocalGotoXY(x, y);
  if (server_ != nullptr) server_->Flush(con.Screen());
}

// ---------------------------------------------------------------------------
// The status rows

// Seconds of the monotonic clock: what is timed here are lengths (a
// message shown, a prompt left alone), which a clock set meanwhile must not
// change.
int32_t SysopConsole::NowSeconds() { return static_cast<int32_t>(s_.clock.MonotonicMs() / 1000); }

void SysopConsole::ShowMessage(std::string text) {
  message_ = Cut(text, ScreenModel::kColumns);
  message_until_ = NowSeconds() + kMessageSeconds;
}

std::string SysopConsole::CallerRow() {
  const CallerInfo& c = s_.caller;
  std::string speed = Trimmed(c.SysText(pcbsys::kConnectSpeed, 5));
  std::string row = " " + PadRight(Cut(c.user_name, 25), 25) + " Node " + std::to_string(Node()) +
                    "  Sec " + std::to_string(c.security_level) + "  " + speed + "  Used " +
                    std::to_string(s_.watch->MinutesSinceLogon()) + "  Left " +
                    std::to_string(s_.watch->MinutesLeft());
  if (chat_active_) row += "  CHAT";
  if (shell_active_) row += "  SHELL";
  if (key_file_.IsOpen()) row += "  FILE";
  return row;
}

std::string SysopConsole::SwitchRow() {
  const CallerInfo& c = s_.caller;
  bool capture = s_.errors.capture != nullptr && s_.errors.capture->IsOpen();
  std::string row = std::string(" Prn ") + OnOff(s_.out.printer_copy) + "  Bell " +
                    OnOff(c.SysSwitch(pcbsys::kPageBell)) + "  Alarm " +
                    OnOff(c.SysSwitch(pcbsys::kCallerAlarm)) + "  Cap " + OnOff(capture) +
                    "  Disp " + OnOff(c.SysSwitch(pcbsys::kDisplay));
  if (server_ != nullptr && server_->Viewers() > 0)
    row += "  Watched " + std::to_string(server_->Viewers());
  row = PadRight(row, 72) + "F1 Keys";
  return row;
}

void SysopConsole::DrawRow(int row, std::string_view text) {
  LocalConsole& con = s_.console;
  const uint8_t saved = con.TextAttribute();
  con.StatusColours();
  const uint8_t attr = con.TextAttribute();
  con.SetTextAttribute(saved);
  for (int c = 1; c <= ScreenModel::kColumns; ++c) {
    uint8_t ch = static_cast<std::size_t>(c) <= text.size() ? static_cast<uint8_t>(text[c - 1])
                                                             : static_cast<uint8_t>(' ');
    con.Screen().Put(c, row, Cell{ch, attr});
  }
}

void SysopConsole::StatusLineRedraw() {
  if (!shown_) return;
  const int rows = s_.console.ScreenRows();
  int32_t now = NowSeconds();
  bool message = !message_.empty() && now < message_until_ && now >= message_until_ - kMessageSeconds;
  if (!message) message_.clear();
  DrawRow(rows - 1, help_ ? kHelpKeys : CallerRow());
  DrawRow(rows, message ? message_ : help_ ? kHelpMore : SwitchRow());
  s_.console.Refresh();
  // In BIOS mode the console draws nothing; the viewers still see the rows.
  if (server_ != nullptr) server_->Flush(s_.console.Screen());
}

void SysopConsole::RefreshStatusLine() {
  if (!shown_ && !watch_tried_) {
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
  if (server_ != nullptr) server_->Poll(s_.console.Screen());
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
    help_ = !help_;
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
    if (s_.errors.capture != nullptr && s_.errors.capture->IsOpen()) {
      CaptureClose(s_);
    } else if (s_.config.capture_file.empty()) {
      ShowMessage(" No capture file is named");
    } else {
      CaptureOpen(s_);
      if (!s_.errors.capture) ShowMessage(" Cannot open " + s_.config.capture_file);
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
  s_.end.sysop_hangup = true;
  s_.end.caller_gone = true;
  if (!s_.Ending()) s_.log->LogMessage(kHungUp, false);
  EndCall(s_, CallEnd::kSysopHungUp);
}

void SysopConsole::Shell() {
  if (shell_active_) return;
  const int from = terminal_ != nullptr ? terminal_->LastKeySource() : WatchTerminal::kFromTerminal;
  const bool viewer = from >= 0 && server_ != nullptr && server_->HasViewer(from);
  SysopTerminal* tty = terminal_ != nullptr ? terminal_->Inner() : s_.console.Terminal();
  if (!viewer && (tty == nullptr || tty->StreamOnly() || !options_.run_shell)) {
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
    if (server_->StartShell(from)) {
      while (server_->ShellRunning(from)) {
        s_.clock.WaitForInput(1000);
        server_->Poll(s_.console.Screen());
      }
    }
  } else {
    tty->Restore();
    std::string shell = ShellPath();
    if (options_.run_shell(shell) == -1 && shell != "/bin/sh") options_.run_shell("/bin/sh");
    tty->Retake();
  }
  shell_active_ = false;
  // The shell ran for an unknown time: the clock's next reading is taken as
  // it is, and the time counts as used.
  s_.time.last_clock_minutes = -1;
  s_.console.Refresh();
  StatusLineRedraw();
  s_.watch->CheckCarrier();  // a carrier lost meanwhile ends the call now
  if (!s_.Ending()) DisplayLine(s_, kShellBack);
  InterruptOutput(s_);
}

std::optional<uint8_t> SysopConsole::NextLocalKey() {
  if (!s_.out.type_ahead.empty()) {
    auto key = static_cast<uint8_t>(s_.out.type_ahead.front());
    s_.out.type_ahead.erase(0, 1);
    return key;
  }
  if (s_.console.KeyPressed()) return s_.console.ReadKey();
  return std::nullopt;
}

void SysopConsole::ChatEcho(int side, uint8_t key, int& last_side) {
  if (side != last_side) {
    EmitText(s_, ColourSequence(s_, side == kSysopSide ? kSysopColour : kCallerColour));
    last_side = side;
  }
  if (key == kCr) {
    NewLine(s_);
  } else if (key == kBs || key == kDel) {
    DisplayPlain(s_, "\b \b");
  } else if (key >= ' ' && key != 0xFF) {
    if (s_.console.WhereX() >= 80) NewLine(s_);
    EmitChar(s_, key);
  }
}

// What either side types shows on both screens, each side in its colour,
// until the sysop presses F10 or ESC. The time of the chat is not counted
// against the caller, and the limits are not enforced while it runs.
void SysopConsole::Chat() {
  if (chat_active_) return;
  chat_active_ = true;
  const bool function_keys = s_.out.function_keys_enabled;
  // Local keys seen by the output's keyboard poll wait in TypeAhead.
  s_.out.function_keys_enabled = false;
  const int64_t start = s_.clock.MonotonicMs();
  StatusLineRedraw();
  NewLine(s_);
  DisplayLine(s_, kChatStart);
  int last_side = -1;
  while (!s_.Ending()) {
    s_.watch->CheckTimeLimit();
    if (s_.Ending()) break;
    bool busy = false;
    if (auto key = NextLocalKey()) {
      busy = true;
      if (*key == 0) {
        auto scan = NextLocalKey();
        if (scan && *scan == KeyDecoder::kF10) break;
        continue;
      }
      if (*key == kEsc) break;
      ChatEcho(kSysopSide, *key, last_side);
    }
    if (RemoteLine(s_)) {
      s_.line->TakeAbortRequest();
      if (CarrierLost(s_)) break;
      if (s_.line->ByteWaiting()) {
        busy = true;
        uint8_t b = s_.line->ReadByte();
        if (b != kKeyEnding && b != kLf) ChatEcho(kCallerSide, b, last_side);
      }
    }
    if (!busy) GiveTimeSlice(s_.clock, 1000);
  }
  s_.out.function_keys_enabled = function_keys;
  chat_active_ = false;

  chat_ms_left_over_ += s_.clock.MonotonicMs() - start;
  int64_t minutes = chat_ms_left_over_ / 60000;
  if (minutes > 0) {
    chat_ms_left_over_ -= minutes * 60000;
    Credit(static_cast<int32_t>(minutes * 60));
  }
  if (!s_.Ending()) {
    DefaultColour(s_);
    NewLine(s_);
    DisplayLine(s_, kChatEnd);
  }
  InterruptOutput(s_);
}

std::optional<std::string> SysopConsole::AskOnStatusRow(std::string_view prompt) {
  const int row = s_.console.ScreenRows();
  std::string typed;
  int32_t last_key = NowSeconds();
  const std::size_t room = ScreenModel::kColumns - 2 - prompt.size();
  for (;;) {
    DrawRow(row, std::string(prompt) + typed + "_");
    s_.console.Refresh();
    if (server_ != nullptr) server_->Flush(s_.console.Screen());
    if (s_.Ending()) return std::nullopt;
    if (s_.console.KeyPressed()) {
      uint8_t key = s_.console.ReadKey();
      last_key = NowSeconds();
      if (key == 0) {
        s_.console.ReadKey();  // an extended key means nothing here
      } else if (key == kCr) {
        return typed;
      } else if (key == kEsc) {
        return std::nullopt;
      } else if (key == kBs || key == kDel) {
        if (!typed.empty()) typed.pop_back();
      } else if (key >= ' ' && typed.size() < room) {
        typed.push_back(static_cast<char>(key));
      }
      continue;
    }
    if (CarrierLost(s_)) return std::nullopt;
    int32_t idle = NowSeconds() - last_key;
    if (idle < 0 || idle >= kAskSeconds) return std::nullopt;
    GiveTimeSlice(s_.clock, 1000);
  }
}

void SysopConsole::InputFromFile() {
  if (key_file_.IsOpen()) {
    key_file_.Close();
    ShowMessage(" Keys from the file stopped");
    return;
  }
  std::optional<std::string> name = AskOnStatusRow(" Keys from file: ");
  if (!name) return;
  std::string file = Trimmed(*name);
  if (file.empty()) return;
  if (!key_file_.Open(file)) {
    ShowMessage(" Cannot open " + file);
    return;
  }
  // The keys must be seen by every wait, also those that only ask whether
  // a key is there.
  InstallTerminal();
  ShowMessage(" Keys from " + file);
}

void SysopConsole::NodeStatus() {
  const int code = s_.in.node_status;
  std::string text = " Node " + std::to_string(Node()) + " status " + std::to_string(code);
  if (code > ' ' && code < 127) text += std::string(" (") + static_cast<char>(code) + ")";
  ShowMessage(text);
}
