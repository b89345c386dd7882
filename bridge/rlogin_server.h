// zorbdoor --rlogin PORT --boards FILE: a door-game server for other
// boards. A board's menu opens an outbound RLogin connection; the
// handshake says which board and which caller, the boards file says
// whether that board may call from where it calls, and the caller plays on
// a node of the same pool as the telnet and web callers, exactly as one of
// those, under a name that carries the board's tag.
//
// The handshakes are read in the pool's own loop, before a node is given,
// so connections that never finish one hold no node and no process: each
// has 10 seconds and a bounded buffer, and the oldest goes when too many
// wait at once.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/boards.h"
#include "bridge/door_process.h"
#include "bridge/drop_files.h"
#include "bridge/options.h"
#include "bridge/rlogin_handshake.h"

// Handshakes waiting at once; a further connection drops the oldest.
constexpr std::size_t kRloginPendingLimit = 512;

// The RLogin front: the shared port of --rlogin and each board's own.
// Null and `error` when the boards file is wrong or a port cannot be had.
// `log` takes the lines for the sysop.
std::unique_ptr<ArrivalGate> OpenRloginGate(const BridgeOptions& options,
                                            std::function<void(const std::string&)> log,
                                            std::string& error);

// The caller the node's files are made from.
HostCall RloginHostCall(const BridgeOptions& options, const RloginCaller& caller,
                        const RloginHandshake& handshake, int node);
