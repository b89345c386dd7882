// ZORBCONV /D | /T: converts the question file of the current directory.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/environment.h"
#include "app/host.h"
#include "converter/converter.h"
#include "files/dos_file.h"
#include "platform/process.h"
#include "platform/program_end.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  // Asked of any program on the command line; the converter's own usage
  // screen stays for every other argument.
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(
        "Usage: zorbconv /D | /T\n"
        "Converts the question file of the current directory (the game directory):\n"
        "  /D  QUESTION.TXT (six lines a question) into QUESTION.DAT, the game's records;\n"
        "      questions that break a field's limit are set aside in BADQUEST.TXT\n"
        "  /T  QUESTION.DAT back into QUESTION.TXT\n",
        stdout);
    return 0;
  }
  Host host;
  // The file layer's failure lines go to the local screen.
  DosFiles files(host.clock, host.ConsoleLines(), FileEnvironmentSettings());
  try {
    return RunConverter(host.console, host.clock, files, args, HangupSignalled);
  } catch (const ProgramEnd& end) {
    return end.code;
  }
}
