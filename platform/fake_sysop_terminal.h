// A scripted local keyboard and a recording screen, for tests.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "platform/sysop_terminal.h"

// Moves scripted keys through two queues: script_ holds them until the virtual clock reaches their
// time, ready_ hands them out byte by byte. Drawing and restoring are only counted.
class FakeSysopTerminal : public SysopTerminal {
 public:
  explicit FakeSysopTerminal(VirtualClock& clock) : clock_(clock) {
    // Reports when the next keys are due. It captures this, so the terminal must outlive the
    // clock's use of it.
    clock_.AddEventSource([this]() -> std::optional<int64_t> {
      if (script_.empty()) return std::nullopt;
      return script_.front().at_ms;
    });
  }

  // Keys become readable at virtual time at_ms (0: at once).
  void TypeAt(int64_t at_ms, std::string_view keys) { script_.push_back({at_ms, std::string(keys)}); }

  bool KeyPressed() override {
    Release();
    return !ready_.empty();
  }
  uint8_t ReadKey() override {
    Release();
    // A scripted zero byte also reads as 0; KeyPressed tells the two apart.
    if (ready_.empty()) return 0;
    uint8_t k = static_cast<uint8_t>(ready_.front());
    ready_.pop_front();
    return k;
  }
  void Draw(const ScreenModel&) override { ++draws_; }
  void PassThrough(std::string_view bytes) override { passed_.append(bytes); }
  void Restore() override { ++restores_; }
  void Retake() override { ++retakes_; }

  int draws() const { return draws_; }
  int restores() const { return restores_; }
  const std::string& passed() const { return passed_; }

 private:
  struct Event {
    int64_t at_ms;
    std::string keys;
  };
  void Release() {
    // Looks only at the front, so keys must be scripted in time order: 50 queued behind 100 waits
    // until 100.
    while (!script_.empty() && script_.front().at_ms <= clock_.NowMs()) {
      for (char c : script_.front().keys) ready_.push_back(c);
      script_.pop_front();
    }
  }
  VirtualClock& clock_;
  std::deque<Event> script_;
  std::deque<char> ready_;
  std::string passed_;
  int draws_ = 0, restores_ = 0, retakes_ = 0;
};
