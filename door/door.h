// The door session: start-up, the BBS's interface files (the time limits
// and the carrier watch are the call watch's, door/call_watch.h),
// shut-down and logging. The game calls these.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct Session;
struct CallerInfo;
struct EnvironmentSettings;

// ---------------------------------------------------------------------------
// Start-up.

// At load: defaults and the command-line fields. `argc` and `argv` as main()
// got them: argv[0] is the program, the arguments follow; `env` is what the
// program read from its environment.
void InitDoorSession(Session& s, int argc, const char* const* argv, const EnvironmentSettings& env);
// Opens the session; on any failure ends through the fatal exit. The result
// is that of the call watch's CheckEventTime(true).
bool DoorStartup(Session& s);
void DetectAnsi(Session& s);
// The made-up login of the sysop at the local keyboard.
void MakeLocalLogin(Session& s, bool write_log);
// Reads the first line of the configuration file and sets UseFossil.
void ChooseSerialDriver(Session& s);

// Opens the caller's line through Session::open_line (nothing for port 0 or
// a local login); a port that cannot be opened ends through the fatal exit.
void ComOpen(Session& s, int port);
// Closes the caller's line, if one is open.
void ComClose(Session& s);

// ---------------------------------------------------------------------------
// The BBS's interface files.

void ReadPcbSys(Session& s);
void ReadPcbDat(Session& s);
void ReadUserRecord(Session& s);
void WritePcbSys(Session& s);
void ReturnPcbSys(Session& s);
void ReturnPcbSysAbandoned(Session& s);
void WriteUserRecord(Session& s);
// True when no caller is logged in according to the image.
bool NoCallerInPcbSys(const CallerInfo& caller);
// The serial port number that a PCBOARD.DAT line 52 (cleaned) names.
int16_t ComPortFromLine(std::string_view line);

// ---------------------------------------------------------------------------
// Shut-down and logging.

// ComCarrier: a remote call without a line has none, a local session
// without one counts as having it. The call watch (door/call_watch.h)
// decides from it, and from the hang-up signal, whether the caller is gone.
bool LineCarrier(const Session& s);
// The end of the program; does not return (throws ProgramEnd with 0).
[[noreturn]] void DoorShutdown(Session& s, bool announce);
void LocalLogoff(Session& s, int16_t minutes_used);
void BbsLogoff(Session& s);
void DropCarrier(Session& s);
void GoOffHook(Session& s);
// One line from the modem within about a second, into CommandLine.
void ReadModemReply(Session& s);
void RunCommand(Session& s, std::string_view command);
void ReadDoorCommandFile(Session& s);
void ShowDoorResult(Session& s);

// The process's run-time error report no longer goes to this session.
void ForgetCrashSession(Session& s);

// The text of the shut-down banner line.
extern const char* const kDoorBanner;
