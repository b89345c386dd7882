// The local console: the door's ANSI interpreter that feeds the screen
// model, and the sysop's terminal that shows it.
#include "terminal/console.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>

#include "model/ascii.h"
#include "model/control_bytes.h"
#include "platform/sysop_terminal.h"

namespace {

using ctl::kEsc;

// ANSI colour number (SGR 30+n, 40+n) to the PC colour of the same name.
constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

}  // namespace

bool ConsoleBiosMode(const char* pcb, const char* ovcrt) {
  if (pcb != nullptr && std::strstr(pcb, "/BIO") != nullptr) return true;
  return ovcrt != nullptr;
}

// ---------------------------------------------------------------------------
// LocalConsole

LocalConsole::LocalConsole(SysopTerminal* terminal, int rows)
    : terminal_(terminal), rows_(rows < 1 ? 25 : rows), screen_(rows_) {}

// Takes the colours for later SGR sequences from the current attribute: 0x1E gives foreground 6
// and background 1. A new row count replaces the model, which loses its text but keeps the
// attribute; a count below 1 leaves the size alone.
void LocalConsole::Init(bool bios_mode, int rows) {
  direct_video_ = !bios_mode;
  const uint8_t attr = screen_.Attribute();
  ansi_fg_ = attr & 0x07;
  ansi_bg_ = (attr >> 4) & 0x07;
  if (rows >= 1 && rows != rows_) {
    rows_ = rows;
    screen_ = ScreenModel(rows_);
    screen_.SetAttribute(attr);
  }
  FullWindow();
}

// The ANSI interpreter. Plain runs go to the screen in one call each; a
// sequence may begin in one write and end in a later one.
void LocalConsole::Write(std::string_view text) {
  size_t pos = 0;
  const size_t n = text.size();
  while (pos < n) {
    if (!in_escape_) {
      const size_t esc = text.find(static_cast<char>(kEsc), pos);
      if (esc == std::string_view::npos) {
        WritePlainRun(text.substr(pos));
        break;
      }
      if (esc > pos) WritePlainRun(text.substr(pos, esc - pos));
      // Parameters that are left out count as 1, so ESC [ A moves up one row and ESC [ H goes to
      // the top left.
      params_.fill(1);
      param_count_ = 0;
      value_ = 0;
      digits_ = false;
      in_escape_ = true;
      // Kept in a member, like the rest of the parser's state, because a write may end right after
      // the ESC.
      skip_next_ = true;
      pos = esc + 1;
      continue;
    }
    if (skip_next_) {
      // The byte after ESC (normally "[") is passed over unread, even
      // when it arrives in the next write.
      skip_next_ = false;
      ++pos;
      continue;
    }
    const auto b = static_cast<uint8_t>(text[pos++]);
    if (IsDigit(b)) {
      value_ = static_cast<uint16_t>(value_ * 10 + DigitValue(static_cast<char>(b)));
      digits_ = true;
    } else if (b == ';') {
      if (param_count_ < static_cast<int>(params_.size())) {
        // An empty parameter takes up its place too and keeps the default: in ESC [ ; 5 H the row
        // is 1 and the column 5.
        ++param_count_;
        if (digits_) params_[param_count_ - 1] = static_cast<uint8_t>(std::min<int>(value_, 255));
      }
      digits_ = false;
      value_ = 0;
    } else if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z')) {
      // The last parameter has no ";" after it and is stored here. Without digits nothing is
      // added, so ESC [ m has no parameters and leaves the colours as they are.
      if (param_count_ < static_cast<int>(params_.size()) && digits_) {
        ++param_count_;
        params_[param_count_ - 1] = static_cast<uint8_t>(value_ & 0xFF);
      }
      in_escape_ = false;
      RunCommand(static_cast<char>(b));
    }
    // Anything else inside a sequence is ignored.
  }
  // The screen model is up to date by now in either case. A terminal that takes the stream gets
  // the original bytes, escape sequences included; otherwise the model is drawn.
  if (terminal_ != nullptr && (!direct_video_ || terminal_->StreamOnly())) {
    terminal_->PassThrough(text);
  } else {
    Refresh();
  }
}

void LocalConsole::WritePlainRun(std::string_view bytes) { screen_.Write(bytes); }

void LocalConsole::Refresh() {
  if (terminal_ == nullptr || !direct_video_ || terminal_->StreamOnly()) return;
  // Without a pacing clock each change is drawn at once.
  if (!frame_now_) {
    terminal_->Draw(screen_);
    return;
  }
  const int64_t now = frame_now_();
  // Only the first undrawn change sets the time, so steady output cannot put the frame off for
  // ever. With an interval of 50, a change at 1000 is drawn by a refresh at 1050, provided the
  // last frame is from 1000 or earlier.
  if (!frame_held_) {
    frame_held_ = true;
    held_since_ = now;
  }
  // A program that keeps busy gets a frame once a change has waited an
  // interval (and the last frame is an interval old).
  if (now - held_since_ >= frame_interval_ && now - last_frame_ >= frame_interval_) Draw();
}

void LocalConsole::Draw() {
  frame_held_ = false;
  if (frame_now_) last_frame_ = frame_now_();
  if (terminal_ != nullptr && direct_video_ && !terminal_->StreamOnly()) terminal_->Draw(screen_);
}

// Turns Refresh from drawing at once to holding frames back. Both the clock and the interval are
// in milliseconds.
void LocalConsole::SetFramePacing(std::function<int64_t()> now_ms, int32_t interval_ms) {
  frame_now_ = std::move(now_ms);
  frame_interval_ = interval_ms;
}

int32_t LocalConsole::Flush(bool force) {
  if (terminal_ == nullptr) return -1;
  terminal_->Flush();
  const bool caller_first = std::exchange(caller_first_, false);
  if (!frame_held_) return -1;
  if (caller_first && !force) return kCallerFirstMs;
  const int64_t since = frame_now_ ? frame_now_() - last_frame_ : frame_interval_;
  if (force || since >= frame_interval_) {
    Draw();
    return -1;
  }
  return static_cast<int32_t>(frame_interval_ - since);
}

void LocalConsole::RunCommand(char letter) {
  const int p1 = params_[0];
  const int p2 = params_[1];
  switch (letter) {
    // Goto raises a row or column below 1 to 1, so moving up or left past the edge stops there.
    case 'A': Goto(WhereX(), WhereY() - p1); break;
    case 'B': Goto(WhereX(), WhereY() + p1); break;
    case 'C': Goto(WhereX() + p1, WhereY()); break;
    case 'D': Goto(WhereX() - p1, WhereY()); break;
    case 'H':
    // The sequence gives the row first, while Goto wants the column first.
    case 'f': Goto(p2, p1); break;
    // Clears the whole window whatever the parameter.
    case 'J': screen_.ClearWindow(); break;
    case 'K': screen_.ClearToEndOfLine(); break;
    case 's':
      saved_column_ = WhereX();
      saved_row_ = WhereY();
      break;
    case 'u': Goto(saved_column_, saved_row_); break;
    case 'm': {
      const uint8_t attr = screen_.Attribute();
      // Bold and blink are read back from the attribute, as only the two colours have fields of
      // their own.
      bool bold = (attr & 0x08) != 0;
      bool blink = (attr & 0x80) != 0;
      for (int i = 0; i < param_count_; ++i) {
        const int v = params_[static_cast<size_t>(i)];
        if (v == 0) {
          ansi_fg_ = 7;
          ansi_bg_ = 0;
          bold = false;
          blink = false;
        } else if (v == 1) {
          bold = true;
        } else if (v == 5) {
          blink = true;
        } else if (v >= 30 && v <= 37) {
          ansi_fg_ = kAnsiToPc[v - 30];
        } else if (v >= 40 && v <= 47) {
          ansi_bg_ = kAnsiToPc[v - 40];
        }
      }
      // For ESC [ 1;33;44 m this is 6 + 16 + 8 = 30, or 0x1E: bright yellow on blue.
      screen_.SetAttribute(
          static_cast<uint8_t>(ansi_fg_ + 16 * ansi_bg_ + (bold ? 8 : 0) + (blink ? 128 : 0)));
      break;
    }
    default: break;
  }
}

bool LocalConsole::KeyPressed() { return terminal_ != nullptr && terminal_->KeyPressed(); }

bool LocalConsole::KeyPressedInPassing() {
  return terminal_ != nullptr && terminal_->KeyPressedInPassing();
}

// 0 also begins an extended key, so ask KeyPressed first to tell a key from no terminal.
uint8_t LocalConsole::ReadKey() { return terminal_ != nullptr ? terminal_->ReadKey() : 0; }

// Unlike CursorGoto, this leaves cursor_moved_ untouched.
void LocalConsole::LocalGotoXY(int column, int row) {
  screen_.GotoXY(std::max(column, 1), std::max(row, 1));
  Refresh();
}

// Does not refresh, since Write does that once after all its sequences.
void LocalConsole::Goto(int column, int row) {
  screen_.GotoXY(std::max(column, 1), std::max(row, 1));
  cursor_moved_ = true;
}

void LocalConsole::CursorGoto(int column, int row) {
  Goto(column, row);
  Refresh();
}

// Foregrounds from 16 up mean blinking: 30 on 1 gives 0x0E, 0x80 and 0x10, together 0x9E.
void LocalConsole::SetColours(int foreground, int background) {
  uint8_t attr = static_cast<uint8_t>(foreground & 0x0F);
  if (foreground >= 16) attr |= 0x80;
  attr |= static_cast<uint8_t>((background & 0x07) << 4);
  screen_.SetAttribute(attr);
}
