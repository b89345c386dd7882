// The title screen with the menu line, and the instructions.
#pragma once

struct Session;

// Draws the title screen and returns at once; the menu reads the key.
void ShowTitle(Session& s);
// Draws the instructions and waits for a key (at most three minutes).
void ShowInstructions(Session& s);
