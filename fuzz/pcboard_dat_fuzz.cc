// The PCBOARD.DAT reader on an arbitrary file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "door/door.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_world.h"
#include "platform/program_end.h"

// Stores the input as PCBOARD.DAT in a scratch directory and has ReadPcbDat load it into a fresh
// session. A ProgramEnd is an accepted outcome; a normal return must leave the first colour word
// within 12 characters.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InScratchDir here;
  fuzz::World w;
  fuzz::WriteFile("PCBOARD.DAT", std::string_view(reinterpret_cast<const char*>(data), size));
  w.s.config.system_dir = "Q:";
  w.s.config.door_name = "ZORB10";
  try {
    ReadPcbDat(w.s);
  } catch (const ProgramEnd&) {
    fuzz::RemoveFile("$door.err");
    return 0;
  }
  fuzz::Check(w.s.out.colour_words[0].size() <= 12, "the default colour is longer than 12");
  return 0;
}
