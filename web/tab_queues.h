// The bytes of one browser tab's call, held between the browser's
// connection and the call's socket, with their bounds: each side stops
// being read while the other has not taken what is queued for it, and a
// browser that takes nothing for kStallMs while output waits has gone, as
// a caller whose modem stopped listening.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/translation.h"

class TabQueues {
 public:
  // Output for the browser beyond this: the call's socket is not read.
  static constexpr std::size_t kBrowserLimit = 64 * 1024;
  // Keys for the door beyond this: the browser's frames are not read.
  static constexpr std::size_t kDoorLimit = 4 * 1024;
  // The largest frame a browser may send (a key, a paste, a position report).
  static constexpr std::size_t kMaxFrame = 4 * 1024;
  // The most of one frame sent to the browser.
  static constexpr std::size_t kChunk = 16 * 1024;
  static constexpr int64_t kStallMs = 30 * 1000;

  // The door's CP437 output; it goes to the browser as UTF-8.
  void FromDoor(std::string_view cp437, int64_t now_ms);
  // The browser's keys (UTF-8); they go to the door as CP437.
  void FromBrowser(std::string_view utf8);

  bool ReadDoor() const { return browser_.size() < kBrowserLimit; }
  bool ReadBrowser() const { return door_.size() < kDoorLimit; }

  bool BrowserPending() const { return !browser_.empty(); }
  // The next frame for the browser: at most kChunk bytes, never cutting a
  // character in two.
  std::string_view NextForBrowser() const;
  void SentToBrowser(std::size_t n, int64_t now_ms);

  const std::string& ForDoor() const { return door_; }
  void SentToDoor(std::size_t n) { door_.erase(0, n); }

  // Output has waited kStallMs with nothing taken.
  bool Stalled(int64_t now_ms) const {
    return !browser_.empty() && now_ms - progress_ms_ >= kStallMs;
  }

 private:
  CallerTranslation translation_{true};
  std::string browser_;
  std::string door_;
  int64_t progress_ms_ = 0;  // when the browser last took output, or output came to an empty queue
};
