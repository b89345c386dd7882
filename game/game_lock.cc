#include "game/game_lock.h"

#include <algorithm>

#include "files/dos_file.h"
#include "game/game_session.h"
#include "terminal/session.h"

namespace {
constexpr int32_t kRetryStepMs = 20;
constexpr int32_t kStalledWaitMs = 1000;
constexpr int kFileNotFound = 2;
constexpr int kAccessDenied = 5;
constexpr int kSharingViolation = 32;
constexpr int kLockViolation = 33;
}  // namespace

GameLock::GameLock(GameSession& game, LockRegion region) : game_(game), region_(region) {
  DosFiles& files = game.s.files;
  std::string name = game.Path(kLockFileName);
  handle_ = files.dos_open(name, 2);
  if (handle_ == -1 && files.LastResult() == kFileNotFound) handle_ = files.dos_create(name);
  if (handle_ == -1) return;

  auto offset = static_cast<int32_t>(region);
  int32_t bound = game.lock_wait_ms;
  if (region == LockRegion::kHighScores && game.high_scores_stalled)
    bound = std::min(bound, kStalledWaitMs);
  int64_t give_up = NowMs(game.s.clock) + bound;
  for (;;) {
    if (files.dos_lock(handle_, offset, 1)) {
      held_ = true;
      return;
    }
    int32_t why = files.LastResult();
    if (why != kLockViolation && why != kSharingViolation && why != kAccessDenied) {
      break;  // not a lock held by someone else: waiting will not help
    }
    if (NowMs(game.s.clock) >= give_up) {
      busy_ = true;
      if (region == LockRegion::kHighScores) game.high_scores_stalled = true;
      break;
    }
    game.s.clock.Sleep(kRetryStepMs);
  }
  files.dos_close(handle_);
  handle_ = -1;
}

GameLock::~GameLock() {
  if (handle_ == -1) return;
  DosFiles& files = game_.s.files;
  files.dos_unlock(handle_, static_cast<int32_t>(region_), 1);
  files.dos_close(handle_);
}
