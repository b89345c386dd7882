// The month's standings as two bulletin files for the board: ZORBBLT.ANS
// with ANSI colours and ZORBBLT.ASC in plain text, plus the pieces they
// share with the score screen (the shortened names and the footer line).
#pragma once

#include <string>
#include <string_view>

struct GameSession;
struct HighScores;
struct HighScoreRecord;

inline constexpr const char* kAnsiBulletinName = "ZORBBLT.ANS";
inline constexpr const char* kAsciiBulletinName = "ZORBBLT.ASC";
inline constexpr const char* kScoresTitle = "TALLOWBROOK QUIZZARO SCORES Game Resets Monthly";

// The footer of the score screen and both bulletins: 76 characters, kept in
// an encoded form and decoded on every use.
std::string FooterLine();

// A name cut to at most 20 characters: a longer one becomes its initial,
// ". " and what follows its first blank.
std::string ShortenName(std::string_view name);
// The name shown for the all-time high and last month's winner.
std::string ShownName(const HighScoreRecord& r);

std::string AnsiBulletin(const HighScores& scores);
std::string AsciiBulletin(const HighScores& scores);

// Replaces both files (ZORBBLT.ASC is not written when ZORBBLT.ANS fails).
bool WriteBulletins(GameSession& game);
