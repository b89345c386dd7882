// The caller's line: the serial port operations the door needs, whatever
// carries them (a serial device, standard I/O, a socket). Port 0 (a local
// session) has no line object at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// What the line reports back to the main line. Called only from the main
// line (inside Send, Drain and the other operations), never from a
// background thread.
class LineObserver {
 public:
  virtual ~LineObserver() = default;
  // A text for the sysop's local screen only ("[FLOW]", "[CTS LOCKUP!]").
  // The door's own driver sends exactly these: "[FLOW]" + six BS when a
  // wait with CTS down begins (the observer shows it only while the local
  // cursor column is below 72), six spaces + six BS when CTS returns, and
  // CR LF "[CTS LOCKUP!]" + five BEL at the lock-up.
  virtual void LocalNotice(std::string_view text) { (void)text; }
  // The line locked up (CTS down for 20 s): the session must end and the
  // caller log gets "CTS LOCKUP!".
  virtual void LineLockedUp() {}
  // Output made no progress for 20 s (the caller stopped reading): the
  // line was hung up and its output discarded; the session must end and
  // the caller log gets "OUTPUT LOCKUP!". Before it, the local screen got
  // CR LF "[OUTPUT LOCKUP!]" + five BEL.
  virtual void OutputLockedUp() {}
};

class SerialLine {
 public:
  virtual ~SerialLine() = default;

  virtual void Close() = 0;                       // ComClose
  virtual void Send(std::string_view bytes) = 0;  // ComSend: pausing on, then queue
  virtual bool ByteWaiting() = 0;                 // ComByteWaiting
  virtual uint8_t ReadByte() = 0;                 // ComReadByte: E3h once the carrier is lost
  virtual bool Carrier() = 0;                     // ComCarrier
  // The other end is gone for good (a closed pty or socket): the carrier
  // cannot come back, so there is nothing to wait for.
  virtual bool Gone() { return false; }
  virtual void Drain() = 0;              // ComDrain: wait until output has left
  virtual void LowerDtr() = 0;           // ComLowerDtr (hang up)
  virtual void RaiseDtr() = 0;           // ComRaiseDtr
  virtual void SetPausing(bool on) = 0;  // ComSetPausing (XON/XOFF honoured)
  virtual void ReleasePause() = 0;       // resume output paused by the caller's XOFF
  // Empties the line's own queues. The session's part of ComAbortOutput
  // (TypeAhead, CommandLine, LineCount 9000) is done by the pipeline.
  virtual void AbortOutput() = 0;
  // Bytes waiting in the door's own output queue (0 when the kernel queues).
  virtual std::size_t OutputQueued() = 0;
  // The program is about to wait: output held back so that a screen goes
  // out in a few writes rather than one per line goes out now. (The first
  // bytes after a wait are never held; the line's own waits let go of
  // what is held first.) True when the line was sent anything since the
  // program last waited.
  virtual bool SendHeld() { return false; }
  // True once after the caller typed Ctrl-K (the receive side saw 0Bh).
  virtual bool TakeAbortRequest() = 0;
  // A descriptor that becomes readable when input or a carrier change may be
  // waiting; the clock's WaitForInput polls it. -1 when there is none.
  // ByteWaiting and ReadByte consume the wake-up; once the carrier is known
  // to be lost it stays quiet. Valid until the line is destroyed: unwatch it
  // before that.
  virtual int WakeFd() const = 0;

  void SetObserver(LineObserver* o) { observer_ = o; }

 protected:
  LineObserver* observer_ = nullptr;
};
