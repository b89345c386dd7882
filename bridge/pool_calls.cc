#include "bridge/pool_calls.h"

#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "bridge/bridge.h"
#include "bridge/game_dir.h"
#include "bridge/listener.h"
#include "bridge/name_prompt.h"
#include "platform/unique_fd.h"

namespace {

// How long a caller turned away may take to read the last word before the
// line is closed (closing on unread bytes could lose it).
constexpr int64_t kLastWordMs = 2000;
// The prompt takes at most this much of the caller's bytes at a time.
constexpr std::size_t kPromptRead = 512;

}  // namespace

struct PoolCalls::Call {
  enum class Stage {
    kPrompt,    // asking for the name; once named, the prompt's last bytes go out
    kLastWord,  // turned away: the last word goes out, the caller closes
    kDoor,      // the door has the line
    kDone,
  };
  Call(int n, int64_t start_ms) : node(n), prompt(n, start_ms) {}

  int node;
  UniqueFd sock;
  Stage stage = Stage::kPrompt;
  NamePrompt prompt;
  std::string out;  // for the caller, not written yet
  bool shut = false;
  int64_t last_word_until = 0;
  int code = 0;
  std::unique_ptr<CallInProgress> begun;
  pid_t pid = -1;
  UniqueFd pidfd;

  // Writes what the line takes now.
  void Flush() {
    while (!out.empty() && sock.Valid()) {
      ssize_t n = send(sock.Get(), out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno == EAGAIN) return;
      if (n <= 0) {
        out.clear();  // the caller has gone
        return;
      }
      out.erase(0, static_cast<std::size_t>(n));
    }
  }
};

PoolCalls::PoolCalls(const BridgeOptions& options, Clock& clock,
                     std::function<void(int node, const std::string&)> say)
    : options_(options), clock_(clock), say_(std::move(say)) {}

PoolCalls::~PoolCalls() = default;

void PoolCalls::Take(int socket, int node) {
  auto call = std::make_unique<Call>(node, clock_.MonotonicMs());
  // Every read and write here is MSG_DONTWAIT: the socket's own mode is
  // the door's and stays as the front made it.
  call->sock.Reset(socket);
  // The game directory may have gone bad since the server started: the
  // caller hears so at once instead of giving a name for nothing.
  if (std::string why; !CheckGameDir(options_.game_dir, why)) {
    say_(node, "the game is unavailable: " + why);
    call->out = std::string("\r\n") + kGameUnavailable + "\r\n";
    call->stage = Call::Stage::kLastWord;
    call->code = kBridgeFailure;
    call->last_word_until = clock_.MonotonicMs() + kLastWordMs;
  } else {
    call->out = call->prompt.Greeting();
  }
  call->Flush();
  calls_.push_back(std::move(call));
  // A turned-away caller whose last word went out at once gets the end of
  // the line now.
  Step(*calls_.back(), 0);
}

bool PoolCalls::Holds(int node) const {
  return std::any_of(calls_.begin(), calls_.end(),
                     [node](const auto& c) { return c->node == node; });
}

void PoolCalls::AddPolls(std::vector<pollfd>& fds) {
  polled_ = calls_.size();
  for (const auto& c : calls_) {
    short events = c->out.empty() ? 0 : POLLOUT;
    int fd = c->sock.Get();
    switch (c->stage) {
      case Call::Stage::kPrompt:
        // Once named, the caller's bytes are the door's.
        if (c->prompt.Asking()) events |= POLLIN;
        break;
      case Call::Stage::kLastWord: events |= POLLIN; break;
      case Call::Stage::kDoor:
        fd = c->pidfd.Get();
        events = POLLIN;
        break;
      case Call::Stage::kDone: fd = -1; break;
    }
    fds.push_back({events != 0 ? fd : -1, events, 0});
  }
}

int PoolCalls::WaitMs() const {
  if (!finished_.empty()) return 0;  // ends to tell the pool
  const int64_t now = clock_.MonotonicMs();
  int64_t wait = -1;
  auto until = [&](int64_t when) {
    const int64_t left = std::max<int64_t>(0, when - now);
    if (wait < 0 || left < wait) wait = left;
  };
  for (const auto& c : calls_) {
    if (c->stage == Call::Stage::kPrompt && c->prompt.Asking()) until(c->prompt.DeadlineMs());
    if (c->stage == Call::Stage::kLastWord) until(c->last_word_until);
    // Without a pidfd the door's end is looked for every second.
    if (c->stage == Call::Stage::kDoor && !c->pidfd.Valid()) until(now + 1000);
  }
  return static_cast<int>(std::min<int64_t>(wait, INT32_MAX));
}

void PoolCalls::Handle(const std::vector<pollfd>& fds, std::size_t first,
                       std::vector<Ended>& ended) {
  for (std::size_t i = 0; i < polled_ && i < calls_.size(); ++i)
    Step(*calls_[i], fds[first + i].revents);
  polled_ = 0;
  std::erase_if(calls_, [](const auto& c) { return c->stage == Call::Stage::kDone; });
  // The last call gone: what the calls took goes back to the system (the
  // pool lives on for the next burst of tabs).
  if (calls_.empty() && !finished_.empty()) malloc_trim(0);
  ended.insert(ended.end(), finished_.begin(), finished_.end());
  finished_.clear();
}

void PoolCalls::Step(Call& call, short revents) {
  const int64_t now = clock_.MonotonicMs();
  if ((revents & POLLOUT) != 0) call.Flush();
  switch (call.stage) {
    case Call::Stage::kPrompt:
      if (call.prompt.Asking() && (revents & (POLLIN | POLLHUP | POLLERR)) != 0) Prompt(call);
      if (call.stage != Call::Stage::kPrompt) return;
      if (call.prompt.Asking() && now >= call.prompt.DeadlineMs()) {
        call.out += call.prompt.TimeUp();
        Finish(call, 0);
      } else if (!call.prompt.Asking() && call.out.empty()) {
        StartDoor(call);
      }
      return;
    case Call::Stage::kLastWord: {
      if (call.out.empty() && !call.shut) {
        shutdown(call.sock.Get(), SHUT_WR);
        call.shut = true;
      }
      // What the caller still sends is read and dropped until it closes.
      bool closed = false;
      if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
        char sink[512];
        ssize_t n = recv(call.sock.Get(), sink, sizeof sink, MSG_DONTWAIT);
        closed = n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR);
      }
      if (closed || now >= call.last_word_until) Finish(call, call.code);
      return;
    }
    case Call::Stage::kDoor: {
      if ((revents & POLLIN) == 0 && call.pidfd.Valid()) return;
      int status = 0;
      pid_t w = waitpid(call.pid, &status, call.pidfd.Valid() ? 0 : WNOHANG);
      if (w == call.pid || (w < 0 && errno == ECHILD)) DoorEnded(call, status);
      return;
    }
    case Call::Stage::kDone: return;
  }
}

void PoolCalls::Prompt(Call& call) {
  char buf[kPromptRead];
  ssize_t n = recv(call.sock.Get(), buf, sizeof buf, MSG_PEEK | MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EINTR)) return;
  if (n <= 0) {
    Finish(call, 0);  // the caller hung up at the prompt
    return;
  }
  // Nothing past an Enter is taken: what follows it stays in the socket
  // for the door. A browser's Enter is a bare CR: no telnet tail to wait for.
  std::string_view seen(buf, static_cast<std::size_t>(n));
  std::size_t take = seen.find_first_of("\r\n");
  take = take == std::string_view::npos ? seen.size() : take + 1;
  if (recv(call.sock.Get(), buf, take, MSG_DONTWAIT) != static_cast<ssize_t>(take)) {
    Finish(call, 0);
    return;
  }
  call.out += call.prompt.Feed(seen.substr(0, take));
  call.Flush();
  if (!call.prompt.Asking() && call.prompt.Name().empty()) Finish(call, 0);
}

void PoolCalls::StartDoor(Call& call) {
  const std::string name = PromptedName(options_, call.prompt.Name());
  say_(call.node, "the caller is " + name);
  CallRun run;
  run.node = call.node;
  run.detach_stdio = true;
  run.charset_note = "a browser's tab: no probe, the web front shows the door's CP437 in UTF-8";
  LineChoice line;
  line.fd = call.sock.Get();
  line.telnet = false;
  std::string error;
  call.begun =
      BeginCall(options_, ListenerCaller(options_, name, call.node), line, run, clock_, error);
  if (!call.begun) {
    say_(call.node, error);
    call.out += kEndOfCall;
    Finish(call, kBridgeFailure);
    return;
  }
  std::string why = SpawnDoor(call.begun->cmd, call.pid);
  if (!why.empty()) {
    DoorResult result;
    result.error = why;
    const int code = EndCall(*call.begun, result, clock_, error);
    say_(call.node, error);
    call.out += kEndOfCall;
    Finish(call, code);
    return;
  }
  call.pidfd.Reset(PidFd(call.pid));
  call.stage = Call::Stage::kDoor;
  // The door has its arguments and environment: a copy per waiting call
  // would be the pool's largest cost per tab.
  call.begun->cmd = DoorCommand{};
}

void PoolCalls::DoorEnded(Call& call, int status) {
  DoorResult result;
  result.started = true;
  result.exit_code = ExitCodeOf(status);
  std::string error;
  const int code = EndCall(*call.begun, result, clock_, error);
  if (!error.empty()) say_(call.node, error);
  // The door leaves the cursor where its last screen left it: the page's
  // own goodbye starts on a line of its own, in plain colours.
  call.out += kEndOfCall;
  Finish(call, code);
}

void PoolCalls::Finish(Call& call, int code) {
  call.begun.reset();  // the caller's files go, the node is free
  call.pidfd.Reset();
  call.Flush();
  if (call.sock.Valid()) shutdown(call.sock.Get(), SHUT_RDWR);
  call.sock.Reset();
  call.stage = Call::Stage::kDone;
  finished_.push_back({call.node, code});
}

void PoolCalls::HangUpAll(std::vector<Ended>& ended) {
  for (const auto& c : calls_) {
    if (c->stage == Call::Stage::kDoor) kill(c->pid, SIGHUP);
  }
  for (const auto& c : calls_) {
    if (c->stage == Call::Stage::kDoor) {
      int status = 0;
      if (waitpid(c->pid, &status, 0) != c->pid) status = 0;
      DoorEnded(*c, status);
    } else if (c->stage != Call::Stage::kDone) {
      // Hung up before its door: ended as by the hang-up signal.
      c->out.clear();
      Finish(*c, 128 + SIGHUP);
    }
  }
  calls_.clear();
  ended.insert(ended.end(), finished_.begin(), finished_.end());
  finished_.clear();
}

void PoolCalls::CloseInCall() {
  for (const auto& c : calls_) {
    c->sock.Reset();
    c->pidfd.Reset();
    if (c->begun) c->begun->node_dir->CloseInChild();
  }
}

std::string SpawnDoor(const DoorCommand& cmd, pid_t& pid) {
  ExecVectors exec = ExecVectorsOf(cmd);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (cmd.detach_stdio) {
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
  }
  posix_spawn_file_actions_addchdir_np(&actions, cmd.cwd.c_str());
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // Signals as a freshly started program has them, but SIGHUP and SIGTERM
  // held across exec: one sent while the door is still starting waits
  // until its handlers are in place rather than killing it before it could
  // write anything back.
  sigset_t defaults, held;
  sigemptyset(&defaults);
  for (int s : {SIGHUP, SIGTERM, SIGINT, SIGQUIT, SIGPIPE}) sigaddset(&defaults, s);
  sigemptyset(&held);
  sigaddset(&held, SIGHUP);
  sigaddset(&held, SIGTERM);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &held);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  // The caller's line crosses exec; nothing else of ours does.
  const int keep_flags = cmd.keep_fd >= 0 ? fcntl(cmd.keep_fd, F_GETFD) : -1;
  if (keep_flags >= 0) fcntl(cmd.keep_fd, F_SETFD, keep_flags & ~FD_CLOEXEC);
  const int rc =
      posix_spawnp(&pid, cmd.program.c_str(), &actions, &attr, exec.argv.data(), exec.envp.data());
  if (keep_flags >= 0) fcntl(cmd.keep_fd, F_SETFD, keep_flags);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (rc == 0) return {};
  // The spawn says why, not which step: a directory that cannot be entered
  // is told apart here.
  if (access(cmd.cwd.c_str(), X_OK) != 0)
    return "cannot enter " + cmd.cwd + ": " + std::strerror(errno);
  return "cannot run " + cmd.program + ": " + std::strerror(rc);
}
