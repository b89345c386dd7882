/*
 * Translates bytes on the way into each queue, so the limits and chunks count bytes already
 * translated.
 */
#include "web/tab_queues.h"

void TabQueues::FromDoor(std::string_view cp437, int64_t now_ms) {
  if (browser_.empty()) progress_ms_ = now_ms;
  browser_ += translation_.FromDoor(cp437);
}

void TabQueues::FromBrowser(std::string_view utf8) { door_ += translation_.FromCaller(utf8); }

// The view points into browser_, so use it before FromDoor or SentToBrowser changes the queue.
std::string_view TabQueues::NextForBrowser() const {
  std::size_t n = browser_.size();
  if (n > kChunk) {
    n = kChunk;
    // Back up to the first byte of a character.
    while (n > 0 && (static_cast<unsigned char>(browser_[n]) & 0xC0) == 0x80) --n;
  }
  return std::string_view(browser_).substr(0, n);
}

void TabQueues::SentToBrowser(std::size_t n, int64_t now_ms) {
  browser_.erase(0, n);
  progress_ms_ = now_ms;
}
