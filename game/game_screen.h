// Pieces every screen of the game uses.
#pragma once

#include <string_view>

struct Session;

// Positions (column, row), sends the colour code, then `count` blanks; the
// cursor stays behind the last blank.
void EraseField(Session& s, int column, int row, int count, std::string_view colour);
// GotoXY then DisplayText.
void ShowAt(Session& s, int column, int row, std::string_view text);
// Waits for a key with GetKeyWithin 30000 up to `times` times, stopping at
// the first key or once the session is ending.
void AwaitKey(Session& s, int times);
// A pause of the game's pace: `ms` from now, ended at once when the
// session is ending (a hang-up must not hold up the saving of the round).
// Keys typed meanwhile are read and dropped, as the game throws them away
// after every pause anyway.
void PaceWait(Session& s, int32_t ms);
