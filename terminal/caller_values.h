// Values derived from the caller's records that both the macros and the
// door need.
#pragma once

#include <cstdint>

struct CallerInfo;

// Kilobytes the caller may still download today: the allowance (plus the
// extra kilobytes of the users record) less what was downloaded today,
// 0 at least and 65535 at most. Today's bytes do not count when the
// allowance is 7FFFh (unlimited).
uint16_t DownloadKLeft(const CallerInfo& caller);

// The board's number of calls. It lives in a message-base header that
// nothing here reads, so it is always -1.
int32_t TotalCalls();
