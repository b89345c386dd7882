#include "game/game_session.h"

int64_t AbsoluteMs(const CivilTime& t) {
  // Days from 1970-01-01 in the proleptic Gregorian calendar.
  int y = t.year - (t.month <= 2);
  int era = (y >= 0 ? y : y - 399) / 400;
  int yoe = y - era * 400;
  int mp = (t.month + 9) % 12;
  int doy = (153 * mp + 2) / 5 + t.day - 1;
  int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  int64_t days = static_cast<int64_t>(era) * 146097 + doe - 719468;
  return days * 86400000LL + t.MillisecondsSinceMidnight();
}

int64_t NowMs(Clock& clock) { return AbsoluteMs(clock.Now()); }
