#include "platform/tty_terminal.h"

#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/cp437.h"
#include "platform/process.h"

namespace {

// Rendition, autowrap and cursor back to the terminal's defaults.
constexpr char kResetTerminal[] = "\x1b[0m\x1b[?7h\x1b[?25h";

// Window resizes seen (SIGWINCH); a terminal reads its size again when
// this has moved on.
std::atomic<unsigned> g_resizes{0};

void CountResize(int) { g_resizes.fetch_add(1, std::memory_order_relaxed); }

void WatchResizes() {
  static std::atomic<bool> installed{false};
  if (installed.exchange(true)) return;
  InstallSignalHandler(SIGWINCH, CountResize, SA_RESTART);
}

}  // namespace

TtySysopTerminal::TtySysopTerminal(int in_fd, int out_fd, Clock& clock)
    : in_fd_(in_fd),
      out_fd_(out_fd),
      mode_fd_(in_fd >= 0 && isatty(in_fd) ? in_fd : out_fd),
      clock_(clock) {
  WatchResizes();
}

TtySysopTerminal::~TtySysopTerminal() {
  Restore();
  UnregisterTerminalRestore(restore_slot_);
}

bool TtySysopTerminal::Open() {
  if (!isatty(mode_fd_) || tcgetattr(mode_fd_, &saved_) != 0) return false;
  if (restore_slot_ < 0) {
    restore_slot_ = RegisterTerminalRestore(mode_fd_, saved_, kResetTerminal, out_fd_);
  }
  opened_ = true;
  Retake();
  return true;
}

// Raw mode: every key arrives as typed, Ctrl-C and Ctrl-\ included (no
// signals), CR stays CR, XON/XOFF are keys, output goes out unchanged, and
// a read with nothing waiting returns at once.
void TtySysopTerminal::Retake() {
  if (!opened_) return;
  termios raw = saved_;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
  raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
  raw.c_cflag |= CS8;
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  if (tcsetattr(mode_fd_, TCSANOW, &raw) == 0) raw_ = true;
  shown_.reset();    // someone else had the screen: draw it all again
  size_seen_ = ~0u;  // and it may have been resized meanwhile
}

void TtySysopTerminal::Restore() {
  if (!raw_) return;
  WriteAll(kResetTerminal);
  tcsetattr(mode_fd_, TCSANOW, &saved_);
  raw_ = false;
}

void TtySysopTerminal::UpdateSize() const {
  const unsigned resizes = g_resizes.load(std::memory_order_relaxed);
  if (resizes == size_seen_) return;
  size_seen_ = resizes;
  winsize ws{};
  const bool known = ioctl(out_fd_, TIOCGWINSZ, &ws) == 0;
  rows_ = known && ws.ws_row > 0 ? ws.ws_row : 25;
  columns_ = known && ws.ws_col > 0 ? ws.ws_col : 80;
}

int TtySysopTerminal::Rows() const {
  UpdateSize();
  return rows_;
}

int TtySysopTerminal::Columns() const {
  UpdateSize();
  return columns_;
}

void TtySysopTerminal::ReadAvailable() {
  if (in_fd_ < 0) return;
  for (;;) {
    pollfd p{in_fd_, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) {
      quiet_at_wait_ = clock_.WaitsBegun();
      return;
    }
    ssize_t n = 0;
    if (p.revents & POLLIN) {
      char buf[256];
      n = read(in_fd_, buf, sizeof buf);
      if (n > 0) {
        decoder_.Push(std::string_view(buf, static_cast<size_t>(n)), keys_);
        if (n == static_cast<ssize_t>(sizeof buf)) continue;
        quiet_at_wait_ = clock_.WaitsBegun();  // a short read took all there was
        return;
      }
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
    }
    if (n < 0 || (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
      // The keyboard is gone (its terminal hung up): stop polling it, or
      // every wait would return at once.
      clock_.Unwatch(in_fd_);
      in_fd_ = -1;
    }
    return;
  }
}

bool TtySysopTerminal::KeyPressed() {
  // The keyboard found with nothing more to give is asked again once the
  // program has waited: a wait ends at a key, so none is left longer than
  // the work in hand, and the looks in between could only find nothing.
  if (keys_.empty() && !decoder_.Pending() && clock_.WaitsBegun() == quiet_at_wait_) return false;
  if (keys_.empty()) ReadAvailable();
  if (keys_.empty() && decoder_.Pending()) {
    // ESC, or the start of a sequence: give the rest a moment to come.
    const int64_t start = clock_.MonotonicMs();
    for (;;) {
      const auto waited = static_cast<int32_t>(clock_.MonotonicMs() - start);
      if (waited >= kEscapeGraceMs) break;
      pollfd p{in_fd_, POLLIN, 0};
      if (poll(&p, 1, 0) > 0) {
        ReadAvailable();
        if (!decoder_.Pending()) break;
        continue;
      }
      clock_.WaitForInput(kEscapeGraceMs - waited);
    }
    if (decoder_.Pending()) decoder_.Timeout(keys_);
  }
  return !keys_.empty();
}

uint8_t TtySysopTerminal::ReadKey() {
  if (!KeyPressed()) return 0;
  const auto k = static_cast<uint8_t>(keys_.front());
  keys_.erase(0, 1);
  return k;
}

void TtySysopTerminal::Draw(const ScreenModel& screen) {
  // A window that changed size may have scrolled, reflowed or blanked what
  // it showed: the frame after a resize is drawn whole.
  const unsigned resizes = g_resizes.load(std::memory_order_relaxed);
  if (resizes != drawn_resizes_) shown_.reset();
  drawn_resizes_ = resizes;
  const Renderer renderer(Columns(), Rows());
  std::string bytes = renderer.Frame(shown_ ? &*shown_ : nullptr, screen);
  // The screen counts the bells it was sent; the terminal rings once for
  // any number of them since the last frame (a frame is at most 1/60 s).
  if (screen.Bells() > bells_rung_) bytes += '\a';
  bells_rung_ = screen.Bells();
  if (!bytes.empty()) WriteAll(bytes);
  shown_ = screen;
}

void TtySysopTerminal::Flush() {
  // Resized while the program waits with nothing new to show: the last
  // frame again, on the new size.
  if (shown_ && g_resizes.load(std::memory_order_relaxed) != drawn_resizes_) {
    const ScreenModel last = *shown_;
    Draw(last);
  }
}

void TtySysopTerminal::PassThrough(std::string_view bytes) {
  WriteAll(Cp437StreamToUtf8(bytes));
  shown_.reset();
}

// One write where the tty takes it all; a terminal that is gone (EIO after
// its hang-up) gets nothing more.
void TtySysopTerminal::WriteAll(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(out_fd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EAGAIN) {
      // Someone made the descriptor non-blocking: wait for room, briefly.
      pollfd p{out_fd_, POLLOUT, 0};
      if (poll(&p, 1, 1000) <= 0) return;
    } else {
      return;
    }
  }
}
