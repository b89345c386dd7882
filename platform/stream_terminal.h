// The sysop's "terminal" when standard output is a pipe or a file: the
// console's byte stream is written unchanged (CP437, as a log keeps it),
// nothing is drawn and there are no keys.
#pragma once

#include <string_view>

#include "platform/sysop_terminal.h"

class StreamSysopTerminal : public SysopTerminal {
 public:
  explicit StreamSysopTerminal(int out_fd) : out_fd_(out_fd) {}

  bool KeyPressed() override { return false; }
  uint8_t ReadKey() override { return 0; }
  void Draw(const ScreenModel&) override {}
  void PassThrough(std::string_view bytes) override;
  bool StreamOnly() const override { return true; }

 private:
  int out_fd_;
  bool broken_ = false;  // the reader went away: write nothing more
};
