/*
 * Copies environment variables into the two settings structs, where an unset variable reads the
 * same as one set to empty text.
 */
#include "app/environment.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "sysop/watch_server.h"
#include "terminal/helpers.h"

namespace {

std::string Text(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::string(value) : std::string();
}

// The match is exact: "on" or "ON " leaves the switch off.
bool ExactlyOn(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && std::strcmp(value, "ON") == 0;
}

}  // namespace

EnvironmentSettings DoorEnvironmentSettings() {
  EnvironmentSettings e;
  e.translate_text = SwitchIsOn(std::getenv("QRVTRNS"));
  e.debug = ExactlyOn("QRVDEBUG");
  e.capture_file = Text("CAPFILE");
  e.comspec = Text("COMSPEC");
  // The value itself does not count: even "NO" turns the logs off.
  e.door_logs_off = !Text("PCB-G").empty();
  e.exec_save = ExactlyOn("EXECSAVE");
  e.shell = Text("SHELL");
  e.watch_dir = Text(kWatchDirVariable);
  return e;
}

FileSettings FileEnvironmentSettings() {
  FileSettings f;
  f.retry_count = DosFiles::RetryCountFromText(std::getenv("RETRY_COUNT"));
  // All 26 letters are set, the unset ones with empty text.
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string variable = std::string("DRIVE_") + letter;
    f.drives.Set(letter, Text(variable.c_str()));
  }
  return f;
}
