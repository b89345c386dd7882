// A scripted caller's line for tests: bytes arrive at given virtual times,
// the carrier can drop at a given time, and everything sent is recorded.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock.h"
#include "serial/line.h"

class FakeLine : public SerialLine {
 public:
  explicit FakeLine(VirtualClock& clock) : clock_(clock) {
    clock_.AddEventSource([this]() -> std::optional<int64_t> {
      std::optional<int64_t> t;
      if (!script_.empty()) t = script_.front().at_ms;
      if (carrier_drop_ms_ && (!t || *carrier_drop_ms_ < *t)) t = carrier_drop_ms_;
      return t;
    });
  }

  // Input `bytes` becomes readable at virtual time `at_ms` (see
  // VirtualClock::NowMs); at_ms 0 means at once.
  void TypeAt(int64_t at_ms, std::string_view bytes) {
    script_.push_back({at_ms, std::string(bytes)});
  }
  // Input `bytes` becomes readable `after_ms` after the last scripted event
  // (or after now).
  void TypeAfter(int64_t after_ms, std::string_view bytes) {
    int64_t base = script_.empty() ? clock_.NowMs() : script_.back().at_ms;
    TypeAt(base + after_ms, bytes);
  }
  void DropCarrierAt(int64_t at_ms) { carrier_drop_ms_ = at_ms; }
  void DropCarrierNow() { carrier_drop_ms_ = clock_.NowMs(); }

  const std::string& Sent() const { return sent_; }
  void ClearSent() { sent_.clear(); }
  bool Closed() const { return closed_; }
  bool DtrLowered() const { return dtr_lowered_; }

  void Close() override { closed_ = true; }
  void Send(std::string_view bytes) override { sent_.append(bytes); }
  bool ByteWaiting() override {
    Release();
    return !ready_.empty();
  }
  uint8_t ReadByte() override {
    Release();
    if (ready_.empty()) return Carrier() ? 0 : 0xE3;
    uint8_t b = static_cast<uint8_t>(ready_.front());
    ready_.pop_front();
    return b;
  }
  bool Carrier() override {
    return !dtr_lowered_ && !(carrier_drop_ms_ && clock_.NowMs() >= *carrier_drop_ms_);
  }
  void Drain() override {}
  void LowerDtr() override { dtr_lowered_ = true; }
  void RaiseDtr() override {}
  void SetPausing(bool on) override { pausing_ = on; }
  void ReleasePause() override {}
  void AbortOutput() override {}
  std::size_t OutputQueued() override { return 0; }
  bool TakeAbortRequest() override { return false; }
  int WakeFd() const override { return -1; }

  bool Pausing() const { return pausing_; }

 private:
  struct Event {
    int64_t at_ms;
    std::string bytes;
  };
  void Release() {
    while (!script_.empty() && script_.front().at_ms <= clock_.NowMs()) {
      for (char c : script_.front().bytes) ready_.push_back(c);
      script_.pop_front();
    }
  }

  VirtualClock& clock_;
  std::deque<Event> script_;
  std::deque<char> ready_;
  std::optional<int64_t> carrier_drop_ms_;
  std::string sent_;
  bool closed_ = false;
  bool dtr_lowered_ = false;
  bool pausing_ = false;
};
