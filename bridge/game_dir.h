// The game directory as the servers see it: checked before they take
// callers (and before each call), and laid out afresh by --init-game.
#pragma once

#include <string>

// What the door needs of `dir`, looked at as the door's user: ZORB10.CNF
// with its three lines, QUESTION.DAT readable, writable and not empty, the
// directory writable (the door's write test) and the game's other files,
// where they are, readable and writable. False and `why` when the door
// could not run a game there.
bool CheckGameDir(const std::string& dir, std::string& why);

// Where the bundled question set is: share/quizzaro beside the directory of
// the running program (as installed, and in the build).
std::string BundledDataDir();

struct NewGame {
  std::string dir;
  std::string board_name;     // ZORB10.CNF's second line
  std::string questions;      // the QUESTION.DAT to copy
  std::string question_text;  // its QUESTION.TXT, copied when it is there
};

// Lays out a game directory: ZORB10.CNF (its lines explained after the
// third, which the door does not read), QUESTION.DAT and QUESTION.TXT, the
// directory mode 0750 and the files 0640 (the board's user reads and
// writes, its group reads). Refuses a directory that holds any of the
// game's files already: nothing is overwritten. False and `error`.
bool InitGameDir(const NewGame& game, std::string& error);

// The first line of the text a caller gets when the game cannot be played.
extern const char kGameUnavailable[];
