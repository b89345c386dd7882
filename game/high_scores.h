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

// HS.DAT at `path` as it is on disk now (opened with the file layer's
// `open_mode`); false when it is missing, unreadable or shorter than its 22
// records.
bool ReadHighScoreFile(DosFiles& files, const std::string& path, int open_mode, HighScores& out);

// Reads HS.DAT into the session; when it is missing, builds a new table
// from the players on file and writes it. False on any failure.
bool ReadHighScores(GameSession& game);

// Puts the player's total into the month table (or refreshes the date of an
// unchanged entry) and raises the all-time high when the leader beats it.
void InsertIntoMonthTable(HighScores& scores, const PlayerRecord& player);

// Writes the session's table to HS.DAT (a whole-file replacement).
bool WriteHighScores(GameSession& game);

// The end of a round: in one exclusive section, reads HS.DAT as another
// node may have left it, puts the session's player in, and writes it back.
// The session's table becomes the merged one.
bool RecordRoundInHighScores(GameSession& game);

// The first call of a new month: every total goes back to 0, the leader
// becomes last month's winner, the table is emptied. In one exclusive
// section, and only when HS.DAT as it is now still holds an older period:
// when another node rolled the month first, the session takes its table.
bool MonthlyReset(GameSession& game);
