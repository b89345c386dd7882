// The line editor fed with arbitrary key bytes. Input: the line's maximum,
// a flag byte, then the keys. The keys arrive on the caller's line (or at
// the local keyboard) one every few milliseconds; after the last one the
// carrier drops, so every line ends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_world.h"
#include "platform/program_end.h"
#include "terminal/input.h"
#include "tests/fixtures/fakes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int maximum = data[0] % 82;
  const uint8_t flags = data[1];
  const bool echo = flags & 1;
  const bool auto_enter = flags & 2;
  const bool local = flags & 4;
  std::string_view keys(reinterpret_cast<const char*>(data + 2), size - 2);

  fuzz::World w;
  Session& s = w.s;
  fixture::FakeSysopTerminal keyboard(w.clock);
  LocalConsole console(&keyboard);
  console.Init(false, 25);
  Session ls{w.clock, w.random, console, w.files};
  w.quiet.InstallIn(ls);
  ls.caller.local_login = true;
  ls.bbs.keyboard_timeout = 1;
  Session& session = local ? ls : s;

  session.bbs.allow_all_input = flags & 8;
  session.bbs.allow_esc_input = flags & 16;
  session.caller.ansi_enabled = flags & 32;
  const int64_t step = (flags & 64) ? 7 : 0;
  int64_t at = w.clock.NowMs();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (local)
      keyboard.TypeAt(at, keys.substr(i, 1));
    else
      w.line.TypeAt(at, keys.substr(i, 1));
    at += step;
  }
  w.line.DropCarrierAt(at + 1);

  try {
    for (int lines = 0; lines < 1000 && !session.Ending(); ++lines) {
      std::string buffer;
      InputLine(session, buffer, maximum, echo, auto_enter);
      fuzz::Check(buffer.size() <= static_cast<std::size_t>(maximum) || buffer == "\xE3",
                  "the line is longer than its maximum");
      if (buffer == "\xE3") break;
      session.in.command_line = buffer;
      while (!session.in.command_line.empty()) {
        std::size_t before = session.in.command_line.size();
        TakeAnswerWord(session);
        fuzz::Check(session.in.answer_word.size() <= 128, "an answer word is longer than 128");
        if (session.in.command_line.size() >= before) break;
      }
      if (local && !keyboard.KeyPressed()) break;  // the local keyboard has no carrier
    }
  } catch (const ProgramEnd&) {
  }
  return 0;
}
