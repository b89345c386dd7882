// Pieces every screen of the game uses.
#pragma once

#include <cstdint>
#include <string_view>

struct Session;

// Positions (column, row), sends the colour code, then `count` blanks; the
// cursor stays behind the last blank.
void EraseField(Session& s, int column, int row, int count, std::string_view colour);
// GotoXY then DisplayText.
void ShowAt(Session& s, int column, int row, std::string_view text);
// Waits for a key until `deadline_ms` (NowMs); a key the session itself
// takes (a sysop function key, which GetKey answers with 255) does not end
// the wait, so the sysop's keys never count as the caller's silence.
uint8_t WaitForKeyUntil(Session& s, int64_t deadline_ms);
// A wait of `ms` for the caller's key, in that sense: 255 only when the
// time has run out (or the session is ending).
uint8_t GetKeyWithinSilence(Session& s, int32_t ms);
// Waits for a key 30 seconds at a time up to `times` times, stopping at the
// first key or once the session is ending.
void AwaitKey(Session& s, int times);
// A pause of the game's pace or a screen's: `ms` from now, ended at once
// when the caller is gone (nobody watches, and the host may kill the door
// before the saving). A call that ended with the caller still on line (time
// limit, keyboard time-out) keeps the pause, so what is on the screen can
// still be read. Keys typed meanwhile are read and dropped, as the game
// throws them away after every pause anyway.
void PaceWait(Session& s, int32_t ms);
