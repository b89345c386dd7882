#include "platform/renderer.h"

#include <algorithm>

#include "platform/cp437.h"

namespace {

// PC colour number to ANSI colour number (the table is its own inverse).
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

std::string Renderer::Sgr(uint8_t attr) {
  std::string s = "\x1b[0;";
  if (attr & 0x08) s += "1;";
  if (attr & 0x80) s += "5;";
  s += "3" + std::to_string(kPcToAnsi[attr & 0x07]) + ";4" +
       std::to_string(kPcToAnsi[(attr >> 4) & 0x07]) + "m";
  return s;
}

std::string Renderer::MoveTo(int column, int row) {
  return "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
}

std::string Renderer::Frame(const ScreenModel* last, const ScreenModel& now) const {
  if (last != nullptr && last->Rows() != now.Rows()) last = nullptr;
  std::string out;
  // Autowrap off: a cell written in the last column never scrolls.
  if (last == nullptr) out += "\x1b[?7l";
  // A terminal larger than the screen keeps, around it, whatever it showed
  // before (the shell's lines, a taller screen of the node's): cleared, in
  // the terminal's own colours, before the cells are drawn.
  if (last == nullptr && (columns_ > ScreenModel::kColumns || rows_ > now.Rows()))
    out += "\x1b[0m\x1b[2J";
  int cx = -1, cy = -1;  // where the terminal's cursor is; -1: not known
  int attr = -1;         // the rendition in force; -1: not known
  const int rows = std::min(rows_, now.Rows());
  const int cols = std::min(columns_, ScreenModel::kColumns);
  for (int r = 1; r <= rows; ++r) {
    // A row that has not changed is passed over whole.
    if (last != nullptr && std::equal(now.RowCells(r), now.RowCells(r) + cols, last->RowCells(r)))
      continue;
    for (int c = 1; c <= cols; ++c) {
      const Cell& cell = now.At(c, r);
      if (last != nullptr && last->At(c, r) == cell) continue;
      if (cx != c || cy != r) out += MoveTo(c, r);
      if (cell.attr != attr) {
        out += Sgr(cell.attr);
        attr = cell.attr;
      }
      out += Cp437Glyph(cell.ch);
      cx = c + 1;
      cy = r;
      if (cx > cols) cx = cy = -1;  // the cursor stays on the last column
    }
  }
  const int hx = now.HardwareX(), hy = now.HardwareY();
  const bool visible = OnTerminal(hx, hy, now.Rows());
  const bool was_visible =
      last != nullptr && OnTerminal(last->HardwareX(), last->HardwareY(), last->Rows());
  if (visible) {
    const bool moved = last == nullptr || last->HardwareX() != hx || last->HardwareY() != hy;
    if ((moved || !out.empty()) && (cx != hx || cy != hy)) out += MoveTo(hx, hy);
    if (!was_visible) out += "\x1b[?25h";
  } else if (last == nullptr || was_visible) {
    out += "\x1b[?25l";
  }
  return out;
}
