/*
 * Drives the installed handlers with real faults, raised signals and a POSIX timer, and judges
 * each child by its exit code and, for some crash cases, its stderr. Code 99 means that a crash
 * path ended the process; other codes show that a fault was survived or which check failed. The
 * terminal tests open the pty pair in the parent, so the modes a dead child left behind can still
 * be read there.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "platform/real_clock.h"

// Every test runs in a child process (a death test), so the handlers never
// touch the test runner itself.

namespace {

// The output must fit the patterns below: %08x pads to eight lower-case digits, as [0-9a-f]{8}
// expects.
void ReportCrash(int number, uint32_t address) {
  fprintf(stderr, "crash %d at %08x\n", number, address);
  _exit(99);
}

// The faults must reach the process as signals, also in a sanitizer build.
#define REAL_FAULT __attribute__((noinline, no_sanitize("undefined", "address")))

// A callback that faults in turn. The pointer itself is volatile, so the compiler can't see that
// it is null and drop the store.
REAL_FAULT void CrashAgain(int, uint32_t) {
  volatile int* volatile p = nullptr;
  *p = 1;
}

// Volatile operands keep the division at run time. On x86 it traps as SIGFPE with an integer code,
// which FaultNumber answers with its default, 200.
REAL_FAULT int DivideByZero() {
  volatile int zero = 0;
  volatile int one = 1;
  volatile int result = one / zero;
  return result;
}

REAL_FAULT void WriteThroughNull() {
  volatile int* volatile p = nullptr;
  *p = 7;
}

// Only the first two cases check the address: a raised signal reports a place inside the library's
// raise. The out-of-memory case calls the installed new-handler directly, so no memory has to be
// used up.
TEST(ProcessDeathTest, RuntimeErrorsReachTheCallback) {
  struct {
    const char* name;
    void (*fault)();
    const char* expect;
  } cases[] = {
      {"division", [] { DivideByZero(); }, "crash 200 at [0-9a-f]{8}"},
      {"null pointer", WriteThroughNull, "crash 204 at [0-9a-f]{8}"},
      {"bus", [] { raise(SIGBUS); }, "crash 204"},
      {"illegal", [] { raise(SIGILL); }, "crash 204"},
      {"out of memory", [] { std::get_new_handler()(); }, "crash 203"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EXIT(
        {
          InstallProcessHandlers(ReportCrash);
          c.fault();
          _exit(0);
        },
        testing::ExitedWithCode(99), c.expect);
  }
}

TEST(ProcessDeathTest, FaultAddressIsTheInstruction) {
  // The reported address lies inside the function that faulted.
  EXPECT_EXIT(
      {
        InstallProcessHandlers([](int, uint32_t address) {
          // Cut to 32 bits just as FaultSignal cuts the instruction pointer, so the two compare
          // even when code is loaded above 4 GB.
          const auto start = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&WriteThroughNull));
          // The unsigned difference checks both ends at once: 16 bytes past the start gives 16 and
          // passes, 16 bytes before it wraps to 0xFFFFFFF0 and fails.
          _exit(address - start < 256 ? 99 : 1);
        });
        WriteThroughNull();
        _exit(0);
      },
      testing::ExitedWithCode(99), "");
}

// The division enters Crash with g_crashing at 0 and runs the callback; its null write enters
// Crash again, finds 1 and goes straight to DefaultCrash instead of calling the callback a second
// time.
TEST(ProcessDeathTest, FaultInsideCallbackStillEnds99) {
  EXPECT_EXIT(
      {
        InstallProcessHandlers(CrashAgain);
        DivideByZero();
        _exit(0);
      },
      testing::ExitedWithCode(99), "");
}

TEST(ProcessDeathTest, DefaultCrashRestoresTerminal) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios saved{};
  ASSERT_EQ(tcgetattr(slave, &saved), 0);
  // Raw mode clears ECHO, so it must be set at the start for the comparison below to prove that
  // anything was put back.
  ASSERT_TRUE(saved.c_lflag & ECHO);
  EXPECT_EXIT(
      {
        InstallProcessHandlers();
        RegisterTerminalRestore(slave, saved, "\x1b[?25h");
        termios raw = saved;
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        WriteThroughNull();
        _exit(0);
      },
      testing::ExitedWithCode(99), "");
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, saved.c_lflag);
  EXPECT_EQ(after.c_iflag, saved.c_iflag);
  char buf[16] = {};
  // Without O_NONBLOCK a missing reset string would hang the test in read() rather than fail it.
  fcntl(master, F_SETFL, O_NONBLOCK);
  // The reset string is six bytes: escape, [, ?, 2, 5, h. No reset_fd was given, so it went to the
  // slave and comes out at the master.
  EXPECT_EQ(read(master, buf, sizeof buf), 6);
  EXPECT_STREQ(buf, "\x1b[?25h");
  close(master);
  close(slave);
}

// Needs exit(), not _exit(), because the restore is an atexit handler; code 3 must survive it. The
// second registration reuses the slot that was just freed.
TEST(ProcessDeathTest, RestoreAtExitAndUnregister) {
  int master = -1, slave = -1;
  ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
  termios saved{};
  ASSERT_EQ(tcgetattr(slave, &saved), 0);
  EXPECT_EXIT(
      {
        InstallProcessHandlers();
        int gone = RegisterTerminalRestore(slave, saved, "gone");
        UnregisterTerminalRestore(gone);
        RegisterTerminalRestore(slave, saved);
        termios raw = saved;
        cfmakeraw(&raw);
        tcsetattr(slave, TCSANOW, &raw);
        exit(3);
      },
      testing::ExitedWithCode(3), "");
  termios after{};
  ASSERT_EQ(tcgetattr(slave, &after), 0);
  EXPECT_EQ(after.c_lflag, saved.c_lflag);
  close(master);
  close(slave);
}

// With the read end closed, the write raises SIGPIPE; the handler returns and write() reports
// EPIPE. Code 4 would mean that one of these signals had set the hangup flag.
TEST(ProcessDeathTest, InterruptQuitAndPipeDoNotEnd) {
  EXPECT_EXIT(
      {
        InstallProcessHandlers(ReportCrash);
        raise(SIGINT);
        raise(SIGQUIT);
        int p[2];
        if (pipe(p) != 0) _exit(1);
        close(p[0]);
        if (write(p[1], "x", 1) != -1 || errno != EPIPE) _exit(2);
        _exit(HangupSignalled() ? 4 : 0);
      },
      testing::ExitedWithCode(0), "");
}

// A report that never finishes (here: it blocks for good, as one caught in
// a lock of the code that faulted would) still ends the process with 99
// once the bound has passed.
TEST(ProcessDeathTest, AHangingReportEndsWithinItsBound) {
  EXPECT_EXIT(
      {
        SetCrashBound(1);
        InstallProcessHandlers([](int, uint32_t) {
          // An empty mask lets SIGALRM through while suspended; its handler ends the process, so
          // the loop is not resumed.
          sigset_t none;
          sigemptyset(&none);
          for (;;) sigsuspend(&none);
        });
        WriteThroughNull();
        _exit(1);
      },
      testing::ExitedWithCode(99), "");
}

// The flag is cleared after SIGTERM so that code 3 can only speak of SIGHUP. The timer is made in
// the child because fork() doesn't pass timers on. Nothing is watched, so only the signal can end
// the wait before its 5 seconds.
TEST(ProcessDeathTest, HangupSetsFlagAndWakesAWait) {
  EXPECT_EXIT(
      {
        InstallProcessHandlers(ReportCrash);
        raise(SIGTERM);
        if (!HangupSignalled()) _exit(1);
        ClearHangupSignalled();
        // A SIGHUP 10 ms into a 5-second wait ends the wait.
        sigevent ev{};
        ev.sigev_notify = SIGEV_SIGNAL;
        ev.sigev_signo = SIGHUP;
        timer_t timer;
        if (timer_create(CLOCK_REALTIME, &ev, &timer) != 0) _exit(2);
        itimerspec in{};
        in.it_value.tv_nsec = 10 * 1000 * 1000;
        timer_settime(timer, 0, &in, nullptr);
        RealClock clock;
        const int64_t start = WallClockMs();
        clock.WaitForInput(5000);
        const int64_t took = WallClockMs() - start;
        if (!HangupSignalled()) _exit(3);
        _exit(took < 1000 ? 0 : 4);
      },
      testing::ExitedWithCode(0), "");
}

}  // namespace
