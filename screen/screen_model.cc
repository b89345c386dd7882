/*
 * Keeps the screen as one flat array of cells, row after row, and applies teletype output, cursor
 * moves and clears to it. The window is absolute and the cursor relative to it, both from 1, so
 * each access converts to an index from 0. Write and GotoXY also set the hardware cursor from the
 * window cursor.
 */
#include "screen/screen_model.h"

#include <string>

#include "model/control_bytes.h"

namespace {

using ctl::kBel;
using ctl::kBs;
using ctl::kCr;
using ctl::kLf;

}  // namespace

// A row count below 1 becomes 25. The cells and the window bottom are sized from rows_, not from
// the argument, which relies on rows_ being declared first.
ScreenModel::ScreenModel(int rows)
    : rows_(rows < 1 ? 25 : rows),
      cells_(static_cast<size_t>(kColumns) * static_cast<size_t>(rows_)),
      win_b_(rows_) {}

std::string ScreenModel::RowText(int row) const {
  std::string text;
  text.reserve(kColumns);
  for (int c = 1; c <= kColumns; ++c) text.push_back(static_cast<char>(At(c, row).ch));
  return text;
}

std::string ScreenModel::Dump() const {
  std::string out;
  for (int r = 1; r <= rows_; ++r) {
    std::string line = RowText(r);
    // On a blank row the search gives npos, and npos + 1 wraps to 0, so the whole line is erased.
    line.erase(line.find_last_not_of(' ') + 1);
    out += std::to_string(r) + "|" + line + "\n";
  }
  out += "cursor " + std::to_string(cur_x_) + "," + std::to_string(cur_y_) + " window " +
         std::to_string(win_l_) + "," + std::to_string(win_t_) + "-" + std::to_string(win_r_) +
         "," + std::to_string(win_b_) + " attr " + std::to_string(attr_) + "\n";
  return out;
}

// Writes text at the cursor as a teletype would, inside the window.
void ScreenModel::Write(std::string_view bytes) {
  const int width = win_r_ - win_l_ + 1;
  for (char ch : bytes) {
    const auto b = static_cast<uint8_t>(ch);
    switch (b) {
      case kCr: cur_x_ = 1; break;
      case kLf: LineFeed(); break;
      case kBs:
        if (cur_x_ > 1) --cur_x_;
        break;
      case kBel: ++bells_; break;
      default: {
        // Two positions from 1 are added, hence the - 2: window corner 5,3 with the cursor at 1,1
        // gives 2 * 80 + 4 = 164, which is column 5 of row 3.
        Cell& cell =
            cells_[static_cast<size_t>((win_t_ + cur_y_ - 2) * kColumns + (win_l_ + cur_x_ - 2))];
        cell.ch = b;
        cell.attr = attr_;
        // The wrap comes at once, so the cursor never rests past the edge; filling the window's
        // bottom right cell scrolls it.
        if (++cur_x_ > width) {
          cur_x_ = 1;
          LineFeed();
        }
      }
    }
  }
  // LineFeed leaves the hardware cursor alone, so it is set here, once for the whole text.
  hw_x_ = win_l_ + cur_x_ - 1;
  hw_y_ = win_t_ + cur_y_ - 1;
}

// Moves down one row, scrolling the window up when the cursor is on its
// last row; the new row is blank in the current attribute.
void ScreenModel::LineFeed() {
  if (win_t_ + cur_y_ - 1 < win_b_) {
    ++cur_y_;
    return;
  }
  // From the top down, so that each row is copied up before it is overwritten itself.
  for (int r = win_t_; r < win_b_; ++r) {
    for (int c = win_l_; c <= win_r_; ++c) {
      cells_[static_cast<size_t>((r - 1) * kColumns + c - 1)] =
          cells_[static_cast<size_t>(r * kColumns + c - 1)];
    }
  }
  for (int c = win_l_; c <= win_r_; ++c) {
    cells_[static_cast<size_t>((win_b_ - 1) * kColumns + c - 1)] = Cell{' ', attr_};
  }
}

void ScreenModel::GotoXY(int column, int row) {
  if (column < 1 || row < 1 || column > win_r_ - win_l_ + 1 || row > win_b_ - win_t_ + 1) return;
  cur_x_ = column;
  cur_y_ = row;
  hw_x_ = win_l_ + cur_x_ - 1;
  hw_y_ = win_t_ + cur_y_ - 1;
}

void ScreenModel::ClearWindow() {
  for (int r = win_t_; r <= win_b_; ++r) {
    for (int c = win_l_; c <= win_r_; ++c) {
      cells_[static_cast<size_t>((r - 1) * kColumns + c - 1)] = Cell{' ', attr_};
    }
  }
  // A window has at least one cell, so this move is never refused.
  GotoXY(1, 1);
}

void ScreenModel::ClearToEndOfLine() {
  const int r = win_t_ + cur_y_ - 1;
  for (int c = win_l_ + cur_x_ - 1; c <= win_r_; ++c) {
    cells_[static_cast<size_t>((r - 1) * kColumns + c - 1)] = Cell{' ', attr_};
  }
}

// A window that does not fit the screen is ignored; a new window homes the
// cursor in it, as the PC console does.
void ScreenModel::SetWindow(int left, int top, int right, int bottom) {
  if (left < 1 || top < 1 || right > kColumns || bottom > rows_ || left > right || top > bottom) {
    return;
  }
  win_l_ = left;
  win_t_ = top;
  win_r_ = right;
  win_b_ = bottom;
  // Must follow the new bounds, because GotoXY checks and converts against them.
  GotoXY(1, 1);
}
