// The question round: the day's five questions on the play screen, each
// counting down from 100 points while the wrong answers vanish.
#pragma once

#include <cstdint>

struct GameSession;
enum class GameErrorCode : uint8_t;

// Plays the round and saves its outcome: kNone, kPlayerFile or
// kHighScoreFile.
GameErrorCode PlayRound(GameSession& game);
