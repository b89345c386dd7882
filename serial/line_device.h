// The descriptor under a caller's line: a serial device, a terminal (a pty,
// the door's own standard I/O), a socket or a pair of pipes, optionally
// speaking telnet. This is the only place that touches termios, modem
// lines and sockets; the two drivers above it only queue and wait.
//
// Reads and writes never block: the descriptors get a file description of
// their own where Linux allows it (so the BBS's descriptor keeps its flags),
// sockets are read and written with MSG_DONTWAIT. A tty is put in raw mode
// (speed, character size, parity and stop bits untouched) and put back as
// found at Close and on every way out of the program.
#pragma once

#include <termios.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class TelnetCodec;

class LineDevice {
 public:
  enum class Kind { kSerialDevice, kTerminal, kSocket, kPipe };

  // Opens a serial device by its path. Null and `error` set when it cannot
  // be opened or is not a terminal device.
  static std::unique_ptr<LineDevice> OpenPath(const std::string& path, std::string& error);
  // Takes inherited descriptors (kept open at Close). `in_fd` and `out_fd`
  // may be the same. With `telnet` the door speaks telnet on them (sockets
  // only).
  static std::unique_ptr<LineDevice> Adopt(int in_fd, int out_fd, bool telnet, std::string& error);

  ~LineDevice();
  LineDevice(const LineDevice&) = delete;
  LineDevice& operator=(const LineDevice&) = delete;

  Kind kind() const { return kind_; }
  bool HasModemLines() const { return kind_ == Kind::kSerialDevice; }
  bool IsTty() const { return tty_fd_ >= 0; }
  bool Telnet() const { return telnet_ != nullptr; }
  int InFd() const { return in_fd_; }
  int OutFd() const { return out_fd_; }

  enum class ReadResult { kWouldBlock, kRead, kGone };
  // Reads what is there without waiting (one read of at most `max` bytes
  // from the descriptor); the caller's bytes are appended to `data` (telnet
  // commands removed, so kRead may add nothing). kGone once the peer has
  // hung up or the descriptor failed.
  ReadResult ReadAvailable(std::string& data, std::size_t max = 4096);
  // The last read took everything the descriptor had (it came back short
  // of what was asked): another now would find nothing.
  bool Drained() const { return drained_; }
  // Takes bytes for sending (telnet-encoded on a telnet line).
  void Queue(const char* bytes, std::size_t n);
  // Writes queued bytes without waiting. True when nothing is left. When
  // the peer is gone the rest is discarded.
  bool Flush();
  std::size_t Pending() const { return pending_.size() - pending_sent_; }
  // Bytes the descriptor has taken since the line was opened.
  uint64_t Written() const { return written_; }
  // Forgets bytes taken but not yet written.
  void DiscardPending() {
    pending_.clear();
    pending_sent_ = 0;
  }

  // The peer hung up (sticky). Safe from any thread.
  bool Gone() const { return gone_.load(std::memory_order_acquire); }
  void MarkGone() { gone_.store(true, std::memory_order_release); }

  // Modem lines. Where there are none both read as present.
  bool Dcd() const;
  bool Cts() const;
  // DTR and RTS together. Lowering them on a socket shuts it down both
  // ways (the peer sees the hang-up); raising does nothing there.
  void SetDtr(bool up);

  // XON/XOFF both ways and RTS/CTS in the kernel's tty driver (ttys only;
  // RTS/CTS only where there are modem lines).
  void SetFlowControl(bool xon_xoff, bool rts_cts);
  // Resumes output that the kernel stopped on a received XOFF.
  void ResumeKernelOutput();
  // Bytes the kernel still holds for sending; 0 when it cannot tell.
  std::size_t KernelOutputQueued() const;
  // Discards what the kernel holds (ttys only).
  void PurgeKernel(bool output, bool input);

  // Puts the tty back as found, restores descriptor flags and closes what
  // this object opened. Idempotent; the destructor calls it.
  void Close();

 private:
  LineDevice() = default;
  bool Setup(int in_fd, int out_fd, bool owned, bool telnet, std::string& error);
  void MovePending();
  void Failed();

  Kind kind_ = Kind::kPipe;
  int in_fd_ = -1;  // descriptors used for I/O
  int out_fd_ = -1;
  int tty_fd_ = -1;  // the one termios and ioctls are done on, -1: none
  bool in_socket_ = false;
  bool out_socket_ = false;
  // Descriptors this object opened (closed at Close) and flags changed on
  // inherited ones (put back at Close).
  int own_fds_[2] = {-1, -1};
  int restore_flags_fd_[2] = {-1, -1};
  int restore_flags_[2] = {0, 0};
  bool termios_saved_ = false;
  termios saved_{};
  int restore_slot_ = -1;
  bool closed_ = false;

  std::unique_ptr<TelnetCodec> telnet_;
  std::string pending_;
  std::size_t pending_sent_ = 0;
  uint64_t written_ = 0;
  // The kernel's output queue was found empty when this much had been
  // written: it holds nothing of ours until we write again.
  mutable uint64_t kernel_empty_at_ = UINT64_MAX;
  std::atomic<bool> gone_{false};
  bool drained_ = false;
};

// Milliseconds of the system's monotonic clock (for the drivers' own
// time-outs; nothing here waits on it).
int64_t LineMonotonicMs();

// One poll() of up to three descriptors with a time-out, EINTR counting as
// a wake-up. Descriptors below 0 are left out. Answers the revents.
struct LinePoll {
  int fd[3] = {-1, -1, -1};
  short events[3] = {0, 0, 0};
  short revents[3] = {0, 0, 0};
  void Wait(int timeout_ms);
};
