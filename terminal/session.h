// One caller's session: every piece of state that the door's Parts share,
// and the devices they reach the world through. Tests build several of
// these in one process; nothing here is global.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "door/session_data.h"
#include "files/dos_file.h"
#include "serial/line.h"

class Clock;
class Random;
class LocalConsole;
class SerialLine;
class DosFiles;
class TextFile;
class Printer;
struct Session;

// The places where the terminal layer calls up into the door session, the
// error services and the sysop console features. The door installs the
// real ones; the defaults do nothing, which is what a terminal test wants.
class SessionHooks {
 public:
  virtual ~SessionHooks() = default;
  virtual void CheckTimeLimit(Session&) {}                   // door: time limits
  virtual void CheckCarrier(Session&) {}                     // door: shut-down
  virtual void LogMessage(Session&, std::string_view text, bool show) {
    (void)text; (void)show;
  }
  // One caller-log line, macros expanded (door: shut-down and logging).
  virtual void WriteCallerLog(Session&, std::string_view text) { (void)text; }
  virtual int16_t MinutesSinceLogon(Session&) { return 0; }  // door: time limits
  virtual int16_t MinutesLeft(Session&) { return 0; }        // door: time limits
  virtual void ShowTimeStatus(Session&, bool with_used) { (void)with_used; }
  virtual void CheckAutoDisconnect(Session&) {}              // files: error services
  virtual void CountInputError(Session&, int16_t limit) { (void)limit; }
  // A run-time error of the program (an I/O error on the capture file or the
  // console, an out-of-range number): ends through the fatal exit.
  virtual void RuntimeError(Session&, int number) { (void)number; }
  // Sysop console features.
  virtual void SysopFunctionKey(Session&) {}  // reads the scan code itself
  virtual void RefreshStatusLine(Session&) {}
  // The status rows blanked at the end of a local session.
  virtual void ClearStatusLine(Session&) {}
  virtual void NodeMessageCheck(Session&) {}
  virtual bool SysopChatActive(Session&) { return false; }
  // Shows a text file through the pipeline with its More checks.
  virtual void DisplayFile(Session&, std::string_view name) { (void)name; }
  virtual void ShowHelpTopic(Session&, std::string_view topic) { (void)topic; }
  virtual void FileFlagDialogue(Session&) {}
  // The key-input file (Alt-I): true and a key when one is open and not at
  // its end.
  virtual bool KeyFromInputFile(Session&, uint8_t& key) { (void)key; return false; }
  // Credits whole minutes of `seconds` to the caller (door: time limits).
  virtual void AddCreditSeconds(Session&, int32_t seconds) { (void)seconds; }
};

// Output pipeline state.
struct PipelineState {
  int16_t line_count = 0;        // LineCount
  std::string current_line;      // CurrentLine (255)
  std::string current_colour;    // CurrentColour (30)
  std::string type_ahead;        // TypeAhead (255)
  std::array<std::string, 9> colour_words = {"0",      "0;1;31", "0;1;32",
                                             "0;1;33", "0;1;34", "0;1;35",
                                             "0;1;36", "0;1;37", "0"};
  bool printer_copy = false;     // the sysop's printer-copy switch
  bool function_keys_enabled = true;
};

// Key and line input state.
struct InputState {
  bool last_key_remote = false;  // LastKeyRemote
  std::string command_line;      // CommandLine (255)
  std::string answer_word;       // AnswerWord (128)
  int32_t answer_number = 0;     // the number value of AnswerWord
  int node_status = 0;           // the node-status code (sysop console)
};

// Message parameters $2$ .. $8S$.
struct MessageParams {
  std::string p2, p3, p4;          // capacity 128
  uint16_t p5 = 0, p6 = 0;         // $5W$, $6W$
  int32_t p7 = 0;                  // $7L$
  std::array<uint8_t, 4> p8{};     // $8S$: MBF single
};

// Time-limit state.
struct TimeState {
  bool event_notice_pending = true;  // EventNoticePending
  bool time_check_running = false;   // TimeCheckRunning
  bool credit_running = false;       // CreditRunning
  // Clock-change watch of the door's minute arithmetic: the last reading of
  // minutes after midnight (-1: none yet) and the minutes by which the
  // logon minute is moved for the computations after the clock jumped.
  int16_t last_clock_minutes = -1;
  int16_t logon_shift = 0;
};

// The end of the call.
struct EndState {
  bool session_ending = false;        // SessionEnding: set once, never cleared
  bool logoff_done = false;           // LogoffDone
  bool event_ran = false;             // EventRan
  bool carrier_check_running = false; // CarrierCheckRunning
  // The sysop hung up on the caller (F8): the call ends as on a lost
  // carrier; SessionEnding is set along with it.
  bool sysop_hangup = false;
  // Nobody is on the line any more (carrier lost, a hang-up signal, the
  // sysop's hang-up): no pause is worth holding. A call ended by the time
  // limit or the keyboard time-out leaves the caller on line, reading.
  bool caller_gone = false;
};

// Error services state.
struct ErrorState {
  int16_t input_errors = 0;          // the input-error counter
  int16_t last_warned_minutes = 99;  // of CheckAutoDisconnect
  bool debug_flag = false;           // QRVDEBUG, then "capture open"
  std::unique_ptr<TextFile> capture; // the capture file while open
  bool file_flag_option = true;      // the More prompt's "(F)lag"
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
  SessionHooks default_hooks;
  SessionHooks* hooks = &default_hooks;
  // The hooks object that `hooks` points at when the door installed its own.
  std::unique_ptr<SessionHooks> owned_hooks;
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
  TimeState time;
  EndState end;
  ErrorState errors;

  bool Ending() const { return end.session_ending; }
};
