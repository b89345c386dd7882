#include "platform/renderer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "platform/cp437.h"

namespace {

// PC colour number to ANSI colour number (the table is its own inverse).
constexpr int kPcToAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// A frame is drawn on every wait that follows a change, so its bytes are
// put straight into place: a cell takes at most a move (ESC [ row ; cc H),
// a rendition (ESC [ 0 ; 1 ; 5 ; 3 n ; 4 n m) and a glyph (copied as four
// bytes, of which up to three count).
constexpr std::size_t kLongestCell = 16 + 14 + 4;

char* PutNumber(char* p, int n) { return std::to_chars(p, p + 11, n).ptr; }

char* PutMoveTo(char* p, int column, int row) {
  *p++ = '\x1b';
  *p++ = '[';
  p = PutNumber(p, row);
  *p++ = ';';
  p = PutNumber(p, column);
  *p++ = 'H';
  return p;
}

char* PutSgr(char* p, uint8_t attr) {
  *p++ = '\x1b';
  *p++ = '[';
  *p++ = '0';
  *p++ = ';';
  if (attr & 0x08) {
    *p++ = '1';
    *p++ = ';';
  }
  if (attr & 0x80) {
    *p++ = '5';
    *p++ = ';';
  }
  *p++ = '3';
  *p++ = static_cast<char>('0' + kPcToAnsi[attr & 0x07]);
  *p++ = ';';
  *p++ = '4';
  *p++ = static_cast<char>('0' + kPcToAnsi[(attr >> 4) & 0x07]);
  *p++ = 'm';
  return p;
}

// The UTF-8 glyphs of the 256 bytes, each in a fixed slot.
struct Glyph {
  char bytes[4] = {};
  uint8_t size = 0;
};
using Glyphs = std::array<Glyph, 256>;

const Glyphs& TheGlyphs() {
  static const Glyphs glyphs = [] {
    Glyphs g;
    for (int ch = 0; ch < 256; ++ch) {
      const std::string& utf8 = Cp437Glyph(static_cast<uint8_t>(ch));
      g[ch].size = static_cast<uint8_t>(utf8.copy(g[ch].bytes, sizeof g[ch].bytes));
    }
    return g;
  }();
  return glyphs;
}

}  // namespace

std::string Renderer::Sgr(uint8_t attr) {
  char buf[kLongestCell];
  return std::string(buf, PutSgr(buf, attr));
}

std::string Renderer::MoveTo(int column, int row) {
  char buf[kLongestCell];
  return std::string(buf, PutMoveTo(buf, column, row));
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
  const Glyphs& glyphs = TheGlyphs();
  for (int r = 1; r <= rows; ++r) {
    const Cell* cells = now.RowCells(r);
    const Cell* shown = last != nullptr ? last->RowCells(r) : nullptr;
    // A row that has not changed is passed over whole.
    if (shown != nullptr && std::equal(cells, cells + cols, shown)) continue;
    // Room for the row at its longest (a move, a rendition and a glyph for
    // every cell), given back at its end.
    const std::size_t start = out.size();
    out.resize(start + static_cast<std::size_t>(cols) * kLongestCell);
    char* p = out.data() + start;
    for (int c = 1; c <= cols; ++c) {
      const Cell& cell = cells[c - 1];
      if (shown != nullptr && shown[c - 1] == cell) continue;
      if (cx != c || cy != r) p = PutMoveTo(p, c, r);
      if (cell.attr != attr) {
        p = PutSgr(p, cell.attr);
        attr = cell.attr;
      }
      const Glyph& g = glyphs[cell.ch];
      std::memcpy(p, g.bytes, sizeof g.bytes);
      p += g.size;
      cx = c + 1;
      cy = r;
      if (cx > cols) cx = cy = -1;  // the cursor stays on the last column
    }
    out.resize(static_cast<std::size_t>(p - out.data()));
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
