// The sysop's own terminal, where the local console is drawn and the local
// keyboard is read. The real one is a tty in raw mode; tests use the fake.
#pragma once

#include <cstdint>
#include <string_view>

class ScreenModel;  // screen/screen_model.h

class SysopTerminal {
 public:
  virtual ~SysopTerminal() = default;

  // The local keyboard. Extended keys (function keys, arrows, Home, End,
  // PgUp, PgDn, Ins, Del, Alt-letters) read as 0 followed by the PC scan
  // code; a lone ESC is a key.
  virtual bool KeyPressed() = 0;
  virtual uint8_t ReadKey() = 0;
  // KeyPressed as asked between pieces of output, many times a screen: a
  // terminal may answer false for a key typed since the program last
  // waited (the next wait ends at it and it is read then).
  virtual bool KeyPressedInPassing() { return KeyPressed(); }
  // Descriptor the clock polls for local keys; -1 when there is none.
  virtual int KeyFd() const { return -1; }

  // Direct video: bring the terminal up to date with the screen model.
  virtual void Draw(const ScreenModel& screen) = 0;
  // BIOS mode (and headless output to a pipe or file): the byte stream the
  // console received, in order.
  virtual void PassThrough(std::string_view bytes) = 0;
  // Whether the console should use PassThrough rather than Draw whatever
  // the output mode (a pipe or a file has no screen to draw).
  virtual bool StreamOnly() const { return false; }
  // Writes out what the terminal holds back (a stream collects the bytes
  // passed through and writes them in large pieces).
  virtual void Flush() {}

  virtual int Rows() const { return 25; }
  // Put the terminal back as it was (around a command, and at the end).
  virtual void Restore() {}
  // Take it again after Restore.
  virtual void Retake() {}
};
