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

// Shows a text file through the pipeline, line by line, with the More
// checks before and between the lines (none while the call is ending, when
// nobody could answer them). A file that cannot be opened shows nothing.
void DisplayTextFile(Session& s, std::string_view name);
