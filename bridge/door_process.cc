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
  SignalWatch() {
    sigemptyset(&mask_);
    for (int s : kWatchedSignals) sigaddset(&mask_, s);
    sigprocmask(SIG_BLOCK, &mask_, &old_mask_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &old_pipe_);
    fd_.Reset(signalfd(-1, &mask_, SFD_CLOEXEC | SFD_NONBLOCK));
  }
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

int PidFd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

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
    to_door_buf_ = translation_.FromCaller(typed_ahead);
  }

  // Adds the descriptors to wait on; `first` is where they start.
  void AddPolls(std::vector<pollfd>& fds) {
    first_ = fds.size();
    auto add = [&](int fd, short events) { fds.push_back({events != 0 ? fd : -1, events, 0}); };
    add(caller_.InFd(), caller_open_ && to_door_buf_.size() < kRelayLimit ? POLLIN : 0);
    add(caller_.OutFd(), caller_open_ && caller_.Pending() > 0 ? POLLOUT : 0);
    add(to_door_.Get(), to_door_.Valid() && !to_door_buf_.empty() ? POLLOUT : 0);
    add(from_door_.Get(), from_door_.Valid() && caller_.Pending() < kRelayLimit ? POLLIN : 0);
  }

  // Handles what the poll found. True when the caller has just hung up.
  bool Handle(const std::vector<pollfd>& fds) {
    bool hung_up = false;
    if (fds[first_].revents != 0) hung_up = ReadCaller();
    if (fds[first_ + 3].revents != 0) ReadDoor();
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
      to_door_buf_.erase(0, static_cast<std::size_t>(n));
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      to_door_.Reset();
      to_door_buf_.clear();
    }
  }

  LineDevice& caller_;
  CallerTranslation& translation_;
  UniqueFd to_door_;
  UniqueFd from_door_;
  std::string to_door_buf_;
  bool caller_open_ = true;
  std::size_t first_ = 0;
};

}  // namespace

DoorResult RunDoor(const DoorCommand& cmd, LineDevice* relay, CallerTranslation* translation) {
  DoorResult result;
  SignalWatch signals;
  if (signals.Fd() < 0) {
    result.error = std::string("cannot watch signals: ") + std::strerror(errno);
    return result;
  }
  UniqueFd to_door[2], from_door[2], report[2];
  if (!MakePipe(report) || (relay != nullptr && (!MakePipe(to_door) || !MakePipe(from_door)))) {
    result.error = std::string("cannot make pipes: ") + std::strerror(errno);
    return result;
  }

  // Everything the child needs, made before the fork.
  std::vector<char*> argv, envp;
  argv.push_back(const_cast<char*>(cmd.program.c_str()));
  for (const auto& a : cmd.args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : cmd.env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const pid_t parent = getpid();

  pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGHUP);
    if (getppid() != parent) _exit(129);
    ResetSignalsInChild(/*hold_hangup=*/true);
    if (relay != nullptr) {
      dup2(to_door[0].Get(), 0);
      dup2(from_door[1].Get(), 1);
    } else if (cmd.detach_stdio) {
      int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (null > 2) close(null);
      }
    }
    if (cmd.keep_fd >= 0) fcntl(cmd.keep_fd, F_SETFD, 0);
    ChildFailure failure{1, 0};
    if (chdir(cmd.cwd.c_str()) == 0) {
      execvpe(cmd.program.c_str(), argv.data(), envp.data());
      failure.stage = 2;
    }
    failure.error = errno;
    ssize_t ignored = write(report[1].Get(), &failure, sizeof failure);
    (void)ignored;
    _exit(127);
  }
  report[1].Reset();
  to_door[0].Reset();
  from_door[1].Reset();
  if (pid < 0) {
    result.error = std::string("cannot start the door: ") + std::strerror(errno);
    return result;
  }
  ChildFailure failure{0, 0};
  ssize_t got;
  do {
    got = read(report[0].Get(), &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  report[0].Reset();
  if (got == static_cast<ssize_t>(sizeof failure)) {
    int status = 0;
    waitpid(pid, &status, 0);
    result.error = (failure.stage == 1 ? "cannot enter " + cmd.cwd : "cannot run " + cmd.program) +
                   ": " + std::strerror(failure.error);
    return result;
  }
  result.started = true;

  UniqueFd pidfd(PidFd(pid));
  std::unique_ptr<Relay> pump;
  if (relay != nullptr) {
    SetNonBlocking(to_door[1].Get());
    SetNonBlocking(from_door[0].Get());
    pump = std::make_unique<Relay>(*relay, *translation, std::move(to_door[1]),
                                   std::move(from_door[0]), cmd.typed_ahead);
  }

  int status = 0;
  bool ended = false;
  while (!ended) {
    std::vector<pollfd> fds{{pidfd.Get(), POLLIN, 0}, {signals.Fd(), POLLIN, 0}};
    if (pump) pump->AddPolls(fds);
    // Without a pidfd the wait falls back to looking every second.
    int n = poll(fds.data(), fds.size(), pidfd.Valid() ? -1 : 1000);
    if (n < 0 && errno != EINTR) break;
    if (fds[1].revents != 0) {
      while (int sig = signals.Take()) {
        if (sig == SIGHUP || sig == SIGTERM) kill(pid, sig);
      }
    }
    if (pump && pump->Handle(fds)) result.caller_gone = true;
    if (!pidfd.Valid() || fds[0].revents != 0) {
      pid_t w = waitpid(pid, &status, pidfd.Valid() ? 0 : WNOHANG);
      ended = w == pid || (w < 0 && errno == ECHILD);
    }
  }
  if (pump) pump->Finish();
  pump.reset();
  result.exit_code = ExitCodeOf(status);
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

}  // namespace

int ServeListener(int listen_fd, const ListenerSetup& setup) {
  SignalWatch signals;
  if (signals.Fd() < 0) return -1;
  struct Slot {
    pid_t pid = -1;
    UniqueFd pidfd;
  };
  std::vector<Slot> slots(static_cast<std::size_t>(setup.max_nodes > 0 ? setup.max_nodes : 1));
  auto log = [&](const std::string& line) {
    if (setup.log) setup.log(line);
  };
  // Why each node was passed over last; a reason is logged when it is new.
  std::vector<std::string> skipped(slots.size());
  auto LogEnd = [&](int node, int exit_code) {
    log("node " + std::to_string(node) + ": call ended, exit code " + std::to_string(exit_code));
  };
  auto reap = [&](Slot& s, std::size_t node) {
    int status = 0;
    if (waitpid(s.pid, &status, 0) == s.pid) LogEnd(static_cast<int>(node), ExitCodeOf(status));
    s.pidfd.Reset();
    s.pid = -1;
  };

  // The lowest free node that can be used, 0 when there is none;
  // `passed_over` tells whether free nodes were left out for that.
  auto FreeNode = [&](bool& passed_over) {
    passed_over = false;
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (slots[i].pid >= 0) continue;
      if (setup.handed != nullptr && setup.handed->Holds(static_cast<int>(i) + 1)) continue;
      std::string why;
      if (setup.usable && !setup.usable(static_cast<int>(i) + 1, why)) {
        if (why != skipped[i]) log("node " + std::to_string(i + 1) + " skipped: " + why);
        skipped[i] = why;
        passed_over = true;
        continue;
      }
      skipped[i].clear();
      return static_cast<int>(i) + 1;
    }
    return 0;
  };
  // A caller for whom there is no node is told why and hung up.
  auto TurnAway = [&](int sock, bool passed_over, const std::string& who) {
    const std::string& text = passed_over ? setup.unavailable_message : setup.busy_message;
    send(sock, text.data(), text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    shutdown(sock, SHUT_RDWR);
    log(who + (passed_over ? " found no node usable" : " found every node busy"));
  };
  // Runs `call` for the caller on `sock` as `node` in a process of its own.
  auto StartCall = [&](UniqueFd& sock, int node, const std::function<int(int, int)>& call) {
    pid_t pid = fork();
    if (pid == 0) {
      if (listen_fd >= 0) close(listen_fd);
      if (setup.handoff_fd >= 0) close(setup.handoff_fd);
      close(signals.Fd());
      for (Slot& s : slots) s.pidfd.Reset();
      if (setup.gate != nullptr) setup.gate->CloseInCall();
      if (setup.handed != nullptr) setup.handed->CloseInCall();
      ResetSignalsInChild();
      // The listener going away hangs the call up.
      prctl(PR_SET_PDEATHSIG, SIGHUP);
      int code = call(sock.Get(), node);
      shutdown(sock.Get(), SHUT_RDWR);
      sock.Reset();
      _exit(code & 0xFF);
    }
    sock.Reset();
    if (pid < 0) {
      log(std::string("cannot start a call: ") + std::strerror(errno));
      return false;
    }
    Slot& slot = slots[static_cast<std::size_t>(node - 1)];
    slot.pid = pid;
    slot.pidfd.Reset(PidFd(pid));
    return true;
  };

  bool stopping = false, handoff_closed = false;
  while (!stopping) {
    std::vector<pollfd> fds{
        {listen_fd, POLLIN, 0}, {signals.Fd(), POLLIN, 0}, {setup.handoff_fd, POLLIN, 0}};
    for (const Slot& s : slots) fds.push_back({s.pidfd.Get(), POLLIN, 0});
    const std::size_t gate_first = fds.size();
    if (setup.gate != nullptr) setup.gate->AddPolls(fds);
    const std::size_t handed_first = fds.size();
    if (setup.handed != nullptr) setup.handed->AddPolls(fds);
    int wait_ms = setup.gate != nullptr ? setup.gate->WaitMs() : -1;
    if (setup.handed != nullptr) {
      const int handed_ms = setup.handed->WaitMs();
      if (wait_ms < 0 || (handed_ms >= 0 && handed_ms < wait_ms)) wait_ms = handed_ms;
    }
    if (poll(fds.data(), fds.size(), wait_ms) < 0 && errno != EINTR) break;
    if (fds[1].revents != 0) {
      while (int sig = signals.Take()) {
        if (sig == SIGINT || sig == SIGTERM || sig == SIGHUP) stopping = true;
      }
    }
    for (std::size_t i = 0; i < slots.size(); ++i) {
      if (slots[i].pid > 0 && fds[3 + i].revents != 0) reap(slots[i], i + 1);
    }
    std::vector<LoopCalls::Ended> ended;
    if (setup.handed != nullptr) setup.handed->Handle(fds, handed_first, ended);
    for (const LoopCalls::Ended& e : ended) LogEnd(e.node, e.exit_code);
    if (stopping) continue;

    std::vector<ArrivalGate::Ready> arrived;
    if (setup.gate != nullptr) setup.gate->Handle(fds, gate_first, arrived);
    for (ArrivalGate::Ready& a : arrived) {
      UniqueFd caller(a.socket);
      bool passed_over = false;
      const int node = FreeNode(passed_over);
      if (node == 0) {
        TurnAway(caller.Get(), passed_over, a.who);
        continue;
      }
      if (StartCall(caller, node, [&a](int sock, int n) {
            (void)sock;
            return a.call(n);
          }))
        log("node " + std::to_string(node) + ": call started for " + a.who);
    }

    UniqueFd sock;
    bool telnet = true;
    std::string from = "a browser";
    if (setup.handoff_fd >= 0 && fds[2].revents != 0) {
      int handed = TakeHandedCaller(setup.handoff_fd);
      if (handed == kChannelClosed) {
        log("the web front has ended");
        stopping = handoff_closed = true;
        continue;
      }
      sock.Reset(handed);
      telnet = false;
    } else if (fds[0].revents != 0) {
      sockaddr_storage peer{};
      socklen_t peer_len = sizeof peer;
      sock.Reset(accept4(listen_fd, reinterpret_cast<sockaddr*>(&peer), &peer_len, SOCK_CLOEXEC));
      from = PeerText(peer);
    }
    if (!sock.Valid()) continue;
    auto answer = [&](int32_t node) {
      if (!telnet) SendNodeAnswer(setup.handoff_fd, node);
    };
    bool passed_over = false;
    const int node = FreeNode(passed_over);
    if (node == 0) {
      TurnAway(sock.Get(), passed_over, (telnet ? "a caller from " : "") + from);
      sock.Reset();
      answer(passed_over ? kNodesUnavailable : kNodesBusy);
      continue;
    }
    if (!telnet && setup.handed != nullptr) {
      answer(node);
      log("node " + std::to_string(node) + ": call started from " + from);
      setup.handed->Take(sock.Release(), node);
      continue;
    }
    if (!StartCall(sock, node, [&](int s, int n) { return setup.call(s, n, telnet); })) {
      answer(kNodesBusy);
      continue;
    }
    answer(node);
    log("node " + std::to_string(node) + ": call started from " + from);
  }

  for (Slot& s : slots) {
    if (s.pid > 0) kill(s.pid, SIGHUP);
  }
  if (setup.handed != nullptr) {
    std::vector<LoopCalls::Ended> ended;
    setup.handed->HangUpAll(ended);
    for (const LoopCalls::Ended& e : ended) LogEnd(e.node, e.exit_code);
  }
  for (std::size_t i = 0; i < slots.size(); ++i) {
    if (slots[i].pid > 0) reap(slots[i], i + 1);
  }
  return handoff_closed ? -1 : 0;
}
