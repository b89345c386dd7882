// ZORBCONV /D | /T: converts the question file of the current directory.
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
  Host host;
  // The file layer's failure lines go to the local screen.
  DosFiles files(
      host.clock,
      [&host](std::string_view line) {
        host.console.Write(line);
        host.console.Write("\r\n");
      },
      FileEnvironmentSettings());
  const std::vector<std::string> args(argv + 1, argv + argc);
  try {
    return RunConverter(host.console, host.clock, files, args, HangupSignalled);
  } catch (const ProgramEnd& end) {
    return end.code;
  }
}
