// The month's standings for the web: HS.DAT read as the game reads it,
// under the game's high-score section, and shown as JSON (for a board's
// web site) and as an HTML page.
//
// /scores.json:
//   {"period_month": 6,                      the scoring period's month
//    "all_time_high": {"name", "score", "date"},
//    "last_month_winner": {"name", "score"},  (its date field holds no date)
//    "month": [{"rank", "name", "score", "date"}, ...]}   the filled entries
// A name is null where HS.DAT has none (an empty entry); names and dates
// are the PC's characters in UTF-8.
#pragma once

#include <optional>
#include <string>

#include "files/dos_file.h"
#include "game/game_lock.h"
#include "game/high_scores.h"

class Clock;

// How long a reader waits for a node that is writing HS.DAT.
constexpr int32_t kStandingsLockWaitMs = 500;

// The game directory as one web reader has it: the file layer with a single
// try and its last failure line, and a shared hold on one section (the
// nodes' writers wait for no web reader, nor readers for each other).
struct SharedSection {
  SharedSection(const std::string& game_dir, Clock& clock, LockRegion region);
  std::string report;  // the file layer's last failure line
  DosFiles files;
  std::string dir;  // game_dir ending in '/'
  GameLock lock;
};

// HS.DAT of `game_dir`. nullopt with `missing` when there is none yet (no
// game played); nullopt with `error` when it cannot be read.
std::optional<HighScores> ReadStandings(const std::string& game_dir, Clock& clock, bool& missing,
                                        std::string& error);

// One compact line, keys in the order above; `scores` null when no game
// has been played yet (every value null, no month entries).
std::string StandingsJson(const HighScores* scores);
// The page; `scores` null when no game has been played yet.
std::string StandingsHtml(const HighScores* scores, const std::string& board_name);
