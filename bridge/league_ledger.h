// LEAGUE.LOG in the game directory: one line for each round a board's
// caller started through zorbdoor --rlogin, "MM-DD-YY TAG NAME" (the day as
// PLAYER.DAT's LastPlayed has it, the board's tag, the player's name),
// appended after the call. PLAYER.DAT keeps only the last day a player
// played, so this is where the league counts its rounds; the game's own
// files stay as they are. A call started a round when its player's
// LastPlayed changed over the call (a round is claimed at its start, one a
// day).
#pragma once

#include <string>
#include <string_view>
#include <vector>

inline constexpr const char* kLeagueLedgerName = "LEAGUE.LOG";

// LastPlayed of `player` in the game directory's PLAYER.DAT; empty when the
// player or the file is not there.
std::string LastPlayedOf(const std::string& game_dir, std::string_view player);

// Appends the round's line when `after` is a day and differs from
// `before`. False and `error` when the line cannot be written.
bool NoteLeagueRound(const std::string& game_dir, std::string_view tag, std::string_view player,
                     const std::string& before, const std::string& after, std::string& error);

struct LeagueRound {
  std::string day;  // MM-DD-YY
  std::string tag;
  std::string player;
};
// The whole lines of the ledger's text (a line still being written is not
// one yet).
std::vector<LeagueRound> ParseLeagueLedger(std::string_view text);
