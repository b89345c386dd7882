// The door session: start-up, the BBS's interface files, time limits,
// shut-down and logging. The game calls these.
#pragma once

#include <cstdint>
#include <string_view>

struct Session;

// At load: defaults and the command-line fields. `args` without argv[0].
void InitDoorSession(Session& s, int argc, const char* const* argv);
// Opens the session; on any failure ends through the fatal exit.
bool DoorStartup(Session& s);
void DetectAnsi(Session& s);
// The end of the program; does not return (throws ProgramEnd with 0).
[[noreturn]] void DoorShutdown(Session& s, bool announce);

int16_t MinutesSinceLogon(Session& s);
int16_t MinutesLeft(Session& s);
int16_t MinutesToEvent(Session& s);
bool CheckEventTime(Session& s, bool at_start);
void CheckTimeLimit(Session& s);
void ShowTimeStatus(Session& s, bool with_used);
void AddCreditSeconds(Session& s, int32_t seconds);

void CheckCarrier(Session& s);
void WriteCallerLog(Session& s, std::string_view text);
void LogMessage(Session& s, std::string_view text, bool show);
