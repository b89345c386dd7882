// HS.DAT: the month's 20 best totals, last month's winner and the best
// monthly total ever. Exactly 22 records of 54 bytes, no header:
//   record 0       AllTimeHigh
//   record 1       LastMonthWinner; the first two characters of its Date
//                  are the month (01 to 12) of the current scoring period
//   records 2..21  MonthTable entries 1 to 20, highest score first
// A record, little-endian:
//   offset  0, 41 bytes  Name   length byte + 40 (length 0: empty entry)
//   offset 41,  4 bytes  Score  signed 32
//   offset 45,  9 bytes  Date   length byte + 8, MM-DD-YY
// The file is only ever replaced whole (see ReplaceFile), so a reader
// finds the old table or the new one, never a part.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/game_lock.h"
#include "model/counted_string.h"

class DosFiles;
struct GameSession;
struct PlayerRecord;

struct HighScoreRecord {
  static constexpr std::size_t kSize = 54;

  CountedString<40> name;  // Name
  int32_t score = 0;       // Score
  CountedString<8> date;   // Date

  void Encode(uint8_t* out) const;
  static HighScoreRecord Decode(const uint8_t* in);
  friend bool operator==(const HighScoreRecord&, const HighScoreRecord&) = default;
};

struct HighScores {
  static constexpr std::size_t kRecords = 22;
  static constexpr std::size_t kFileSize = kRecords * HighScoreRecord::kSize;

  HighScoreRecord all_time_high;                // AllTimeHigh
  HighScoreRecord last_month_winner;            // LastMonthWinner
  std::array<HighScoreRecord, 20> month_table;  // MonthTable 1..20 (index 0..19)

  std::string Encoded() const;
  // False unless `bytes` holds at least the 22 records.
  static bool Decode(std::string_view bytes, HighScores& out);
  // The month digits of the current scoring period.
  std::string PeriodMonth() const { return Cut(last_month_winner.date.view(), 2); }
  friend bool operator==(const HighScores&, const HighScores&) = default;
};

inline constexpr const char* kHighScoreFileName = "HS.DAT";

// HS.DAT as it is on disk now.
enum class HighScoreFileState { kRead, kMissing, kUnreadable, kShort };

// The raw bytes of the HS.DAT at `path` (kShort: fewer than its 22
// records). A file that is there is never taken for a missing one,
// whatever its permissions. The game reads its own through this; so does a
// reader outside the game (the web's standings).
HighScoreFileState ReadHighScoreBytes(DosFiles& files, const std::string& path, std::string& bytes);

// Reads HS.DAT into the session; when there is none, builds a new table
// from the players on file and writes it. A file that is there but cannot
// be read is a failure and is never replaced. False on any failure.
bool ReadHighScores(GameSession& game);

// Puts the player's total into the month table (or refreshes the date of an
// unchanged entry) and raises the all-time high when the leader beats it.
void InsertIntoMonthTable(HighScores& scores, const PlayerRecord& player);

// The month table is what PLAYER.DAT's totals make of it. A round's end
// writes the player's record first and the table after, so a node stopped
// or killed between the two leaves the table behind the file; this brings
// it up again: every player whose total on file is above the one the table
// shows for them (or who is missing although the total places) is put in
// as the end of their round would have, and an unchanged entry takes the
// player's date. Totals below the table's (the month's reset half done)
// are left for the reset to finish.
void CatchUpMonthTable(HighScores& scores, const std::vector<PlayerRecord>& players);

// Writes the session's table to HS.DAT (a whole-file replacement).
bool WriteHighScores(GameSession& game);

// Reads HS.DAT as it is now, puts `own` in (when given) and catches it up
// with PLAYER.DAT, and when that changes anything writes it back. The new
// file is written and committed before the high-score section is taken;
// inside it the node only checks that HS.DAT is still what it started
// from (else it starts again) and renames. After writing, the node looks
// again, so the rounds that other nodes saved while it was stopped land
// too. The session's table becomes the result. kBusy: another node kept
// the section past the bound; the session shows the table as it would be,
// and the node that kept the section, or the next one to write, lands it.
// kFailed: HS.DAT cannot be read or may not be replaced; the session keeps
// what it could read of it, with `own` and the catch-up in, as the screens
// and bulletins of this node should show it. `rewrite`: HS.DAT is written
// at least once even when nothing changed (the end of a round).
SharedUpdate SyncHighScores(GameSession& game, const PlayerRecord* own, bool rewrite = false);

// True when HS.DAT holds this table now (compared as records: bytes beyond
// a string's length do not count).
bool HighScoreFileHolds(GameSession& game, const HighScores& scores);

// The end of a round: SyncHighScores with the session's player; false only
// when the file could not be updated (a busy section is no failure).
bool RecordRoundInHighScores(GameSession& game);

// The table as other nodes have left it, for the screens: HS.DAT read
// again and caught up with PLAYER.DAT, in memory only. The session keeps
// its copy when HS.DAT cannot be read.
void RefreshHighScores(GameSession& game);

// The first call of a new month: every total goes back to 0, the leader
// becomes last month's winner, the table is emptied. In one exclusive
// section, and only when HS.DAT as it is now still holds an older period:
// when another node rolled the month first, the session takes its table.
bool MonthlyReset(GameSession& game);
