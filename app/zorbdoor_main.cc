// zorbdoor: started by a BBS host in the door's place, or as a telnet
// listener (--listen) and web front (--web). See bridge/options.h for the command line.
#include <iostream>
#include <string>
#include <vector>

#include "bridge/boards.h"
#include "bridge/bridge.h"
#include "bridge/door_process.h"
#include "bridge/listener.h"
#include "bridge/options.h"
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

}  // namespace

int main(int argc, char** argv) {
  HoldBridgeSignals();
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string error;
  auto options = ParseOptions(args, error);
  if (!options) {
    std::cerr << "zorbdoor: " << error << "\r\n" << UsageText();
    return 2;
  }
  if (options->help) {
    std::cout << UsageText();
    return 0;
  }
  if (options->hash_secret) return PrintSecretHash();
  int code;
  if (options->web_port) {
    code = ServeWeb(*options, error);
  } else if (options->listen_port || options->rlogin_port) {
    code = RunListener(*options, -1, error);
  } else {
    RealClock clock;
    code = RunHostCall(*options, clock, error);
  }
  // On a host's standard I/O this reaches the caller too; CR LF so that
  // it reads right on a raw terminal.
  if (!error.empty()) std::cerr << "zorbdoor: " << error << "\r\n";
  return code;
}
