/*
 * Paints the standings in two layers: a fixed frame sent as raw ANSI sequences, then the session's
 * scores, names and dates over it. The frame goes first because it clears the screen. After a
 * pause, a prompt replaces the footer and a key is awaited.
 */
#include "game/score_screen.h"

#include <string>

#include "game/bulletins.h"
#include "game/game_screen.h"
#include "game/game_session.h"
#include "game/high_scores.h"
#include "terminal/helpers.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/session.h"

namespace {

std::string Esc(std::string_view body) { return "\x1b[" + std::string(body); }
// ANSI wants the row first: At(3, 5) yields ESC[5;3H.
std::string At(int column, int row) {
  return Esc(std::to_string(row) + ";" + std::to_string(column) + "H");
}

// Whole: only ZORBBLT.ANS cuts a score, to its five columns.
std::string Score(int32_t v) { return PadLeft(std::to_string(v), 6); }

void DrawFrame(Session& s) {
  const std::string white = Esc("1;37m"), bright_red = Esc("1;31m"), red = Esc("31m"),
                    grey = Esc("37m");
  const std::string rule(76, '=');
  DisplayText(s, Esc("2J"));
  for (int row : {2, 4, 7, 9, 20, 22}) DisplayText(s, At(3, row) + Esc("0;32;40m") + rule);
  DisplayText(s, At(3, 3) + white + kScoresTitle);
  DisplayText(s, At(3, 5) + white + "All-Time High Score:");
  DisplayText(s, At(3, 6) + white + "Last Months Winner :");
  DisplayText(s, At(3, 8) + white + "SCORE" + At(18, 8) + "NAME" + At(33, 8) + "DATE" + At(43, 8) +
                     "SCORE" + At(58, 8) + "NAME" + At(73, 8) + "DATE");
  // Each 0 sits where a six-wide score ends: columns 2 to 7 on the left, 42 to 47 on the right.
  for (int row = 10; row <= 19; ++row) {
    DisplayText(
        s, At(7, row) + bright_red + "0" + At(40, row) + grey + "**" + At(47, row) + red + "0");
  }
  DisplayText(s, Esc("0m"));
}

}  // namespace

void ShowScores(GameSession& game) {
  Session& s = game.s;
  const HighScores& hs = game.scores;
  DrawFrame(s);
  ShowAt(s, 3, 21, "@X0F" + FooterLine());
  ShowAt(s, 23, 5, "@X0C" + Score(hs.all_time_high.score));
  ShowAt(s, 31, 5, "@X09" + ShownName(hs.all_time_high));
  ShowAt(s, 23, 6, "@X0C" + Score(hs.last_month_winner.score));
  ShowAt(s, 31, 6, "@X09" + ShownName(hs.last_month_winner));
  for (int i = 1; i <= 20; ++i) {
    const HighScoreRecord& e = hs.month_table[i - 1];
    bool left = i <= 10;
    // Entries 1 to 10 take rows 10 to 19; 11 to 20 start again at row 10.
    int row = left ? 9 + i : i - 1;
    ShowAt(s, left ? 2 : 42, row, "@X0C" + Score(e.score));
    ShowAt(s, left ? 10 : 50, row, "@X09" + ShortenName(e.name.view()));
    ShowAt(s, left ? 31 : 71, row, "@X0C" + e.date.str());
  }
  PaceWait(s, 5000);
  // Keys typed before the prompt must not answer it.
  FlushInput(s);
  // The prompt starts at column 27, so without this the footer's beginning at column 3 would stay.
  EraseField(s, 1, 21, 78, "@X01");
  ShowAt(s, 27, 21, "@X8F<@X0FPress any key to continue@X8F>");
  AwaitKey(s, 3);
}
