#include "game/high_scores.h"

#include <algorithm>
#include <vector>

#include "files/dos_file.h"
#include "game/game_files.h"
#include "game/game_lock.h"
#include "game/game_session.h"
#include "game/player_file.h"
#include "model/bytes.h"
#include "terminal/output.h"
#include "terminal/session.h"

namespace {

constexpr const char* kNoneYet = "NONE YET!";

using FileState = HighScoreFileState;

FileState ReadHighScoreBytes(GameSession& game, std::string& bytes) {
  return ::ReadHighScoreBytes(game.s.files, game.Path(kHighScoreFileName), bytes);
}

FileState LoadHighScoreFile(GameSession& game, HighScores& out, std::string* raw = nullptr) {
  std::string bytes;
  FileState state = ReadHighScoreBytes(game, bytes);
  if (state == FileState::kRead) HighScores::Decode(bytes, out);
  if (raw) *raw = std::move(bytes);
  return state;
}

// PLAYER.DAT, read inside its section so that no record is seen half
// rewritten; false when it cannot be read. It only serves the catch-up,
// which the next writer does again, so a node that keeps the section long
// is not waited out.
bool ReadPlayersNow(GameSession& game, std::vector<PlayerRecord>& players) {
  constexpr int32_t kCatchUpWaitMs = 1000;
  GameLock lock(game.s.files, game.s.clock, game.Path(kLockFileName), LockRegion::kPlayers,
                std::min(game.lock_wait_ms, kCatchUpWaitMs), GameLock::Mode::kExclusive);
  return lock.Held() && ReadAllPlayers(game, players);
}

std::string TodaysMonth(const GameSession& game) { return Cut(game.today.view(), 2); }

}  // namespace

HighScoreFileState ReadHighScoreBytes(DosFiles& files, const std::string& path,
                                      std::string& bytes) {
  bytes.clear();
  if (!files.dos_exists(path)) return FileState::kMissing;
  int h = files.dos_open(path, 0);
  if (h == -1) return files.dos_exists(path) ? FileState::kUnreadable : FileState::kMissing;
  bytes.assign(HighScores::kFileSize, '\0');
  int32_t n = ReadBytes(files, h, reinterpret_cast<uint8_t*>(bytes.data()),
                        static_cast<int32_t>(bytes.size()));
  files.dos_close(h);
  if (n < 0) return FileState::kUnreadable;
  bytes.resize(static_cast<std::size_t>(n));
  return n == static_cast<int32_t>(HighScores::kFileSize) ? FileState::kRead : FileState::kShort;
}

void HighScoreRecord::Encode(uint8_t* out) const {
  name.Encode(out + 0);
  le::PutI32(out + 41, score);
  date.Encode(out + 45);
}

HighScoreRecord HighScoreRecord::Decode(const uint8_t* in) {
  HighScoreRecord r;
  r.name = CountedString<40>::Decode(in + 0);
  r.score = le::I32(in + 41);
  r.date = CountedString<8>::Decode(in + 45);
  return r;
}

std::string HighScores::Encoded() const {
  std::string bytes(kFileSize, '\0');
  auto* p = reinterpret_cast<uint8_t*>(bytes.data());
  all_time_high.Encode(p);
  last_month_winner.Encode(p + HighScoreRecord::kSize);
  for (std::size_t i = 0; i < month_table.size(); ++i)
    month_table[i].Encode(p + (i + 2) * HighScoreRecord::kSize);
  return bytes;
}

bool HighScores::Decode(std::string_view bytes, HighScores& out) {
  if (bytes.size() < kFileSize) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
  out.all_time_high = HighScoreRecord::Decode(p);
  out.last_month_winner = HighScoreRecord::Decode(p + HighScoreRecord::kSize);
  for (std::size_t i = 0; i < out.month_table.size(); ++i)
    out.month_table[i] = HighScoreRecord::Decode(p + (i + 2) * HighScoreRecord::kSize);
  return true;
}

void InsertIntoMonthTable(HighScores& scores, const PlayerRecord& player) {
  auto& table = scores.month_table;
  constexpr int kEntries = 20;
  for (int k = 0; k < kEntries; ++k) {
    if (!(table[k].name == player.name)) continue;
    if (table[k].score == player.total_points) {
      table[k].date = player.last_played;
      return;
    }
    for (int j = k; j < kEntries - 1; ++j) table[j] = table[j + 1];
    table[kEntries - 1] = HighScoreRecord{};
    break;
  }
  // Walk up from the bottom while the entry scores less, moving each one
  // down a place; the player goes in below the first entry that does not.
  int k = kEntries;  // counted from 1, as the places are
  while (k >= 1 && table[k - 1].score < player.total_points) {
    if (k != kEntries) table[k] = table[k - 1];
    --k;
  }
  if (k < kEntries)
    table[k] = HighScoreRecord{player.name, player.total_points, player.last_played};
  if (table[0].score > scores.all_time_high.score) scores.all_time_high = table[0];
}

bool WriteHighScores(GameSession& game) {
  return ReplaceFile(game, kHighScoreFileName, game.scores.Encoded());
}

bool ReadHighScores(GameSession& game) {
  FileState state = LoadHighScoreFile(game, game.scores);
  if (state != FileState::kMissing) return state == FileState::kRead;

  GameLock lock(game, LockRegion::kHighScores);
  if (!lock.Held()) return false;
  // Another node may have built it while this one waited.
  state = LoadHighScoreFile(game, game.scores);
  if (state != FileState::kMissing) return state == FileState::kRead;

  HighScores fresh;
  fresh.all_time_high = HighScoreRecord{kNoneYet, 0, "00-00-00"};
  fresh.last_month_winner =
      HighScoreRecord{kNoneYet, 0, std::string_view(TodaysMonth(game) + "-00-00")};
  // From PLAYER.DAT as it stands (none there: nobody has played yet); one
  // that cannot be read builds no table.
  std::vector<PlayerRecord> players;
  {
    GameLock players_lock(game, LockRegion::kPlayers);
    if (!players_lock.Held() || !ReadAllPlayers(game, players)) return false;
  }
  if (!players.empty()) {
    for (const auto& p : players) InsertIntoMonthTable(fresh, p);
    fresh.all_time_high = fresh.month_table[0];
  }
  game.scores = fresh;
  return WriteHighScores(game);
}

void CatchUpMonthTable(HighScores& scores, const std::vector<PlayerRecord>& players) {
  for (const auto& p : players) {
    const HighScoreRecord* entry = nullptr;
    for (const auto& e : scores.month_table) {
      if (e.name == p.name) {
        entry = &e;
        break;
      }
    }
    bool behind = entry ? entry->score < p.total_points ||
                              (entry->score == p.total_points && !(entry->date == p.last_played))
                        : p.total_points > scores.month_table.back().score;
    if (behind) InsertIntoMonthTable(scores, p);
  }
}

SharedUpdate SyncHighScores(GameSession& game, const PlayerRecord* own, bool rewrite) {
  // Each pass either finds nothing to do or publishes and looks again; a
  // board so busy that the table moves on every time is left to the others.
  // Whatever happens to the file, the session keeps the table with this
  // round in it: the screens and bulletins of this node show it.
  constexpr int kPasses = 8;
  bool written = false;
  for (int pass = 0; pass < kPasses; ++pass) {
    HighScores base = game.scores;
    std::string base_bytes;
    FileState state = LoadHighScoreFile(game, base, &base_bytes);
    HighScores next = base;
    if (own) InsertIntoMonthTable(next, *own);
    std::vector<PlayerRecord> players;
    if (ReadPlayersNow(game, players)) CatchUpMonthTable(next, players);
    // A file that is there but cannot be read is never replaced. A missing
    // or cut-short one is rebuilt from this node's copy, the best history
    // there is.
    if (state == FileState::kUnreadable) {
      game.scores = next;
      return SharedUpdate::kFailed;
    }
    if (state == FileState::kRead && next == base && (written || !rewrite)) {
      game.scores = next;
      return SharedUpdate::kDone;
    }
    StagedFile staged(game, kHighScoreFileName, next.Encoded());
    game.scores = next;  // shown as it will be once it lands
    GameLock lock(game, LockRegion::kHighScores);
    if (!lock.Held()) return lock.Busy() ? SharedUpdate::kBusy : SharedUpdate::kFailed;
    // The file is compared with itself as read before, byte for byte:
    // anything another node wrote in between shows.
    std::string now_bytes;
    FileState now = ReadHighScoreBytes(game, now_bytes);
    if (now == state && now_bytes == base_bytes) {
      if (!staged.Publish()) return SharedUpdate::kFailed;
      written = true;
    }
  }
  return SharedUpdate::kBusy;
}

bool HighScoreFileHolds(GameSession& game, const HighScores& scores) {
  // What the file means, not its bytes: another tool (or another build)
  // leaves other bytes beyond a string's length.
  HighScores now;
  return LoadHighScoreFile(game, now) == FileState::kRead && now == scores;
}

bool RecordRoundInHighScores(GameSession& game) {
  // HS.DAT is written after every round, also when the round left the
  // table as it was.
  PlayerRecord own = game.player;
  return SyncHighScores(game, &own, true) != SharedUpdate::kFailed;
}

void RefreshHighScores(GameSession& game) {
  HighScores now;
  if (LoadHighScoreFile(game, now) != FileState::kRead) return;
  std::vector<PlayerRecord> players;
  if (ReadPlayersNow(game, players)) CatchUpMonthTable(now, players);
  game.scores = now;
}

bool MonthlyReset(GameSession& game) {
  Session& s = game.s;
  ClearScreen(s);
  GotoXY(s, 25, 12);
  DisplayText(s, "@X0FSTANDBY.... UPDATING PLAYER FILE");

  GameLock lock(game, LockRegion::kHighScores);
  if (!lock.Held()) return false;
  HighScores current = game.scores;
  FileState state = LoadHighScoreFile(game, current);
  if (state == FileState::kUnreadable) return false;  // never replaced unread
  if (state != FileState::kRead) current = game.scores;
  if (current.PeriodMonth() == TodaysMonth(game)) {
    game.scores = current;  // rolled over already, by another node
    return true;
  }
  // The old month's standings as PLAYER.DAT has them, before they go: a
  // round whose node was stopped or killed between its two saves still
  // counts for last month's winner and the all-time high.
  std::vector<PlayerRecord> players;
  if (ReadPlayersNow(game, players)) CatchUpMonthTable(current, players);
  if (!ZeroAllTotals(game)) return false;
  current.last_month_winner.name = current.month_table[0].name;
  current.last_month_winner.score = current.month_table[0].score;
  current.last_month_winner.date.assign(TodaysMonth(game) + "00-00");
  current.month_table.fill(HighScoreRecord{});
  game.scores = current;
  return WriteHighScores(game);
}
