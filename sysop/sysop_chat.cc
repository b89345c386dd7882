#include "sysop/sysop_chat.h"

#include "model/control_bytes.h"
#include "platform/key_decoder.h"
#include "serial/line.h"
#include "terminal/console.h"
#include "terminal/helpers.h"
#include "terminal/input.h"
#include "terminal/output.h"

namespace {

using ctl::kBs;
using ctl::kCr;
using ctl::kDel;
using ctl::kEsc;
using ctl::kLf;

// The two colours of a chat: the sysop's and the caller's.
constexpr const char* kSysopColour = "0;1;36";
constexpr const char* kCallerColour = "0;1;32";
constexpr int kSysopSide = 0;
constexpr int kCallerSide = 1;

constexpr const char* kChatStart = "$YELLOW$The sysop is here to chat with you, go ahead and type.";
constexpr const char* kChatEnd = "$YELLOW$End of the chat.";

// The SGR parameters of a PC text attribute (blink, background, bright,
// foreground), from a reset.
std::string AttributeParameters(uint8_t attr) {
  static constexpr char kAnsiOf[] = {'0', '4', '2', '6', '1', '5', '3', '7'};
  std::string p = "0";
  if ((attr & 0x08) != 0) p += ";1";
  if ((attr & 0x80) != 0) p += ";5";
  p += std::string(";3") + kAnsiOf[attr & 7] + ";4" + kAnsiOf[(attr >> 4) & 7];
  return p;
}

}  // namespace

void SysopChat::Redraw(const ScreenModel& before, const std::string& colour) {
  // The pipeline takes texts of a bounded length: the screen goes out in
  // pieces, each whole sequences.
  std::string out;
  auto put = [&](const std::string& piece) {
    if (out.size() + piece.size() > kTextCapacity) {
      EmitText(s_, out);
      out.clear();
    }
    out += piece;
  };
  const int top = before.WindowTop(), bottom = before.WindowBottom();
  put(ColourSequence(s_, "0") + "\x1b[2J");
  for (int row = top; row <= bottom; ++row) {
    const Cell* cells = before.RowCells(row);
    int end = before.WindowRight();
    // The last cell of the bottom row would scroll the window up.
    if (row == bottom) --end;
    while (end >= 1 && cells[end - 1].ch == ' ' && cells[end - 1].attr == 0x07) --end;
    if (end < 1) continue;
    put("\x1b[" + std::to_string(row - top + 1) + ";1H");
    int attr = -1;
    for (int c = 0; c < end; ++c) {
      std::string piece;
      if (cells[c].attr != attr) {
        attr = cells[c].attr;
        piece = ColourSequence(s_, AttributeParameters(cells[c].attr));
      }
      // Control bytes would act, not show: a blank in their place.
      piece += static_cast<char>(cells[c].ch < ' ' || cells[c].ch == 0x7F ? ' ' : cells[c].ch);
      put(piece);
    }
  }
  put("\x1b[" + std::to_string(before.WhereY()) + ";" + std::to_string(before.WhereX()) + "H");
  put(colour.empty() ? ColourSequence(s_, AttributeParameters(before.Attribute())) : colour);
  s_.out.current_colour = colour;
  EmitText(s_, out);
}

std::optional<uint8_t> SysopChat::NextLocalKey() {
  // Keys typed ahead came earlier, so they go first to keep the typing order.
  if (!s_.out.type_ahead.empty()) {
    auto key = static_cast<uint8_t>(s_.out.type_ahead.front());
    s_.out.type_ahead.erase(0, 1);
    return key;
  }
  if (s_.console.KeyPressed()) return s_.console.ReadKey();
  return std::nullopt;
}

void SysopChat::Echo(int side, uint8_t key, int& last_side) {
  // The colour is sent only when the side changes; Run starts last_side at -1, so the first key of
  // a chat sets one.
  if (side != last_side) {
    EmitText(s_, ColourSequence(s_, side == kSysopSide ? kSysopColour : kCallerColour));
    last_side = side;
  }
  if (key == kCr) {
    NewLine(s_);
  } else if (key == kBs || key == kDel) {
    DisplayPlain(s_, "\b \b");
  } else if (key >= ' ' && key != 0xFF) {
    if (s_.console.WhereX() >= 80) NewLine(s_);
    EmitChar(s_, key);
  }
}

void SysopChat::Run(const std::function<void()>& started) {
  if (active_) return;
  active_ = true;
  const bool function_keys = s_.out.function_keys_enabled;
  // Local keys seen by the output's keyboard poll wait in TypeAhead.
  s_.out.function_keys_enabled = false;
  const int64_t start = s_.clock.MonotonicMs();
  // The screen and colour the chat interrupts, to go back to.
  const ScreenModel before = s_.console.Screen();
  const std::string colour = s_.out.current_colour;
  const auto line_count = s_.out.line_count;
  if (started) started();
  NewLine(s_);
  DisplayLine(s_, kChatStart);
  int last_side = -1;
  while (!s_.Ending()) {
    s_.watch->CheckTimeLimit();
    if (s_.Ending()) break;
    bool busy = false;
    if (auto key = NextLocalKey()) {
      busy = true;
      if (*key == 0) {
        auto scan = NextLocalKey();
        if (scan && *scan == KeyDecoder::kF10) break;
        continue;
      }
      if (*key == kEsc) break;
      Echo(kSysopSide, *key, last_side);
    }
    if (RemoteLine(s_)) {
      s_.line->TakeAbortRequest();
      if (CarrierLost(s_)) break;
      if (s_.line->ByteWaiting()) {
        busy = true;
        uint8_t b = s_.line->ReadByte();
        if (b != kKeyEnding && b != kLf) Echo(kCallerSide, b, last_side);
      }
    }
    if (!busy) GiveTimeSlice(s_.clock, 1000);
  }
  s_.out.function_keys_enabled = function_keys;
  active_ = false;

  ms_left_over_ += s_.clock.MonotonicMs() - start;
  int64_t minutes = ms_left_over_ / 60000;
  if (minutes > 0) {
    ms_left_over_ -= minutes * 60000;
    s_.watch->AddCreditSeconds(static_cast<int32_t>(minutes * 60));
  }
  if (!s_.Ending() && s_.caller.ansi_enabled) {
    // The screen is as the chat found it: the game's output and its wait
    // go on where they were, its line count with them.
    Redraw(before, colour);
    s_.out.type_ahead.clear();
    s_.out.line_count = line_count;
    return;
  }
  if (!s_.Ending()) {
    DefaultColour(s_);
    NewLine(s_);
    DisplayLine(s_, kChatEnd);
  }
  // Whatever the game was showing has been written over: it starts its
  // prompt or screen again.
  InterruptOutput(s_);
}
