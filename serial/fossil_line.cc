#include "serial/fossil_line.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

namespace {

constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
// How long one wait of the main line lasts before the carrier is looked at
// again (a DCD drop gives no wake-up of its own).
constexpr int kCarrierPassMs = 500;

const char kOutputLockupNotice[] = "\r\n[OUTPUT LOCKUP!]\a\a\a\a\a";

}  // namespace

FossilLine::FossilLine(std::unique_ptr<LineDevice> device, LineOptions options)
    : device_(std::move(device)), options_(std::move(options)) {
  quiet_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  wake_fd_ = fcntl(device_->InFd(), F_DUPFD_CLOEXEC, 0);
  // Flow control as ComSetPausing(off) leaves it, then both queues purged.
  SetPausing(false);
  device_->PurgeKernel(true, true);
  device_->Flush();  // a telnet line's opening negotiation
}

FossilLine::~FossilLine() {
  Close();
  if (wake_fd_ >= 0) close(wake_fd_);
  if (quiet_fd_ >= 0) close(quiet_fd_);
}

void FossilLine::Close() {
  if (closed_) return;
  // The FOSSIL's close does not drain; what the kernel holds still goes,
  // and what was held here is handed to it as a Send would have.
  if (!output_locked_) WriteQueued();
  closed_ = true;
  device_->Flush();
  device_->Close();
  NoticeGone();
}

void FossilLine::NoticeGone() {
  // The clock polls wake_fd_; a hung-up descriptor would be readable for
  // ever and turn every wait into a spin. From now on the carrier test
  // answers, so the wake-up is no longer needed.
  if (wake_fd_ >= 0 && quiet_fd_ >= 0) dup3(quiet_fd_, wake_fd_, O_CLOEXEC);
}

void FossilLine::TakeInput(const std::string& bytes) {
  const bool soft_flow = pausing_ == 1 && !device_->IsTty();
  for (char c : bytes) {
    const auto b = static_cast<uint8_t>(c);
    if (soft_flow && b == kXoff) {
      paused_ = true;
      continue;
    }
    if (soft_flow && b == kXon) {
      paused_ = false;
      continue;
    }
    if (input_.size() - input_head_ >= kQueueSize) continue;  // queue full: dropped
    input_.push_back(c);
  }
}

void FossilLine::Pump() {
  if (closed_ || device_->Gone()) return;
  const std::size_t queued = device_->Pending();
  std::string got;
  // A few reads at most: a flood of input is dropped at the full queue
  // rather than keeping the main line here.
  bool emptied = false;
  for (int i = 0; i < 16 && got.size() < kQueueSize; ++i) {
    if (device_->ReadAvailable(got) != LineDevice::ReadResult::kRead || device_->Drained()) {
      emptied = true;
      break;
    }
  }
  look_.Looked(emptied, device_->Written());
  if (!got.empty()) TakeInput(got);
  if (device_->Gone()) {
    NoticeGone();
    return;
  }
  // Answers to the caller's telnet negotiation go out at once (with what
  // was held before them).
  if (device_->Pending() > queued && !paused_) device_->Flush();
}

void FossilLine::OutputLockUp() {
  if (observer_) observer_->LocalNotice(kOutputLockupNotice);
  output_locked_ = true;
  device_->DiscardPending();
  device_->PurgeKernel(true, false);
  device_->SetDtr(false);
  if (device_->Gone()) NoticeGone();
  if (observer_) observer_->OutputLockedUp();
}

bool FossilLine::CheckOutput() {
  if (closed_ || output_locked_ || device_->Gone()) return output_locked_;
  const int64_t now = LineMonotonicMs();
  if (!watch_.TimeToLook(now, options_.output_lockup_ms)) return false;
  const std::size_t kernel = device_->KernelOutputQueued();
  const std::size_t waiting = device_->Pending() + kernel;
  const uint64_t left = device_->Written() - std::min<uint64_t>(kernel, device_->Written());
  if (watch_.Stuck(waiting, left, now, options_.output_lockup_ms)) OutputLockUp();
  return output_locked_;
}

void FossilLine::Look() {
  if (!look_.PassOver(device_->Written())) Pump();
}

void FossilLine::Send(std::string_view bytes) {
  if (closed_ || output_locked_) return;
  SetPausing(true);
  if (bytes.empty()) return;
  device_->Queue(bytes.data(), bytes.size());
  // What follows the first bytes after a wait is held, a chunk at most,
  // until the program waits (SendHeld).
  if (burst_ && device_->Pending() < kChunk) return;
  burst_ = true;
  WriteQueued();
}

bool FossilLine::SendHeld() {
  const bool sent = burst_;
  burst_ = false;
  look_.Waited();
  if (!closed_ && !output_locked_) WriteQueued();
  return sent;
}

void FossilLine::WriteQueued() {
  // Like the FOSSIL's "repeat until accepted": wait as long as the caller
  // is there, reading input meanwhile (an XON may be what we wait for),
  // unless the line has locked up (the carrier test watches for that).
  while (device_->Pending() > 0) {
    if (!paused_ && device_->Flush()) break;
    if (device_->Gone()) break;
    if (!Carrier()) {
      device_->DiscardPending();
      break;
    }
    if (output_locked_) break;
    const int timeout =
        watch_.MsToLimit(LineMonotonicMs(), options_.output_lockup_ms, kCarrierPassMs);
    LinePoll p;
    p.fd[0] = device_->InFd();
    p.events[0] = POLLIN | POLLRDHUP;
    if (!paused_) {
      p.fd[1] = device_->OutFd();
      p.events[1] = POLLOUT;
    }
    p.Wait(timeout);
    look_.Waited();
    if (p.revents[0] != 0) Pump();
    if (p.revents[1] & (POLLERR | POLLHUP | POLLNVAL)) device_->Flush();  // marks it gone
  }
  if (device_->Gone()) NoticeGone();
}

bool FossilLine::ByteWaiting() {
  Look();
  return input_.size() > input_head_;
}

uint8_t FossilLine::ReadByte() {
  for (;;) {
    Look();
    if (input_.size() > input_head_) {
      auto b = static_cast<uint8_t>(input_[input_head_++]);
      if (input_head_ == input_.size()) {
        input_.clear();
        input_head_ = 0;
      } else if (input_head_ >= 4096) {
        input_.erase(0, input_head_);
        input_head_ = 0;
      }
      // The answer to a key is not held behind it, nor is what was held
      // before the key was read.
      burst_ = false;
      if (device_->Pending() > 0 && !output_locked_) WriteQueued();
      return b;
    }
    if (closed_ || !Carrier()) return 0xE3;
    if (device_->Pending() > 0) WriteQueued();
    LinePoll p;
    p.fd[0] = device_->InFd();
    p.events[0] = POLLIN | POLLRDHUP;
    p.Wait(kCarrierPassMs);
    look_.Waited();
  }
}

bool FossilLine::Carrier() {
  // Every wait looks at the carrier: output that no longer leaves is
  // noticed here too, also while the door only waits for a key.
  if (!closed_) {
    Look();
    CheckOutput();
  }
  if (options_.nocd) return true;
  if (options_.hangup_signalled && options_.hangup_signalled()) return false;
  if (closed_) return false;
  if (device_->Gone()) return false;
  return device_->Dcd();
}

bool FossilLine::Gone() {
  if (closed_) return true;
  Look();
  return device_->Gone();
}

void FossilLine::Drain() {
  if (closed_ || output_locked_) return;
  // Our own bytes first (what Send held, a telnet answer).
  int step = 2;
  for (;;) {
    if (!paused_) device_->Flush();
    std::size_t q = device_->Pending() + device_->KernelOutputQueued();
    if (q == 0 || device_->Gone() || !Carrier() || output_locked_) return;
    const int timeout = watch_.MsToLimit(LineMonotonicMs(), options_.output_lockup_ms, step);
    // The kernel gives no wake-up when its queue empties: look again soon,
    // less often the longer it takes.
    LinePoll p;
    p.fd[0] = device_->InFd();
    p.events[0] = POLLRDHUP;
    p.Wait(timeout);
    look_.Waited();
    if (p.revents[0] != 0) Pump();
    step = std::min(step * 2, 50);
  }
}

void FossilLine::LowerDtr() {
  if (closed_) return;
  device_->SetDtr(false);
  if (device_->Gone()) NoticeGone();
}

void FossilLine::RaiseDtr() {
  if (!closed_) device_->SetDtr(true);
}

void FossilLine::SetPausing(bool on) {
  if (closed_ || pausing_ == (on ? 1 : 0)) return;
  pausing_ = on ? 1 : 0;
  // Off: RTS/CTS only; on: XON/XOFF both ways as well.
  device_->SetFlowControl(on, true);
  if (!on) paused_ = false;
}

void FossilLine::ReleasePause() {
  if (closed_) return;
  paused_ = false;
  device_->ResumeKernelOutput();
}

void FossilLine::AbortOutput() {
  if (closed_) return;
  device_->DiscardPending();  // what was held goes with the kernel's queue
  device_->PurgeKernel(true, true);
  input_.clear();
  input_head_ = 0;
}
