// PLAYER.DAT: every caller who ever started the game, in the order they
// first appeared. Fixed 60-byte records, no header, little-endian:
//   offset  0,  9 bytes  LastPlayed    length byte + 8: MM-DD-YY of the last
//                                      round started, "00-00-00" for never
//   offset  9, 41 bytes  Name          length byte + 40: the caller's name in
//                                      upper case; the key of the file
//   offset 50,  2 bytes  NextQuestion  signed 16: first record of the next
//                                      day's five questions
//   offset 52,  4 bytes  TotalPoints   signed 32: points this month
//   offset 56,  4 bytes  RecordIndex   signed 32: the record's own position
// Records are never moved or deleted, so RecordIndex is also where the
// record is rewritten; the game takes it from the record's place in the
// file, which is what it should say (a damaged one is mended by the next
// save). A partial record at the end is not read; a new record goes in its
// place, and an append that the disk cannot take is cut off again.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/counted_string.h"

struct GameSession;
class DosFiles;

struct PlayerRecord {
  static constexpr std::size_t kSize = 60;

  CountedString<8> last_played = "00-00-00";  // LastPlayed
  CountedString<40> name;                     // Name
  int16_t next_question = 0;                  // NextQuestion
  int32_t total_points = 0;                   // TotalPoints
  int32_t record_index = 0;                   // RecordIndex

  void Encode(uint8_t* out) const;
  std::array<uint8_t, kSize> Encoded() const;
  static PlayerRecord Decode(const uint8_t* in);
  friend bool operator==(const PlayerRecord&, const PlayerRecord&) = default;
};

inline constexpr const char* kPlayerFileName = "PLAYER.DAT";

// Finds the caller's record by name (a to z upper-cased) or appends a new
// one, and makes it the session's player. The search and the append are
// one exclusive section, so two newcomers arriving together get records of
// their own. False on any file failure.
bool FindOrCreatePlayer(GameSession& game, std::string_view caller_name);

// Writes the session's player at its RecordIndex. A record there that is
// not the player's (the file was changed under the game) is never written
// over: the player's own record is looked for by name, and the save fails
// when there is none.
bool SavePlayer(GameSession& game);

// The start of a round, in one exclusive section: when the stored record
// says the caller already played today (on another node, since this one
// loaded it), nothing is written and the session's player takes the stored
// record; otherwise LastPlayed becomes today and the record is saved.
enum class Claim { kPlay, kAlreadyPlayed, kFailed };
Claim ClaimTodaysRound(GameSession& game);

// The end of a round: adds the day's points to the total as it stands in
// the file now (another node may have rolled the month over since this one
// loaded the record), sets NextQuestion, and writes the record back, all in
// one exclusive section. The session's player takes the stored result.
// `busy`, when given, tells a failure because another node kept the file's
// section past the bound (the update may be tried again) from the others.
bool SaveRoundResult(GameSession& game, int32_t todays_points, int16_t next_question,
                     bool* busy = nullptr);

// Sets every player's TotalPoints to 0.
bool ZeroAllTotals(GameSession& game);

// All whole records in file order; false when the file cannot be read. A
// missing file gives no records and true.
bool ReadAllPlayers(GameSession& game, std::vector<PlayerRecord>& players);
// The same for a reader outside the game (the web's league standings), on
// the PLAYER.DAT at `path`; the caller holds the players' section.
bool ReadPlayerFile(DosFiles& files, const std::string& path, std::vector<PlayerRecord>& players);
