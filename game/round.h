// The question round: the day's five questions on the play screen, each
// counting down from 100 points while the wrong answers vanish.
#pragma once

#include <cstdint>

struct GameSession;
enum class GameErrorCode : uint8_t;

// Plays the round and saves its outcome: kNone, kPlayerFile or
// kHighScoreFile. When the stored record shows that the caller has played
// today already (on another node, after this one loaded it), no round is
// played, nothing is written, the answer is kNone and `played_elsewhere`
// is set.
GameErrorCode PlayRound(GameSession& game, bool* played_elsewhere = nullptr);

// Saves a round's result that is still due (GameSession::pending_round):
// the player's record, then the high-score table. kNone when it is saved,
// or may still be saved later (another node keeps PLAYER.DAT's section; it
// stays due, and the session's table shows it as it will be), else
// kPlayerFile or kHighScoreFile.
GameErrorCode LandPendingRound(GameSession& game);
