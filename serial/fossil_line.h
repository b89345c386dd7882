// The caller's line when CONFIG_FILE chooses the FOSSIL driver: the kernel
// does what the FOSSIL did. Its tty driver queues and sends, and does the
// XON/XOFF and RTS/CTS flow control that ComSetPausing asks for; on a
// socket or pipe, which has no tty driver, the same XON/XOFF pausing is
// done here. No thread: everything runs on the main line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "serial/line.h"
#include "serial/line_device.h"
#include "serial/line_options.h"
#include "serial/output_watch.h"

class FossilLine : public SerialLine {
 public:
  FossilLine(std::unique_ptr<LineDevice> device, LineOptions options);
  ~FossilLine() override;

  void Close() override;
  void Send(std::string_view bytes) override;
  bool ByteWaiting() override;
  uint8_t ReadByte() override;
  bool Carrier() override;
  bool Gone() override;
  void Drain() override;
  void LowerDtr() override;
  void RaiseDtr() override;
  void SetPausing(bool on) override;
  void ReleasePause() override;
  void AbortOutput() override;
  std::size_t OutputQueued() override { return 0; }
  // Nothing is held back; true when the descriptor took bytes since the
  // last call.
  bool SendHeld() override {
    const bool sent = device_->Written() != written_at_wait_;
    written_at_wait_ = device_->Written();
    return sent;
  }
  bool TakeAbortRequest() override { return false; }
  int WakeFd() const override { return wake_fd_; }

  LineDevice& device() { return *device_; }

 private:
  static constexpr std::size_t kQueueSize = 3000;

  // Moves whatever the descriptor has into the input queue (never waits).
  void Pump();
  void TakeInput(const std::string& bytes);
  void NoticeGone();
  // Output that made no progress for output_lockup_ms: the line is hung up
  // and what waits is discarded. CheckOutput notes the progress and locks
  // up then; true once locked.
  void OutputLockUp();
  bool CheckOutput();

  std::unique_ptr<LineDevice> device_;
  LineOptions options_;
  std::string input_;  // the receive queue
  std::size_t input_head_ = 0;
  int pausing_ = -1;     // -1 not set yet, else 0/1
  bool paused_ = false;  // XOFF received on a line without a tty driver
  int wake_fd_ = -1;     // a duplicate of the input descriptor
  int quiet_fd_ = -1;    // never readable; replaces wake_fd_ once gone
  bool closed_ = false;
  bool output_locked_ = false;  // nothing is sent or waited for any more
  OutputWatch watch_;
  uint64_t written_at_wait_ = 0;
};
