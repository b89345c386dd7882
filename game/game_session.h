// The game's own state for one run: its configuration, today's date, the
// first file error met, the caller's player record, the high scores and the
// five questions of the day. It rides on the door's Session, which carries
// the devices (clock, files, console, line) and the caller.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "game/high_scores.h"
#include "game/player_file.h"
#include "game/questions.h"
#include "model/counted_string.h"
#include "platform/clock.h"

struct Session;

struct GameConfig {
  CountedString<80> bbs_name;  // BbsName: "@X0C" and line 2 of ZORB10.CNF
};

// The game's file failures, each with its line on the error screen.
enum class GameErrorCode : uint8_t {
  kNone = 0,
  kPlayerFile = 1,
  kQuestionFile = 2,
  kHighScoreFile = 3,
  kBulletinFile = 4,
  kConfigureFile = 5,
  kNoQuestionFile = 6,
};

struct GameSession {
  explicit GameSession(Session& session) : s(session) {}

  Session& s;
  GameConfig config;
  CountedString<8> today;  // Today, MM-DD-YY
  GameErrorCode error_code = GameErrorCode::kNone;
  PlayerRecord player;  // the caller's record
  HighScores scores;    // HighScores
  std::array<DrawnQuestion, 5> questions{};

  // Where the game's files lie: empty for the current directory (the
  // program itself); tests point it at a directory of their own, ending in
  // a separator.
  std::string dir;
  // How long a node waits for another node's exclusive section on the
  // shared files before it gives up with the file error of the operation.
  int32_t lock_wait_ms = 10000;
  // Set once another node kept the high-score section past the bound: the
  // later waits of this run for it are short, as the caller should not sit
  // through the same stall again (the table is that node's to finish).
  bool high_scores_stalled = false;

  // A round's result that could not be saved yet because another node kept
  // PLAYER.DAT's section past the bound; tried again when the caller leaves.
  struct PendingRound {
    bool due = false;
    int32_t points = 0;
    int16_t next_question = 0;
  } pending_round;

  std::string Path(std::string_view name) const { return dir + std::string(name); }
};

// Milliseconds since 1970-01-01 of a local date and time.
int64_t AbsoluteMs(const CivilTime& t);
// Milliseconds for deadlines: the monotonic clock, which goes on through
// midnight and does not move when the wall clock is set.
int64_t NowMs(Clock& clock);
