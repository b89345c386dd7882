// The question round: the day's five questions on the play screen, each
// counting down from 100 points while the wrong answers vanish.
#pragma once

#include <cstdint>

struct GameSession;

// What PlayRound answers when the stored record shows that the caller has
// played today already (on another node, after this one loaded it): no
// round was played and nothing was written.
inline constexpr uint8_t kAlreadyPlayedToday = 0xFF;

// Plays the round and saves its outcome. Returns the GameErrorCode: 0, 1
// (player file) or 3 (high-score file), or kAlreadyPlayedToday.
uint8_t PlayRound(GameSession& game);

// Saves a round's result that is still due (GameSession::pending_round):
// the player's record, then the high-score table. 0 when it is saved, or
// may still be saved later (another node keeps PLAYER.DAT's section; it
// stays due, and the session's table shows it as it will be), else the
// GameErrorCode (1 or 3).
uint8_t LandPendingRound(GameSession& game);
