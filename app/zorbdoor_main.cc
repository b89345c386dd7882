// zorbdoor: started by a BBS host in the door's place, or as a telnet
// listener (--listen) and web front (--web). See bridge/options.h for the command line.
#include <iostream>
#include <string>
#include <vector>

#include "bridge/boards.h"
#include "bridge/bridge.h"
#include "bridge/door_process.h"
#include "bridge/game_dir.h"
#include "bridge/listener.h"
#include "bridge/node_dir.h"
#include "bridge/options.h"
#include "model/log_text.h"
#include "platform/real_clock.h"
#include "web/web_serve.h"

namespace {

// --hash-secret: the secret is read from standard input (not the command
// line, where other users' ps would see it) and only its hash is printed.
int PrintSecretHash() {
  std::string secret;
  std::getline(std::cin, secret);
  while (!secret.empty() && (secret.back() == '\r' || secret.back() == '\n')) secret.pop_back();
  std::string error;
  std::string hash = HashSecret(secret, error);
  if (hash.empty()) {
    std::cerr << "zorbdoor: " << error << "\n";
    return 2;
  }
  std::cout << "secret = " << hash << "\n";
  return 0;
}

int InitGame(const BridgeOptions& options) {
  NewGame game;
  game.dir = options.init_game;
  game.board_name = options.board_name.empty() ? "Quizzaro" : options.board_name;
  game.questions = BundledDataDir() + "/QUESTION.DAT";
  game.question_text = BundledDataDir() + "/QUESTION.TXT";
  std::string error;
  if (!InitGameDir(game, error)) {
    std::cerr << "zorbdoor: " << error << "\n";
    return kBridgeFailure;
  }
  std::cout << "A new game in " << game.dir << ": ZORB10.CNF (board name \"" << game.board_name
            << "\"), QUESTION.DAT and QUESTION.TXT.\n"
            << "Serve it with: zorbdoor --listen 2323 --web 8023 --game-dir " << game.dir << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  HoldBridgeSignals();
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto options = ParseOptions(args, error);
  if (!options) {
    std::cerr << "zorbdoor: " << LogText(error) << "\r\n" << UsageText();
    return 2;
  }
  if (options->help) {
    std::cout << UsageText();
    return 0;
  }
  if (options->hash_secret) return PrintSecretHash();
  if (!options->init_game.empty()) return InitGame(*options);
  int code;
  if (options->web_port || options->listen_port || options->rlogin_port) {
    // A server that cannot run the game refuses at once rather than take
    // callers it can only drop.
    // The nodes' directories go under the state directory: made now, so
    // that one that cannot be is named before the first call.
    if (!CheckGameDir(options->game_dir, error) ||
        !MakeStateDirectory(options->StateDir(), error)) {
      std::cerr << "zorbdoor: not serving: " << error << "\n";
      return kBridgeFailure;
    }
    code = options->web_port ? ServeWeb(*options, error) : RunListener(*options, -1, error);
  } else {
    RealClock clock;
    code = RunHostCall(*options, clock, error);
  }
  // On a host's standard I/O this reaches the caller too; CR LF so that
  // it reads right on a raw terminal.
  if (!error.empty()) std::cerr << "zorbdoor: " << LogText(error) << "\r\n";
  return code;
}
