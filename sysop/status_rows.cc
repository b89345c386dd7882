#include "sysop/status_rows.h"

#include <algorithm>

#include "model/control_bytes.h"
#include "model/counted_string.h"
#include "terminal/console.h"
#include "terminal/helpers.h"
#include "terminal/input.h"

namespace {

using ctl::kBs;
using ctl::kCr;
using ctl::kDel;
using ctl::kEsc;

// Below this the caller's area would be too small to keep.
constexpr int kMinimumRows = 5;
constexpr int32_t kMessageSeconds = 10;
// How long the sysop may leave a status-row question unanswered.
constexpr int32_t kAskSeconds = 60;

constexpr const char* kHelpKeys =
    " F2 Lock F3 Prn F4 Bell F5 Shell F6 Alarm F7 Cap F8 Hang up F9 Disp F10 Chat";
constexpr const char* kHelpMore =
    " \x18\x19 1 min  PgUp/PgDn 10 min  Alt-I Keys from a file  Alt-N Node status  F1 Back";

}  // namespace

bool StatusRows::Setup() {
  LocalConsole& con = s_.console;
  const int rows = con.ScreenRows();
  if (rows < kMinimumRows) return false;
  // The window homes the cursor; the caller's output goes on where it was.
  const int x = con.WhereX(), y = con.WhereY();
  con.WindowRows(rows - kRows);
  con.LocalGotoXY(x, std::min(y, rows - kRows));
  shown_ = true;
  return true;
}

void StatusRows::Clear() {
  LocalConsole& con = s_.console;
  const int rows = con.ScreenRows();
  for (int r = rows - kRows + 1; r <= rows; ++r) {
    for (int c = 1; c <= ScreenModel::kColumns; ++c) con.Screen().Put(c, r, Cell{});
  }
  shown_ = false;
  const int x = con.WhereX(), y = con.WhereY();
  con.FullWindow();
  con.LocalGotoXY(x, y);
}

// Seconds of the monotonic clock: what is timed here are lengths (a
// message shown, a prompt left alone), which a clock set meanwhile must not
// change.
int32_t StatusRows::NowSeconds() const {
  return static_cast<int32_t>(s_.clock.MonotonicMs() / 1000);
}

void StatusRows::ShowMessage(const std::string& text) {
  message_ = Cut(text, ScreenModel::kColumns);
  message_until_ = NowSeconds() + kMessageSeconds;
}

void StatusRows::DrawRow(int row, std::string_view text) {
  LocalConsole& con = s_.console;
  const uint8_t saved = con.TextAttribute();
  con.StatusColours();
  const uint8_t attr = con.TextAttribute();
  con.SetTextAttribute(saved);
  for (int c = 1; c <= ScreenModel::kColumns; ++c) {
    uint8_t ch = static_cast<std::size_t>(c) <= text.size() ? static_cast<uint8_t>(text[c - 1])
                                                            : static_cast<uint8_t>(' ');
    con.Screen().Put(c, row, Cell{ch, attr});
  }
}

void StatusRows::Draw(const Texts& texts) {
  if (!shown_) return;
  const int rows = s_.console.ScreenRows();
  int32_t now = NowSeconds();
  bool message =
      !message_.empty() && now < message_until_ && now >= message_until_ - kMessageSeconds;
  if (!message) message_.clear();
  DrawRow(rows - 1, help_ ? kHelpKeys : texts.caller);
  DrawRow(rows, message ? message_ : help_ ? kHelpMore : texts.switches);
  s_.console.Refresh();
}

std::optional<std::string> StatusRows::Ask(std::string_view prompt,
                                           const std::function<void()>& drawn) {
  const int row = s_.console.ScreenRows();
  std::string typed;
  int32_t last_key = NowSeconds();
  const std::size_t room = ScreenModel::kColumns - 2 - prompt.size();
  for (;;) {
    DrawRow(row, std::string(prompt) + typed + "_");
    s_.console.Refresh();
    if (drawn) drawn();
    // Like every other wait: a hang-up signal (or the caller's time running
    // out) ends the call, and with it the question.
    s_.watch->CheckTimeLimit();
    if (s_.Ending()) return std::nullopt;
    if (s_.console.KeyPressed()) {
      uint8_t key = s_.console.ReadKey();
      last_key = NowSeconds();
      if (key == 0) {
        s_.console.ReadKey();  // an extended key means nothing here
      } else if (key == kCr) {
        return typed;
      } else if (key == kEsc) {
        return std::nullopt;
      } else if (key == kBs || key == kDel) {
        if (!typed.empty()) typed.pop_back();
      } else if (key >= ' ' && typed.size() < room) {
        typed.push_back(static_cast<char>(key));
      }
      continue;
    }
    if (CarrierLost(s_)) return std::nullopt;
    int32_t idle = NowSeconds() - last_key;
    if (idle < 0 || idle >= kAskSeconds) return std::nullopt;
    GiveTimeSlice(s_.clock, 1000);
  }
}
