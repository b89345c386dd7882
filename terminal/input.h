// Key and line input: the caller's line and the local keyboard merged,
// with the time limit, the carrier and keyboard inactivity watched while
// waiting.
#pragma once

#include <cstdint>
#include <string>

struct Session;

// Special results of GetKey.
constexpr uint8_t kKeyEnding = 227;    // the call is ending
constexpr uint8_t kKeyNothing = 255;   // nothing for the caller (or time-out)
constexpr uint8_t kKeyCancelled = 11;  // output was cancelled

bool KeyWaiting(Session& s);
uint8_t GetKey(Session& s);
uint8_t GetKeyWithin(Session& s, int16_t ms);
void KeyboardTimeExpired(Session& s);
void InputLine(Session& s, std::string& buffer, int maximum, bool echo, bool auto_enter);
void InputString(Session& s, std::string& buffer, int maximum);
void InputCommand(Session& s, int16_t erase);
std::string NextWord(std::string& source);
void TakeAnswerWord(Session& s);
void PushBackWord(Session& s);
uint8_t FilterKey(const Session& s, uint8_t key);
void InterruptOutput(Session& s);
// Throw away waiting keys while the session is not ending.
void FlushInput(Session& s);
