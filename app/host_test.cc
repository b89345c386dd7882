/*
 * Checks how a host picks the sysop's screen, sends output to it and gives it back, with a
 * pseudo-terminal or a pipe standing in for the real one. The tests hand the slave end to the host
 * as keyboard and screen and read what was drawn from the master end. Drawn frames and the pipe's
 * stream are held until the clock waits, so those tests wait once before reading. Whether a
 * terminal was put back is judged against modes saved before the host was built.
 */
#include "app/host.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

// A host installs the process handlers, so each test runs in a child
// process and reports through its exit code (0: all checks held).

namespace {

struct Pty {
  Pty() {
    openpty(&master, &slave, nullptr, nullptr, nullptr);
    // Lets a read with nothing pending return at once, which ends the drain loop and lets a test
    // check that no output came.
    fcntl(master, F_SETFL, O_NONBLOCK);
    tcgetattr(slave, &before);
  }
  ~Pty() {
    close(master);
    close(slave);
  }
  // Compares the local, input and output flags only; control flags and control characters are not
  // looked at.
  bool Unchanged() const {
    termios now{};
    tcgetattr(slave, &now);
    return now.c_lflag == before.c_lflag && now.c_iflag == before.c_iflag &&
           now.c_oflag == before.c_oflag;
  }
  int master = -1, slave = -1;
  termios before{};
};

// The volatile pointer keeps the compiler from dropping the store, and the attributes keep the
// sanitizers from reporting it first, so the fault reaches the host's own handler.
__attribute__((noinline, no_sanitize("undefined", "address"))) void WriteThroughNull() {
  volatile int* volatile p = nullptr;
  *p = 1;
}

bool Watching(const RealClock& clock, int fd) {
  const auto& w = clock.Watched();
  return std::find(w.begin(), w.end(), fd) != w.end();
}

TEST(HostDeathTest, TtyTerminalDrawnWithItsRows) {
  Pty pty;
  winsize ws{};
  ws.ws_row = 43;
  ws.ws_col = 80;
  // The size must be set before the host is built, since its constructor reads the rows. 43 cannot
  // be mistaken for the fallback of 25.
  ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &ws), 0);
  EXPECT_EXIT(
      {
        unsetenv("PCB");
        unsetenv("OVCRT");
        int code = 0;
        {
          Host host({.in_fd = pty.slave, .out_fd = pty.slave});
          if (host.terminal == nullptr || host.terminal->StreamOnly()) _exit(1);
          if (host.console.ScreenRows() != 43 || !host.console.DirectVideo()) code = 2;
          if (!Watching(host.clock, pty.slave)) code = 3;
          if (pty.Unchanged()) code = 4;  // raw mode is on
          host.console.Write("\x1b[2;3Hhello");
          // The frame is drawn when the program next waits.
          host.clock.WaitForInput(0);
          // The frame may arrive in several pieces: read what comes within
          // a short while.
          std::string seen;
          char buf[8192];
          pollfd p = {};
          p.fd = pty.master;
          p.events = POLLIN;
          while (seen.find("hello") == std::string::npos && poll(&p, 1, 200) > 0) {
            const ssize_t n = read(pty.master, buf, sizeof buf);
            if (n <= 0) break;
            seen.append(buf, static_cast<size_t>(n));
          }
          if (seen.find("hello") == std::string::npos) code = 5;
        }
        if (!pty.Unchanged()) code = 6;
        _exit(code);
      },
      testing::ExitedWithCode(0), "");
}

// OVCRT selects BIOS mode, so the console gets 25 rows although the window has 50. Start-up output
// is drained first; then the write is read back without any wait, with byte 0xDB arriving as
// U+2588.
TEST(HostDeathTest, BiosModeKeepsTwentyFiveRowsAndPassesThrough) {
  Pty pty;
  winsize ws{};
  ws.ws_row = 50;
  ws.ws_col = 80;
  ASSERT_EQ(ioctl(pty.master, TIOCSWINSZ, &ws), 0);
  EXPECT_EXIT(
      {
        setenv("OVCRT", "1", 1);
        Host host({.in_fd = pty.slave, .out_fd = pty.slave});
        char buf[8192];
        while (read(pty.master, buf, sizeof buf) > 0) {
        }
        host.console.Write("\x1b[1mA\xdb");
        const ssize_t n = read(pty.master, buf, sizeof buf);
        const bool passed = n > 0 && std::string(buf, static_cast<size_t>(n)) == "\x1b[1mA\u2588";
        _exit(host.console.DirectVideo()        ? 1
              : host.console.ScreenRows() != 25 ? 2
              : passed                          ? 0
                                                : 3);
      },
      testing::ExitedWithCode(0), "");
}

// A pipe is not a tty but passes fstat, so the stream terminal is chosen. The seven bytes are four
// of escape sequence, two letters and 0xDB, untranslated.
TEST(HostDeathTest, PipeGetsTheStream) {
  EXPECT_EXIT(
      {
        unsetenv("PCB");
        unsetenv("OVCRT");
        int p[2];
        if (pipe(p) != 0) _exit(9);
        int null_in = open("/dev/null", O_RDONLY);
        Host host({.in_fd = null_in, .out_fd = p[1]});
        if (host.terminal == nullptr || !host.terminal->StreamOnly()) _exit(1);
        if (host.console.ScreenRows() != 25) _exit(2);
        host.console.Write("\x1b[2Jhi");
        host.console.Write("\xdb");
        // The stream goes out in one piece when the program next waits.
        host.clock.Sleep(0);
        char buf[64];
        const ssize_t n = read(p[0], buf, sizeof buf);
        _exit(n == 7 && std::string(buf, 7) == "\x1b[2Jhi\xdb" ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

// The inner scope ends before the last check because _exit runs no destructors, and the destructor
// is what restores the modes.
TEST(HostDeathTest, CallerOnStdioIsHeadlessAndPutBack) {
  Pty pty;
  EXPECT_EXIT(
      {
        int code = 0;
        {
          Host host({.caller_on_stdio = true, .in_fd = pty.slave, .out_fd = pty.slave});
          if (host.terminal != nullptr || !host.console.Headless()) code = 1;
          if (!host.clock.Watched().empty()) code = 2;
          host.console.Write("nothing goes out");
          char buf[64];
          if (read(pty.master, buf, sizeof buf) > 0) code = 3;
          // The caller's line layer makes the tty raw ...
          termios raw = pty.before;
          cfmakeraw(&raw);
          tcsetattr(pty.slave, TCSANOW, &raw);
        }
        // ... and the host puts it back.
        _exit(pty.Unchanged() ? code : 4);
      },
      testing::ExitedWithCode(0), "");
}

TEST(HostDeathTest, CrashRestoresTheTty) {
  Pty pty;
  EXPECT_EXIT(
      {
        Host host({.in_fd = pty.slave, .out_fd = pty.slave});
        WriteThroughNull();
        _exit(0);
      },
      testing::ExitedWithCode(99), "");
  // Modes belong to the tty, not the process, so the parent sees what the crashed child's handler
  // left; no destructor ran there.
  EXPECT_TRUE(pty.Unchanged());
}

}  // namespace
