#include "game/game_screen.h"

#include <algorithm>
#include <string>

#include "game/game_session.h"
#include "terminal/helpers.h"
#include "terminal/input.h"
#include "terminal/output.h"
#include "terminal/session.h"

void EraseField(Session& s, int column, int row, int count, std::string_view colour) {
  GotoXY(s, column, row);
  DisplayText(s, colour);
  EmitSpaces(s, count);
}

void ShowAt(Session& s, int column, int row, std::string_view text) {
  GotoXY(s, column, row);
  DisplayText(s, text);
}

namespace {
// How often a pause of an ended call looks for a hang-up while unread keys
// keep the line readable.
constexpr int64_t kEndingSliceMs = 100;
}  // namespace

uint8_t WaitForKeyUntil(Session& s, int64_t deadline_ms) {
  for (;;) {
    int64_t left = deadline_ms - NowMs(s.clock);
    auto ms = static_cast<int16_t>(std::clamp<int64_t>(left, 0, 32767));
    uint8_t key = GetKeyWithin(s, ms);
    if (key != kKeyNothing) return key;
    s.watch->CheckCarrier();
    if (s.Ending() || NowMs(s.clock) >= deadline_ms) return kKeyNothing;
  }
}

uint8_t GetKeyWithinSilence(Session& s, int32_t ms) {
  return WaitForKeyUntil(s, NowMs(s.clock) + ms);
}

void AwaitKey(Session& s, int times) {
  for (int i = 0; i < times && !s.Ending(); ++i) {
    if (GetKeyWithinSilence(s, 30000) != kKeyNothing) return;
  }
}

void PaceWait(Session& s, int32_t ms) {
  int64_t deadline = NowMs(s.clock) + ms;
  for (;;) {
    s.watch->CheckCarrier();  // a hang-up signal shows here, not as a key
    if (s.end.caller_gone) return;
    int64_t left = deadline - NowMs(s.clock);
    if (left <= 0) return;
    if (s.Ending()) {
      // The call is over but the caller is still reading: no key is taken
      // any more, so keys typed now stay unread and must not wake every
      // pass; a hang-up is still seen within a slice.
      if (KeyWaiting(s)) {
        s.clock.Sleep(static_cast<int32_t>(std::min<int64_t>(left, kEndingSliceMs)));
      } else {
        GiveTimeSlice(s.clock, static_cast<int32_t>(left));
      }
      continue;
    }
    if (KeyWaiting(s)) {
      GetKey(s);  // also notices a lost carrier and ends the session
      continue;
    }
    GiveTimeSlice(s.clock, static_cast<int32_t>(left));
  }
}
