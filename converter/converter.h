// ZORBCONV: the sysop's converter between the editable question text
// QUESTION.TXT (six lines a question) and the game's record file
// QUESTION.DAT, setting aside groups that break the field limits in
// BADQUEST.TXT. All three files are in the current directory; everything
// shown goes through the local console.
#pragma once

#include <functional>
#include <string>
#include <vector>

class Clock;
class DosFiles;
class LocalConsole;

// Runs one command line (the arguments without the program name): "/D" or
// "/d" converts text to records, "/T" or "/t" records to text, anything
// else shows the usage screen. Error stops end the run early. Always 0.
// `hung_up` tells that the sysop's terminal has gone (SIGHUP, SIGTERM),
// which ends a wait for Enter.
int RunConverter(LocalConsole& console, Clock& clock, DosFiles& files,
                 const std::vector<std::string>& args, std::function<bool()> hung_up);

// The notice line of the usage screen, decoded from its stored form
// (76 characters).
std::string UsageNotice();
