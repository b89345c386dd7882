// More prompts and the Enter pause.
#pragma once

#include <string_view>

struct Session;

bool MorePrompt(Session& s);  // true: the display that asked should stop
void PressEnter(Session& s);
void ForceMore(Session& s);
void PauseIfOutput(Session& s);
void DisplayPrompt(Session& s, std::string_view prompt, std::string_view hint);
void AskPrompt(Session& s, std::string_view prompt, std::string_view hint);
void AskLine(Session& s, std::string_view prompt, std::string_view hint);
