// zorbdoor --web: the game in a browser tab, and the standings.
//
// The web front is a process of its own beside the node pool (the telnet
// listener's loop, which owns the nodes). It serves the page's files, the
// standings (/scores, /scores.json) and, at /call, one WebSocket per tab:
// for each it makes a socket pair and hands one end to the pool, which
// runs the call on it exactly as for a telnet caller (name prompt, node
// directory, the door) or answers that every node is busy. The front
// carries the bytes between the tab and its socket: the door's CP437 out
// as UTF-8 in binary frames, the tab's keys back as CP437; text frames
// tell the page its node, that the nodes are busy, or why the call ended.
// A closed tab closes the socket, which the door takes for a lost carrier.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "web/league.h"

struct WebFrontSetup {
  std::string bind = "127.0.0.1";    // the address to listen on
  int port = 0;                      // 0: any free port
  std::string page_dir;              // the page's files (web_access.h)
  std::vector<std::string> origins;  // further origins whose pages may call
  int max_nodes = 4;                 // for the busy message
  int handoff_fd = -1;               // the channel to the node pool (bridge/handoff.h)
  std::string game_dir;              // for the standings
  std::string board_name;
  // The league's boards (zorbdoor --rlogin's boards file); none: no league.
  std::vector<LeagueBoard> boards;
  // Told the port once the front listens.
  std::function<void(int port)> listening;
  std::function<void(const std::string&)> log;
};

// Runs until SIGINT, SIGTERM or SIGHUP, or until the node pool closes the
// channel. 0, or 1 with `error` when it cannot start.
int RunWebFront(const WebFrontSetup& setup, std::string& error);
