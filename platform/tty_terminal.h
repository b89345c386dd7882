// The sysop's terminal when the door runs on a tty: raw mode (put back on
// every way out), the screen model drawn by the renderer (and its bells
// rung), keys decoded to PC key bytes.
#pragma once

#include <termios.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/key_decoder.h"
#include "platform/renderer.h"
#include "platform/sysop_terminal.h"
#include "screen/screen_model.h"

class TtySysopTerminal : public SysopTerminal {
 public:
  // How long the rest of a key sequence may take after ESC before the ESC
  // counts as a key of its own.
  static constexpr int32_t kEscapeGraceMs = 50;

  // `in_fd` is the keyboard (-1: none), `out_fd` the screen. Both stay
  // owned by the caller. The clock serves the ESC grace period.
  TtySysopTerminal(int in_fd, int out_fd, Clock& clock);
  ~TtySysopTerminal() override;

  // Puts the tty in raw mode; false when it is not a tty.
  bool Open();

  // A keyboard found quiet (or read to its end) is looked at again only
  // after the program has begun another wait.
  bool KeyPressed() override;
  uint8_t ReadKey() override;
  int KeyFd() const override { return in_fd_; }
  void Draw(const ScreenModel& screen) override;
  void PassThrough(std::string_view bytes) override;
  void Flush() override;
  int Rows() const override;
  int Columns() const;
  void Restore() override;
  void Retake() override;

 private:
  void ReadAvailable();
  void WriteAll(std::string_view bytes);
  // The window's size, asked of the tty again only after a SIGWINCH.
  void UpdateSize() const;

  int in_fd_, out_fd_;
  int mode_fd_;  // the descriptor whose tty modes are changed
  Clock& clock_;
  KeyDecoder decoder_;
  std::string keys_;
  // The keyboard had nothing more when the clock had begun this many waits
  // (~0: not known).
  uint64_t quiet_at_wait_ = ~uint64_t{0};
  std::optional<ScreenModel> shown_;  // what the terminal shows, when known
  termios saved_{};
  bool opened_ = false;
  bool raw_ = false;
  int restore_slot_ = -1;
  mutable int rows_ = 25, columns_ = 80;
  mutable unsigned size_seen_ = ~0u;  // the resize count the size was read at
  unsigned drawn_resizes_ = 0;        // the resize count the last frame was drawn at
  int bells_rung_ = 0;                // the screen's bell count at the last frame
};
