#include "web/web_serve.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "bridge/boards.h"
#include "bridge/bridge.h"
#include "bridge/door_process.h"
#include "bridge/handoff.h"
#include "bridge/listener.h"
#include "web/web_front.h"

// A program in /opt/game/bin gives /opt/game/share/quizzaro/web. If its directory is unknown, the
// path is relative to the working directory.
std::string WebPageDir(const BridgeOptions& options) {
  if (!options.web_dir.empty()) return options.web_dir;
  std::string dir = ProgramDirectory();
  if (dir.empty()) return "share/quizzaro/web";
  return (std::filesystem::path(dir).parent_path() / "share" / "quizzaro" / "web").string();
}

namespace {

// The web library's own bind error says little; a port that is taken is
// found here first, in the sysop's words.
bool WebPortFree(const BridgeOptions& options, std::string& error) {
  if (*options.web_port == 0) return true;
  int probe = OpenListener(options.bind, *options.web_port, error);
  if (probe < 0) return false;
  close(probe);
  return true;
}

// The front's settings, with the league's boards when there is a boards
// file; false (`error` set) when that file cannot be read.
bool FrontSetupFor(const BridgeOptions& options, int handoff_fd, WebFrontSetup& setup,
                   std::string& error) {
  setup.bind = options.bind;
  setup.port = *options.web_port;
  setup.page_dir = WebPageDir(options);
  setup.origins = options.web_origins;
  setup.max_nodes = options.max_nodes;
  setup.handoff_fd = handoff_fd;
  setup.game_dir = options.game_dir;
  setup.board_name = BoardName(options);
  if (!options.boards_file.empty()) {
    auto boards = ReadBoardsFile(options.boards_file, error);
    if (!boards) return false;
    for (const Board& b : *boards) setup.boards.push_back({b.tag, b.name});
  }
  std::string shown =
      options.bind.find(':') != std::string::npos ? "[" + options.bind + "]" : options.bind;
  setup.listening = [shown](int port) {
    std::cerr << "zorbdoor: web page on http://" + shown + ":" + std::to_string(port) + "/\n"
              << std::flush;
  };
  setup.log = [](const std::string& line) {
    std::cerr << "zorbdoor: " + line + "\n" << std::flush;
  };
  return true;
}

// In the front's process: the page served until the pool goes away.
[[noreturn]] void BeWebFront(const WebFrontSetup& setup, int pool_end, pid_t parent) {
  close(pool_end);
  // The pool going away ends the front.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() != parent) _exit(kBridgeFailure);
  std::string front_error;
  int code = RunWebFront(setup, front_error);
  if (!front_error.empty()) std::cerr << "zorbdoor: " + front_error + "\n" << std::flush;
  _exit(code);
}

}  // namespace

int ServeWeb(const BridgeOptions& options, std::string& error) {
  if (!WebPortFree(options, error)) return kBridgeFailure;
  int channel[2];
  if (!MakeHandoffChannel(channel)) {
    error = "cannot make the channel to the web front";
    return kBridgeFailure;
  }
  WebFrontSetup setup;
  if (!FrontSetupFor(options, channel[1], setup, error)) return kBridgeFailure;
  const pid_t parent = getpid();
  pid_t front = fork();
  if (front < 0) {
    error = "cannot start the web front";
    close(channel[0]);
    close(channel[1]);
    return kBridgeFailure;
  }
  if (front == 0) BeWebFront(setup, channel[0], parent);
  close(channel[1]);
  int code = RunListener(options, channel[0], error);
  close(channel[0]);
  kill(front, SIGTERM);
  int status = 0;
  waitpid(front, &status, 0);
  if (code == 0 && WIFEXITED(status) && WEXITSTATUS(status) != 0) code = kBridgeFailure;
  return code;
}
