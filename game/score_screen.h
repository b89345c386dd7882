// The month's standings on the caller's screen.
#pragma once

struct GameSession;

// Draws the score screen from the session's table and waits for a key (at
// most 90 seconds).
void ShowScores(GameSession& game);
