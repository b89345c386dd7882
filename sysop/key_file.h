// Keys from a file (the sysop's Alt-I): the bytes of a file the sysop
// names, read a chunk at a time, given as if typed at the local keyboard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "sysop/watch_server.h"
#include "terminal/session.h"

class KeyFile : public KeySource {
 public:
  explicit KeyFile(Session& s) : s_(s) {}
  ~KeyFile() override { Close(); }
  KeyFile(const KeyFile&) = delete;
  KeyFile& operator=(const KeyFile&) = delete;

  // False when there is no such file or it cannot be opened.
  bool Open(const std::string& name);
  void Close();
  bool IsOpen() const { return handle_ != -1; }
  // Closes the file at its end; a read that fails is run-time error 100.
  bool KeyWaiting() override;
  uint8_t TakeKey() override;

 private:
  Session& s_;
  int handle_ = -1;
  std::string buffer_;
  std::size_t pos_ = 0;
};
