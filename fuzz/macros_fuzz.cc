// Message macros and the output pipeline on arbitrary texts and caller
// values. Input: the text, NUL, the message parameters $2$ to $4$ each
// ended by NUL, then raw bytes for the PCBOARD.SYS image, the users record
// and the number parameters.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_world.h"
#include "platform/program_end.h"
#include "terminal/macros.h"
#include "terminal/output.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  fuzz::World w;
  Session& s = w.s;

  std::string text(fuzz::TakeField(in));
  s.params.text = std::string(fuzz::TakeField(in));
  s.params.failed_file = std::string(fuzz::TakeField(in));
  s.params.record_file = std::string(fuzz::TakeField(in));

  auto fill = [&in](uint8_t* to, std::size_t n) {
    std::size_t k = std::min(n, in.size());
    if (k > 0) std::memcpy(to, in.data(), k);
    in.remove_prefix(k);
  };
  fill(s.caller.pcbsys_image.data(), s.caller.pcbsys_image.size());
  fill(s.caller.user_record.data(), s.caller.user_record.size());
  uint8_t numbers[12] = {};
  fill(numbers, sizeof numbers);
  s.params.number = static_cast<uint16_t>(numbers[0] | numbers[1] << 8);
  s.params.second_number = static_cast<uint16_t>(numbers[2] | numbers[3] << 8);
  s.params.long_number =
      static_cast<int32_t>(static_cast<uint32_t>(numbers[4]) | numbers[5] << 8 | numbers[6] << 16 |
                           static_cast<uint32_t>(numbers[7]) << 24);
  std::memcpy(s.params.real.data(), numbers + 8, 4);
  s.caller.ansi_enabled = numbers[0] & 1;
  s.caller.first_name = s.caller.SysText(25, 15);
  s.caller.user_name = s.caller.SysText(84, 25);

  std::string expanded = text;
  ExpandMacros(s, expanded);
  // A text without macro characters is left as it is, whatever its length.
  fuzz::Check(expanded.size() <= 255 || expanded == text,
              "ExpandMacros went past its working text of 255");

  try {
    DisplayLine(s, text);
  } catch (const ProgramEnd&) {
  }
  return 0;
}
