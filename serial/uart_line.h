// The caller's line when CONFIG_FILE chooses the door's own UART driver
// (first line starting with I or H). The door keeps the two 3000-byte
// queues itself; a background I/O thread stands in for the interrupt
// handler and moves bytes between the descriptor and the queues:
//
//  - received bytes: while output is paused any byte resumes it and is
//    dropped; the pause byte (13h while pausing is on, FEh otherwise)
//    pauses output; Ctrl-K (0Bh) empties both queues and raises the abort
//    request; E3h and bytes meeting a full queue are dropped;
//  - output moves while it is not paused and CTS is up (the modem line of a
//    serial device; always up on a pty, socket or pipe), unless CTS is
//    ignored (IgnoreCts, or after a lock-up).
//
// Main-line code touches the queues and that state only under the
// driver's lock, where the original disabled interrupts; the descriptor is
// used under it too, so Send hands bytes straight on while the descriptor
// takes them (as an empty transmit register would) and the thread moves
// the rest.
//
// The thread reads the caller's bytes only while output waits in the
// queue (so that XOFF and Ctrl-K act on it at once). With nothing queued
// the main line reads them itself, under the same lock and by the same
// rules, whenever it looks for input (and before the pause byte changes),
// and the thread only watches for the hang-up:
// WakeFd() is an epoll descriptor that becomes readable on the line's own
// descriptor as well as on the thread's wake-up (an eventfd, for input the
// thread took, a hang-up it saw, or output the main line waits for that
// has left), so a key reaches a waiting main line without passing through
// the thread. Main-line waits are polls with time-outs; nothing spins.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "serial/input_look.h"
#include "serial/line.h"
#include "serial/line_device.h"
#include "serial/line_options.h"
#include "serial/output_watch.h"

class UartLine : public SerialLine {
 public:
  static constexpr std::size_t kQueueSize = 3000;
  static constexpr std::size_t kSendHigh = 2700;  // above this, Send first waits...
  static constexpr std::size_t kSendLow = 2400;   // ...down to this

  UartLine(std::unique_ptr<LineDevice> device, LineOptions options);
  ~UartLine() override;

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
  std::size_t OutputQueued() override;
  bool SendHeld() override;
  bool TakeAbortRequest() override;
  int WakeFd() const override { return wake_fd_; }

  // Output paused by the caller's XOFF (for tests and the status line).
  bool Paused();
  bool CtsIgnored() const { return cts_ignored_.load(); }

 private:
  class Queue {
   public:
    std::size_t size() const { return count_; }
    bool full() const { return count_ == kQueueSize; }
    void clear() { head_ = count_ = 0; }
    void push(uint8_t b) {
      buf_[(head_ + count_) % kQueueSize] = b;
      ++count_;
    }
    uint8_t pop() {
      uint8_t b = buf_[head_];
      head_ = (head_ + 1) % kQueueSize;
      --count_;
      return b;
    }
    std::size_t pop(char* out, std::size_t max);

   private:
    std::array<uint8_t, kQueueSize> buf_{};
    std::size_t head_ = 0;
    std::size_t count_ = 0;
  };

  void Run();  // the I/O thread
  void ReceiveLocked(uint8_t b);
  // Hands queued bytes to the descriptor as far as it takes them now.
  void MoveOutputLocked(bool cts);
  // Held output goes to the descriptor (and the thread, for what it does
  // not take); the next Send writes at once again.
  void SendHeldLocked(bool cts);
  void LetGoOfHeld();  // SendHeldLocked under the lock
  bool CtsUp() const;
  void WakeThreadLocked();
  void WakeMainLocked();
  void ClearMainWake();
  // Waits for the thread's wake-up (`input`: or for the caller's bytes).
  void WaitMain(int timeout_ms, bool input = false);
  // Moves what the descriptor has into the input queue, by the receive
  // rules. True when the main line has something new to look at (input,
  // an abort request, the caller gone).
  bool ReadInputLocked();
  // The main line's read, with nothing queued for output (the thread then
  // does not read): what it raises is made known as the thread would.
  void MainReadInputLocked();
  void StopWatchingInputLocked();
  // Waits until the output queue holds at most `limit` bytes (with the
  // bytes in flight when `drain`), showing [FLOW] while CTS is down and
  // locking up after the time-out, or after output_lockup_ms without
  // progress. Answers false when it gave up (caller gone).
  bool WaitForOutput(std::size_t limit, bool drain);
  void LockUp();
  // Output stuck: hang up, discard what waits, tell the observer.
  // CheckOutput notes the progress and locks up then; true once locked.
  void OutputLockUp();
  bool CheckOutput();

  std::unique_ptr<LineDevice> device_;
  LineOptions options_;

  std::mutex mu_;
  // Guarded by mu_:
  Queue out_;
  Queue in_;
  std::size_t in_flight_ = 0;  // handed to the descriptor, not yet written
  // Since the last wait something went to the descriptor: further sends
  // are held (up to a chunk) until the program waits.
  bool burst_ = false;
  bool held_ = false;  // out_ holds bytes that neither the descriptor nor the thread has
  static constexpr std::size_t kChunk = 2048;  // bytes handed over at a time
  char chunk_[kChunk];                         // the descriptor is used under mu_ only
  bool paused_ = false;
  uint8_t pause_byte_ = 0xFE;
  bool abort_request_ = false;
  bool stop_ = false;
  bool thread_idle_ = false;     // the thread sleeps without output to move
  bool main_signalled_ = false;  // main_wake_fd_ holds a wake-up
  bool main_waiting_ = false;    // the main line waits for output to leave
  std::string got_;              // bytes just read (under mu_)
  bool got_all_ = false;         // the last read emptied the descriptor (under mu_)
  InputLook look_;               // the main line's looks (under mu_)
  std::size_t wait_limit_ = 0;
  bool wait_drain_ = false;

  std::atomic<bool> cts_ignored_{false};
  // Output locked up: from then on nothing is sent and nothing waited for.
  std::atomic<bool> output_locked_{false};
  OutputWatch watch_;  // main line only
  int main_wake_fd_ = -1;
  int thread_wake_fd_ = -1;
  int wake_fd_ = -1;            // epoll: main_wake_fd_ and, until gone, the input
  bool input_watched_ = false;  // guarded by mu_
  std::thread thread_;
  bool closed_ = false;
};
