// The question round: the day's five questions on the play screen, each
// counting down from 100 points while the wrong answers vanish.
#pragma once

#include <cstdint>

struct GameSession;

// Plays the round and saves its outcome. Returns the GameErrorCode: 0, 1
// (player file) or 3 (high-score file).
uint8_t PlayRound(GameSession& game);
