/*
 * Builds the web answers for a league: JSON or HTML, for one board or for all of them.
 * LeagueResponse drives the rest: it reads the high scores and the player file, then either
 * filters the players down to one board or adds up totals for every board. Board membership comes
 * from the tag in a player's name, so the helpers pass names through TagOfPlayerName. Boards are
 * handed round as pointers into the caller's vector, which must stay unchanged while a BoardTotals
 * or a found board is in use.
 */
#include "web/league.h"

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>

#include "bridge/boards.h"
#include "bridge/league_ledger.h"
#include "files/dos_file.h"
#include "game/game_lock.h"
#include "platform/clock.h"
#include "web/standings.h"
#include "web/web_text.h"

namespace {

// With `boards` null the "board" key is left out, as in a single board's answer, where it would be
// the same in each row. The ordered type keeps the keys as inserted.
nlohmann::ordered_json MonthJson(const HighScores& table, const std::vector<LeagueBoard>* boards) {
  nlohmann::ordered_json month = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < table.month_table.size(); ++i) {
    const HighScoreRecord& r = table.month_table[i];
    // The first empty name ends the table, so nothing after a gap would be shown.
    if (r.name.empty()) break;
    nlohmann::ordered_json entry = {{"rank", i + 1},
                                    {"name", Utf8FromCp437(r.name.view())},
                                    {"score", r.score},
                                    {"date", Utf8FromCp437(r.date.view())}};
    if (boards != nullptr) {
      const LeagueBoard* b = BoardOfName(*boards, r.name.view());
      // Both arms are wrapped so that the expression has one type and the second arm is a JSON
      // null. The key is there even for a player of no board.
      entry["board"] = b ? nlohmann::ordered_json(b->tag) : nlohmann::ordered_json(nullptr);
    }
    month.push_back(entry);
  }
  return month;
}

// "06" gives 0 * 10 + 6 = 6. Anything but two digits, such as the empty period when there is no
// HS.DAT, gives null.
nlohmann::ordered_json PeriodJson(const std::string& period) {
  if (period.size() == 2 && period[0] >= '0' && period[0] <= '9' && period[1] >= '0' &&
      period[1] <= '9')
    return (period[0] - '0') * 10 + (period[1] - '0');
  return nullptr;
}

// Takes the title as plain UTF-8 text and escapes it here, so callers must not escape it first. It
// leaves main, body and html open for the caller to close.
std::string PageHead(const std::string& title) {
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
         "<title>" +
         HtmlText(title) +
         "</title>\n"
         "<link rel=\"stylesheet\" href=\"/quizzaro.css\">\n</head>\n<body class=\"scores\">\n"
         "<main>\n";
}

}  // namespace

std::optional<std::vector<PlayerRecord>> ReadLeaguePlayers(const std::string& game_dir,
                                                           Clock& clock, std::string& error) {
  // The hold lasts as long as `section`, so the whole file is read under it and it is given up on
  // every return.
  SharedSection section(game_dir, clock, LockRegion::kPlayers);
  if (!section.lock.Held()) {
    error = "the player file is busy";
    return std::nullopt;
  }
  std::vector<PlayerRecord> players;
  const std::string path = section.dir + kPlayerFileName;
  if (!ReadPlayerFile(section.files, path, players)) {
    // The file layer's own failure line says more, so the general text is used only when there is
    // none.
    error = section.report.empty() ? "cannot read " + path : section.report;
    return std::nullopt;
  }
  return players;
}

const LeagueBoard* BoardOfName(const std::vector<LeagueBoard>& boards, std::string_view name) {
  const std::string tag = TagOfPlayerName(name);
  // Without this a name that has no tag would match a board whose tag is empty.
  if (tag.empty()) return nullptr;
  for (const LeagueBoard& b : boards) {
    if (b.tag == tag) return &b;
  }
  return nullptr;
}

HighScores BoardMonthTable(const std::vector<PlayerRecord>& players, const std::string& tag) {
  HighScores table;
  for (const PlayerRecord& p : players) {
    // InsertIntoMonthTable settles each player's place, so the file's order does not matter: 300
    // followed by 400 ends with 400 on top.
    if (TagOfPlayerName(p.name.view()) == tag) InsertIntoMonthTable(table, p);
  }
  return table;
}

std::vector<BoardTotals> BoardTable(const std::vector<LeagueBoard>& boards,
                                    const std::vector<PlayerRecord>& players,
                                    const std::string& period, std::string_view ledger,
                                    const std::string& year_digits) {
  std::vector<BoardTotals> out;
  // One total per board, in the order of `boards`, even for a board without players. The index
  // taken below relies on this.
  for (const LeagueBoard& b : boards) out.push_back(BoardTotals{&b});
  for (const PlayerRecord& p : players) {
    const LeagueBoard* b = BoardOfName(boards, p.name.view());
    if (b == nullptr) continue;
    // BoardOfName returns a pointer into `boards`, so the difference is the board's index: the
    // second board gives 1.
    BoardTotals& t = out[static_cast<std::size_t>(b - boards.data())];
    ++t.players;
    t.points += p.total_points;
    // The size test keeps an empty period from matching a player whose last_played is empty.
    // Points are added above whatever the date says.
    if (period.size() == 2 && p.last_played.view().substr(0, 2) == period) ++t.played;
  }
  for (const LeagueRound& r : ParseLeagueLedger(ledger)) {
    // A day reads MM-DD-YY: "06-15-26" has its month at 0 and its year at 6. Both must match, so
    // the same month of another year does not count.
    if (period.size() != 2 || r.day.substr(0, 2) != period || r.day.substr(6, 2) != year_digits)
      continue;
    for (BoardTotals& t : out) {
      if (t.board->tag == r.tag) ++t.rounds;
    }
  }
  return out;
}

std::string LeagueStandingsJson(const std::string& standings_json,
                                const std::vector<LeagueBoard>& boards, const HighScores* scores,
                                const std::vector<BoardTotals>& totals) {
  // With exceptions turned off, text that does not parse comes back as a discarded value, and the
  // input is then returned unchanged.
  auto out = nlohmann::ordered_json::parse(standings_json, nullptr, false);
  if (out.is_discarded() || !out.is_object()) return standings_json;
  // Assigning to an existing key keeps its place, so "month" stays where StandingsJson put it and
  // "boards" goes last. With `scores` null the month list is left as it came.
  if (scores != nullptr) out["month"] = MonthJson(*scores, &boards);
  nlohmann::ordered_json table = nlohmann::ordered_json::array();
  for (const BoardTotals& t : totals) {
    table.push_back({{"tag", t.board->tag},
                     {"name", t.board->name},
                     {"players", t.players},
                     {"played", t.played},
                     {"rounds", t.rounds},
                     {"points", t.points}});
  }
  out["boards"] = table;
  return out.dump(1) + "\n";
}

std::string BoardStandingsJson(const LeagueBoard& board, const HighScores& table,
                               const std::string& period) {
  nlohmann::ordered_json out = {{"board", {{"tag", board.tag}, {"name", board.name}}},
                                {"period_month", PeriodJson(period)},
                                {"month", MonthJson(table, nullptr)}};
  return out.dump(1) + "\n";
}

// Only a fragment, made to be put inside a finished page.
std::string BoardTableHtml(const std::vector<BoardTotals>& totals) {
  std::string page =
      "<h2>Boards</h2>\n<table class=\"boards\">\n<thead><tr><th>Board</th><th>Players</th>"
      "<th>Played this month</th><th>Rounds</th><th>Points</th></tr></thead>\n<tbody>\n";
  for (const BoardTotals& t : totals) {
    page += "<tr><td><a href=\"/scores?board=" + t.board->tag + "\">" + HtmlText(t.board->name) +
            " [" + t.board->tag + "]</a></td><td>" + std::to_string(t.players) + "</td><td>" +
            std::to_string(t.played) + "</td><td>" + std::to_string(t.rounds) +
            "</td><td class=\"score\">" + std::to_string(t.points) + "</td></tr>\n";
  }
  return page + "</tbody>\n</table>\n";
}

std::string BoardStandingsHtml(const LeagueBoard& board, const HighScores& table,
                               const std::string& server_name) {
  // The board's name is used as UTF-8 as it stands, while `server_name` is CP437 and must be
  // converted before it is escaped.
  std::string page = PageHead("Quizzaro standings \xE2\x80\x94 " + board.name);
  page += "<h1>" + HtmlText(board.name) + " [" + board.tag + "]</h1>\n";
  if (!server_name.empty())
    page += "<p class=\"board\">on " + HtmlText(Utf8FromCp437(server_name)) + "</p>\n";
  page +=
      "<table>\n<thead><tr><th>#</th><th>Score</th><th>Name</th><th>Date</th></tr></"
      "thead>\n<tbody>\n";
  int shown = 0;
  for (std::size_t i = 0; i < table.month_table.size(); ++i) {
    const HighScoreRecord& r = table.month_table[i];
    if (r.name.empty()) break;
    page += "<tr><td>" + std::to_string(i + 1) + "</td><td class=\"score\">" +
            std::to_string(r.score) + "</td><td>" + HtmlText(Utf8FromCp437(r.name.view())) +
            "</td><td>" + HtmlText(Utf8FromCp437(r.date.view())) + "</td></tr>\n";
    ++shown;
  }
  if (shown == 0)
    page += "<tr><td colspan=\"4\">Nobody from this board has scored this month yet.</td></tr>\n";
  page +=
      "</tbody>\n</table>\n<p><a href=\"/scores\">All boards</a> \xC2\xB7 <a "
      "href=\"/scores.json?board=" +
      board.tag + "\">scores.json</a></p>\n</main>\n</body>\n</html>\n";
  return page;
}

LeagueAnswer LeagueResponse(bool json, const std::string& board, const std::string& game_dir,
                            const std::vector<LeagueBoard>& boards, const std::string& server_name,
                            Clock& clock) {
  LeagueAnswer answer;
  bool missing = false;
  std::string error;
  auto scores = ReadStandings(game_dir, clock, missing, error);
  std::optional<std::vector<PlayerRecord>> players;
  // A missing HS.DAT is no failure, since the player file can still answer. After a real failure
  // `players` stays empty and `error` holds the reason, so the one test below covers both files.
  if (scores || missing) players = ReadLeaguePlayers(game_dir, clock, error);
  if (!players) {
    answer.status = 503;
    answer.error = error;
    answer.body = "The standings cannot be read just now.\n";
    return answer;
  }
  // An empty period leaves each board's played and rounds at 0 and makes "period_month" null.
  const std::string period = scores ? scores->PeriodMonth() : std::string();
  if (!board.empty()) {
    std::string tag;
    // Only ASCII letters are raised, so ?board=fb finds "FB". The boards' own tags are compared as
    // they stand.
    for (char c : board) tag += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    const LeagueBoard* found = nullptr;
    for (const LeagueBoard& b : boards) {
      if (b.tag == tag) found = &b;
    }
    if (found == nullptr) {
      answer.status = 404;
      answer.body = "No board of that tag plays here.\n";
      return answer;
    }
    // Built from the player records, not from HS.DAT, so it works before there is a high-score
    // file.
    HighScores table = BoardMonthTable(*players, found->tag);
    answer.body = json ? BoardStandingsJson(*found, table, period)
                       : BoardStandingsHtml(*found, table, server_name);
    return answer;
  }
  std::ifstream ledger_file(game_dir + "/" + kLeagueLedgerName, std::ios::binary);
  // A ledger that cannot be opened reads as empty text and so gives no rounds. The extra
  // parentheses keep this from being parsed as a function declaration.
  const std::string ledger((std::istreambuf_iterator<char>(ledger_file)),
                           std::istreambuf_iterator<char>());
  const int year = clock.Now().year;
  // 2026 gives "26": 2026 / 10 % 10 = 2 and 2026 % 10 = 6. A year such as 2005 keeps its zero,
  // "05".
  const std::string yy{static_cast<char>('0' + year / 10 % 10), static_cast<char>('0' + year % 10)};
  std::vector<BoardTotals> totals = BoardTable(boards, *players, period, ledger, yy);
  if (json) {
    answer.body = LeagueStandingsJson(StandingsJson(scores ? &*scores : nullptr), boards,
                                      scores ? &*scores : nullptr, totals);
  } else {
    answer.body = StandingsHtml(scores ? &*scores : nullptr, server_name);
    // The table goes in just before the closing main tag that StandingsHtml writes, or at the very
    // end if that tag is not found.
    const std::size_t end = answer.body.rfind("</main>");
    answer.body.insert(end == std::string::npos ? answer.body.size() : end, BoardTableHtml(totals));
  }
  return answer;
}
