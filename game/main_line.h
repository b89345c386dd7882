// The game's main line: the start-up checks, the menu, and the way back to
// the board. RunGame is the program; it ends through ProgramEnd.
#pragma once

#include <cstdint>

struct GameSession;
enum class GameErrorCode : uint8_t;

inline constexpr const char* kGameConfigName = "ZORB10.CNF";
inline constexpr const char* kWriteTestName = "ZORBTMP.TMP";

// Start-up to shut-down for one caller. Expects InitDoorSession to have
// run; never returns (the door shut-down or an early exit throws
// ProgramEnd).
[[noreturn]] void RunGame(GameSession& game);

// ZORB10.CNF: BbsName from line 2 and kNone, or kConfigureFile.
GameErrorCode ReadGameConfig(GameSession& game);
// Creating and deleting ZORBTMP.TMP: false when the directory cannot be
// written.
bool WriteTest(GameSession& game);
// Loads the player, the high scores and today's questions; the code of the
// first failure.
GameErrorCode LoadGameData(GameSession& game);

void ShowReturning(GameSession& game, int row);
void ShowFileError(GameSession& game, GameErrorCode code);
void ShowExitMessage(GameSession& game);
void RunMenu(GameSession& game);
