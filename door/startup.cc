// Door start-up: the command line, the BBS's files or the sysop's local
// login, the serial driver choice, the caller's line and the ANSI probe.
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "door/call_watch.h"
#include "door/door.h"
#include "door/door_services.h"
#include "errors/errors.h"
#include "model/ascii.h"
#include "model/control_bytes.h"
#include "model/counted_string.h"
#include "platform/process.h"
#include "platform/program_end.h"
#include "terminal/console.h"
#include "terminal/helpers.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/session.h"

namespace {

// The DOS-sized fields of the session. Paths of this system (the command
// line's files and directory, COMSPEC, CAPFILE) are kept whole: the file
// system, not a DOS buffer, decides how long they may be.
constexpr std::size_t kPathCapacity = 50;
constexpr std::size_t kDoorNameCapacity = 20;
constexpr int32_t kAnsiWaitMs = 6000;

// The directory the session started in, as the host reports it. Asked of
// the C library: the C++ file-system library would bring its locale and
// stream machinery into every session for this one call.
std::string CurrentDirectory() {
  char* dir = getcwd(nullptr, 0);
  if (dir == nullptr) return std::string();
  std::string out(dir);
  std::free(dir);
  return out;
}

// The session a run-time error of the process reports through. Set by
// DoorStartup, cleared when the door's services go away with their session.
Session* crash_session = nullptr;

void ReportCrash(int error_number, uint32_t address) {
  Session* s = crash_session;
  crash_session = nullptr;  // a fault inside the report must not loop
  if (s != nullptr) {
    try {
      RuntimeErrorReport(*s, error_number, address);
    } catch (const ProgramEnd&) {
    }
  }
  RestoreTerminals();
  std::_Exit(99);
}

// The first argument as the local login logs it: without its directory when
// it names one from the root or a drive.
std::string LoggedArgument(const std::string& arg) {
  bool rooted =
      (arg.size() >= 2 && arg[1] == ':') || (!arg.empty() && (arg[0] == '\\' || arg[0] == '/'));
  if (!rooted) return arg;
  std::size_t cut = arg.find_last_of("\\/:");
  return arg.substr(cut + 1);
}

std::string ProgramFileName(const std::string& path) {
  std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

void AwaitAnsiReply(Session& s) {
  // Measured on the monotonic clock: a clock set back meanwhile does not
  // make the caller wait longer.
  WaitStart start(s.clock);
  bool done = false;
  while (!done) {
    const auto waited = static_cast<int32_t>(start.ElapsedMs());
    if (waited > kAnsiWaitMs) done = true;
    if (KeyWaiting(s)) {
      uint8_t key = GetKey(s);
      if (key == '[') {
        s.caller.ansi_enabled = true;
        s.caller.pcbsys_image[pcbsys::kGraphics] = 'Y';
      } else if (key != ctl::kEsc && key != ';' && !IsDigit(key)) {
        done = true;
      }
    } else if (!done) {
      s.console.Refresh();
      GiveTimeSlice(s.clock, kAnsiWaitMs + 1 - waited);
    }
  }
}

}  // namespace

void ForgetCrashSession(Session& s) {
  if (crash_session == &s) crash_session = nullptr;
}

void InitDoorSession(Session& s, int argc, const char* const* argv,
                     const EnvironmentSettings& env) {
  DoorConfig& d = s.config;
  d = DoorConfig{};
  d.env = env;
  d.version = "3.50s2 of 06-15-94";
  if (argc > 0 && argv != nullptr && argv[0] != nullptr) d.program_path = argv[0];
  d.args.clear();
  for (int i = 1; i < argc; ++i) d.args.emplace_back(argv[i]);

  DoorServices::Install(s);

  s.caller = CallerInfo{};
  CallerInfo& c = s.caller;
  c.pcbsys_image.fill(' ');
  c.SetSysText(pcbsys::kDisplay, 2, "-1");
  c.SetSysText(pcbsys::kDteSpeed, 5, "19200");
  c.SetSysText(pcbsys::kConnectSpeed, 5, "Local");
  s.bbs = BbsSettings{};
  s.end = EndState{};
  s.in.command_line.clear();
  s.out.line_count = 0;

  if (d.args.size() > 0) d.config_file = d.args[0];
  if (d.args.size() > 1) {
    d.system_dir = d.args[1];
    if (d.system_dir.size() == 3) d.system_dir.pop_back();
    // The names built in it are upper-cased; the files are where the
    // sysop said.
    s.files.AddTypedDirectory(d.system_dir);
  }
  if (d.args.size() > 2) d.mode_argument = Cut(d.args[2], 255);
  d.session_mode = d.mode_argument.empty() ? '-' : d.mode_argument[0];
  d.no_pause = d.mode_argument.size() == 2 && d.mode_argument[1] == 'G';

  s.bbs.caller_log_file.clear();

  d.doorbat_path = MakePath(d.system_dir, "$DOOR.BAT");
  d.pcbsys_path = MakePath(d.system_dir, "PCBOARD.SYS");
  d.comspec = d.env.comspec.empty() ? std::string("/bin/sh") : d.env.comspec;
}

bool DoorStartup(Session& s) {
  DoorConfig& d = s.config;
  d.door_name = d.args.empty() ? std::string() : Cut(BaseName(d.args[0]), kDoorNameCapacity);

  // Ctrl-C never stops the door; run-time errors end through the fatal exit.
  crash_session = &s;
  InstallProcessHandlers(&ReportCrash);

  if (d.args.size() < 2) {
    s.console.Write("\r\nUsage:   " + d.door_name + " CONFIG_FILE SYSTEM_DIR [LOCAL]\r\n");
    s.console.Write("Example: kestor kestor.cnf c:\\pcb2 LOCAL\r\n");
    ErrorExit(s, " Invalid command parameters");
  }

  d.local_mode = d.args.back() == "LOCAL";
  if (d.local_mode) {
    MakeLocalLogin(s, true);
  } else {
    ReadPcbSys(s);
    ReadPcbDat(s);
    ChooseSerialDriver(s);
    ReadUserRecord(s);
  }

  s.console.SetColours(15, 0);
  ComOpen(s, s.caller.local_login ? 0 : s.bbs.com_port);
  s.watch->CheckCarrier();
  s.sysop->RefreshStatusLine();

  // HomeDir was saved by ChooseSerialDriver or MakeLocalLogin.
  d.result_file = MakePath("", "$DOOR.RES");
  std::string archive =
      std::to_string(s.caller.user_record[users::kScratchNumber]) + s.bbs.archive_ext;
  UpperCase(archive);
  d.scratch_file = Cut(archive, kPathCapacity);
  d.mail_file = d.scratch_file;
  if (!d.env.capture_file.empty()) {
    d.capture_file = d.env.capture_file;
  } else {
    d.capture_file = "DEBUG";
    if (s.bbs.network) d.capture_file += s.bbs.node_text.value_or("");
    d.capture_file = Cut(d.capture_file + ".OUT", kPathCapacity);
  }

  if (d.env.debug) CaptureOpen(s);

  s.in.command_line.clear();
  s.out.file_flag_option = false;

  if (CaptureActive(s)) {
    CivilTime now = s.clock.Now();
    s.out.capture->Write(TodayText(now) + " " + TimeText(now) + " (" + s.caller.connect_speed_text +
                         ") " + s.caller.user_name + "\r\n");
  }

  return DoorWatch(s).CheckEventTime(true);
}

void ChooseSerialDriver(Session& s) {
  DoorConfig& d = s.config;
  d.home_dir = CurrentDirectory();
  d.use_fossil = false;
  if (d.config_file == "NONE") return;
  TextFile f(s.files, d.config_file);
  if (f.OpenRead() != 0) OpenErrorExit(s, 10000);
  std::string first = f.ReadLine(256);
  f.Close();
  UpperCase(first);
  // An empty first line has no "I" or "H" to choose the own driver.
  d.use_fossil = first.empty() || (first[0] != 'I' && first[0] != 'H');
}

void MakeLocalLogin(Session& s, bool write_log) {
  DoorConfig& d = s.config;
  CallerInfo& c = s.caller;
  d.session_mode = 'K';
  d.home_dir = CurrentDirectory();

  c.connect_speed_text = "Local";
  c.user_name = "SYSOP";
  c.first_name = "SYSOP";

  int16_t now = DoorWatch(s).ClockMinutes();
  c.SetSysText(pcbsys::kLogonTimeText, 5, PadRight(TimeText(s.clock.Now()), 5));
  c.SetSysText(pcbsys::kCallerAlarm, 2, "-1");
  le::PutU16(&c.pcbsys_image[pcbsys::kUserRecordNumber], 1);
  c.SetSysI16(pcbsys::kCreditMinutes, 0);
  c.ansi_enabled = false;
  c.SetSysI16(pcbsys::kLogonMinutes, now);
  c.SetSysI16(pcbsys::kTimeAllowed, 120);
  c.SetSysI16(pcbsys::kAddedMinutes, 0);
  c.SetSysI16(pcbsys::kUsedToday, 0);
  c.pcbsys_image[pcbsys::kConferenceByte] = 0;
  c.pcbsys_image[pcbsys::kGraphics] = 'N';
  c.SetSysText(pcbsys::kFullName, 25, "SYSOP");

  ReadPcbDat(s);
  ReadUserRecord(s);

  if (s.bbs.local_graphics) {
    c.ansi_enabled = true;
    c.pcbsys_image[pcbsys::kGraphics] = 'Y';
  }

  if (write_log) {
    std::string line = "@SYSDATE@ (@SYSTIME@) ";
    if (s.bbs.network) line += "($NODE$)";
    line += " SYSOP (Local) (N) " + ProgramFileName(d.program_path) + " " +
            LoggedArgument(d.args.empty() ? std::string() : d.args[0]);
    s.log->WriteCallerLog(line);
  }
}

void DetectAnsi(Session& s) {
  CallerInfo& c = s.caller;
  if (c.ansi_enabled) return;
  if (c.local_login) {
    c.ansi_enabled = s.bbs.local_graphics;
    if (c.ansi_enabled) c.pcbsys_image[pcbsys::kGraphics] = 'Y';
    return;
  }
  DisplayPlain(s, "\r[ANSI detect]");
  if (s.line != nullptr) {
    s.line->Send("\x1b[6n");
    s.line->Drain();
  }
  AwaitAnsiReply(s);
  DisplayPlain(s, "\r" + std::string(17, ' ') + "\r");
  if (s.line != nullptr) s.line->Drain();
}

void ComOpen(Session& s, int port) {
  if (s.caller.local_login) port = 0;
  if (port == 0 || s.line != nullptr) return;
  std::string error;
  std::unique_ptr<SerialLine> line;
  if (s.open_line) line = s.open_line(s, port, s.config.use_fossil, error);
  if (!line) {
    if (error.empty()) error = "Can't open the caller's line, COM channel: " + std::to_string(port);
    FatalExit(s, error);
  }
  s.owned_line = std::move(line);
  s.line = s.owned_line.get();
  s.line->SetObserver(s.line_observer);
  if (s.line->WakeFd() >= 0) s.clock.Watch(s.line->WakeFd());
  // Whatever the door waits for, the output it sent before goes out first,
  // and the sysop's screen is drawn after it.
  SerialLine* sent = s.line;
  LocalConsole* console = &s.console;
  s.clock.SetBeforeEveryWait([sent, console] {
    if (sent->SendHeld()) console->LetCallerGoFirst();
  });
}

void ComClose(Session& s) {
  if (s.line == nullptr) return;
  if (s.line->WakeFd() >= 0) s.clock.Unwatch(s.line->WakeFd());
  s.clock.SetBeforeEveryWait(nullptr);
  s.line->Close();
  s.line->SetObserver(nullptr);
  s.line = nullptr;
  s.owned_line.reset();
}
