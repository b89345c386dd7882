// The bridge's drop-file readers (DOOR32.SYS, DOOR.SYS, PCBOARD.SYS with a
// users file beside it) on arbitrary bytes. Input: a byte choosing the
// reader, the unit of PCBOARD.SYS's times and whether a users file is
// there; for PCBOARD.SYS two bytes of its length (little-endian); then the
// file (and the users file).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/drop_files.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint8_t choice = data[0];
  std::string error;
  std::optional<HostCall> call;
  if (choice % 3 == 0) {
    call =
        ParseDoor32Sys(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), error);
  } else if (choice % 3 == 1) {
    call = ParseDoorSys(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1), error);
  } else {
    if (size < 3) return 0;
    static constexpr TimeUnit kUnits[] = {TimeUnit::kAuto, TimeUnit::kMinutes, TimeUnit::kSeconds};
    const TimeUnit unit = kUnits[(choice >> 2) % 3];
    const std::size_t n = std::min<std::size_t>(data[1] | data[2] << 8, size - 3);
    const std::vector<uint8_t> sys(data + 3, data + 3 + n);
    const std::vector<uint8_t> users(data + 3 + n, data + size);
    const CivilTime now{2026, 6, 15, (choice >> 4) + 8, 30, 0, 0};
    call = ParsePcbSys(sys, (choice & 0x80) ? &users : nullptr, unit, now, error);
  }
  if (call) {
    fuzz::Check(call->minutes_left >= 0 && call->minutes_left <= kUnlimitedMinutes,
                "minutes left outside 0 to a day");
    fuzz::Check(call->used_today >= 0, "minutes used today below 0");
    (void)call->DoorName(choice & 0x40);
  }
  return 0;
}
