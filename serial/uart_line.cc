#include "serial/uart_line.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>

namespace {

constexpr uint8_t kXoff = 0x13;
constexpr uint8_t kPauseOff = 0xFE;  // the pause byte while pausing is off
constexpr uint8_t kCtrlK = 0x0B;
constexpr uint8_t kLostCarrier = 0xE3;
constexpr int kCarrierPassMs = 500;  // main-line waits look at the carrier this often
constexpr int kCtsPollMs = 20;       // CTS has no wake-up of its own

const char kFlowNotice[] = "[FLOW]\b\b\b\b\b\b";
const char kFlowWipe[] = "      \b\b\b\b\b\b";
const char kLockupNotice[] = "\r\n[CTS LOCKUP!]\a\a\a\a\a";
const char kOutputLockupNotice[] = "\r\n[OUTPUT LOCKUP!]\a\a\a\a\a";

void Signal(int fd) {
  uint64_t one = 1;
  ssize_t r = write(fd, &one, sizeof one);
  (void)r;  // a full counter is a wake-up as well
}

void ClearEventFd(int fd) {
  uint64_t v;
  ssize_t r = read(fd, &v, sizeof v);
  (void)r;
}

}  // namespace

std::size_t UartLine::Queue::pop(char* out, std::size_t max) {
  std::size_t n = std::min(max, count_);
  for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<char>(pop());
  return n;
}

UartLine::UartLine(std::unique_ptr<LineDevice> device, LineOptions options)
    : device_(std::move(device)), options_(std::move(options)) {
  cts_ignored_ = options_.ignore_cts;
  // On a serial device the kernel holds its own bytes back while CTS is
  // down as well, so that output stops within a byte, not a buffer.
  device_->SetFlowControl(false, !cts_ignored_);
  main_wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  wake_fd_ = epoll_create1(EPOLL_CLOEXEC);
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = main_wake_fd_;
  epoll_ctl(wake_fd_, EPOLL_CTL_ADD, main_wake_fd_, &ev);
  ev.events = EPOLLIN | EPOLLRDHUP;
  ev.data.fd = device_->InFd();
  input_watched_ = device_->InFd() >= 0 && !device_->Gone() &&
                   epoll_ctl(wake_fd_, EPOLL_CTL_ADD, device_->InFd(), &ev) == 0;
  thread_ = std::thread([this] { Run(); });
}

UartLine::~UartLine() {
  Close();
  if (wake_fd_ >= 0) close(wake_fd_);
  if (main_wake_fd_ >= 0) close(main_wake_fd_);
  if (thread_wake_fd_ >= 0) close(thread_wake_fd_);
}

void UartLine::Close() {
  if (closed_) return;
  Drain();
  {
    std::lock_guard<std::mutex> lock(mu_);
    stop_ = true;
    Signal(thread_wake_fd_);
  }
  if (thread_.joinable()) thread_.join();
  std::lock_guard<std::mutex> lock(mu_);
  StopWatchingInputLocked();
  device_->Close();
  closed_ = true;
  if (main_signalled_) ClearEventFd(main_wake_fd_);
  main_signalled_ = false;
}

bool UartLine::CtsUp() const {
  if (cts_ignored_.load()) return true;
  return options_.cts ? options_.cts() : device_->Cts();
}

void UartLine::WakeThreadLocked() {
  if (!thread_idle_) return;
  thread_idle_ = false;
  Signal(thread_wake_fd_);
}

void UartLine::WakeMainLocked() {
  if (main_signalled_) return;
  main_signalled_ = true;
  Signal(main_wake_fd_);
}

void UartLine::ClearMainWake() {
  std::lock_guard<std::mutex> lock(mu_);
  if (!main_signalled_) return;
  main_signalled_ = false;
  ClearEventFd(main_wake_fd_);
}

void UartLine::WaitMain(int timeout_ms, bool input) {
  LinePoll p;
  p.fd[0] = input ? wake_fd_ : main_wake_fd_;
  p.events[0] = POLLIN;
  p.Wait(timeout_ms);
  ClearMainWake();
  std::lock_guard<std::mutex> lock(mu_);
  look_.Waited();
}

void UartLine::StopWatchingInputLocked() {
  if (!input_watched_) return;
  input_watched_ = false;
  epoll_ctl(wake_fd_, EPOLL_CTL_DEL, device_->InFd(), nullptr);
}

bool UartLine::ReadInputLocked() {
  if (device_->Gone()) return false;
  got_.clear();
  LineDevice::ReadResult r = LineDevice::ReadResult::kRead;
  // Until a read comes back short: the one after it would find nothing.
  got_all_ = false;
  for (int i = 0; i < 8 && r == LineDevice::ReadResult::kRead && got_.size() < kQueueSize; ++i) {
    r = device_->ReadAvailable(got_);
    if (device_->Drained()) break;
  }
  got_all_ = r != LineDevice::ReadResult::kRead || device_->Drained();
  const std::size_t before = in_.size();
  const bool abort_before = abort_request_;
  for (char c : got_) ReceiveLocked(static_cast<uint8_t>(c));
  return in_.size() != before || abort_request_ != abort_before || device_->Gone();
}

void UartLine::MainReadInputLocked() {
  if (closed_ || !input_watched_ || look_.PassOver(device_->Written())) return;
  const bool was_paused = paused_;
  const bool abort_before = abort_request_;
  ReadInputLocked();
  look_.Looked(got_all_, device_->Written());
  if (device_->Gone()) {
    // Quiet from now on; the wake-up makes the next wait see the hang-up.
    StopWatchingInputLocked();
    WakeMainLocked();
  } else if (abort_request_ != abort_before) {
    WakeMainLocked();  // the next wait ends at once, for the abort
  }
  // A telnet answer to send, or output paused or resumed: the thread
  // takes it from here.
  if (device_->Pending() > 0 || paused_ != was_paused) {
    thread_idle_ = true;
    WakeThreadLocked();
  }
}

// ---------------------------------------------------------------------------
// The I/O thread.

void UartLine::ReceiveLocked(uint8_t b) {
  if (paused_) {
    paused_ = false;  // any byte resumes output and is itself dropped
    return;
  }
  if (b == pause_byte_) {
    paused_ = true;
    return;
  }
  if (b == kCtrlK) {
    out_.clear();
    in_.clear();
    abort_request_ = true;
    return;
  }
  if (b == kLostCarrier || in_.full()) return;
  in_.push(b);
}

void UartLine::MoveOutputLocked(bool cts) {
  // As much as the descriptor takes without waiting.
  while (!device_->Gone() && !paused_ && cts) {
    if (device_->Pending() == 0) {
      std::size_t n = out_.pop(chunk_, kChunk);
      if (n == 0) break;
      device_->Queue(chunk_, n);
    }
    if (!device_->Flush()) break;  // full: the thread waits for POLLOUT
  }
  const bool gone = device_->Gone();
  if (gone) {
    out_.clear();
    device_->DiscardPending();
  }
  in_flight_ = device_->Pending();
  if (main_waiting_ && (gone || out_.size() + (wait_drain_ ? in_flight_ : 0) <= wait_limit_)) {
    WakeMainLocked();
  }
}

void UartLine::Run() {
  // Signals (SIGHUP above all) go to the main line, whose waits they end.
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);

  for (;;) {
    const bool cts = CtsUp();
    bool want_write = false;
    bool output_waiting = false;
    bool gone = false;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (stop_) return;
      MoveOutputLocked(cts);
      gone = device_->Gone();
      output_waiting = out_.size() + in_flight_ > 0;
      // Writable again means: flush the rest, or take the next chunk.
      want_write = !gone && !paused_ && cts && output_waiting;
      // Nothing to move now: the main line must wake us when it queues.
      thread_idle_ = !want_write;
    }
    LinePoll p;
    // With nothing queued the main line reads the caller's bytes itself;
    // the thread then looks out for the hang-up alone.
    if (!gone) {
      p.fd[0] = device_->InFd();
      p.events[0] = output_waiting ? POLLIN | POLLRDHUP : POLLRDHUP;
      if (want_write) {
        p.fd[1] = device_->OutFd();
        p.events[1] = POLLOUT;
      }
    }
    p.fd[2] = thread_wake_fd_;
    p.events[2] = POLLIN;
    // Output held back by CTS: look at CTS again soon.
    const bool cts_wait = !gone && output_waiting && !cts;
    p.Wait(cts_wait ? kCtsPollMs : -1);

    if (p.revents[2] & POLLIN) ClearEventFd(thread_wake_fd_);
    std::lock_guard<std::mutex> lock(mu_);
    if (p.revents[1] & (POLLERR | POLLHUP | POLLNVAL)) device_->Flush();  // marks it gone
    if (p.revents[0] != 0) {
      bool news = ReadInputLocked();
      if (!device_->Gone() && got_.empty() && (p.revents[0] & (POLLHUP | POLLERR | POLLNVAL))) {
        device_->MarkGone();  // hung up with nothing left to read
        news = true;
      }
      if (device_->Gone()) StopWatchingInputLocked();
      if (news) WakeMainLocked();
    }
  }
}

// ---------------------------------------------------------------------------
// The main line.

void UartLine::LockUp() {
  if (observer_) observer_->LocalNotice(kLockupNotice);
  device_->SetDtr(false);
  cts_ignored_ = true;
  device_->SetFlowControl(false, false);
  {
    std::lock_guard<std::mutex> lock(mu_);
    thread_idle_ = true;  // make sure the thread looks again
    WakeThreadLocked();
  }
  if (observer_) observer_->LineLockedUp();
}

void UartLine::OutputLockUp() {
  if (observer_) observer_->LocalNotice(kOutputLockupNotice);
  {
    std::lock_guard<std::mutex> lock(mu_);
    output_locked_ = true;
    out_.clear();
    device_->DiscardPending();
    in_flight_ = 0;
    device_->PurgeKernel(true, false);
  }
  device_->SetDtr(false);
  if (observer_) observer_->OutputLockedUp();
}

bool UartLine::WaitForOutput(std::size_t limit, bool drain) {
  LetGoOfHeld();
  bool done = false;
  int64_t cts_down_since = -1;
  bool flow_shown = false;
  int kernel_step = 2;
  for (;;) {
    std::size_t own;
    {
      std::lock_guard<std::mutex> lock(mu_);
      own = out_.size() + (drain ? in_flight_ : 0);
      main_waiting_ = true;
      wait_limit_ = limit;
      wait_drain_ = drain;
    }
    // A drain waits for what the kernel holds as well, once ours is gone.
    const std::size_t kernel = drain && own == 0 ? device_->KernelOutputQueued() : 0;
    const std::size_t queued = own + kernel;
    if (queued <= limit || device_->Gone()) {
      done = true;
      break;
    }
    if (!Carrier()) break;  // nothing will leave for a caller who is gone
    if (output_locked_.load()) {
      done = true;  // the carrier test found the line locked: nothing waits
      break;
    }
    const int64_t now = LineMonotonicMs();
    // The thread wakes us when our queue moves; the kernel's queue gives no
    // wake-up, so it is looked at now and then, less often as it takes.
    int timeout = kCarrierPassMs;
    if (own == 0) {
      timeout = kernel_step;
      kernel_step = std::min(kernel_step * 2, 50);
    }
    if (!CtsUp()) {
      if (cts_down_since < 0) {
        cts_down_since = now;
        if (observer_) observer_->LocalNotice(kFlowNotice);
        flow_shown = true;
      }
      const int64_t left = cts_down_since + options_.cts_lockup_ms - now;
      if (left <= 0) {
        flow_shown = false;
        cts_down_since = -1;
        LockUp();
        continue;
      }
      timeout = static_cast<int>(std::min<int64_t>(timeout, left));
    } else {
      if (cts_down_since >= 0) {
        cts_down_since = -1;
        if (flow_shown && observer_) observer_->LocalNotice(kFlowWipe);
        flow_shown = false;
      }
      timeout = watch_.MsToLimit(now, options_.output_lockup_ms, timeout);
    }
    WaitMain(timeout);
  }
  {
    std::lock_guard<std::mutex> lock(mu_);
    main_waiting_ = false;
  }
  if (flow_shown && observer_) observer_->LocalNotice(kFlowWipe);
  return done;
}

void UartLine::Send(std::string_view bytes) {
  if (closed_ || output_locked_.load()) return;
  SetPausing(true);
  std::size_t pos = 0;
  while (pos < bytes.size()) {
    bool wait = false;
    const bool cts = CtsUp();
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (device_->Gone() || output_locked_.load()) return;
      // ComSend takes strings of up to 255 bytes, each queued only while
      // no more than 2700 wait. As many as the rule lets in go under one
      // lock, and the thread is woken once for them.
      while (pos < bytes.size() && out_.size() <= kSendHigh) {
        std::size_t n = std::min<std::size_t>(bytes.size() - pos, 255);
        for (std::size_t i = 0; i < n; ++i) out_.push(static_cast<uint8_t>(bytes[pos + i]));
        pos += n;
      }
      wait = pos < bytes.size();
      // The first bytes after a wait go straight to the descriptor while it
      // takes them, as a UART's empty transmit register would; the thread
      // moves what is left. What follows them is held, a chunk at most,
      // until the program waits (SendHeld): a screen goes out in a few
      // writes instead of one per line, its first byte as early as before.
      if (burst_ && !wait && thread_idle_ && in_flight_ == 0 && out_.size() < kChunk) {
        held_ = true;
      } else {
        burst_ = true;
        held_ = false;
        MoveOutputLocked(cts);
        if (out_.size() + in_flight_ > 0) WakeThreadLocked();
      }
    }
    if (wait) {
      WaitForOutput(kSendLow, false);
      if (!Carrier()) return;  // the rest would go nowhere
    }
  }
}

void UartLine::SendHeldLocked(bool cts) {
  burst_ = false;
  if (!held_) return;
  held_ = false;
  MoveOutputLocked(cts);
  if (out_.size() + in_flight_ > 0) WakeThreadLocked();
}

void UartLine::LetGoOfHeld() {
  if (closed_) return;
  const bool cts = CtsUp();
  std::lock_guard<std::mutex> lock(mu_);
  SendHeldLocked(cts);
}

bool UartLine::SendHeld() {
  if (closed_) return false;
  const bool cts = CtsUp();
  std::lock_guard<std::mutex> lock(mu_);
  const bool sent = burst_;
  SendHeldLocked(cts);
  look_.Waited();  // the program is about to wait: the next look reads
  return sent;
}

bool UartLine::ByteWaiting() {
  std::lock_guard<std::mutex> lock(mu_);
  if (main_signalled_) {
    main_signalled_ = false;
    ClearEventFd(main_wake_fd_);
  }
  if (in_.size() == 0) MainReadInputLocked();
  return in_.size() > 0;
}

uint8_t UartLine::ReadByte() {
  for (;;) {
    std::optional<uint8_t> key;
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (in_.size() == 0) MainReadInputLocked();
      if (in_.size() > 0) key = in_.pop();
    }
    if (key) {
      // The answer to a key is not held behind it: what is held goes now,
      // and the next Send writes at once.
      LetGoOfHeld();
      return options_.seven_bit ? static_cast<uint8_t>(*key & 0x7F) : *key;
    }
    if (closed_ || !Carrier()) return kLostCarrier;
    LetGoOfHeld();
    WaitMain(kCarrierPassMs, true);
  }
}

bool UartLine::CheckOutput() {
  if (closed_ || output_locked_.load()) return output_locked_.load();
  if (!CtsUp()) {
    watch_ = OutputWatch{};  // CTS down has a lock-up of its own
    return false;
  }
  const int64_t now = LineMonotonicMs();
  if (!watch_.TimeToLook(now, options_.output_lockup_ms)) return false;
  std::size_t waiting;
  uint64_t left;
  {
    std::lock_guard<std::mutex> lock(mu_);
    if (device_->Gone()) return false;
    const std::size_t kernel = device_->KernelOutputQueued();
    waiting = out_.size() + in_flight_ + kernel;
    left = device_->Written() - std::min<uint64_t>(kernel, device_->Written());
  }
  if (watch_.Stuck(waiting, left, now, options_.output_lockup_ms)) OutputLockUp();
  return output_locked_.load();
}

bool UartLine::Carrier() {
  // Every wait looks at the carrier: output that no longer leaves is
  // noticed here too, also while the door only waits for a key.
  CheckOutput();
  if (options_.nocd) return true;
  if (options_.hangup_signalled && options_.hangup_signalled()) return false;
  if (closed_ || device_->Gone()) return false;
  return device_->Dcd();
}

bool UartLine::Gone() { return closed_ || device_->Gone(); }

void UartLine::Drain() {
  if (!closed_ && !output_locked_.load()) WaitForOutput(0, true);
}

void UartLine::LowerDtr() {
  if (closed_) return;
  device_->SetDtr(false);
}

void UartLine::RaiseDtr() {
  if (!closed_) device_->SetDtr(true);
}

void UartLine::SetPausing(bool on) {
  std::lock_guard<std::mutex> lock(mu_);
  const uint8_t byte = on ? kXoff : kPauseOff;
  if (byte == pause_byte_) return;
  // What came while the old rule held is taken by the old rule.
  MainReadInputLocked();
  pause_byte_ = byte;
}

void UartLine::ReleasePause() {
  std::lock_guard<std::mutex> lock(mu_);
  paused_ = false;
  thread_idle_ = true;
  WakeThreadLocked();
}

void UartLine::AbortOutput() {
  std::lock_guard<std::mutex> lock(mu_);
  out_.clear();
  in_.clear();
}

std::size_t UartLine::OutputQueued() {
  std::lock_guard<std::mutex> lock(mu_);
  return out_.size() + in_flight_;
}

bool UartLine::TakeAbortRequest() {
  std::lock_guard<std::mutex> lock(mu_);
  bool r = abort_request_;
  abort_request_ = false;
  return r;
}

bool UartLine::Paused() {
  std::lock_guard<std::mutex> lock(mu_);
  MainReadInputLocked();
  return paused_;
}
