#include "game/high_scores.h"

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

bool LoadHighScoreFile(GameSession& game, HighScores& out) {
  return ReadHighScoreFile(game.s.files, game.Path(kHighScoreFileName), 2, out);
}

std::string TodaysMonth(const GameSession& game) { return Cut(game.today.view(), 2); }

}  // namespace

bool ReadHighScoreFile(DosFiles& files, const std::string& path, int open_mode, HighScores& out) {
  int h = files.dos_open(path, open_mode);
  if (h == -1) return false;
  std::string bytes(HighScores::kFileSize, '\0');
  int32_t n = ReadBytes(files, h, reinterpret_cast<uint8_t*>(bytes.data()),
                        static_cast<int32_t>(bytes.size()));
  files.dos_close(h);
  return n == static_cast<int32_t>(HighScores::kFileSize) && HighScores::Decode(bytes, out);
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
  if (k < kEntries) table[k] = HighScoreRecord{player.name, player.total_points, player.last_played};
  if (table[0].score > scores.all_time_high.score) scores.all_time_high = table[0];
}

bool WriteHighScores(GameSession& game) {
  return ReplaceFile(game, kHighScoreFileName, game.scores.Encoded());
}

bool ReadHighScores(GameSession& game) {
  DosFiles& files = game.s.files;
  std::string path = game.Path(kHighScoreFileName);
  if (FileExists(files, path)) return LoadHighScoreFile(game, game.scores);

  GameLock lock(game, LockRegion::kHighScores);
  if (!lock.Held()) return false;
  // Another node may have built it while this one waited.
  if (FileExists(files, path)) return LoadHighScoreFile(game, game.scores);

  HighScores fresh;
  fresh.all_time_high = HighScoreRecord{kNoneYet, 0, "00-00-00"};
  fresh.last_month_winner = HighScoreRecord{kNoneYet, 0, std::string_view(TodaysMonth(game) + "-00-00")};
  if (FileExists(files, game.Path(kPlayerFileName))) {
    std::vector<PlayerRecord> players;
    bool ok = true;
    {
      GameLock players_lock(game, LockRegion::kPlayers);
      ok = players_lock.Held() && ReadAllPlayers(game, players);
    }
    if (!ok) return false;
    for (const auto& p : players) InsertIntoMonthTable(fresh, p);
    fresh.all_time_high = fresh.month_table[0];
  }
  game.scores = fresh;
  return WriteHighScores(game);
}

bool RecordRoundInHighScores(GameSession& game) {
  GameLock lock(game, LockRegion::kHighScores);
  if (!lock.Held()) return false;
  HighScores current;
  // A file that cannot be read any more is rebuilt from this node's copy.
  if (!LoadHighScoreFile(game, current)) current = game.scores;
  InsertIntoMonthTable(current, game.player);
  game.scores = current;
  return WriteHighScores(game);
}

bool MonthlyReset(GameSession& game) {
  Session& s = game.s;
  ClearScreen(s);
  GotoXY(s, 25, 12);
  DisplayText(s, "@X0FSTANDBY.... UPDATING PLAYER FILE");

  GameLock lock(game, LockRegion::kHighScores);
  if (!lock.Held()) return false;
  HighScores current;
  if (!LoadHighScoreFile(game, current)) current = game.scores;
  if (current.PeriodMonth() == TodaysMonth(game)) {
    game.scores = current;  // rolled over already, by another node
    return true;
  }
  if (!ZeroAllTotals(game)) return false;
  current.last_month_winner.name = current.month_table[0].name;
  current.last_month_winner.score = current.month_table[0].score;
  current.last_month_winner.date.assign(TodaysMonth(game) + "00-00");
  current.month_table.fill(HighScoreRecord{});
  game.scores = current;
  return WriteHighScores(game);
}
