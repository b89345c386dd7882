// The league on the web: the standings of a game directory that several
// boards' callers share (zorbdoor --rlogin), each player's board told by
// the tag that ends the name ("JOHN SMITH [FB]"). Read from PLAYER.DAT
// under the game's players section, taken shared as the web's HS.DAT
// reader takes its own.
//
// /scores.json?board=TAG:
//   {"board": {"tag", "name"}, "period_month": 6,
//    "month": [{"rank", "name", "score", "date"}, ...]}
//   the month table as the game would have it if only that board's callers
//   played: the board's players put in one by one, as the game builds a
//   new table from PLAYER.DAT.
// The board table (in /scores.json as "boards", and on /scores): for each
// board, its players on file, those who played this month, the rounds
// they started this month and the points of the month.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "game/high_scores.h"
#include "game/player_file.h"

class Clock;

struct LeagueBoard {
  std::string tag;
  std::string name;
};

// PLAYER.DAT of `game_dir` (none yet: no players). nullopt and `error`
// when it cannot be read or the section stays busy.
std::optional<std::vector<PlayerRecord>> ReadLeaguePlayers(const std::string& game_dir,
                                                           Clock& clock, std::string& error);

// The board a month table's name belongs to, when it is one of `boards`.
const LeagueBoard* BoardOfName(const std::vector<LeagueBoard>& boards, std::string_view name);

// The month table of one board's players.
HighScores BoardMonthTable(const std::vector<PlayerRecord>& players, const std::string& tag);

struct BoardTotals {
  const LeagueBoard* board = nullptr;
  int players = 0;     // records on file
  int played = 0;      // who played in the scoring month `period` (MM)
  int rounds = 0;      // rounds started this month (LEAGUE.LOG)
  int64_t points = 0;  // the month's points
};
// `ledger`: LEAGUE.LOG's text; its rounds count when their day is in month
// `period` of the year that ends in `year_digits` (YY).
std::vector<BoardTotals> BoardTable(const std::vector<LeagueBoard>& boards,
                                    const std::vector<PlayerRecord>& players,
                                    const std::string& period, std::string_view ledger = {},
                                    const std::string& year_digits = {});

std::string BoardStandingsJson(const LeagueBoard& board, const HighScores& table,
                               const std::string& period);
std::string BoardStandingsHtml(const LeagueBoard& board, const HighScores& table,
                               const std::string& server_name);
// /scores.json of the whole league: the standings' JSON with each month
// entry's "board" (its tag, null for a player of no board) and the board
// table as "boards".
std::string LeagueStandingsJson(const std::string& standings_json,
                                const std::vector<LeagueBoard>& boards, const HighScores* scores,
                                const std::vector<BoardTotals>& totals);
std::string BoardTableHtml(const std::vector<BoardTotals>& totals);

// The answer to /scores or /scores.json (`json`) on a league's server,
// `board` the ?board= argument (empty: none).
struct LeagueAnswer {
  unsigned status = 200;  // 200, 404 for a board not on file, 503 while a file cannot be read
  std::string body;
  std::string error;  // for the log, with 503
};
LeagueAnswer LeagueResponse(bool json, const std::string& board, const std::string& game_dir,
                            const std::vector<LeagueBoard>& boards, const std::string& server_name,
                            Clock& clock);
