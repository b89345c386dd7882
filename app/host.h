// What a program's main() stands on: the process handlers, the real clock
// and random source, the sysop's terminal and the local console on it.
// Everything is put back in the destructor, and on a crash or exit() by
// the process handlers.
//
//   int main(int argc, char** argv) {
//     Host host;
//     try { ... RunDoor(host.clock, host.random, host.console, ...); }
//     catch (const ProgramEnd& end) { return end.code; }
//   }
#pragma once

#include <termios.h>

#include <functional>
#include <memory>
#include <string_view>

#include "platform/process.h"
#include "platform/random.h"
#include "platform/real_clock.h"
#include "platform/sysop_terminal.h"
#include "terminal/console.h"

struct HostOptions {
  // The caller's line is on standard input and output: the sysop gets no
  // screen and no keys, and standard input is never read here.
  bool caller_on_stdio = false;
  CrashCallback crash = nullptr;  // null: restore the terminals, exit 99
  int in_fd = 0;                  // the sysop's keyboard
  int out_fd = 1;                 // the sysop's screen
};

struct Host {
  explicit Host(const HostOptions& options = {});
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Puts the terminals back (before a command is run, or at the end) and
  // takes them again.
  void Restore();
  void Retake();

  // Writes each line it is given on a line of its own on the local console
  // (the file layer's failure lines).
  std::function<void(std::string_view)> ConsoleLines();

  RealClock clock;
  StdRandom random;
  std::unique_ptr<SysopTerminal> terminal;  // null: headless
  LocalConsole console;

 private:
  std::unique_ptr<SysopTerminal> PickTerminal(const HostOptions& options);
  int caller_tty_fd_ = -1;  // the caller's tty on stdio, to put back
  termios caller_saved_{};
  int caller_slot_ = -1;
};
