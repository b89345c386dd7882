// ZORB10 CONFIG_FILE SYSTEM_DIR [mode] [LOCAL]: the trivia door for one
// caller, started by the board in the game directory.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/environment.h"
#include "app/host.h"
#include "door/door.h"
#include "files/dos_file.h"
#include "game/game_session.h"
#include "game/main_line.h"
#include "platform/printer.h"
#include "platform/process.h"
#include "platform/program_end.h"
#include "serial/com_open.h"
#include "terminal/session.h"

namespace {

std::optional<std::string> Env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

// The caller's line for the port the board names, on whatever COMDEV says
// the port is here.
std::unique_ptr<SerialLine> OpenCallerLine(Session& s, int port, bool use_fossil,
                                           std::string& error) {
  ComOpenRequest r;
  r.port = port;
  r.use_fossil = use_fossil;
  r.seven_bit = s.caller.seven_bit;
  r.ignore_cts = s.bbs.ignore_cts;
  r.comdev = Env("COMDEV");
  r.nocd = Env("NOCD");
  r.hangup_signalled = [&s] { return s.watch->HangupSignalled(); };
  return ComOpen(r, error);
}

}  // namespace

int main(int argc, char** argv) {
  // The door's own usage lines go to the sysop's screen with exit code 99;
  // --help, asked of any program, is answered on standard output.
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(
        "Usage: zorb10 CONFIG_FILE SYSTEM_DIR [mode] [LOCAL]\n"
        "The Quizzaro trivia door for one caller, started by the board in the game\n"
        "directory (ZORB10.CNF, QUESTION.DAT). SYSTEM_DIR holds the board's PCBOARD.SYS,\n"
        "PCBOARD.DAT and users file; LOCAL as the last argument is a test at the local\n"
        "keyboard. On a Linux board start zorbdoor, which writes those files for it.\n",
        stdout);
    return 0;
  }
  // Before anything else, so that a hang-up signal at once (the board
  // ending the call as it starts) still ends the call in order.
  InstallProcessHandlers();
  HostOptions options;
  options.caller_on_stdio = ComUsesStandardIo(Env("COMDEV"));
  Host host(options);
  // The file layer's failure lines go to the sysop's screen.
  DosFiles files(host.clock, host.ConsoleLines(), FileEnvironmentSettings());
  Session s(host.clock, host.random, host.console, files);
  // The printer copy goes to the device of PCBOARD.DAT's printer port
  // (/dev/lp0 for printer 1), or to the file or FIFO ZORB_PRINTER names.
  DevicePrinter printer(Env("ZORB_PRINTER").value_or(""));
  s.printer = &printer;
  InitDoorSession(s, argc, argv, DoorEnvironmentSettings());
  s.open_line = OpenCallerLine;
  GameSession game(s);

  int code = 0;
  try {
    RunGame(game);
  } catch (const ProgramEnd& end) {
    code = end.code;
  }
  // The early exits of the start-up leave the line open; no way out does.
  ComClose(s);
  return code;
}
