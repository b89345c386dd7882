// Process-wide signal handling: the only global state of the program.
//
//  - SIGINT, SIGQUIT (Ctrl-C, Ctrl-\ on the controlling tty) and SIGPIPE
//    are caught by handlers that return at once: they never end the
//    program, and a write to a closed pipe fails with EPIPE instead. A
//    handler rather than SIG_IGN, so that commands the door starts get the
//    default actions back.
//  - SIGTERM and SIGHUP set the flag HangupSignalled(). They are installed
//    without SA_RESTART, so a wait blocked in poll() wakes with EINTR and
//    the door can notice that the call is over.
//  - SIGFPE, SIGSEGV, SIGBUS and SIGILL are run-time errors: the crash
//    callback gets an error number and the code address (low 32 bits of the
//    faulting instruction's address). Numbers: SIGFPE 200 "Division by
//    zero" (205/206/207 for a floating-point overflow, underflow or invalid
//    operation when the kernel says so), SIGSEGV and SIGBUS 204 "Bad pointer
//    operation", SIGILL 204 as well: on a sound binary an illegal
//    instruction means a jump through a bad code pointer or a trap.
//    Out of memory (the new-handler) is 203 "Heap overflow".
//  - A registry of terminals to put back on every way out (crash, atexit,
//    the host's destructor); putting back is async-signal-safe.
#pragma once

#include <termios.h>

#include <cstdint>

// Called on a run-time error with the error number and the code address.
// It must not return; if it does, the terminals are restored and the
// process ends with exit code 99. It may run inside a signal handler: it
// should do only what is needed for the fatal exit and then _exit(99).
using CrashCallback = void (*)(int error_number, uint32_t address);

// Installs every handler above, once; a later call only sets the callback.
// A null callback leaves the one in force (at first the default: restore
// the terminals and _exit(99)). Then unblocks SIGTERM, SIGHUP, SIGINT,
// SIGQUIT and SIGPIPE, which a parent may have kept blocked across exec so
// that none arrives before the handlers: one that is pending is handled
// now. The program's first statement calls it.
void InstallProcessHandlers(CrashCallback crash = nullptr);
// Sets the callback; null goes back to the default.
void SetCrashCallback(CrashCallback crash);
// The callback runs under this bound (SIGALRM): past it the terminals are
// restored and the process ends with 99, whatever the callback was doing.
// Room for the fatal exit's 15-second pause and its report.
inline constexpr unsigned kCrashBoundSeconds = 20;
void SetCrashBound(unsigned seconds);  // for tests

// Puts `handler` in for `sig` with `flags` (SA_RESTART or 0) and an empty
// mask. Async-signal-safe.
void InstallSignalHandler(int sig, void (*handler)(int), int flags);

// SIGTERM or SIGHUP has arrived.
bool HangupSignalled();
void ClearHangupSignalled();  // for tests

// Terminals to put back. `reset` (at most 31 bytes, may be null) is written
// before the modes are restored, e.g. to show the cursor again, to
// `reset_fd` (-1: to `fd`). Answers a slot number, or -1 when the registry
// is full.
int RegisterTerminalRestore(int fd, const termios& saved, const char* reset = nullptr,
                            int reset_fd = -1);
void UnregisterTerminalRestore(int slot);
// Puts every registered terminal back. Async-signal-safe.
void RestoreTerminals();

// Gives the free pages of the heap back to the system: what the work since
// the last wait allocated and freed again stays resident otherwise, in
// every session, until the process ends. For a moment when nothing is
// being done (a caller who has not typed for a second).
void ReturnFreeMemory();
