// The end of the call: the carrier watch, the caller log, the door's own
// logoff, hang-up and off-hook, the scheduled event handed back to the BBS,
// the BBS files written back, and commands run for the door.
#include <cstdlib>
#include <string>
#include <vector>

#include "door/call_watch.h"
#include "door/caller_log.h"
#include "door/door.h"
#include "door/door_services.h"
#include "door/run_program.h"
#include "errors/errors.h"
#include "files/dos_file.h"
#include "model/counted_string.h"
#include "platform/dos_path.h"
#include "platform/process.h"
#include "platform/program_end.h"
#include "platform/sysop_terminal.h"
#include "terminal/console.h"
#include "terminal/helpers.h"
#include "terminal/macros.h"
#include "terminal/more.h"
#include "terminal/output.h"
#include "terminal/session.h"

const char* const kDoorBanner = "$GRAY$Quizzaro door session 3.50s2$WHITE$";

namespace {

constexpr int kModemPasses = 6;
constexpr uint16_t kCopyChunk = 4096;

const std::string kSeparator(kCallerLogWidth, '*');

void Local(Session& s, std::string_view text) {
  s.console.Write(text);
  s.console.Refresh();
}

int CallerPort(const Session& s) { return s.caller.local_login ? 0 : s.bbs.com_port; }

// EVENT.SYS becomes EVENT.BAT: renamed, or copied when the rename fails.
void MoveEventFile(Session& s) {
  DosFiles& f = s.files;
  std::string from = MakePath(s.config.system_dir, "EVENT.SYS");
  std::string to = MakePath(s.config.system_dir, "EVENT.BAT");
  if (f.dos_rename(from, to)) {
    // Rewrite the first byte in place, so that the file carries today's date.
    int h = f.dos_open(to, 2);
    if (h != -1) {
      uint8_t b = 0;
      if (f.dos_read(h, &b, 1) == 1) {
        f.dos_lseek(h, 0, 0);
        f.dos_write(h, &b, 1);
      }
      f.dos_close(h);
    }
    return;
  }
  int in = f.dos_open(from, 0);
  if (in == -1) return;
  int out = f.dos_create(to);
  if (out == -1) {
    f.dos_close(in);
    return;
  }
  std::vector<uint8_t> buffer(kCopyChunk);
  bool ok = true;
  for (;;) {
    int32_t n = f.dos_read(in, buffer.data(), kCopyChunk);
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    f.dos_write(out, buffer.data(), static_cast<uint16_t>(n));
    if (f.ShortWrite() || f.LastResult() != n) {
      ok = false;
      break;
    }
  }
  f.dos_close(in);
  f.dos_close(out);
  if (!ok) {
    f.dos_delete(to);
    s.log->LogMessage("Sorry, no disk space for " + to, true);
    return;
  }
  f.dos_delete(from);
}

// Runs the command text: one existing file is started directly (its name
// never passes a shell, which would expand the "$$" of $$LOGOFF.BAT);
// anything else goes to the command interpreter with -c.
void RunHostCommand(Session& s, const std::string& command) {
  std::string interpreter = s.files.HostPathOf(s.config.comspec);
  std::string trimmed = command;
  TrimLeft(trimmed);
  TrimRight(trimmed);
  std::string file = s.files.HostPathOf(trimmed);
  if (!trimmed.empty() && IsRegularFile(file)) {
    if (IsExecutableFile(file) && RunProgram(file, {}) != -1) return;
    // A script that is not marked executable is read by the interpreter,
    // still as a file name and not as command text.
    RunProgram(interpreter, {file});
    return;
  }
  RunProgram(interpreter, {"-c", command});
}

}  // namespace

// ComCarrier. A remote call without a line (port 0, or a port the board
// names that is not there) has no carrier; a local session has no line by
// design and counts as one.
bool LineCarrier(const Session& s) {
  return s.line != nullptr ? s.line->Carrier() : s.caller.local_login;
}

void DoorShutdown(Session& s, bool announce) {
  if (announce) {
    NewLine(s);
    DisplayLine(s, kDoorBanner);
    NewLine(s);
  }
  if (s.config.local_mode) {
    LocalLogoff(s, s.watch->MinutesSinceLogon());
  } else if (s.end.session_ending) {
    BbsLogoff(s);
    DropCarrier(s);
    if (DoorServices::Of(s).Logoff().event_ran || s.bbs.off_hook_after_drop) GoOffHook(s);
  } else if (announce) {
    DisplayPlainLine(s, "Returning to system.  Please wait...");
  }
  WriteUserRecord(s);
  if (s.config.local_mode) {
    s.sysop->ClearStatusLine();
  } else if (s.end.session_ending) {
    ReturnPcbSysAbandoned(s);
  } else {
    ReturnPcbSys(s);
  }
  ComClose(s);
  CaptureClose(s);
  EndProgram(0);
}

void LocalLogoff(Session& s, int16_t minutes_used) {
  NewLine(s);
  s.params.long_number = minutes_used;
  s.log->LogMessage("Minutes Used: $7L$", true);
  NewLine(s);
  if (!s.end.session_ending) DisplayLine(s, "$GREEN$Thanks for calling, $FIRST$!");
  std::string logoff = MakePath(s.config.system_dir, "$$logoff.bat");
  if (s.files.dos_exists(logoff)) RunCommand(s, logoff);
  DefaultColour(s);

  const char* reason = "Normally";
  if (s.config.session_mode == 'G')
    reason = "Automatically";
  else if (s.end.session_ending && !DoorServices::Of(s).Logoff().done)
    reason = "Abnormally";
  std::string line = "@SYSDATE@ (@SYSTIME@) ";
  if (s.bbs.network) line += "($NODE$)";
  line += " $NAME$ Off ";
  line += reason;
  s.log->WriteCallerLog(line);
  s.log->WriteCallerLog(kSeparator);
}

void BbsLogoff(Session& s) {
  if (!s.config.env.door_logs_off) return;
  CallerInfo& c = s.caller;
  bool automatic =
      (!s.in.command_line.empty() && s.in.command_line[0] == 'Q') || s.config.session_mode == 'G';

  std::string today = TodayYymmdd(s.clock.Now());
  if (c.UserText(users::kLastDateOn, 6) != today) {
    c.SetUserText(users::kLastDateOn, 6, today);
    c.SetUserI16(users::kMinutesToday, 0);
  }
  c.SetUserText(users::kLastTimeOn, 5, c.SysText(pcbsys::kLogonTimeText, 5));

  DoorCallWatch& watch = DoorWatch(s);
  int now = watch.ClockMinutes();
  int logon = watch.EffectiveLogonMinutes();
  int used = now - logon + 1;
  if (now < logon) {
    used += 1440;
    logon = 0;
  }
  int today_minutes =
      c.UserI16(users::kMinutesToday) + (now - logon + 1) - c.SysI16(pcbsys::kCreditMinutes);
  c.SetUserI16(users::kMinutesToday, static_cast<int16_t>(today_minutes));

  s.out.line_count = -10000;
  if (automatic)
    c.SetSysText(pcbsys::kConnectSpeed, 5, c.SysText(pcbsys::kDteSpeed, 5));
  else
    DisplayTextFile(s, s.bbs.logoff_display_file);

  LocalLogoff(s, static_cast<int16_t>(used));

  if (watch.CheckEventTime(false)) {
    s.log->LogMessage("Scheduled Event ran at @SYSTIME@", false);
    s.log->WriteCallerLog(kSeparator);
    MoveEventFile(s);
    DoorServices::Of(s).Logoff().event_ran = true;
  }
  DoorServices::Of(s).Logoff().done = true;

  char& flag = reinterpret_cast<char&>(c.pcbsys_image[pcbsys::kSysopFlag]);
  if (flag == 'X') {
    int h = s.files.dos_create(s.config.system_dir + "\\ENDPCB");
    if (h != -1) s.files.dos_close(h);
  }
  if (s.bbs.exit_after_each_call && flag == ' ') flag = 'X';
}

void DropCarrier(Session& s) {
  Local(s, "Drop Carrier .");
  if (s.line != nullptr) {
    s.line->ReleasePause();
    s.line->Drain();
  }
  // A hang-up signal means the line is gone even where the driver cannot
  // see it: no modem buffer to wait for.
  if (s.watch->HangupSignalled() || !LineCarrier(s)) return;
  Local(s, ".");
  bool same_speed =
      s.caller.SysText(pcbsys::kConnectSpeed, 5) == s.caller.SysText(pcbsys::kDteSpeed, 5);
  DelayMs(s.clock, s.caller.local_login || same_speed ? 100 : 5000);
  Local(s, ".");
  if (s.line != nullptr) s.line->LowerDtr();
  DelayMs(s.clock, 500);
  Local(s, ".  ");
}

void GoOffHook(Session& s) {
  if (s.bbs.com_port == 0 || s.caller.local_login || s.line == nullptr) return;
  SerialLine& line = *s.line;
  Local(s, "Going Off-Hook ... ");
  line.RaiseDtr();
  for (int tries = 0; tries < kModemPasses;) {
    ++tries;
    if (line.ByteWaiting()) ReadModemReply(s);
    line.LowerDtr();
    DelayMs(s.clock, 200);
    line.RaiseDtr();
    DelayMs(s.clock, 200);
    if (line.Carrier()) return;
    line.Send(s.bbs.off_hook_command + "\r");
    DelayMs(s.clock, 500);
    do {
      ReadModemReply(s);
    } while (!s.in.command_line.empty() && s.in.command_line[0] == 'A');
    const std::string& reply = s.in.command_line;
    if (reply == "OK" || (!reply.empty() && reply[0] == '?')) break;
  }
  Local(s, "\r\n");
}

void ReadModemReply(Session& s) {
  if (s.line != nullptr) s.line->Drain();
  WaitStart start(s.clock);
  std::string partial, reply;
  while (reply.empty()) {
    if (start.ElapsedSeconds() > 1 || start.MidnightPassed()) {
      reply = partial + "?";
    } else if (s.line != nullptr && s.line->ByteWaiting()) {
      uint8_t b = s.line->ReadByte();
      if (b >= 32 && b <= 126) {
        partial += static_cast<char>(b);
      } else if (b == '\n' && partial.size() > 1) {
        reply = partial;
        partial.clear();
      }
    } else {
      // Wait for the next byte or the next second, whichever comes first.
      GiveTimeSlice(s.clock, 1000);
    }
  }
  s.in.command_line = Cut(reply, 255);
  Local(s, reply + " ");
}

void RunCommand(Session& s, std::string_view command_in) {
  if (s.line != nullptr) s.line->Drain();
  std::string command(command_in);
  ExpandMacros(s, command);
  if (CaptureActive(s)) DisplayPlainLine(s, "COMMAND: " + command);

  // The length guard measures the command as the DOS interpreter would get
  // it: its switches, then the command.
  std::string measured = "/e:1000 /c " + command;
  CheckCommandLength(s, measured);
  if (measured.empty()) return;

  const bool exec_save = s.config.env.exec_save;
  if (exec_save) {
    WriteUserRecord(s);
    ReturnPcbSys(s);
  }

  ComClose(s);
  SysopTerminal* terminal = s.console.Terminal();
  if (terminal != nullptr) terminal->Restore();
  RunHostCommand(s, command);
  if (terminal != nullptr) {
    terminal->Retake();
    s.console.Refresh();
  }
  ComOpen(s, CallerPort(s));
  // The command ran for an unknown time: the clock's next reading is taken
  // as it is.
  s.watch->ForgetClockReading();

  if (exec_save) {
    ReadPcbSys(s);
    ReadUserRecord(s);
  }
  if (CaptureActive(s)) DisplayPlainLine(s, "[BACK FROM SHELL]");
  s.out.line_count = 1;
  ReadDoorCommandFile(s);
  s.sysop->RefreshStatusLine();
  ShowDoorResult(s);
}

void ReadDoorCommandFile(Session& s) {
  s.in.command_line.clear();
  std::string name = MakePath(s.config.system_dir, "$DOOR.CMD");
  if (!s.files.dos_exists(name)) return;
  TextFile file(s.files, name, 8704);
  // A file that cannot be read is left where it is, and no command is taken.
  if (file.OpenRead() != 0) return;
  std::string line = file.ReadLine(255);
  file.Close();
  if (line != "\x1a") s.in.command_line = line;
  s.files.dos_delete(name);
}

void ShowDoorResult(Session& s) {
  const std::string& name = s.config.result_file;
  if (name.empty() || !s.files.dos_exists(name)) return;
  Beep(s);
  DisplayTextFile(s, name);
  s.files.dos_delete(name);
  NewLine(s);
}
