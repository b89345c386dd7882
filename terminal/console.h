// The sysop's local console: an 80-column text screen that shows what the
// caller is sent, through the door's own ANSI interpreter, plus the local
// keyboard. The screen model is fed only by the interpreter; drawing it on
// a real terminal is the platform's job (platform/sysop_terminal.h).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "screen/screen_model.h"

class SysopTerminal;  // platform/sysop_terminal.h

// Whether the console must write through the BIOS rather than into video
// memory: PCB contains "/BIO", or OVCRT is set at all (the values of the
// two, null when not set). The caller passes the answer to
// LocalConsole::Init.
bool ConsoleBiosMode(const char* pcb, const char* ovcrt);

// The local console of the door and the converter. After every change the
// sysop's terminal is brought up to date: the screen is drawn in direct-video
// mode, the bytes written are passed through in BIOS mode (or when the
// terminal can only take a stream).
class LocalConsole {
 public:
  // `terminal` may be null: headless (nothing drawn, no local keys).
  explicit LocalConsole(SysopTerminal* terminal = nullptr, int rows = 25);

  // ConsoleInit: output mode from PCB (/BIO) and OVCRT, rows, full window.
  void Init(bool bios_mode, int rows);

  // ConsoleWrite: the ANSI interpreter; sequences may span calls.
  void Write(std::string_view text);
  // Draw what changed on the sysop's terminal (no-op when headless). With
  // frame pacing the drawing may be held back (see SetFramePacing).
  void Refresh();

  // Frame pacing: from now on a change is drawn only when the program
  // waits (Flush) or, while it keeps busy, once it has waited a frame
  // interval, so the terminal is drawn at most once an interval and never
  // between two pieces of the caller's output. `now_ms` reads a clock that
  // does not step. Without pacing every change is drawn at once.
  void SetFramePacing(std::function<int64_t()> now_ms, int32_t interval_ms);
  // What is held back goes out: the frame (at once when `force`, else once
  // its interval since the last one has passed) and the terminal's held
  // bytes. Answers the milliseconds until a held frame is due, or -1.
  int32_t Flush(bool force);
  // The caller's line has just been sent what the held frame shows: the
  // next Flush that need not draw at once answers kCallerFirstMs instead,
  // so that the program blocks before it draws, and whoever carries the
  // caller's bytes on (a relay, the network) has the processor first.
  void LetCallerGoFirst() { caller_first_ = true; }
  static constexpr int32_t kCallerFirstMs = 1;

  bool KeyPressed();  // LocalKeyPressed
  // Between pieces of output (see SysopTerminal::KeyPressedInPassing).
  bool KeyPressedInPassing();
  uint8_t ReadKey();  // LocalReadKey: extended keys as 0 then scan code

  void LocalGotoXY(int column, int row);
  void CursorGoto(int column, int row);  // LocalGotoXY, then CursorMoved
  int WhereX() const { return screen_.WhereX(); }
  int WhereY() const { return screen_.WhereY(); }
  void ClearScreen() {
    screen_.ClearWindow();
    Refresh();
  }
  void ClearToEndOfLine() {
    screen_.ClearToEndOfLine();
    Refresh();
  }
  void SetWindow(int l, int t, int r, int b) {
    screen_.SetWindow(l, t, r, b);
    Refresh();
  }
  void FullWindow() { SetWindow(1, 1, 80, rows_); }
  void WindowRows(int bottom) { SetWindow(1, 1, 80, bottom); }
  void HideCursor() { SetBiosCursor(1, rows_ + 1); }
  void SetBiosCursor(int column, int row) {
    screen_.SetHardwareCursor(column, row);
    Refresh();
  }
  // Foreground 16 or more sets blink and keeps the low four bits; the
  // background keeps its low three bits.
  void SetColours(int foreground, int background);
  void NormalColours() { SetColours(15, 0); }
  void StatusColours() { SetColours(0, 7); }
  void BlinkStatusColours() { SetColours(16, 7); }
  uint8_t TextAttribute() const { return screen_.Attribute(); }
  void SetTextAttribute(uint8_t a) { screen_.SetAttribute(a); }
  void SaveAttribute() { saved_attribute_ = screen_.Attribute(); }
  void RestoreAttribute() { screen_.SetAttribute(saved_attribute_); }
  uint16_t SavedAttribute() const { return saved_attribute_; }

  int ScreenRows() const { return rows_; }
  bool DirectVideo() const { return direct_video_; }
  bool CursorMoved() const { return cursor_moved_; }
  void ClearCursorMoved() { cursor_moved_ = false; }
  bool Headless() const { return terminal_ == nullptr; }

  const ScreenModel& Screen() const { return screen_; }
  ScreenModel& Screen() { return screen_; }
  SysopTerminal* Terminal() { return terminal_; }
  // Another terminal from now on (the sysop console puts its own in front of
  // the real one, to add the watchers' screens and keys); null: headless.
  void SetTerminal(SysopTerminal* terminal) { terminal_ = terminal; }

 private:
  void RunCommand(char letter);
  void Goto(int column, int row);  // CursorGoto without the refresh
  void WritePlainRun(std::string_view bytes);
  void Draw();

  SysopTerminal* terminal_;
  std::function<int64_t()> frame_now_;  // empty: no pacing
  int32_t frame_interval_ = 0;
  bool frame_held_ = false;  // a change not drawn yet
  bool caller_first_ = false;
  int64_t held_since_ = 0;  // when the oldest of them came
  int64_t last_frame_ = INT64_MIN / 2;
  int rows_;
  ScreenModel screen_;
  bool direct_video_ = true;
  bool cursor_moved_ = false;
  uint16_t saved_attribute_ = 0;
  // Interpreter state, kept between writes.
  bool in_escape_ = false;
  bool skip_next_ = false;  // the byte after ESC is passed over unread
  std::array<uint8_t, 10> params_{};
  int param_count_ = 0;
  uint16_t value_ = 0;  // 16-bit, as the number being read wraps
  bool digits_ = false;
  int ansi_fg_ = 7, ansi_bg_ = 0;
  int saved_column_ = 1, saved_row_ = 1;
};
