/*
 * Plays a caller's round of five questions on an ANSI screen and stores the result. PlayRound
 * first claims the day in the player file and draws the frame, then runs one Question after
 * another; these share its running points and question number by reference, and a number above 5
 * ends the loop. The result goes into game.pending_round, from where LandPendingRound takes it to
 * the player file and then to the high scores, keeping it for a later call when the player file is
 * busy.
 */
#include "game/round.h"

#include <algorithm>
#include <string>
#include <vector>

#include "game/game_screen.h"
#include "game/game_session.h"
#include "game/high_scores.h"
#include "game/player_file.h"
#include "model/ascii.h"
#include "platform/random.h"
#include "terminal/console.h"
#include "terminal/helpers.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/session.h"

namespace {

constexpr char kTopLeft = '\xDA', kTopRight = '\xBF', kBottomLeft = '\xC0', kBottomRight = '\xD9',
               kLine = '\xC4', kSide = '\xB3';
constexpr int kBoxLeft = 7, kBoxRight = 74;

std::string Esc(std::string_view body) { return "\x1b[" + std::string(body); }
// The ANSI cursor sequence takes the row first: At(7, 2) gives ESC[2;7H.
std::string At(int column, int row) {
  return Esc(std::to_string(row) + ";" + std::to_string(column) + "H");
}
const std::string kBorder = Esc("1;31m");
const std::string kLabel = Esc("37m");

std::string Edge(int row, char left, char right) {
  return At(kBoxLeft, row) + kBorder + left + std::string(66, kLine) + right;
}

// A row of a box: the two sides, and labels at their columns between them.
std::string Sides(int row, std::initializer_list<std::pair<int, const char*>> labels = {}) {
  std::string text = At(kBoxLeft, row) + kBorder + kSide;
  for (const auto& [column, label] : labels) text += At(column, row) + kLabel + label;
  return text + At(kBoxRight, row) + kBorder + kSide;
}

// Three boxes: rows 2 to 4 for the header, 5 to 19 for the question, 20 to 22 for the board's
// name. Question writes into them at fixed coordinates, so a row moved here has to move there too.
void DrawFrame(Session& s) {
  DisplayText(s, kBorder + Esc("2J"));
  DisplayText(s, Edge(2, kTopLeft, kTopRight));
  DisplayText(s, Sides(3, {{10, "Question"}, {29, "Current Value"}, {55, "Today's Score"}}));
  DisplayText(s, Edge(4, kBottomLeft, kBottomRight));
  DisplayText(s, Edge(5, kTopLeft, kTopRight));
  for (int row = 6; row <= 8; ++row) DisplayText(s, Sides(row));
  DisplayText(s, Sides(9, {{9, "1."}}));
  DisplayText(s, Sides(10, {{9, "2."}}));
  DisplayText(s, Sides(11, {{9, "3."}}));
  DisplayText(s, Sides(12, {{9, "4."}}));
  DisplayText(s, Sides(13));
  DisplayText(s, Sides(14));
  DisplayText(s, Sides(15, {{9, "Your choice?"}}));
  DisplayText(s, Sides(16, {{9, "Locked in at     points."}}));
  DisplayText(s, Sides(17));
  DisplayText(s, Sides(18));
  DisplayText(s, Edge(19, kBottomLeft, kBottomRight));
  DisplayText(s, Edge(20, kTopLeft, kTopRight));
  DisplayText(s, At(kBoxLeft, 21) + kBorder + kSide + std::string(66, ' ') + kSide);
  DisplayText(s, Edge(22, kBottomLeft, kBottomRight) + Esc("0m"));
}

// The board's name in yellow, centred in box 3. A name too long for the
// box is cut at its width.
void ShowBoardName(GameSession& game) {
  // The first four characters of the configured name are left out. The min keeps substr from
  // throwing on a shorter name, which then shows as empty.
  std::string name =
      Cut(game.config.bbs_name.view().substr(std::min<std::size_t>(4, game.config.bbs_name.size())),
          66);
  int column = (66 - static_cast<int>(name.size())) / 2 + 8;
  ShowAt(game.s, column, 21, "@X0E" + name);
}

// A field of the header: blanks over the old value, then the new one.
void ShowHeaderField(Session& s, int column, int blanks, const std::string& value) {
  GotoXY(s, column, 3);
  EmitSpaces(s, blanks);
  ShowAt(s, column, 3, "@X0E " + value);
}

struct Question {
  Question(GameSession& g, const QuestionRecord& record, int16_t& points, int& n)
      : game(g), q(record), todays_points(points), number(n) {}

  GameSession& game;
  const QuestionRecord& q;
  int16_t& todays_points;
  int& number;  // 1 to 5; 6 once X is pressed

  // What a choice is worth at the moment, what the last one locked in, and the key chosen. Play
  // does not reset them; they start afresh because PlayRound builds a new Question each time.
  int16_t value = 100;
  int16_t locked = 0;
  char choice = ' ';
  std::vector<int> wrong;

  void Play() {
    Session& s = game.s;
    wrong.clear();
    // With answer 3 the list is 1, 2, 4. Vanish takes only from this list, so the correct answer
    // stays on the screen.
    for (int k = 1; k <= 4; ++k)
      if (q.correct_answer != '0' + k) wrong.push_back(k);

    ShowHeaderField(s, 18, 7, IntText(static_cast<int16_t>(number)));
    ShowHeaderField(s, 42, 4, "100");
    ShowHeaderField(s, 68, 4, IntText(todays_points));

    ShowAt(s, 9, 6, "@X0FThe question is...");
    PaceWait(s, 2500);
    EraseField(s, 9, 6, 20, "@X0F");
    ShowAt(s, 9, 6, "@X0E" + q.question.str());
    PaceWait(s, 5000);
    for (int k = 1; k <= 4; ++k) ShowAt(s, 12, 8 + k, "@X0E" + q.answers[k - 1].str());
    ShowAt(s, 27, 18, "@X0Fe@X0CX@X0Fit game and forfeit turns!");
    GotoXY(s, 22, 15);

    Countdown();

    EraseField(s, 8, 18, 66, "@X0F");
    // X has set the number to 6, so a question left that way gets no verdict and earns nothing,
    // even with a choice locked in.
    if (number <= 5) {
      ShowAt(s, 9, 18, "@X0EYou Are ");
      PaceWait(s, 1000);
      // A question left without a choice is wrong, even against a record
      // whose answer byte is a blank.
      if (choice != ' ' && choice == static_cast<char>(q.correct_answer)) {
        DisplayText(s, "@X8FCORRECT!@X01");
        PaceWait(s, 4000);
        todays_points = static_cast<int16_t>(todays_points + locked);
      } else {
        DisplayText(s, "@X8CWRONG!@X01");
        PaceWait(s, 4000);
      }
    }
    ++number;
    EraseField(s, 8, 6, 66, "@X0E");
    if (number <= 5) {
      for (int row = 9; row <= 12; ++row) EraseField(s, 12, row, 40, "@X0E");
      ShowAt(s, 22, 15, " ");
      ShowAt(s, 22, 16, "   ");
    } else {
      for (int row = 9; row <= 12; ++row) EraseField(s, 8, row, 45, "@X0E");
      EraseField(s, 8, 15, 20, "@X0F");
      EraseField(s, 8, 16, 25, "@X0F");
    }
    EraseField(s, 8, 18, 66, "@X0E");
    FlushInput(s);
  }

  // Eleven passes: 4 s at 100, then a second each at 100, 90 ... 10. Each
  // pass ends on its own schedule, counted from where the one before ended
  // (its deadline, or the key that ended it early), so the time spent
  // drawing between passes is not added to the countdown.
  void Countdown() {
    Session& s = game.s;
    int ticks = 11;
    int32_t wait = 4000;
    FlushInput(s);
    int64_t pass_start = NowMs(s.clock);
    while (!s.Ending() && ticks > 0) {
      int64_t deadline = pass_start + wait;
      uint8_t key = WaitForKeyUntil(s, deadline);
      pass_start = key == kKeyNothing ? std::min(deadline, NowMs(s.clock)) : NowMs(s.clock);
      if (!s.Ending() && key != kKeyNothing) {
        key = UpperAscii(key);
        // Pressing the chosen number again keeps the value it was locked in at; a different number
        // is locked in at the present value.
        if (key != static_cast<uint8_t>(choice) && key >= '1' && key <= '4') {
          ShowAt(s, 22, 15, "@X0E" + std::string(1, static_cast<char>(key)));
          GotoXY(s, 22, 16);
          EmitSpaces(s, 3);
          ShowAt(s, 22, 16, "@X0E" + IntText(value));
          locked = value;
          choice = static_cast<char>(key);
        } else if (key == 'X') {
          ticks = 0;
          number = 6;
        }
        // Drops keys typed ahead: each key, valid or not, ends a pass and would shorten the
        // countdown.
        FlushInput(s);
      }
      if (ticks == 11) {
        wait = 1000;
      } else {
        value = static_cast<int16_t>(value - 10);
      }
      ShowHeaderField(s, 42, 4, IntText(value));
      --ticks;
      // The value is 70 here, and 40 and 10 at the next two. The range shrinks with the list:
      // three wrong answers, then two, then one.
      if (ticks == 7) Vanish(s.random.Below(3));
      if (ticks == 4) Vanish(s.random.Below(2));
      if (ticks == 1) Vanish(0);
    }
  }

  // The wrong answer at place `r` (from 0) of the list leaves the screen.
  void Vanish(int32_t r) {
    if (r < 0 || r >= static_cast<int32_t>(wrong.size())) return;
    int k = wrong[static_cast<std::size_t>(r)];
    EraseField(game.s, 12, 8 + k, 31, "@X0F");
    GotoXY(game.s, 12, 8 + k);
    wrong.erase(wrong.begin() + r);
  }
};

}  // namespace

// Needs game.questions filled beforehand. The claim comes before the first question, so a caller
// who drops out midway has used up the day; the points made until then are still saved below.
GameErrorCode PlayRound(GameSession& game, bool* played_elsewhere) {
  Session& s = game.s;
  s.console.ClearScreen();
  GameErrorCode result = GameErrorCode::kNone;
  // The test the menu made used the record loaded at start-up; the stored
  // one decides, as the same caller may be on another node too.
  Claim claim = ClaimTodaysRound(game);
  if (claim == Claim::kAlreadyPlayed) {
    // Set to true here and not cleared on the other paths, so the caller has to start it at false.
    if (played_elsewhere) *played_elsewhere = true;
    return GameErrorCode::kNone;
  }
  if (claim == Claim::kFailed) result = GameErrorCode::kPlayerFile;
  if (s.Ending() || result != GameErrorCode::kNone) {
    DisplayText(s, "@X01");
    return result;
  }

  DrawFrame(s);
  ShowBoardName(game);
  int16_t todays_points = 0;
  FlushInput(s);
  ShowAt(s, 29, 18, "@X8F<@X0FPress any key to begin@X8F>");
  GetKeyWithin(s, 30000);
  EraseField(s, 29, 18, 30, "@X0E");

  int number = 1;
  while (!s.Ending() && number <= 5) {
    Question question(game, game.questions[static_cast<std::size_t>(number - 1)].record,
                      todays_points, number);
    question.Play();
  }

  GotoXY(s, 68, 3);
  EmitSpaces(s, 4);
  ShowAt(s, 69, 3, "@X0E " + IntText(todays_points));
  // One past the fifth record, even after an early exit. It may equal the record count, as
  // DrawQuestions takes it modulo the count: in a file of 5, 4 + 1 = 5 starts at 0 again.
  auto next_question = static_cast<int16_t>(game.questions[4].record_number + 1);
  ShowAt(s, 20, 12, "@X0AToday's Points: @X0F" + IntText(todays_points));
  // Unsigned addition wraps, where signed overflow would be undefined. This sum is only for
  // display; SaveRoundResult adds to the total in the file.
  int32_t total = static_cast<int32_t>(static_cast<uint32_t>(game.player.total_points) +
                                       static_cast<uint32_t>(todays_points));
  ShowAt(s, 43, 12, "@X0ATotal Points: @X0F" + LongText(total));
  EraseField(s, 8, 18, 66, "@X0F");
  ShowAt(s, 27, 18, "@X8F<@X0FPress any key to continue@X8F>@X0F");
  FlushInput(s);
  if (!s.Ending()) GetKeyWithin(s, 30000);

  game.pending_round = {true, todays_points, next_question};
  result = LandPendingRound(game);
  DisplayText(s, "@X01");
  return result;
}

// Does nothing when no round is due, so it can be called again at any time. A busy file also
// returns kNone, and the round stays due.
GameErrorCode LandPendingRound(GameSession& game) {
  GameSession::PendingRound& due = game.pending_round;
  if (!due.due) return GameErrorCode::kNone;
  bool busy = false;
  if (!SaveRoundResult(game, due.points, due.next_question, &busy)) {
    if (!busy) {
      due.due = false;
      return GameErrorCode::kPlayerFile;
    }
    // Kept for later; the screens show the total it will make.
    PlayerRecord projected = game.player;
    // The points go into a copy, so a second busy call projects from the same total: 400 + 90 is
    // 490 both times, not 580.
    projected.total_points = static_cast<int32_t>(static_cast<uint32_t>(projected.total_points) +
                                                  static_cast<uint32_t>(due.points));
    InsertIntoMonthTable(game.scores, projected);
    return GameErrorCode::kNone;
  }
  // Cleared before the high scores are tried: the points are in the player file by now, and a
  // round left due after a high-score failure would be added a second time.
  due.due = false;
  return RecordRoundInHighScores(game) ? GameErrorCode::kNone : GameErrorCode::kHighScoreFile;
}
