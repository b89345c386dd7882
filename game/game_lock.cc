#include "game/game_lock.h"

#include <algorithm>

#include "files/dos_file.h"
#include "game/game_session.h"
#include "platform/clock.h"
#include "terminal/session.h"

namespace {
// A wait is taken in steps of this length, the bound looked at between
// them; within a step the kernel ends the wait the moment the holder lets
// go (on a clock of its own, a step passes whole).
constexpr int32_t kWaitStepMs = 20;
constexpr int32_t kStalledWaitMs = 1000;
constexpr int kAccessDenied = 5;
constexpr int kSharingViolation = 32;
constexpr int kLockViolation = 33;
}  // namespace

GameLock::GameLock(GameSession& game, LockRegion region) : files_(game.s.files), region_(region) {
  int32_t bound = game.lock_wait_ms;
  // After one stall a bound of 10000 ms drops to 1000, while a bound already shorter stays.
  if (region == LockRegion::kHighScores && game.high_scores_stalled)
    bound = std::min(bound, kStalledWaitMs);
  Take(game.s.clock, game.Path(kLockFileName), bound, Mode::kExclusive);
  if (busy_ && region == LockRegion::kHighScores) game.high_scores_stalled = true;
}

GameLock::GameLock(DosFiles& files, Clock& clock, const std::string& lock_path, LockRegion region,
                   int32_t wait_ms, Mode mode)
    : files_(files), region_(region) {
  Take(clock, lock_path, wait_ms, mode);
}

void GameLock::Take(Clock& clock, const std::string& lock_path, int32_t wait_ms, Mode mode) {
  DosFiles& files = files_;
  // A read-only handle takes the file layer's shared lock.
  const int open_mode = mode == Mode::kShared ? 0 : 2;
  handle_ = files.dos_open(lock_path, open_mode);
  if (handle_ == -1 && files.LastResult() == kDosFileNotFound) {
    handle_ = files.dos_create(lock_path);
    if (handle_ != -1 && mode == Mode::kShared) {
      files.dos_close(handle_);
      handle_ = files.dos_open(lock_path, open_mode);
    }
  }
  if (handle_ == -1) return;

  auto offset = static_cast<int32_t>(region_);
  int64_t give_up = NowMs(clock) + wait_ms;
  for (;;) {
    if (files.dos_lock(handle_, offset, 1)) {
      held_ = true;
      return;
    }
    int32_t why = files.LastResult();
    if (why != kLockViolation && why != kSharingViolation && why != kAccessDenied) {
      break;  // not a lock held by someone else: waiting will not help
    }
    const int64_t left = give_up - NowMs(clock);
    if (left <= 0) {
      busy_ = true;
      break;
    }
    bool got = false;
    clock.WaitInKernel(static_cast<int32_t>(std::min<int64_t>(left, kWaitStepMs)),
                       [&](int32_t ms) { got = files.dos_lock_wait_for(handle_, offset, 1, ms); });
    if (got) {
      held_ = true;
      return;
    }
  }
  files.dos_close(handle_);
  handle_ = -1;
}

GameLock::~GameLock() {
  if (handle_ == -1) return;
  files_.dos_unlock(handle_, static_cast<int32_t>(region_), 1);
  files_.dos_close(handle_);
}
