// The sysop's local console: an 80-column text screen that shows what the
// caller is sent, through the door's own ANSI interpreter, plus the local
// keyboard. The screen model is fed only by the interpreter; drawing it on
// a real terminal is the platform's job (platform/sysop_terminal.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class SysopTerminal;  // platform/sysop_terminal.h

// One character cell: a CP437 byte and a PC text attribute.
struct Cell {
  uint8_t ch = ' ';
  uint8_t attr = 0x07;
  friend bool operator==(const Cell&, const Cell&) = default;
};

// The screen: 80 columns by `rows`, a window, a cursor (window-relative,
// from 1), and the attribute for the next characters. Plain value.
class ScreenModel {
 public:
  static constexpr int kColumns = 80;
  explicit ScreenModel(int rows = 25);

  int Rows() const { return rows_; }
  // Absolute, from 1; a blank cell off the screen. Inline, so that the
  // sysop terminal can draw a screen without linking the console.
  const Cell& At(int column, int row) const {
    static const Cell kOffScreen{};
    if (column < 1 || column > kColumns || row < 1 || row > rows_) return kOffScreen;
    return cells_[static_cast<size_t>((row - 1) * kColumns + (column - 1))];
  }
  // Puts one cell at an absolute position (from 1), whatever the window and
  // without moving the cursor: the sysop's status rows. Off the screen: nothing.
  void Put(int column, int row, Cell cell) {
    if (column < 1 || column > kColumns || row < 1 || row > rows_) return;
    cells_[static_cast<size_t>((row - 1) * kColumns + (column - 1))] = cell;
  }
  // The characters of one absolute row (80 bytes, trailing blanks kept).
  std::string RowText(int row) const;
  std::string Dump() const;  // all rows, for test failure messages

  // Teletype output at the cursor in the current attribute: CR, LF, BS and
  // BEL act as on a teletype; the window scrolls up at its last row.
  void Write(std::string_view bytes);
  // Window-relative cursor move; a position outside the window is ignored.
  void GotoXY(int column, int row);
  int WhereX() const { return cur_x_; }
  int WhereY() const { return cur_y_; }
  void ClearWindow();      // clear and home
  void ClearToEndOfLine();
  void SetWindow(int left, int top, int right, int bottom);
  int WindowLeft() const { return win_l_; }
  int WindowTop() const { return win_t_; }
  int WindowRight() const { return win_r_; }
  int WindowBottom() const { return win_b_; }
  uint8_t Attribute() const { return attr_; }
  void SetAttribute(uint8_t a) { attr_ = a; }
  // BIOS hardware cursor (may be off the screen), absolute from 1.
  void SetHardwareCursor(int column, int row) { hw_x_ = column; hw_y_ = row; }
  int HardwareX() const { return hw_x_; }
  int HardwareY() const { return hw_y_; }
  int Bells() const { return bells_; }

  friend bool operator==(const ScreenModel&, const ScreenModel&) = default;

 private:
  void LineFeed();
  int rows_;
  std::vector<Cell> cells_;
  int win_l_ = 1, win_t_ = 1, win_r_ = 80, win_b_ = 25;
  int cur_x_ = 1, cur_y_ = 1;  // window-relative
  int hw_x_ = 1, hw_y_ = 1;
  uint8_t attr_ = 0x07;
  int bells_ = 0;
};

// Whether the console must write through the BIOS rather than into video
// memory: PCB contains "/BIO", or OVCRT is set at all. The caller passes
// the answer to LocalConsole::Init.
bool ConsoleBiosModeFromEnv();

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
  // Draw what changed on the sysop's terminal (no-op when headless).
  void Refresh();

  bool KeyPressed();   // LocalKeyPressed
  uint8_t ReadKey();   // LocalReadKey: extended keys as 0 then scan code

  void LocalGotoXY(int column, int row);
  void CursorGoto(int column, int row);  // LocalGotoXY, then CursorMoved
  int WhereX() const { return screen_.WhereX(); }
  int WhereY() const { return screen_.WhereY(); }
  void ClearScreen() { screen_.ClearWindow(); Refresh(); }
  void ClearToEndOfLine() { screen_.ClearToEndOfLine(); Refresh(); }
  void SetWindow(int l, int t, int r, int b) { screen_.SetWindow(l, t, r, b); Refresh(); }
  void FullWindow() { SetWindow(1, 1, 80, rows_); }
  void WindowRows(int bottom) { SetWindow(1, 1, 80, bottom); }
  void HideCursor() { SetBiosCursor(1, rows_ + 1); }
  void SetBiosCursor(int column, int row) { screen_.SetHardwareCursor(column, row); Refresh(); }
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

  SysopTerminal* terminal_;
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
