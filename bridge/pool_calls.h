// The web front's calls, served in the node pool's own process: a browser's
// tab costs the pool a socket, a name prompt fed as its bytes come, and the
// door (spawned on the tab's socket, watched by a pidfd) rather than a
// forked copy of zorbdoor per call. What the caller and the sysop see is
// what a call in a process of its own gives: the same prompt, node files,
// logs and write-back.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bridge/door_process.h"
#include "bridge/options.h"
#include "platform/clock.h"

class PoolCalls : public LoopCalls {
 public:
  // `say` gets the lines for the sysop about a node's call.
  PoolCalls(const BridgeOptions& options, Clock& clock,
            std::function<void(int node, const std::string&)> say);
  ~PoolCalls() override;

  void Take(int socket, int node) override;
  bool Holds(int node) const override;
  void AddPolls(std::vector<pollfd>& fds) override;
  int WaitMs() const override;
  void Handle(const std::vector<pollfd>& fds, std::size_t first,
              std::vector<Ended>& ended) override;
  void HangUpAll(std::vector<Ended>& ended) override;
  void CloseInCall() override;

  struct Call;

 private:
  void Step(Call& call, short revents);
  void Prompt(Call& call);
  void StartDoor(Call& call);
  void DoorEnded(Call& call, int status);
  // The call's last bytes go out and the socket closes: ended with `code`.
  void Finish(Call& call, int code);

  const BridgeOptions& options_;
  Clock& clock_;
  std::function<void(int, const std::string&)> say_;
  std::vector<std::unique_ptr<Call>> calls_;
  std::size_t polled_ = 0;       // the calls whose descriptors the last poll saw
  std::vector<Ended> finished_;  // ended, not yet told to the pool
};

// Starts the door of `cmd` without a copy of this process (posix_spawn):
// empty when its program runs (its pid in `pid`), else why it did not.
// Its standard I/O on /dev/null when detached, SIGHUP and SIGTERM held
// until its handlers are in place, `keep_fd` inherited.
std::string SpawnDoor(const DoorCommand& cmd, pid_t& pid);
