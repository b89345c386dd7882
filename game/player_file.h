// PLAYER.DAT: the game's reading and writing of it; the record and its
// layout are in model/player_record.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "model/player_record.h"

struct GameSession;
class DosFiles;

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
