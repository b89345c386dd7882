// What passes on a watch socket between a node and a viewer. Every message
// is a frame: its type byte, the payload length (16-bit little-endian) and
// the payload.
//
// Node to viewer:
//   'H' screen header: rows, then the hardware cursor's column and row
//       (each 16-bit); sent first and whenever one of them changes. A new
//       row count means a new, blank screen.
//   'R' one row: its number (1 byte, from 1), then 80 cells of two bytes
//       each, the CP437 character and the PC attribute.
//   'X' run the sysop's shell on the viewer's terminal now.
// Viewer to node:
//   'K' keys, as the local keyboard gives them (extended keys as 0 and the
//       scan code, never split between frames).
//   'D' the shell asked for with 'X' has ended.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "screen/screen_model.h"

namespace watch {

constexpr uint8_t kHeader = 'H';
constexpr uint8_t kRow = 'R';
constexpr uint8_t kRunShell = 'X';
constexpr uint8_t kKeys = 'K';
constexpr uint8_t kShellDone = 'D';

// Nothing that either side sends is longer; a longer frame means the peer
// is not speaking this protocol.
constexpr std::size_t kMaxPayload = 1024;

struct Message {
  uint8_t type = 0;
  std::string payload;
};

std::string Frame(uint8_t type, std::string_view payload = {});

// Takes the first complete frame off the front of `buffer` into `message`
// (nullopt when the frame has not all arrived yet). False when the stream
// cannot be a watch stream (a frame longer than kMaxPayload).
bool TakeMessage(std::string& buffer, std::optional<Message>& message);

// The frames that turn `shown` (null: nothing is known of the viewer's
// screen) into `now`: a header when needed and every row that differs.
std::string ScreenFrames(const ScreenModel* shown, const ScreenModel& now);

// Carries out a header or row message on `screen`; false for a malformed
// one (a wrong length, a row off the screen) or another type.
bool ApplyScreenMessage(const Message& message, ScreenModel& screen);

}  // namespace watch
