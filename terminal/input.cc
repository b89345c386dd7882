// Key and line input: the caller's line and the local keyboard merged, the
// waits with their inactivity watch, the line editor and the command words.
#include "terminal/input.h"

#include <string>

#include "model/control_bytes.h"
#include "model/counted_string.h"
#include "platform/process.h"
#include "serial/line.h"
#include "terminal/console.h"
#include "terminal/helpers.h"
#include "terminal/output.h"
#include "terminal/session.h"

namespace {

using ctl::kBs;
using ctl::kCr;
using ctl::kCtrlE;
using ctl::kCtrlK;
using ctl::kCtrlX;
using ctl::kDel;
using ctl::kEsc;
using ctl::kLf;
using ctl::kTab;

constexpr std::size_t kLineCapacity = 255;
constexpr std::size_t kWordCapacity = 128;
// The elapsed count of the inactivity watch restarts beyond this.
constexpr int32_t kElapsedLimit = 9999;
// The clock in milliseconds moves in whole milliseconds.
constexpr int32_t kClockTickMs = 1;
// A caller who has not typed for this long is thinking or gone: what
// showing the last screen took from the heap and freed again goes back to
// the system then (in every session at once, it adds up), not at the end
// of the call. A countdown's one-second passes are not such a wait.
constexpr int32_t kQuietMs = 1000;

// One idle pass of a wait: the processor is given away for at most
// `max_ms` (and at least one millisecond, so that time moves).
void IdlePass(Session& s, int32_t max_ms) { GiveTimeSlice(s.clock, max_ms < 1 ? 1 : max_ms); }

// Puts the node-status code back on every way out of GetKey.
class NodeStatusKeeper {
 public:
  explicit NodeStatusKeeper(Session& s) : s_(s), saved_(s.in.node_status) {}
  ~NodeStatusKeeper() { s_.in.node_status = saved_; }

 private:
  Session& s_;
  int saved_;
};

// The duties of a new second of the wait; true when the wait must end
// because the keyboard time expired. `restart`: the count starts again
// (chat with the sysop keeps the caller from timing out).
bool SecondDuties(Session& s, int32_t elapsed, int32_t limit, bool& restart) {
  if (limit > 0 && elapsed >= limit) {
    KeyboardTimeExpired(s);
    return true;
  }
  if (elapsed * 1000 == kQuietMs) ReturnFreeMemory();
  int32_t second = elapsed % 60;
  if (second == 10 || second == 20 || second == 40) s.sysop->NodeMessageCheck();
  if (second == 2 || second == 30 || second == 55 || second == 58) {
    s.sysop->RefreshStatusLine();
    if (elapsed >= 55 && s.sysop->SysopChatActive()) restart = true;
    if (limit > 0 && limit - elapsed < 90) Beep(s);
  }
  return false;
}

void SendErase(Session& s) { DisplayPlain(s, "\b \b"); }

// The line editor's state for one InputLine.
struct LineEditor {
  Session& s;
  std::string& buffer;
  std::size_t maximum;
  bool echo;
  bool auto_enter;
  std::string prompt;

  void Redraw() {
    s.out.type_ahead.clear();
    EmitChar(s, kCr);
    EmitText(s, prompt);
    s.out.line_count = kLinesAfterPrompt;
  }

  // Adds one typed character; true when it completed the line (auto-Enter).
  bool Add(uint8_t key) {
    key = FilterKey(s, key);
    if (key == 0) return false;
    if (buffer.size() >= maximum) {
      DisplayPlain(s, "\x07\x18\b \b");
      return false;
    }
    if (s.console.WhereX() >= 80) NewLine(s);
    buffer.push_back(static_cast<char>(key));
    EmitChar(s, echo ? key : '.');
    return auto_enter && buffer.size() >= maximum;
  }

  void EraseAll() {
    while (!buffer.empty()) {
      buffer.pop_back();
      SendErase(s);
    }
  }
};

}  // namespace

bool KeyWaiting(Session& s) {
  if (s.console.KeyPressed() || !s.out.type_ahead.empty()) return true;
  // A cancel (the caller's Ctrl-K) wakes a waiting caller too, so that
  // GetKey answers it when it comes and not with the next key, which a
  // flush after the answer would throw away.
  TakeLineAbort(s);
  if (s.out.line_count >= kLinesCancelled) return true;
  // A hang-up signal (the BBS ending the door, the sysop's terminal gone)
  // wakes a waiting caller like a lost carrier, also in a local session;
  // GetKey's time check then ends the session.
  if (s.watch->HangupSignalled()) return true;
  return RemoteLine(s) && (s.line->ByteWaiting() || !s.line->Carrier());
}

uint8_t GetKey(Session& s) {
  NodeStatusKeeper keeper(s);
  // A call that is over, or a caller who has gone, is answered before
  // anything else: no key typed earlier and no cancelled output keeps a
  // dead line waiting.
  if (s.Ending() || CarrierLost(s)) return kKeyEnding;
  if (!s.out.type_ahead.empty()) {
    auto key = static_cast<uint8_t>(s.out.type_ahead.front());
    s.out.type_ahead.erase(0, 1);
    return key;
  }
  if (uint8_t key = 0; s.sysop->KeyFromInputFile(key)) {
    s.in.last_key_remote = false;
    return key;
  }
  if (RemoteLine(s)) {
    s.line->Drain();
    s.line->SetPausing(false);  // a Ctrl-S typed now is a key
  }

  // The count runs on the monotonic clock; midnight (as time passes it,
  // not as the clock is set) restarts it.
  WaitStart start(s.clock);
  int32_t last = 0;
  auto limit = static_cast<int16_t>(60 * s.bbs.keyboard_timeout);
  for (;;) {
    s.watch->CheckTimeLimit();
    if (s.Ending() || CarrierLost(s)) return kKeyEnding;
    TakeLineAbort(s);

    if (s.console.KeyPressed()) {
      s.in.last_key_remote = false;
      uint8_t key = s.console.ReadKey();
      if (key == 0 && s.out.function_keys_enabled) {
        s.sysop->SysopFunctionKey();
        return kKeyNothing;
      }
      if (key == kKeyEnding) return kKeyNothing;  // the local E3h is not the end
      return key;
    }
    if (s.out.line_count >= kLinesCancelled) {
      // The cancel is answered once; the count starts again as after a
      // prompt, so the next key is the caller's.
      s.out.line_count = kLinesAfterPrompt;
      return kKeyCancelled;
    }

    if (RemoteLine(s)) {
      s.in.last_key_remote = true;
      if (s.line->ByteWaiting()) {
        uint8_t key = s.line->ReadByte();
        if (key != kKeyEnding) return key;
      }
    }

    int32_t elapsed = start.ElapsedSeconds();
    if (elapsed > kElapsedLimit || start.MidnightPassed()) {
      elapsed = 0;
      last = 0;
      start.Restart();
    }
    if (elapsed == last) {
      GiveTimeSlice(s.clock);  // ends at the next second at the latest
      continue;
    }
    bool restart = false;
    if (SecondDuties(s, elapsed, limit, restart)) return kKeyEnding;
    last = elapsed;
    if (restart) {
      start.Restart();
      last = 0;
    }
  }
}

uint8_t GetKeyWithin(Session& s, int16_t ms) {
  WaitStart start(s.clock);
  int32_t last_second = MillisecondsSinceMidnight(s.clock) / 1000;
  bool memory_returned = false;
  for (;;) {
    if (KeyWaiting(s)) return GetKey(s);
    // The time limit holds while nothing is typed too: the game waits for
    // its countdown here, and a caller whose minutes ran out (or were taken
    // by the sysop) is not given the rest of the round.
    s.watch->CheckTimeLimit();
    if (s.Ending()) return kKeyEnding;
    // The pass ends one tick of the clock past the deadline at the latest.
    IdlePass(s, static_cast<int32_t>(ms - start.ElapsedMs()) + kClockTickMs);
    if (start.ElapsedMs() > ms || start.MidnightPassed()) return kKeyNothing;
    if (!memory_returned && ms > kQuietMs && start.ElapsedMs() >= kQuietMs) {
      memory_returned = true;
      ReturnFreeMemory();
    }
    // The game waits only here: keep the sysop's status rows current twice
    // a minute, as a key wait does.
    if (int32_t second = MillisecondsSinceMidnight(s.clock) / 1000; second != last_second) {
      last_second = second;
      if (second % 30 == 0) s.sysop->RefreshStatusLine();
    }
  }
}

void KeyboardTimeExpired(Session& s) {
  NewLine(s);
  s.log->LogMessage("Keyboard Time Expired!", true);
  EndCall(s, CallEnd::kKeyboardIdle);
}

uint8_t FilterKey(const Session& s, uint8_t k) {
  if (s.bbs.allow_all_input) return k;
  bool refused = k <= 7 || (k >= 10 && k <= 12) || (k >= 14 && k <= 26) || k == 30 ||
                 (k >= 128 && k <= 168) || (k >= 224 && k <= 246) || k >= 251;
  return refused ? 0 : k;
}

void InputLine(Session& s, std::string& buffer, int maximum, bool echo, bool auto_enter) {
  LineEditor ed{s,    buffer,     static_cast<std::size_t>(maximum < 0 ? 0 : maximum),
                echo, auto_enter, s.out.current_line};
  buffer = Cut(buffer, kLineCapacity);
  s.console.ClearCursorMoved();
  if (s.out.line_count > 3000) ed.Redraw();
  s.out.line_count = kLinesAfterPrompt;
  DefaultColour(s);
  EmitText(s, buffer);  // the default answer
  s.sysop->NodeMessageCheck();

  for (;;) {
    s.guards->CheckAutoDisconnect();
    if (s.out.line_count >= kLinesCancelled) {
      ed.Redraw();
      DefaultColour(s);
      EmitText(s, buffer);
    }
    uint8_t key = GetKey(s);
    DefaultColour(s);  // every key is echoed in the default colour
    bool entered = key == kCr;
    switch (key) {
      case kCr:
      case kLf:
      case kKeyNothing: break;
      case kEsc:
        if (s.bbs.allow_esc_input && auto_enter) {
          entered = ed.Add(key);
        } else {
          ed.EraseAll();
        }
        break;
      case kTab: do { entered = ed.Add(' ');
        } while (!entered && buffer.size() < ed.maximum && buffer.size() % 4 != 0);
        break;
      case kBs:
      case kDel:
        if (!buffer.empty()) {
          buffer.pop_back();
          SendErase(s);
        }
        break;
      case kCtrlK: ComAbortOutput(s); break;
      case kCtrlE:
      case kCtrlX: break;
      case kKeyEnding:
        s.watch->CheckCarrier();
        buffer.assign(1, static_cast<char>(kKeyEnding));
        s.console.ClearCursorMoved();
        return;
      default:
        if (key >= 32) {
          entered = ed.Add(key);
        } else {
          DisplayPlain(s, "\x18\x18\x18\b\b\b   \b\b\b");  // not a key for a line
        }
        break;
    }
    if (entered || s.Ending()) break;
  }
  s.out.current_line = Cut(ed.prompt + buffer, kLineCapacity);
  s.console.ClearCursorMoved();
}

void InputString(Session& s, std::string& buffer, int maximum) {
  buffer.clear();
  InputLine(s, buffer, maximum, true, false);
}

void InputCommand(Session& s, int16_t erase) {
  std::string& command = s.in.command_line;
  command.clear();
  InputString(s, command, 255);
  UpperCase(command);
  if (erase > 0) {
    ErasePromptLine(s, static_cast<int>(command.size()));
  } else {
    NewLine(s);
  }
  // A trailing " NS" (or ";NS") asks for the output without More prompts.
  std::size_t p = command.find(" NS");
  if (p == std::string::npos) p = command.find(";NS");
  if (p != std::string::npos && p + 3 == command.size()) {
    command.resize(p);
    s.out.line_count = kLinesNonStop;
  }
}

std::string NextWord(std::string& source) {
  TrimLeft(source);
  TrimRight(source);
  std::size_t end = 0;
  while (end < source.size()) {
    auto c = static_cast<uint8_t>(source[end]);
    if (c <= ' ' || c == ';' || c == ',') break;
    ++end;
  }
  std::string word = Cut(source.substr(0, end), kWordCapacity);
  source.erase(0, std::min(source.size(), end + 1));  // the word and its separator
  return word;
}

void TakeAnswerWord(Session& s) {
  if (s.out.line_count >= kLinesStopped && s.out.line_count < kLinesCancelled)
    s.out.line_count = kLinesAfterPrompt;
  s.in.answer_word = NextWord(s.in.command_line);
  s.in.answer_number = DigitsValue(s.in.answer_word);
}

void PushBackWord(Session& s) {
  if (!s.in.answer_word.empty())
    s.in.command_line = Cut(s.in.answer_word + " " + s.in.command_line, kLineCapacity);
  TrimRight(s.in.command_line);
}

void InterruptOutput(Session& s) {
  s.out.type_ahead.clear();
  s.out.line_count = kLinesCancelled;
}

void FlushInput(Session& s) {
  // A lost carrier keeps KeyWaiting true; its 227 ends the flush too.
  while (!s.Ending() && KeyWaiting(s)) {
    if (GetKey(s) == kKeyEnding) break;
  }
}
