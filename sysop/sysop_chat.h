// The sysop's chat (F10): what either side types shows on both screens,
// each side in its colour, until the sysop presses F10 or ESC. The time of
// the chat is credited to the caller in whole minutes (what is left over
// counts towards the next chat), and the limits are not enforced meanwhile.
// At its end an ANSI caller's screen is drawn again as it was when the chat
// began (from the local screen, which shows the same), so the game's
// screen goes on where it was; a caller without ANSI is told the chat is
// over instead.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "screen/screen_model.h"
#include "terminal/session.h"

class SysopChat {
 public:
  explicit SysopChat(Session& s) : s_(s) {}

  bool Active() const { return active_; }
  // Runs a chat; `started` runs once it is under way (the status rows show
  // it). Nothing when one already runs.
  void Run(const std::function<void()>& started);

 private:
  // The next key of the local keyboard (keys typed while output ran wait
  // in TypeAhead).
  std::optional<uint8_t> NextLocalKey();
  void Echo(int side, uint8_t key, int& last_side);
  // Draws the window of `before` again on both screens, the cursor and
  // colour as they were.
  void Redraw(const ScreenModel& before, const std::string& colour);

  Session& s_;
  bool active_ = false;
  int64_t ms_left_over_ = 0;  // chat time not yet credited (under a minute)
};
