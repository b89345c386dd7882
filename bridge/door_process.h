// The bridge's system calls: the door as a child process, the relay
// between the caller's line and the door, descriptors the host handed
// over, and the listening socket of `--listen`. Everything that touches
// processes, signals, poll or sockets in the bridge is in door_process.cc,
// but for the web's calls that the pool serves in its own loop
// (pool_calls.cc).
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "bridge/line_choice.h"

class LineDevice;
class CallerTranslation;

// Blocks the signals the bridge takes through its signal watch (SIGHUP,
// SIGTERM, SIGINT, SIGQUIT) for the rest of the process: zorbdoor's first
// statement, so that a hang-up that comes before the door runs waits for
// the watch, which passes it on to the door.
void HoldBridgeSignals();

// What descriptor `fd` of this process is, and the file it is open on.
Descriptor ProbeDescriptor(int fd);
// A descriptor the host left open that is not the door's line: closed in
// the door, so that no second program of ours holds the caller's socket.
void KeepFromDoor(int fd);

// The directory of the running program, empty when unknown.
std::string ProgramDirectory();

struct DoorCommand {
  std::string program;            // a path, or a name looked up on PATH
  std::vector<std::string> args;  // after the program's name
  std::string cwd;
  std::vector<std::string> env;  // the whole environment, NAME=value
  int keep_fd = -1;              // a descriptor the door inherits (the caller's socket)
  // Standard input, output and error of the door on /dev/null: nobody
  // watches the door's local screen and nobody types at its keyboard.
  bool detach_stdio = false;
  // Keys the caller typed before the door started, given to the door
  // first (through the relay only).
  std::string typed_ahead;
};

// The door's argv and environment as exec takes them (pointing into the
// command's strings), made before the door is started.
struct ExecVectors {
  std::vector<char*> argv, envp;
};
ExecVectors ExecVectorsOf(const DoorCommand& cmd);

struct DoorResult {
  bool started = false;
  int exit_code = -1;        // 128 + the signal when a signal ended the door
  bool caller_gone = false;  // the relay saw the caller hang up
  std::string error;         // why the door did not start
};

// Starts the door and waits for its end. SIGHUP and SIGTERM sent to the
// bridge go on to the door (its hang-up); when the bridge dies, the door
// gets SIGHUP. With `relay`, the door's standard input and output are
// pipes to the bridge, which carries the bytes between them and the
// caller's line through `translation`; the caller hanging up closes the
// door's input, which is the door's hang-up on such a line.
DoorResult RunDoor(const DoorCommand& cmd, LineDevice* relay, CallerTranslation* translation);

// The door's exit code from its wait status: 128 + the signal when a
// signal ended it.
int ExitCodeOf(int status);
// A descriptor that polls readable when process `pid` has ended; -1 when
// the kernel has none to give.
int PidFd(pid_t pid);

// A listening TCP socket on `address` (an IPv4 or IPv6 literal, or
// "localhost") and `port` (0: any free port). -1 and `error` on failure.
int OpenListener(const std::string& address, int port, std::string& error);
int ListenerPort(int fd);

// A front whose connections are made ready in the pool's own loop before
// they get a node (RLogin's handshake): its descriptors are polled with the
// pool's, and it hands over the connections that are ready for a node.
class ArrivalGate {
 public:
  virtual ~ArrivalGate() = default;
  struct Ready {
    int socket = -1;                    // handed over: the pool closes it
    std::function<int(int node)> call;  // the whole call, in its own process
    std::string who;                    // for the pool's log
  };
  virtual void AddPolls(std::vector<pollfd>& fds) = 0;
  // How long the poll may wait for this front (its next deadline); -1: no limit.
  virtual int WaitMs() const = 0;
  // Takes what the poll found on this front's descriptors, which start at
  // `first`; appends the connections that are ready.
  virtual void Handle(const std::vector<pollfd>& fds, std::size_t first,
                      std::vector<Ready>& ready) = 0;
  // In a call's process: lets go of every descriptor of the front's own.
  virtual void CloseInCall() = 0;
};

// Calls the pool serves in its own loop, each a few sockets and a door of
// its own rather than a process of the pool's (the web front's callers):
// their descriptors are polled with the pool's.
class LoopCalls {
 public:
  virtual ~LoopCalls() = default;
  struct Ended {
    int node = 0;
    int exit_code = 0;
  };
  // Takes the call on `socket` (which it closes) as node `node`.
  virtual void Take(int socket, int node) = 0;
  virtual bool Holds(int node) const = 0;
  virtual void AddPolls(std::vector<pollfd>& fds) = 0;
  // How long the poll may wait for these calls; -1: no limit.
  virtual int WaitMs() const = 0;
  // Takes what the poll found on the descriptors from `first` on; appends
  // the calls that have ended.
  virtual void Handle(const std::vector<pollfd>& fds, std::size_t first,
                      std::vector<Ended>& ended) = 0;
  // The pool is stopping: every call is hung up and its end waited for.
  virtual void HangUpAll(std::vector<Ended>& ended) = 0;
  // In a call's own process: lets go of every descriptor of these calls.
  virtual void CloseInCall() = 0;
};

struct ListenerSetup {
  int max_nodes = 4;
  // Runs in a process of its own for each connection: the whole call on
  // `socket` as node `node` (1..max_nodes, the lowest free one that is
  // usable), speaking
  // telnet on it or not. Its result is the process's exit code.
  std::function<int(int socket, int node, bool telnet)> call;
  // Callers handed over by another front (bridge/handoff.h), -1: none.
  // They share the nodes with the telnet port and get raw sockets; each
  // hand-over is answered with the node or kNodesBusy. The listener ends
  // when this channel closes.
  int handoff_fd = -1;
  // Sent to a connection that finds every node busy, before it is closed.
  std::string busy_message;
  // Whether node `node` can take a call now (its directory usable, no other
  // call holding it); `why` when not. Unset: every free node can.
  std::function<bool(int node, std::string& why)> usable;
  // Sent instead of busy_message when free nodes are left but none of them
  // can be used.
  std::string unavailable_message;
  // A line for the sysop (connections, ends, refusals).
  std::function<void(const std::string&)> log;
  // A further front on the same nodes (RLogin), null: none.
  ArrivalGate* gate = nullptr;
  // The handed-over callers' calls, served in the pool's own loop; null:
  // each runs `call` in a process of its own.
  LoopCalls* handed = nullptr;
};

// Accepts connections (on `listen_fd`, -1 for none, and the hand-over
// channel) until SIGINT, SIGTERM or SIGHUP; then hangs up the calls still
// running, waits for them and returns 0. -1 when it cannot wait for
// signals or the hand-over channel has closed.
int ServeListener(int listen_fd, const ListenerSetup& setup);
