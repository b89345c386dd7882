// The caller's line when CONFIG_FILE chooses the FOSSIL driver: the kernel
// does what the FOSSIL did. Its tty driver queues and sends, and does the
// XON/XOFF and RTS/CTS flow control that ComSetPausing asks for; on a
// socket or pipe, which has no tty driver, the same XON/XOFF pausing is
// done here. No thread: everything runs on the main line. As on the own
// driver, the first bytes after a wait go out at once and what follows is
// held, a chunk at most, until the program waits: a screen goes out in a
// few writes instead of one per line.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "serial/input_look.h"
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
  std::size_t OutputQueued() override { return device_->Pending(); }  // held
  bool SendHeld() override;
  bool TakeAbortRequest() override { return false; }
  int WakeFd() const override { return wake_fd_; }

  LineDevice& device() { return *device_; }

 private:
  static constexpr std::size_t kQueueSize = 3000;

  static constexpr std::size_t kChunk = 2048;  // held at most before it goes out

  // Moves whatever the descriptor has into the input queue (never waits).
  void Pump();
  // Pump, unless the last look emptied the descriptor a moment ago (see
  // InputLook).
  void Look();
  // Writes what is queued, waiting as long as the caller is there.
  void WriteQueued();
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
  InputLook look_;
  bool burst_ = false;  // bytes went out since the program last waited
};
