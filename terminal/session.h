// One caller's session: the state that start-up, time limits, output,
// input, the sysop's console and shut-down share for the whole call (the
// caller's records, the pipeline's counters, the time and end of the call),
// and the devices they reach the world through. Tests build several of
// these in one process; nothing here is global.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "files/dos_file.h"
#include "model/bbs_settings.h"
#include "model/caller_info.h"
#include "model/door_config.h"
#include "serial/line.h"

class Clock;
class Random;
class LocalConsole;
class SerialLine;
class DosFiles;
class TextFile;
class Printer;
struct Session;

// The places where the terminal layer calls up into the layers above, one
// narrow interface each, each implemented once above: the door installs
// its own (door/door_services.h), a test its doubles (tests/fixtures). An
// object that implements one is bound to its session when it is made, so
// no call passes the session again.

// The call watch: the one place that says whether the call ends for want
// of time or carrier or because of a hang-up signal (door/call_watch.h).
// Nothing else asks whether the board or the sysop's terminal hung up.
class CallWatch {
 public:
  virtual ~CallWatch() = default;
  // The board ended the door or the sysop's terminal went (SIGHUP, SIGTERM).
  virtual bool HangupSignalled() = 0;
  virtual void CheckTimeLimit() = 0;
  virtual void CheckCarrier() = 0;
  virtual int16_t MinutesSinceLogon() = 0;
  virtual int16_t MinutesLeft() = 0;
  // The minutes left as last computed (PCBOARD.SYS's own figure before
  // that): what the caller is shown.
  virtual int16_t MinutesLeftShown() = 0;
  virtual void ShowTimeStatus(bool with_used) = 0;
  // Credits whole minutes of `seconds` to the caller.
  virtual void AddCreditSeconds(int32_t seconds) = 0;
  // Time passed that the watch did not see (a shell, a command): the
  // clock's next reading is taken as it is, and the time counts as used.
  virtual void ForgetClockReading() = 0;
};

// The caller log.
class CallerLog {
 public:
  virtual ~CallerLog() = default;
  // A message for the log, shown to the caller too when `show`.
  virtual void LogMessage(std::string_view text, bool show) = 0;
  // One caller-log line, macros expanded.
  virtual void WriteCallerLog(std::string_view text) = 0;
};

// The error services that input and output reach: the input-error counter,
// the automatic-disconnect warning and the run-time error of the program
// (an I/O error on the capture file or the console, an out-of-range
// number), which ends through the fatal exit. The counter is theirs; a
// More prompt counts its own errors and puts the caller's count back.
class ErrorGuards {
 public:
  virtual ~ErrorGuards() = default;
  virtual void CheckAutoDisconnect() = 0;
  // Counts one input error against `limit`; a limit below 1 starts the
  // count again.
  virtual void CountInputError(int16_t limit) = 0;
  virtual int16_t InputErrors() const = 0;
  virtual void RestoreInputErrors(int16_t count) = 0;
  virtual void RuntimeError(int number) = 0;
};

// The sysop console features.
class SysopFeatures {
 public:
  virtual ~SysopFeatures() = default;
  virtual void SysopFunctionKey() = 0;  // reads the scan code itself
  virtual void RefreshStatusLine() = 0;
  // The status rows blanked at the end of a local session.
  virtual void ClearStatusLine() = 0;
  virtual void NodeMessageCheck() = 0;
  virtual bool SysopChatActive() = 0;
  virtual void ShowHelpTopic(std::string_view topic) = 0;
  virtual void FileFlagDialogue() = 0;
  // The key-input file (Alt-I): true and a key when one is open and not at
  // its end.
  virtual bool KeyFromInputFile(uint8_t& key) = 0;
};

// What the layers above installed in a session, kept alive with it.
class SessionServices {
 public:
  virtual ~SessionServices() = default;
};

// Why the call ended; the first reason given is the one kept.
enum class CallEnd : uint8_t {
  kNone,            // the call goes on
  kTimeUsedUp,      // the caller's minutes are used up
  kCarrierLost,     // the line lost its carrier
  kHangupSignal,    // the board or the sysop's terminal hung up (SIGHUP, SIGTERM)
  kKeyboardIdle,    // no key for the keyboard time-out
  kInputErrors,     // too many input errors
  kLineLockedUp,    // the line stayed blocked (CTS down)
  kOutputLockedUp,  // output stopped leaving the line (the caller stopped reading)
  kSysopHungUp,     // the sysop's F8
};

// Output pipeline state.
struct PipelineState {
  int16_t line_count = 0;      // LineCount
  std::string current_line;    // CurrentLine (255)
  std::string current_colour;  // CurrentColour (30)
  std::string type_ahead;      // TypeAhead (255)
  std::array<std::string, 9> colour_words = {"0",      "0;1;31", "0;1;32", "0;1;33", "0;1;34",
                                             "0;1;35", "0;1;36", "0;1;37", "0"};
  bool printer_copy = false;  // the sysop's printer-copy switch
  bool function_keys_enabled = true;
  bool file_flag_option = true;  // the More prompt offers "(F)lag"
  // The capture file while open: it gets a copy of the output. The error
  // services open and close it (errors/errors.h).
  std::unique_ptr<TextFile> capture;
};

// Key and line input state.
struct InputState {
  bool last_key_remote = false;  // LastKeyRemote
  std::string command_line;      // CommandLine (255)
  std::string answer_word;       // AnswerWord (128)
  int32_t answer_number = 0;     // the number value of AnswerWord
  int node_status = 0;           // the node-status code (sysop console)
};

// The values a message's slots $2$ .. $8S$ show (texts cut to 128). Each
// message gives the slots it names their values just before it is shown.
// Nothing gives $2$ or $8S$ one: they show an empty text and 0.
struct MessageParams {
  std::string text;               // $2$
  std::string failed_file;        // $3$: the file that could not be opened
  std::string record_file;        // $4$: the file of a failed record read or write
  uint16_t number = 0;            // $5W$
  uint16_t second_number = 0;     // $6W$
  int32_t long_number = 0;        // $7L$
  std::array<uint8_t, 4> real{};  // $8S$: an MBF single
};

// The end of the call: written by every layer that ends it, through
// EndCall, and read by all of them.
struct EndState {
  bool session_ending = false;      // SessionEnding: set once, never cleared
  CallEnd reason = CallEnd::kNone;  // why, set with it by EndCall
  // Nobody is on the line any more (carrier lost, a hang-up signal, the
  // sysop's hang-up): no pause is worth holding. A call ended by the time
  // limit or the keyboard time-out leaves the caller on line, reading.
  bool caller_gone = false;
};

struct Session {
  Session(Clock& c, Random& r, LocalConsole& con, DosFiles& f)
      : clock(c), random(r), console(con), files(f) {}

  // Devices.
  Clock& clock;
  Random& random;
  LocalConsole& console;
  DosFiles& files;
  SerialLine* line = nullptr;  // the caller's line; null when none is open
  Printer* printer = nullptr;  // the printer for the printer copy
  // The layers above, as the terminal layer reaches them: none until the
  // door (or a test) installs its own.
  CallWatch* watch = nullptr;
  CallerLog* log = nullptr;
  ErrorGuards* guards = nullptr;
  SysopFeatures* sysop = nullptr;
  // What the caller's line reports (notices, a lock-up) goes here once the
  // line is open; null: nobody listens.
  LineObserver* line_observer = nullptr;
  // Opens the caller's line for port 1 and up. A null result with `error`
  // set means the port could not be opened. The line it answers is kept in
  // owned_line while open.
  std::function<std::unique_ptr<SerialLine>(Session&, int port, bool use_fossil,
                                            std::string& error)>
      open_line;
  std::unique_ptr<SerialLine> owned_line;

  // State.
  DoorConfig config;
  CallerInfo caller;
  BbsSettings bbs;
  PipelineState out;
  InputState in;
  MessageParams params;
  EndState end;

  // The layers above are going: nothing of theirs is reached any more.
  void UninstallServices() {
    watch = nullptr;
    log = nullptr;
    guards = nullptr;
    sysop = nullptr;
    line_observer = nullptr;
  }
  // The objects behind the interfaces above, when the door made them. Last,
  // so that they go first and find the session whole.
  std::unique_ptr<SessionServices> services;

  bool Ending() const { return end.session_ending; }
};

// Ends the call: SessionEnding is set once and for all, with the first
// reason given. Every place that ends the call comes here.
void EndCall(Session& s, CallEnd reason);

// True when the call has a caller on a line (not a local login, a line open).
bool RemoteLine(const Session& s);

// True while the capture file is open and takes a copy of the output.
bool CaptureActive(const Session& s);

// True when the caller's line has lost its carrier: a line without one is
// given to the call watch's carrier check (which ends the call) and asked
// again, so that a carrier that has come back meanwhile goes on.
bool CarrierLost(Session& s);
