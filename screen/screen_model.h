// The sysop's local screen as a plain value: 80 columns by a number of rows
// of character cells, a window, a cursor and the attribute for the next
// characters. The console's ANSI interpreter feeds it; the renderer and the
// watch protocol read it; it knows nothing of escape sequences.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
  // The 80 cells of an absolute row (from 1; 1 to Rows()).
  const Cell* RowCells(int row) const {
    return cells_.data() + static_cast<size_t>((row - 1) * kColumns);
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
  void ClearWindow();  // clear and home
  void ClearToEndOfLine();
  void SetWindow(int left, int top, int right, int bottom);
  int WindowLeft() const { return win_l_; }
  int WindowTop() const { return win_t_; }
  int WindowRight() const { return win_r_; }
  int WindowBottom() const { return win_b_; }
  uint8_t Attribute() const { return attr_; }
  void SetAttribute(uint8_t a) { attr_ = a; }
  // BIOS hardware cursor (may be off the screen), absolute from 1.
  void SetHardwareCursor(int column, int row) {
    hw_x_ = column;
    hw_y_ = row;
  }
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
