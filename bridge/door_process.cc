#include "bridge/door_process.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "bridge/handoff.h"
#include "bridge/translation.h"
#include "platform/unique_fd.h"
#include "serial/line_device.h"

namespace {

// The signals the bridge takes through a signalfd while a door or the
// listener runs: the host's hang-up and termination, and the keyboard's
// interrupts, which must not end the bridge behind the door's back.
constexpr int kWatchedSignals[] = {SIGHUP, SIGTERM, SIGINT, SIGQUIT};

// The most bytes held for either side before reading from the other stops.
constexpr std::size_t kRelayLimit = 64 * 1024;
// After the door has ended: polls of a second without progress before the
// rest of its output is given up.
constexpr int kFinalDrainPolls = 10;

// Blocks the watched signals and ignores SIGPIPE for as long as it lives;
// the signals arrive on Fd().
class SignalWatch {
 public:
  // The signals are blocked before the signalfd exists, so one that comes in between stays pending
  // and is read later instead of ending the bridge. With SIGPIPE ignored, a write to a door or
  // caller that has left returns EPIPE.
  SignalWatch() {
    sigemptyset(&mask_);
    for (int s : kWatchedSignals) sigaddset(&mask_, s);
    sigprocmask(SIG_BLOCK, &mask_, &old_mask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old_pipe_);
    fd_.Reset(signalfd(-1, &mask_, SFD_CLOEXEC | SFD_NONBLOCK));
  }
  // The old mask comes back last. A watched signal still pending then takes its usual action,
  // unless HoldBridgeSignals() had blocked it before this object was made.
  ~SignalWatch() {
    fd_.Reset();
    sigaction(SIGPIPE, &old_pipe_, nullptr);
    sigprocmask(SIG_SETMASK, &old_mask_, nullptr);
  }
  SignalWatch(const SignalWatch&) = delete;
  SignalWatch& operator=(const SignalWatch&) = delete;

  int Fd() const { return fd_.Get(); }
  // The next signal that arrived, 0 when none.
  int Take() {
    signalfd_siginfo info;
    // The descriptor is non-blocking, so an empty queue makes read fail and gives 0. Callers rely
    // on that to drain every waiting signal in a while loop.
    ssize_t n = read(fd_.Get(), &info, sizeof info);
    return n == static_cast<ssize_t>(sizeof info) ? static_cast<int>(info.ssi_signo) : 0;
  }

 private:
  sigset_t mask_, old_mask_;
  struct sigaction old_pipe_ {};
  UniqueFd fd_;
};

// In a new child: signals as a freshly started program has them. For the
// door, SIGHUP and SIGTERM stay blocked across exec: one forwarded while
// the door is still starting waits until its handlers are in place, which
// unblock them, rather than killing it before it could write anything back.
void ResetSignalsInChild(bool hold_hangup = false) {
  // Ignored signals and the blocked mask both survive exec, so without this the door would inherit
  // the bridge's SIGPIPE setting and blocked keyboard interrupts.
  for (int s : kWatchedSignals) signal(s, SIG_DFL);
  signal(SIGPIPE, SIG_DFL);
  sigset_t mask;
  sigemptyset(&mask);
  if (hold_hangup) {
    sigaddset(&mask, SIGHUP);
    sigaddset(&mask, SIGTERM);
  }
  sigprocmask(SIG_SETMASK, &mask, nullptr);
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// A pipe of two owned ends; false (errno set) when none could be made.
bool MakePipe(UniqueFd (&ends)[2]) {
  int fds[2];
  // Close-on-exec matters for the relay: a door that inherited the write end of its own input pipe
  // would never read the end of that input.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  ends[0].Reset(fds[0]);
  ends[1].Reset(fds[1]);
  return true;
}

// What went wrong in the child before exec, sent back on a pipe that
// closes on exec.
struct ChildFailure {
  int stage;  // 1: chdir, 2: exec
  int error;
};

}  // namespace

// A descriptor that polls readable when the process has ended; -1 when the
// kernel has none to give.
int PidFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

// Follows the shell's convention: exit 7 gives 7, and a door killed by SIGHUP, signal 1, gives 128
// + 1 = 129.
int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Nothing here undoes the block. A signal that arrives before the next SignalWatch stays pending,
// and that object's signalfd then delivers it.
void HoldBridgeSignals() {
  sigset_t mask;
  sigemptyset(&mask);
  for (int s : kWatchedSignals) sigaddset(&mask, s);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
}

Descriptor ProbeDescriptor(int fd) {
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0) return {};
  Descriptor d;
  d.device = static_cast<uint64_t>(st.st_dev);
  d.inode = static_cast<uint64_t>(st.st_ino);
  if (S_ISSOCK(st.st_mode)) {
    int domain = 0, type = 0;
    socklen_t len = sizeof domain;
    getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len);
    len = sizeof type;
    getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len);
    bool tcp = (domain == AF_INET || domain == AF_INET6) && type == SOCK_STREAM;
    d.kind = tcp ? DescriptorKind::kTcpSocket : DescriptorKind::kOtherSocket;
  } else {
    d.kind = isatty(fd) ? DescriptorKind::kTerminal : DescriptorKind::kOther;
  }
  return d;
}

void KeepFromDoor(int fd) {
  if (fd > 2) fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

std::string ProgramDirectory() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  std::string path(buf, static_cast<std::size_t>(n));
  std::size_t slash = path.find_last_of('/');
  // /opt/bin/prog gives /opt/bin, while /prog gives / because the root keeps its one character. An
  // unreadable link gives an empty string.
  return slash == std::string::npos ? std::string() : path.substr(0, slash == 0 ? 1 : slash);
}

namespace {

// Carries bytes between the caller's line and the door's pipes until the
// door has ended.
class Relay {
 public:
  Relay(LineDevice& caller, CallerTranslation& translation, UniqueFd to_door, UniqueFd from_door,
        std::string_view typed_ahead)
      : caller_(caller),
        translation_(translation),
        to_door_(std::move(to_door)),
        from_door_(std::move(from_door)) {
    // Typed-ahead keys enter the buffer before ReadCaller() can add to it, which keeps the
    // caller's typing in order.
    to_door_buf_ = translation_.FromCaller(typed_ahead);
  }

  // Adds the descriptors to wait on; `first` is where they start.
  void AddPolls(std::vector<pollfd>& fds) {
    // Four entries are always added, in the order caller in, caller out, door in, door out.
    // Handle() finds them by their distance from first_, so the two must change together.
    first_ = fds.size();
    // poll skips a descriptor of -1 and leaves its revents 0. An unwanted entry thus keeps its
    // place without waking the loop, which a hung-up descriptor would do again and again.
    auto add = [&](int fd, short events) { fds.push_back({events != 0 ? fd : -1, events, 0}); };
    add(caller_.InFd(), caller_open_ && to_door_buf_.size() < kRelayLimit ? POLLIN : 0);
    add(caller_.OutFd(), caller_open_ && caller_.Pending() > 0 ? POLLOUT : 0);
    // Writing is asked for only while bytes wait, as a pipe with room is always writable and would
    // keep poll from sleeping.
    add(to_door_.Get(), to_door_.Valid() && !to_door_buf_.empty() ? POLLOUT : 0);
    add(from_door_.Get(), from_door_.Valid() && caller_.Pending() < kRelayLimit ? POLLIN : 0);
  }

  // Handles what the poll found. True when the caller has just hung up.
  bool Handle(const std::vector<pollfd>& fds) {
    bool hung_up = false;
    if (fds[first_].revents != 0) hung_up = ReadCaller();
    if (fds[first_ + 3].revents != 0) ReadDoor();
    // The door is read first, and output just queued is flushed in the same round even though
    // POLLOUT was not asked for when the poll began.
    if (fds[first_ + 1].revents != 0 || caller_.Pending() > 0) FlushCaller();
    if (fds[first_ + 2].revents != 0) WriteDoor();
    return hung_up;
  }

  // The door has ended: its last output goes to the caller.
  void Finish() {
    while (from_door_.Valid()) ReadDoor();
    int idle = 0;
    while (caller_open_ && caller_.Pending() > 0 && idle < kFinalDrainPolls) {
      std::size_t before = caller_.Pending();
      pollfd p{caller_.OutFd(), POLLOUT, 0};
      poll(&p, 1, 1000);
      FlushCaller();
      // Any progress sets the count back to 0, so a slow caller who keeps taking bytes gets
      // everything. One who takes nothing is given up after ten polls, about ten seconds when each
      // runs its full time.
      idle = caller_.Pending() < before ? 0 : idle + 1;
    }
  }

 private:
  bool ReadCaller() {
    std::string data;
    LineDevice::ReadResult r = caller_.ReadAvailable(data);
    if (!data.empty()) to_door_buf_ += translation_.FromLine(data);
    if (r == LineDevice::ReadResult::kGone || caller_.Gone()) {
      caller_open_ = false;
      to_door_.Reset();  // the door reads the end of its input: no carrier
      to_door_buf_.clear();
      return true;
    }
    return false;
  }

  void ReadDoor() {
    char buf[4096];
    ssize_t n = read(from_door_.Get(), buf, sizeof buf);
    if (n > 0) {
      std::string out = translation_.FromDoor(std::string_view(buf, static_cast<std::size_t>(n)));
      // Once the caller is gone the translated output is dropped, but reading it has still made
      // room in the door's pipe.
      if (caller_open_) caller_.Queue(out.data(), out.size());
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
      from_door_.Reset();
    }
  }

  void FlushCaller() {
    caller_.Flush();
    if (caller_.Gone()) caller_open_ = false;
  }

  void WriteDoor() {
    ssize_t n = write(to_door_.Get(), to_door_buf_.data(), to_door_buf_.size());
    if (n > 0) {
      // A non-blocking write may take only part of the buffer. The rest stays in front and goes
      // out when the pipe has room again.
      to_door_buf_.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      to_door_.Reset();
      to_door_buf_.clear();
    }
  }

  // Both references are borrowed and must outlive the Relay, while the two pipe ends below are its
  // own.
  LineDevice& caller_;
  CallerTranslation& translation_;
  UniqueFd to_door_;
  UniqueFd from_door_;
  std::string to_door_buf_;
  bool caller_open_ = true;
  std::size_t first_ = 0;
};

// The pipes of one door: the child's report of a failed start always, the
// door's standard input and output when the bridge relays them.
struct DoorPipes {
  UniqueFd to_door[2], from_door[2], report[2];
};

}  // namespace

ExecVectors ExecVectorsOf(const DoorCommand& cmd) {
  ExecVectors v;
  v.argv.push_back(const_cast<char*>(cmd.program.c_str()));
  for (const auto& a : cmd.args) v.argv.push_back(const_cast<char*>(a.c_str()));
  v.argv.push_back(nullptr);
  for (const auto& e : cmd.env) v.envp.push_back(const_cast<char*>(e.c_str()));
  v.envp.push_back(nullptr);
  return v;
}

namespace {

// In the child: standard input and output on the relay's pipes, or all
// three on /dev/null for a detached door, or left as they are.
void AttachDoorStdio(const DoorCommand& cmd, bool relayed, DoorPipes& pipes) {
  if (relayed) {
    dup2(pipes.to_door[0].Get(), 0);
    dup2(pipes.from_door[1].Get(), 1);
  } else if (cmd.detach_stdio) {
    int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (null > 2) close(null);
    }
  }
}

// In the child: becomes the door, or sends back why it could not and exits.
[[noreturn]] void BecomeDoor(const DoorCommand& cmd, bool relayed, DoorPipes& pipes,
                             ExecVectors& exec, pid_t parent) {
  prctl(PR_SET_PDEATHSIG, SIGHUP);
  if (getppid() != parent) _exit(129);
  ResetSignalsInChild(/*hold_hangup=*/true);
  AttachDoorStdio(cmd, relayed, pipes);
  if (cmd.keep_fd >= 0) fcntl(cmd.keep_fd, F_SETFD, 0);
  ChildFailure failure{1, 0};
  if (chdir(cmd.cwd.c_str()) == 0) {
    execvpe(cmd.program.c_str(), exec.argv.data(), exec.envp.data());
    failure.stage = 2;
  }
  failure.error = errno;
  ssize_t ignored = write(pipes.report[1].Get(), &failure, sizeof failure);
  (void)ignored;
  _exit(127);
}

// After the fork: why the door did not start (the child has been waited
// for then), empty when its program runs.
std::string StartFailure(const DoorCommand& cmd, pid_t pid, UniqueFd& report) {
  ChildFailure failure{0, 0};
  ssize_t got;
  do {
    got = read(report.Get(), &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  report.Reset();
  if (got != static_cast<ssize_t>(sizeof failure)) return {};
  int status = 0;
  waitpid(pid, &status, 0);
  return (failure.stage == 1 ? "cannot enter " + cmd.cwd : "cannot run " + cmd.program) + ": " +
         std::strerror(failure.error);
}

// A running door: its process and what the bridge watches while it runs.
struct RunningDoor {
  pid_t pid = -1;
  UniqueFd pidfd;
  std::unique_ptr<Relay> pump;  // null when the door has the line itself
};

// The host's hang-up and termination go on to the door; the keyboard's
// interrupts are swallowed.
void ForwardHangups(SignalWatch& signals, pid_t pid) {
  while (int sig = signals.Take()) {
    if (sig == SIGHUP || sig == SIGTERM) kill(pid, sig);
  }
}

// Relays and forwards until the door has ended; its wait status.
// `caller_gone` is set when the relay saw the caller hang up.
int WaitForDoor(RunningDoor& door, SignalWatch& signals, bool& caller_gone) {
  int status = 0;
  bool ended = false;
  while (!ended) {
    std::vector<pollfd> fds{{door.pidfd.Get(), POLLIN, 0}, {signals.Fd(), POLLIN, 0}};
    if (door.pump) door.pump->AddPolls(fds);
    // Without a pidfd the wait falls back to looking every second.
    int n = poll(fds.data(), fds.size(), door.pidfd.Valid() ? -1 : 1000);
    if (n < 0 && errno != EINTR) break;
    if (fds[1].revents != 0) ForwardHangups(signals, door.pid);
    if (door.pump && door.pump->Handle(fds)) caller_gone = true;
    if (!door.pidfd.Valid() || fds[0].revents != 0) {
      pid_t w = waitpid(door.pid, &status, door.pidfd.Valid() ? 0 : WNOHANG);
      ended = w == door.pid || (w < 0 && errno == ECHILD);
    }
  }
  if (door.pump) door.pump->Finish();
  door.pump.reset();
  return status;
}

std::string SystemError(const char* what) { return std::string(what) + std::strerror(errno); }

// Forks and execs the door as `pid`: empty when its program runs, else why
// it did not start.
std::string StartDoor(const DoorCommand& cmd, bool relayed, DoorPipes& pipes, pid_t& pid) {
  // Everything the child needs is made before the fork.
  ExecVectors exec = ExecVectorsOf(cmd);
  const pid_t parent = getpid();
  pid = fork();
  if (pid == 0) BecomeDoor(cmd, relayed, pipes, exec, parent);
  pipes.report[1].Reset();
  pipes.to_door[0].Reset();
  pipes.from_door[1].Reset();
  if (pid < 0) return SystemError("cannot start the door: ");
  return StartFailure(cmd, pid, pipes.report[0]);
}

}  // namespace

DoorResult RunDoor(const DoorCommand& cmd, LineDevice* relay, CallerTranslation* translation) {
  DoorResult result;
  SignalWatch signals;
  const bool relayed = relay != nullptr;
  DoorPipes pipes;
  RunningDoor door;
  if (signals.Fd() < 0) {
    result.error = SystemError("cannot watch signals: ");
  } else if (!MakePipe(pipes.report) ||
             (relayed && (!MakePipe(pipes.to_door) || !MakePipe(pipes.from_door)))) {
    result.error = SystemError("cannot make pipes: ");
  } else {
    result.error = StartDoor(cmd, relayed, pipes, door.pid);
  }
  if (!result.error.empty()) return result;
  result.started = true;

  door.pidfd.Reset(PidFd(door.pid));
  if (relayed) {
    SetNonBlocking(pipes.to_door[1].Get());
    SetNonBlocking(pipes.from_door[0].Get());
    door.pump = std::make_unique<Relay>(*relay, *translation, std::move(pipes.to_door[1]),
                                        std::move(pipes.from_door[0]), cmd.typed_ahead);
  }
  result.exit_code = ExitCodeOf(WaitForDoor(door, signals, result.caller_gone));
  return result;
}

int OpenListener(const std::string& address, int port, std::string& error) {
  sockaddr_storage addr{};
  socklen_t len = 0;
  std::string host = address == "localhost" ? "127.0.0.1" : address;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&addr);
  if (inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(static_cast<uint16_t>(port));
    len = sizeof *v4;
  } else if (inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(static_cast<uint16_t>(port));
    len = sizeof *v6;
  } else {
    error = "not an address: " + address;
    return -1;
  }
  UniqueFd fd(socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) {
    error = std::string("cannot make a socket: ") + std::strerror(errno);
    return -1;
  }
  int on = 1;
  setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd.Get(), 16) != 0) {
    error = errno == EADDRINUSE ? "port " + std::to_string(port) + " is in use"
                                : "cannot listen on " + address + " port " + std::to_string(port) +
                                      ": " + std::strerror(errno);
    return -1;
  }
  return fd.Release();
}

int ListenerPort(int fd) {
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return -1;
  if (addr.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&addr)->sin_port);
  return ntohs(reinterpret_cast<sockaddr_in6*>(&addr)->sin6_port);
}

namespace {

// A caller's address for the log: "192.0.2.7 port 50412".
std::string PeerText(const sockaddr_storage& addr) {
  char text[INET6_ADDRSTRLEN] = "";
  int port = 0;
  if (addr.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&addr);
    inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    port = ntohs(v4->sin_port);
  } else if (addr.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&addr);
    inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    port = ntohs(v6->sin6_port);
  } else {
    return "an unknown address";
  }
  return std::string(text) + " port " + std::to_string(port);
}

// One node's call: its process, and a descriptor that polls readable when
// the process has ended.
struct NodeCall {
  pid_t pid = -1;
  UniqueFd pidfd;
};

// A connection that wants a node: from the telnet port, or handed over by
// the web front (a raw socket, answered with its node).
struct Connection {
  UniqueFd sock;
  bool telnet = true;
  std::string from = "a browser";  // for the log
};

// The lowest free node that can be used (0: none), and whether free nodes
// were passed over for it.
struct NodeChoice {
  int node = 0;
  bool passed_over = false;
};

// The listener's loop over its nodes: each round waits for a signal, a
// call's end or an arrival, and gives an arrival the lowest usable node.
class NodePool {
 public:
  NodePool(int listen_fd, const ListenerSetup& setup, SignalWatch& signals)
      : listen_fd_(listen_fd),
        setup_(setup),
        signals_(signals),
        calls_(static_cast<std::size_t>(setup.max_nodes > 0 ? setup.max_nodes : 1)),
        skipped_(calls_.size()) {}

  // Until a stop signal or the hand-over channel's end: -1 for the latter.
  int Serve() {
    while (!stopping_) {
      std::vector<pollfd> fds{
          {listen_fd_, POLLIN, 0}, {signals_.Fd(), POLLIN, 0}, {setup_.handoff_fd, POLLIN, 0}};
      for (const NodeCall& c : calls_) fds.push_back({c.pidfd.Get(), POLLIN, 0});
      const std::size_t gate_first = fds.size();
      if (setup_.gate != nullptr) setup_.gate->AddPolls(fds);
      const std::size_t handed_first = fds.size();
      if (setup_.handed != nullptr) setup_.handed->AddPolls(fds);
      if (poll(fds.data(), fds.size(), WaitMs()) < 0 && errno != EINTR) break;
      if (fds[kSignalPoll].revents != 0) TakeStopSignals();
      ReapEnded(fds);
      if (setup_.handed != nullptr) {
        std::vector<LoopCalls::Ended> ended;
        setup_.handed->Handle(fds, handed_first, ended);
        for (const LoopCalls::Ended& e : ended) LogEnd(e.node, e.exit_code);
      }
      if (stopping_) continue;
      AdmitGateArrivals(fds, gate_first);
      if (std::optional<Connection> c = NextConnection(fds)) Admit(*c);
    }
    HangUpAll();
    return handoff_closed_ ? -1 : 0;
  }

 private:
  // Where the fixed descriptors sit in a round's poll; the calls' pidfds
  // follow, then the gate's.
  static constexpr std::size_t kListenPoll = 0, kSignalPoll = 1, kHandoffPoll = 2,
                               kFirstCallPoll = 3;

  void Log(const std::string& line) const {
    if (setup_.log) setup_.log(line);
  }

  // The poll's limit: the nearest deadline of the gate's and the handed
  // calls'; -1 when neither has one.
  int WaitMs() const {
    int wait_ms = setup_.gate != nullptr ? setup_.gate->WaitMs() : -1;
    const int handed_ms = setup_.handed != nullptr ? setup_.handed->WaitMs() : -1;
    if (wait_ms < 0 || (handed_ms >= 0 && handed_ms < wait_ms)) wait_ms = handed_ms;
    return wait_ms;
  }

  void LogEnd(int node, int exit_code) const {
    Log("node " + std::to_string(node) + ": call ended, exit code " + std::to_string(exit_code));
  }

  void TakeStopSignals() {
    while (int sig = signals_.Take()) {
      if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) stopping_ = true;
    }
  }

  void ReapEnded(const std::vector<pollfd>& fds) {
    for (std::size_t i = 0; i < calls_.size(); ++i) {
      if (calls_[i].pid > 0 && fds[kFirstCallPoll + i].revents != 0) Reap(i);
    }
  }

  void Reap(std::size_t i) {
    NodeCall& c = calls_[i];
    int status = 0;
    if (waitpid(c.pid, &status, 0) == c.pid) LogEnd(static_cast<int>(i) + 1, ExitCodeOf(status));
    c.pidfd.Reset();
    c.pid = -1;
  }

  void HangUpAll() {
    for (NodeCall& c : calls_) {
      if (c.pid > 0) kill(c.pid, SIGHUP);
    }
    if (setup_.handed != nullptr) {
      std::vector<LoopCalls::Ended> ended;
      setup_.handed->HangUpAll(ended);
      for (const LoopCalls::Ended& e : ended) LogEnd(e.node, e.exit_code);
    }
    for (std::size_t i = 0; i < calls_.size(); ++i) {
      if (calls_[i].pid > 0) Reap(i);
    }
  }

  // The gate's connections that are ready: each gets a node or is turned away.
  void AdmitGateArrivals(const std::vector<pollfd>& fds, std::size_t gate_first) {
    std::vector<ArrivalGate::Ready> arrived;
    if (setup_.gate != nullptr) setup_.gate->Handle(fds, gate_first, arrived);
    for (ArrivalGate::Ready& a : arrived) {
      UniqueFd caller(a.socket);
      const NodeChoice choice = ChooseNode();
      if (choice.node == 0) {
        TurnAway(caller.Get(), choice.passed_over, a.who);
        continue;
      }
      if (StartCall(caller, choice.node, [&a](int, int n) { return a.call(n); }))
        Log("node " + std::to_string(choice.node) + ": call started for " + a.who);
    }
  }

  // A hand-over (first) or a telnet connection, if the poll found one. The
  // hand-over channel closing stops the pool.
  std::optional<Connection> NextConnection(const std::vector<pollfd>& fds) {
    Connection c;
    if (setup_.handoff_fd >= 0 && fds[kHandoffPoll].revents != 0) {
      int handed = TakeHandedCaller(setup_.handoff_fd);
      if (handed == kChannelClosed) {
        Log("the web front has ended");
        stopping_ = handoff_closed_ = true;
        return std::nullopt;
      }
      c.sock.Reset(handed);
      c.telnet = false;
    } else if (fds[kListenPoll].revents != 0) {
      sockaddr_storage peer{};
      socklen_t peer_len = sizeof peer;
      c.sock.Reset(
          accept4(listen_fd_, reinterpret_cast<sockaddr*>(&peer), &peer_len, SOCK_CLOEXEC));
      c.from = PeerText(peer);
    }
    if (!c.sock.Valid()) return std::nullopt;
    return c;
  }

  // A connection's call on the lowest usable node, or its refusal; a
  // hand-over is answered with the node or why there is none.
  void Admit(Connection& c) {
    const NodeChoice choice = ChooseNode();
    if (choice.node == 0) {
      TurnAway(c.sock.Get(), choice.passed_over, (c.telnet ? "a caller from " : "") + c.from);
      c.sock.Reset();
      Answer(c, choice.passed_over ? kNodesUnavailable : kNodesBusy);
      return;
    }
    const bool telnet = c.telnet;
    if (!telnet && setup_.handed != nullptr) {
      Answer(c, choice.node);
      Log("node " + std::to_string(choice.node) + ": call started from " + c.from);
      setup_.handed->Take(c.sock.Release(), choice.node);
      return;
    }
    if (!StartCall(c.sock, choice.node, [&](int s, int n) { return setup_.call(s, n, telnet); })) {
      Answer(c, kNodesBusy);
      return;
    }
    Answer(c, choice.node);
    Log("node " + std::to_string(choice.node) + ": call started from " + c.from);
  }

  void Answer(const Connection& c, int32_t node) const {
    if (!c.telnet) SendNodeAnswer(setup_.handoff_fd, node);
  }

  NodeChoice ChooseNode() {
    NodeChoice choice;
    for (std::size_t i = 0; i < calls_.size(); ++i) {
      if (calls_[i].pid >= 0) continue;
      if (setup_.handed != nullptr && setup_.handed->Holds(static_cast<int>(i) + 1)) continue;
      std::string why;
      if (setup_.usable && !setup_.usable(static_cast<int>(i) + 1, why)) {
        if (why != skipped_[i]) Log("node " + std::to_string(i + 1) + " skipped: " + why);
        skipped_[i] = why;
        choice.passed_over = true;
        continue;
      }
      skipped_[i].clear();
      choice.node = static_cast<int>(i) + 1;
      return choice;
    }
    return choice;
  }

  // A caller for whom there is no node is told why and hung up.
  void TurnAway(int sock, bool passed_over, const std::string& who) const {
    const std::string& text = passed_over ? setup_.unavailable_message : setup_.busy_message;
    send(sock, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    shutdown(sock, SHUT_RDWR);
    Log(who + (passed_over ? " found no node usable" : " found every node busy"));
  }

  // Runs `call` for the caller on `sock` as `node` in a process of its own.
  bool StartCall(UniqueFd& sock, int node, const std::function<int(int, int)>& call) {
    pid_t pid = fork();
    if (pid == 0) RunInCallProcess(sock, node, call);
    sock.Reset();
    if (pid < 0) {
      Log(std::string("cannot start a call: ") + std::strerror(errno));
      return false;
    }
    NodeCall& c = calls_[static_cast<std::size_t>(node - 1)];
    c.pid = pid;
    c.pidfd.Reset(PidFd(pid));
    return true;
  }

  // In the call's process: lets go of everything of the pool's, runs the
  // call and exits with its result.
  [[noreturn]] void RunInCallProcess(UniqueFd& sock, int node,
                                     const std::function<int(int, int)>& call) {
    if (listen_fd_ >= 0) close(listen_fd_);
    if (setup_.handoff_fd >= 0) close(setup_.handoff_fd);
    close(signals_.Fd());
    for (NodeCall& c : calls_) c.pidfd.Reset();
    if (setup_.gate != nullptr) setup_.gate->CloseInCall();
    if (setup_.handed != nullptr) setup_.handed->CloseInCall();
    ResetSignalsInChild();
    // The listener going away hangs the call up.
    prctl(PR_SET_PDEATHSIG, SIGHUP);
    int code = call(sock.Get(), node);
    shutdown(sock.Get(), SHUT_RDWR);
    sock.Reset();
    _exit(code & 0xFF);
  }

  const int listen_fd_;
  const ListenerSetup& setup_;
  SignalWatch& signals_;
  std::vector<NodeCall> calls_;
  // Why each node was passed over last; a reason is logged when it is new.
  std::vector<std::string> skipped_;
  bool stopping_ = false;
  bool handoff_closed_ = false;
};

}  // namespace

int ServeListener(int listen_fd, const ListenerSetup& setup) {
  SignalWatch signals;
  if (signals.Fd() < 0) return -1;
  return NodePool(listen_fd, setup, signals).Serve();
}
