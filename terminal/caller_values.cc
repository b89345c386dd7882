/*
 * Works out the caller's remaining download allowance from the raw records and supplies the fixed
 * call count.
 */
#include "terminal/caller_values.h"

#include "model/caller_info.h"
#include "terminal/helpers.h"

namespace {
constexpr int16_t kUnlimitedK = 0x7FFF;
}

uint16_t DownloadKLeft(const CallerInfo& caller) {
  int16_t allowed = caller.SysI16(pcbsys::kDownloadKAllowed);
  int64_t used =
      allowed == kUnlimitedK ? 0 : MbfDoubleToLong(&caller.user_record[users::kDailyDownloadBytes]);
  // Summed in 64 bits, in bytes: 100 K allowed, 20 K extra and 51200 bytes used leave 71680 bytes,
  // or 70 K.
  int64_t limit = (static_cast<int64_t>(allowed) + caller.UserU16(users::kExtraDownloadK)) * 1024;
  int64_t left = (limit - used) / 1024;  // truncates toward zero
  if (left < 0) return 0;
  if (left >= 65535) return 65535;
  return static_cast<uint16_t>(left);
}

int32_t TotalCalls() { return -1; }
