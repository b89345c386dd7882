// The sysop's "terminal" when standard output is a pipe or a file: the
// console's byte stream is written unchanged (CP437, as a log keeps it),
// nothing is drawn and there are no keys.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/sysop_terminal.h"

class StreamSysopTerminal : public SysopTerminal {
 public:
  explicit StreamSysopTerminal(int out_fd) : out_fd_(out_fd) {}
  ~StreamSysopTerminal() override { Flush(); }

  bool KeyPressed() override { return false; }
  uint8_t ReadKey() override { return 0; }
  void Draw(const ScreenModel&) override {}
  void PassThrough(std::string_view bytes) override;
  bool StreamOnly() const override { return true; }
  void Flush() override;
  void Restore() override { Flush(); }

 private:
  // The bytes are collected up to this many before they are written.
  static constexpr std::size_t kBlock = 16384;
  int out_fd_;
  std::string held_;
  bool broken_ = false;  // the reader went away: write nothing more
};
