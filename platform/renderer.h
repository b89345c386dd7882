// Draws the local console's screen model on an ANSI/VT terminal. Pure:
// given the frame the terminal shows now and the one it should show, it
// returns the bytes that turn one into the other; it writes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "screen/screen_model.h"

class Renderer {
 public:
  // The terminal's size: cells beyond it are not drawn.
  explicit Renderer(int columns = 80, int rows = 25) : columns_(columns), rows_(rows) {}

  // `last` is what the terminal shows, or null when that is unknown (the
  // first frame, or after another program had the terminal): then every
  // cell is drawn, and a terminal larger than the screen is cleared first.
  // Only ScreenModel's inline accessors are used.
  std::string Frame(const ScreenModel* last, const ScreenModel& now) const;

  // The select-graphic-rendition sequence for a PC text attribute: the
  // colours, bold for a bright foreground, blink for bit 7.
  static std::string Sgr(uint8_t attr);
  // Cursor to column, row (from 1).
  static std::string MoveTo(int column, int row);

 private:
  bool OnTerminal(int column, int row, int model_rows) const {
    return column >= 1 && column <= columns_ && column <= ScreenModel::kColumns && row >= 1 &&
           row <= rows_ && row <= model_rows;
  }
  int columns_, rows_;
};
