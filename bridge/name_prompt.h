// The listener's name prompt as a value that is fed the caller's bytes as
// they come and says what to send back: the greeting, the question, the
// echo, and the endings. It waits for nothing itself, so the same prompt
// runs in a call's own process (AskCallerName) and in the pool's loop
// beside many others (pool_calls.h).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// How long the name prompt waits, from the connection's start, for all
// its tries together.
constexpr int32_t kNamePromptTimeoutMs = 2 * 60 * 1000;
constexpr int kNameCapacity = 25;

class NamePrompt {
 public:
  // A prompt for a caller on `node` whose connection started at `start_ms`
  // (monotonic).
  NamePrompt(int node, int64_t start_ms);

  // What goes to the caller first: the board's greeting and the question.
  std::string Greeting() const;
  // Takes the caller's bytes, which end at the latest with an Enter (CR or
  // LF, with telnet's LF or NUL after a CR): what an Enter leaves over is
  // not looked at. Echo (with Backspace) as the caller types; an empty
  // answer is asked again, at most three times. What to send back.
  std::string Feed(std::string_view bytes);
  // When the time is up: the caller is told and the prompt ends.
  int64_t DeadlineMs() const { return deadline_ms_; }
  std::string TimeUp();

  bool Asking() const { return state_ == State::kAsking; }
  // The name once given (upper case, blanks squeezed, cut to the name
  // field); empty while asking or when none was given.
  const std::string& Name() const { return name_; }

 private:
  enum class State { kAsking, kNamed, kEnded };
  std::string TakeAnswer();

  int node_;
  int64_t deadline_ms_;
  State state_ = State::kAsking;
  int tries_ = 0;
  std::string typed_;
  std::string name_;
  bool in_escape_ = false;
  bool after_cr_ = false;  // an LF or NUL right after a CR is part of that Enter
};
