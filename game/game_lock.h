// Exclusive sections on the game's shared files. Several nodes of a board
// run the game at once against one directory; whoever reads a shared file,
// changes it and writes it back does so inside one of these sections.
//
// The sections are byte-range locks on ZORB10.LCK, an empty file in the
// game directory that is created on first use and never written, renamed
// or deleted. The data files themselves cannot carry the locks: HS.DAT and
// the bulletins are replaced by renaming a new file over the old one, and
// PLAYER.DAT may not exist yet when the first players arrive together.
//
// Regions: byte 0 guards PLAYER.DAT, byte 1 guards HS.DAT and the
// bulletins. A node that holds both took the high-score region first.
// A section is never held while the caller is waited for, so a wait is
// short; it is bounded all the same (GameSession::lock_wait_ms). What a
// node does when the bound runs out depends on the operation: updates that
// another node can finish later (the high-score table, the bulletins) are
// left to it; the others fail with their usual file error.
#pragma once

#include <cstdint>
#include <string>

class Clock;
class DosFiles;
struct GameSession;

enum class LockRegion : int32_t { kPlayers = 0, kHighScores = 1 };

// How an update of a shared file went: done, left to the node that keeps
// the section (it was held past the bound), or failed.
enum class SharedUpdate { kDone, kBusy, kFailed };

class GameLock {
 public:
  // The game's own section: exclusive, waited for GameSession::lock_wait_ms.
  GameLock(GameSession& game, LockRegion region);
  // A section on the lock file at `lock_path`, waited for `wait_ms`. A
  // reader that changes nothing takes it shared: readers then pass each
  // other and wait only for a writer.
  enum class Mode { kExclusive, kShared };
  GameLock(DosFiles& files, Clock& clock, const std::string& lock_path, LockRegion region,
           int32_t wait_ms, Mode mode);
  ~GameLock();
  GameLock(const GameLock&) = delete;
  GameLock& operator=(const GameLock&) = delete;

  bool Held() const { return held_; }
  // Not held because another node kept the region past the bound.
  bool Busy() const { return busy_; }

 private:
  void Take(Clock& clock, const std::string& lock_path, int32_t wait_ms, Mode mode);

  DosFiles& files_;
  LockRegion region_;
  int handle_ = -1;
  bool held_ = false;
  bool busy_ = false;
};

inline constexpr const char* kLockFileName = "ZORB10.LCK";
