#pragma once
// The list's texts that read the same whichever backend keeps its lines: the time in front of a
// copied line, and what Copy puts on the clipboard (in ListBox). Each backend gives the parts:
// the local clock here, the lines, their times and the selection in its list.
#include "platform/toolkit/toolkit.h"

#include <cstdint>

namespace toolkit {

// A moment as the local clock reads it, with that clock's offset from UTC.
struct LocalTime {
    int year, month, day, hour, minute, second;
    int offsetMinutes; // east of UTC
};

// The local time at `ms` milliseconds since the epoch: each backend asks its own system.
LocalTime LocalTimeAt(std::int64_t ms);

// Local time with its offset from UTC, to the second, as ISO 8601 writes it:
// 2026-12-22T06:37:05+01:00, and "Z" for no offset.
Text TimeText(std::int64_t ms);

} // namespace toolkit
