// The one way out of the program. Code deep inside the door that must end
// the program (the fatal exit, the door shut-down, the converter's error
// stop) throws ProgramEnd; main() catches it, restores the sysop's terminal,
// closes what is open and returns the code. Tests catch it too, so a whole
// session, fatal errors included, runs inside one test process.
#pragma once

struct ProgramEnd {
  int code;
};

[[noreturn]] inline void EndProgram(int code) { throw ProgramEnd{code}; }
