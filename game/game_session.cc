/*
 * Forwards calendar conversion and monotonic time to the platform clock code.
 */
#include "game/game_session.h"

int64_t AbsoluteMs(const CivilTime& t) { return EpochMs(t); }

int64_t NowMs(Clock& clock) { return clock.MonotonicMs(); }
