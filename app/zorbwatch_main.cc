// zorbwatch NODE: the sysop's view of a running node from any terminal.
// The node's local screen, status rows included, is drawn here; what the
// sysop types goes to the node as its local keyboard (function keys too).
// Ctrl-] leaves without disturbing the call.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "door/run_program.h"
#include "model/ascii.h"
#include "platform/process.h"
#include "platform/real_clock.h"
#include "platform/tty_terminal.h"
#include "sysop/watch_client.h"
#include "sysop/watch_server.h"

namespace {

constexpr uint8_t kLeaveKey = 0x1D;  // Ctrl-]

void PrintUsage(std::FILE* to, const char* program) {
  std::fprintf(to, "Usage: %s NODE\n", program);
  std::fprintf(to,
               "Watches node NODE's local screen through its socket in $%s and types\n"
               "at its keyboard, function keys too; Ctrl-] leaves without disturbing the call.\n",
               kWatchDirVariable);
}

int Usage(const char* program) {
  PrintUsage(stderr, program);
  return 2;
}

bool NodeNumber(const std::string& text, int& node) {
  if (text.size() > 4) return false;
  std::optional<int64_t> value = DecimalValue(text);
  if (!value) return false;
  node = static_cast<int>(*value);
  return true;
}

void RunShell() {
  const char* shell = std::getenv("SHELL");
  std::string path = shell != nullptr && shell[0] == '/' ? shell : "/bin/sh";
  if (RunProgram(path, {}) == -1 && path != "/bin/sh") RunProgram("/bin/sh", {});
}

}  // namespace

int main(int argc, char** argv) {
  int node = 0;
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    PrintUsage(stdout, argv[0]);
    return 0;
  }
  if (argc != 2 || !NodeNumber(argv[1], node)) return Usage(argv[0]);
  const char* dir = std::getenv(kWatchDirVariable);
  if (dir == nullptr || *dir == '\0') {
    std::fprintf(stderr, "%s: %s is not set\n", argv[0], kWatchDirVariable);
    return 1;
  }
  std::string path = std::string(dir) + "/" + WatchSocketName(node);

  InstallProcessHandlers();
  std::string error;
  // The directory is looked at here as the door looks at it: in one that
  // others may write into, the socket could be anybody's.
  if (!PrivateDirectory(dir, OwnUserId(), error)) {
    std::fprintf(stderr, "%s: not watching: %s\n", argv[0], error.c_str());
    return 1;
  }
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    std::fprintf(stderr, "%s: node %d offers no watch socket in %s (is it running, with %s set?)\n",
                 argv[0], node, dir, kWatchDirVariable);
    return 1;
  }
  WatchClient client;
  if (!client.Connect(path, error)) {
    std::fprintf(stderr, "%s: %s\n", argv[0], error.c_str());
    return 1;
  }
  RealClock clock;
  TtySysopTerminal tty(0, 1, clock);
  if (!tty.Open()) {
    std::fprintf(stderr, "%s: needs a terminal\n", argv[0]);
    return 1;
  }
  clock.Watch(0);
  clock.Watch(client.Fd());

  bool node_gone = false;
  int rows = tty.Rows(), columns = tty.Columns();
  for (;;) {
    if (!client.Poll()) {
      node_gone = true;
      break;
    }
    if (tty.Rows() != rows || tty.Columns() != columns) {
      // A resized window keeps nothing of what was drawn: all again.
      rows = tty.Rows();
      columns = tty.Columns();
      tty.Retake();
      tty.Draw(client.Screen());
    }
    if (client.TakeShellRequest()) {
      tty.Restore();
      RunShell();
      tty.Retake();
      client.ShellDone();
      tty.Draw(client.Screen());
    }
    if (client.TakeScreenChanged()) tty.Draw(client.Screen());

    std::string keys;
    bool leave = false;
    while (tty.KeyPressed()) {
      uint8_t k = tty.ReadKey();
      if (k == kLeaveKey) {
        leave = true;
        break;
      }
      keys.push_back(static_cast<char>(k));
      if (k == 0 && tty.KeyPressed()) keys.push_back(static_cast<char>(tty.ReadKey()));
    }
    if (!keys.empty()) client.SendKeys(keys);
    if (leave || HangupSignalled()) break;
    clock.WaitForInput(1000);
  }
  tty.Restore();
  std::fputs(WatchEndText(tty.Rows(), node_gone, node).c_str(), stdout);
  return 0;
}
