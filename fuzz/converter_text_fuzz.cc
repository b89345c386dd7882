// The converter's text reader on an arbitrary QUESTION.TXT: /D makes the
// records, /T writes them back as text, and a second /D of that text must
// give the same records again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "converter/converter.h"
#include "files/dos_file.h"
#include "fuzz/fuzz_support.h"
#include "platform/clock.h"
#include "terminal/console.h"

namespace {

std::string Convert(const char* option) {
  VirtualClock clock;
  LocalConsole console(nullptr);
  console.Init(false, 25);
  DosFiles files(clock, [](std::string_view) {});
  RunConverter(console, clock, files, {option}, {});
  return console.Screen().Dump();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::InScratchDir here;
  for (const char* name : {"QUESTION.DAT", "BADQUEST.TXT"}) fuzz::RemoveFile(name);
  fuzz::WriteFile("QUESTION.TXT", std::string_view(reinterpret_cast<const char*>(data), size));

  Convert("/D");
  const std::string records = fuzz::ReadFile("QUESTION.DAT");
  fuzz::Check(records.size() % 190 == 0, "QUESTION.DAT is not whole records");

  Convert("/T");
  fuzz::RemoveFile("QUESTION.DAT");
  Convert("/D");
  fuzz::Check(fuzz::ReadFile("QUESTION.DAT") == records,
              "records written as text do not read back as the same records");
  return 0;
}
