/*
 * Reads the high-score file under a shared lock and turns it into one line of JSON or a whole HTML
 * page. ReadStandings opens a SharedSection, reads and decodes the bytes, and tells a missing file
 * from one that is busy, short or unreadable. StandingsJson and StandingsHtml then work on the
 * decoded scores alone, and take null for a game not yet played. Text from the file is CP437, so
 * it is converted to UTF-8 first and, for the page, escaped after that.
 */
#include "web/standings.h"

#include <nlohmann/json.hpp>

#include "files/dos_file.h"
#include "game/bulletins.h"
#include "game/game_lock.h"
#include "platform/clock.h"
#include "web/web_text.h"

namespace {

std::string Utf8(std::string_view cp437) { return Utf8FromCp437(cp437); }

// An empty name becomes null rather than "", so a reader can tell that there is no holder.
// ShownHtml puts "NONE YET!" in the same place on the page.
nlohmann::json Name(const HighScoreRecord& r) {
  return r.name.empty() ? nlohmann::json(nullptr) : nlohmann::json(Utf8(r.name.view()));
}

std::string Html(std::string_view text) { return HtmlText(text); }

std::string ShownHtml(const HighScoreRecord& r) {
  return Html(r.name.empty() ? std::string("NONE YET!") : Utf8(r.name.view()));
}

}  // namespace

namespace {

std::string WithSlash(const std::string& dir) {
  // An empty directory stays empty, so paths remain relative instead of starting at the root.
  return dir.empty() || dir.back() == '/' ? dir : dir + "/";
}

}  // namespace

// Members are set up in the order the struct declares them: `report` before `files`, whose
// callback writes to it, and `files` and `dir` before `lock`, which uses both. Changing that order
// would hand the lock unbuilt members. The callback keeps `this`, so the object has to stay where
// it was built.
SharedSection::SharedSection(const std::string& game_dir, Clock& clock, LockRegion region)
    : files(clock, [this](std::string_view line) { report = std::string(line); }),
      dir(WithSlash(game_dir)),
      lock(files, clock, dir + kLockFileName, region, kStandingsLockWaitMs,
           GameLock::Mode::kShared) {
  // This runs after the lock has been tried, so it applies to the file reads that follow.
  files.SetRetryCount(1);
}

std::optional<HighScores> ReadStandings(const std::string& game_dir, Clock& clock, bool& missing,
                                        std::string& error) {
  // Cleared first, so a flag left over from an earlier call cannot pass for this call's result.
  missing = false;
  SharedSection section(game_dir, clock, LockRegion::kHighScores);
  // The lock gives up after kStandingsLockWaitMs. Without the hold nothing is read, as a node may
  // be in the middle of writing.
  if (!section.lock.Held()) {
    error = "the high-score file is busy";
    return std::nullopt;
  }
  DosFiles& files = section.files;
  const std::string& report = section.report;
  std::string path = section.dir + kHighScoreFileName;
  std::string bytes;
  HighScores scores;
  switch (ReadHighScoreBytes(files, path, bytes)) {
    case HighScoreFileState::kRead: HighScores::Decode(bytes, scores); return scores;
    // `error` is not set here, so a caller that gets nullopt must look at `missing` first.
    case HighScoreFileState::kMissing: missing = true; return std::nullopt;
    case HighScoreFileState::kShort:
      error = path + " is shorter than its 22 records";
      return std::nullopt;
    // Leaves the switch for the general message below; the other cases return by themselves.
    case HighScoreFileState::kUnreadable: break;
  }
  error = report.empty() ? "cannot read " + path : report;
  return std::nullopt;
}

std::string StandingsJson(const HighScores* scores) {
  // In the order the form is documented, on one line, with or without a
  // game played.
  using Json = nlohmann::ordered_json;
  // Each key is put in at once, which fixes the order and gives the full form even with `scores`
  // null. The assignments below fill the values in place.
  Json out = {{"period_month", nullptr},
              {"all_time_high", nullptr},
              {"last_month_winner", nullptr},
              {"month", Json::array()}};
  if (scores != nullptr) {
    for (std::size_t i = 0; i < scores->month_table.size(); ++i) {
      const HighScoreRecord& r = scores->month_table[i];
      // Entries after the first empty name are not shown, so ranks run on without a gap.
      if (r.name.empty()) break;
      out["month"].push_back(
          {{"rank", i + 1}, {"name", Name(r)}, {"score", r.score}, {"date", Utf8(r.date.view())}});
    }
    std::string period = scores->PeriodMonth();
    // The length is tested before the characters are looked at. "06" gives 6; anything but two
    // digits leaves the null.
    if (period.size() == 2 && period[0] >= '0' && period[0] <= '9' && period[1] >= '0' &&
        period[1] <= '9')
      out["period_month"] = (period[0] - '0') * 10 + (period[1] - '0');
    out["all_time_high"] = {{"name", Name(scores->all_time_high)},
                            {"score", scores->all_time_high.score},
                            {"date", Utf8(scores->all_time_high.date.view())}};
    out["last_month_winner"] = {{"name", Name(scores->last_month_winner)},
                                {"score", scores->last_month_winner.score}};
  }
  return out.dump() + "\n";
}

std::string StandingsHtml(const HighScores* scores, const std::string& board_name) {
  std::string title =
      "Quizzaro standings" + (board_name.empty() ? "" : " \xE2\x80\x94 " + Utf8(board_name));
  std::string page =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>" +
      Html(title) +
      "</title>\n"
      "<link rel=\"stylesheet\" href=\"/quizzaro.css\">\n</head>\n<body class=\"scores\">\n"
      "<main>\n<h1>" +
      Html(Utf8(kScoresTitle)) + "</h1>\n";
  if (!board_name.empty()) page += "<p class=\"board\">" + Html(Utf8(board_name)) + "</p>\n";
  // Null means that no game was ever played. A table that exists but has no entries gets its own
  // row further down.
  if (scores == nullptr) {
    page += "<p>No game has been played yet.</p>\n";
  } else {
    page += "<dl>\n<dt>All-Time High Score</dt><dd><span class=\"score\">" +
            std::to_string(scores->all_time_high.score) + "</span> " +
            ShownHtml(scores->all_time_high) +
            "</dd>\n<dt>Last Month's Winner</dt><dd><span class=\"score\">" +
            std::to_string(scores->last_month_winner.score) + "</span> " +
            ShownHtml(scores->last_month_winner) + "</dd>\n</dl>\n";
    page +=
        "<table>\n<thead><tr><th>#</th><th>Score</th><th>Name</th><th>Date</th></tr></"
        "thead>\n<tbody>\n";
    int shown = 0;
    for (std::size_t i = 0; i < scores->month_table.size(); ++i) {
      const HighScoreRecord& r = scores->month_table[i];
      if (r.name.empty()) break;
      page += "<tr><td>" + std::to_string(i + 1) + "</td><td class=\"score\">" +
              std::to_string(r.score) + "</td><td>" + Html(Utf8(r.name.view())) + "</td><td>" +
              Html(Utf8(r.date.view())) + "</td></tr>\n";
      ++shown;
    }
    if (shown == 0) page += "<tr><td colspan=\"4\">Nobody has scored this month yet.</td></tr>\n";
    page += "</tbody>\n</table>\n";
  }
  // LeagueResponse looks for the closing main tag to place the board table, so the page must keep
  // it.
  page +=
      "<p><a href=\"/\">Play Quizzaro</a> \xC2\xB7 <a href=\"/scores.json\">scores.json</a></p>\n"
      "</main>\n</body>\n</html>\n";
  return page;
}
