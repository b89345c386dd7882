// PCBOARD.SYS and the caller's users record, read and written back.
// Input: the length of PCBOARD.SYS (two bytes, little-endian), its bytes,
// then the users file. Whatever was read must go back byte for byte, as
// the door changes none of it here.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "door/door.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/fuzz_world.h"
#include "platform/program_end.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const char mode = "-NRBGX"[data[0] % 6];
  const bool check_expiry = data[0] & 0x80;
  const std::size_t sys_length = std::min<std::size_t>(data[1] | data[2] << 8, size - 3);
  const std::string sys(reinterpret_cast<const char*>(data + 3), sys_length);
  const std::string users(reinterpret_cast<const char*>(data + 3 + sys_length),
                          size - 3 - sys_length);

  fuzz::InScratchDir here;
  fuzz::World w;
  Session& s = w.s;
  fuzz::WriteFile("PCBOARD.SYS", sys);
  fuzz::WriteFile("USERS", users);
  s.config.pcbsys_path = "Q:\\PCBOARD.SYS";
  s.config.doorbat_path = "Q:\\$DOOR.BAT";
  s.config.session_mode = mode;
  s.config.door_name = "ZORB10";
  s.bbs.users_file = "Q:\\USERS";
  s.bbs.check_expiry = check_expiry;
  try {
    ReadPcbSys(s);
    ReadUserRecord(s);
    WritePcbSys(s);
    fuzz::Check(fuzz::ReadFile("PCBOARD.SYS") == sys.substr(0, 144 + 1000),
                "PCBOARD.SYS did not go back as it was read");
    WriteUserRecord(s);
    fuzz::Check(fuzz::ReadFile("USERS") == users,
                "the users record did not go back as it was read");
    ReturnPcbSys(s);
  } catch (const ProgramEnd&) {
    fuzz::RemoveFile("$door.err");
  }
  return 0;
}
