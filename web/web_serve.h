// zorbdoor --web: the web front in a process of its own, the node pool
// (with the telnet port when --listen is given too) in this one.
#pragma once

#include <string>

#include "bridge/options.h"

// Where the page's files are: --web-dir, else share/quizzaro/web beside
// the directory of the running program (as installed, and in the build).
std::string WebPageDir(const BridgeOptions& options);

// Runs both until SIGINT, SIGTERM or SIGHUP. kBridgeFailure and `error`
// when either cannot start.
int ServeWeb(const BridgeOptions& options, std::string& error);
