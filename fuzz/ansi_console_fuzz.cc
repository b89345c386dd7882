// The local console's ANSI interpreter on arbitrary bytes from the caller's
// side. The bytes go in once whole and once cut into pieces: as sequences
// may span writes, both screens must come out the same.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "terminal/console.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  static constexpr int kRows[] = {25, 43, 50, 24};
  const bool bios = data[0] & 1;
  const int rows = kRows[(data[0] >> 1) & 3];
  const std::size_t piece = 1 + data[1] % 17;
  std::string_view text(reinterpret_cast<const char*>(data + 2), size - 2);

  LocalConsole whole(nullptr, rows);
  whole.Init(bios, rows);
  whole.Write(text);

  LocalConsole pieces(nullptr, rows);
  pieces.Init(bios, rows);
  for (std::size_t at = 0; at < text.size(); at += piece) pieces.Write(text.substr(at, piece));

  fuzz::Check(whole.Screen() == pieces.Screen(), "the screen depends on how the bytes were split");
  fuzz::Check(whole.WhereX() == pieces.WhereX() && whole.WhereY() == pieces.WhereY(),
              "the cursor depends on how the bytes were split");
  (void)whole.Screen().Dump();
  return 0;
}
