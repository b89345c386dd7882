#include "game/game_lock.h"

#include "files/dos_file.h"
#include "platform/clock.h"
#include "game/game_session.h"
#include "terminal/session.h"

namespace {
constexpr int32_t kRetryStepMs = 20;
constexpr int kFileNotFound = 2;
constexpr int kAccessDenied = 5;
constexpr int kSharingViolation = 32;
constexpr int kLockViolation = 33;
}  // namespace

GameLock::GameLock(GameSession& game, LockRegion region)
    : GameLock(game.s.files, game.s.clock, game.Path(kLockFileName), region, game.lock_wait_ms,
               Mode::kExclusive) {}

GameLock::GameLock(DosFiles& files, Clock& clock, const std::string& lock_path, LockRegion region,
                   int32_t wait_ms, Mode mode)
    : files_(files), region_(region) {
  // A read-only handle takes the file layer's shared lock.
  const int open_mode = mode == Mode::kShared ? 0 : 2;
  handle_ = files.dos_open(lock_path, open_mode);
  if (handle_ == -1 && files.LastResult() == kFileNotFound) {
    handle_ = files.dos_create(lock_path);
    if (handle_ != -1 && mode == Mode::kShared) {
      files.dos_close(handle_);
      handle_ = files.dos_open(lock_path, open_mode);
    }
  }
  if (handle_ == -1) return;

  auto offset = static_cast<int32_t>(region);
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
    if (NowMs(clock) >= give_up) break;
    clock.Sleep(kRetryStepMs);
  }
  files.dos_close(handle_);
  handle_ = -1;
}

GameLock::~GameLock() {
  if (handle_ == -1) return;
  files_.dos_unlock(handle_, static_cast<int32_t>(region_), 1);
  files_.dos_close(handle_);
}
