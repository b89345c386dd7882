// The sysop's chat (F10): what either side types shows on both screens,
// each side in its colour, until the sysop presses F10 or ESC. The time of
// the chat is credited to the caller in whole minutes (what is left over
// counts towards the next chat), and the limits are not enforced meanwhile.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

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

  Session& s_;
  bool active_ = false;
  int64_t ms_left_over_ = 0;  // chat time not yet credited (under a minute)
};
