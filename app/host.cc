#include "app/host.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/stream_terminal.h"
#include "platform/tty_terminal.h"

namespace {

constexpr int32_t kFrameIntervalMs = 1000 / 60;

}  // namespace

std::unique_ptr<SysopTerminal> Host::PickTerminal(const HostOptions& o) {
  if (o.caller_on_stdio) return nullptr;
  if (isatty(o.out_fd)) {
    auto tty = std::make_unique<TtySysopTerminal>(isatty(o.in_fd) ? o.in_fd : -1, o.out_fd, clock);
    if (tty->Open()) return tty;
    return nullptr;
  }
  struct stat st {};
  if (fstat(o.out_fd, &st) == 0) return std::make_unique<StreamSysopTerminal>(o.out_fd);
  return nullptr;  // standard output is closed
}

Host::Host(const HostOptions& o)
    : terminal((InstallProcessHandlers(o.crash), PickTerminal(o))), console(terminal.get()) {
  if (o.caller_on_stdio && isatty(o.in_fd) && tcgetattr(o.in_fd, &caller_saved_) == 0) {
    // The line on a tty gets its own modes from the serial layer; what
    // they were is put back on every way out.
    caller_tty_fd_ = o.in_fd;
    caller_slot_ = RegisterTerminalRestore(caller_tty_fd_, caller_saved_);
  }
  if (terminal != nullptr && terminal->KeyFd() >= 0) clock.Watch(terminal->KeyFd());
  // The sysop's screen is drawn at most 60 times a second, and whenever the
  // program waits; the stream of a log goes out in large pieces then too.
  console.SetFramePacing(MonotonicClockMs, kFrameIntervalMs);
  clock.SetBeforeWait([this](bool sleeping) { return console.Flush(sleeping); });
  const bool bios = ConsoleBiosMode(std::getenv("PCB"), std::getenv("OVCRT"));
  const bool drawn = terminal != nullptr && !terminal->StreamOnly();
  console.Init(bios, !bios && drawn ? terminal->Rows() : 25);
}

Host::~Host() {
  clock.SetBeforeWait(nullptr);
  Restore();
  if (terminal != nullptr && terminal->KeyFd() >= 0) clock.Unwatch(terminal->KeyFd());
  UnregisterTerminalRestore(caller_slot_);
}

void Host::Restore() {
  console.Flush(true);  // the last frame before anyone else has the screen
  if (terminal != nullptr) terminal->Restore();
  if (caller_tty_fd_ >= 0) tcsetattr(caller_tty_fd_, TCSANOW, &caller_saved_);
}

void Host::Retake() {
  if (terminal != nullptr) terminal->Retake();
  console.Refresh();  // the command wrote over the screen: draw it again
}

std::function<void(std::string_view)> Host::ConsoleLines() {
  return [this](std::string_view line) {
    console.Write(line);
    console.Write("\r\n");
  };
}
