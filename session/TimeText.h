#pragma once
// Time as the program writes it for a person, in one place: the time of day of an echo, the
// length of an outage or a run, and the names of the Details window's spans. Plain C++: the
// local clock's offset from UTC is asked of whoever holds the session, through a function.
#include "platform/text/text.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace TimeText {

// Minutes east of UTC that the local clock reads at `utcMs` milliseconds since the epoch (the
// toolkit's LocalTimeAt in the program, a fixed one in a test).
using OffsetAt = std::function<int(std::int64_t utcMs)>;
// The offset `offsetAt` gives at `utcUs` microseconds since the epoch; 0 (UTC) without one.
int OffsetMinutesAt(const OffsetAt &offsetAt, std::int64_t utcUs);

// `a / b` rounded toward minus infinity, so that a time before the epoch falls in its own
// second, day or millisecond too.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b);

// ASCII (or UTF-8) text as the program's text.
qp::Text Ascii(const std::string &s);

// "hh:mm:ss" of the local time at `utcUs`, `offsetMinutes` east of UTC: the second the time
// falls in, never rounded up into the next.
qp::Text ClockText(std::int64_t utcUs, int offsetMinutes);
// The same at the offset that `offsetAt` gives for that time (UTC without one).
qp::Text ClockText(std::int64_t utcUs, const OffsetAt &offsetAt);

// A length of time rounded to the nearest second: "40 s", "1 min 5 s", "2 h 3 min" (past an
// hour, to the minute).
qp::Text Duration(std::int64_t us);

// The Details window's spans as the settings file names them, in the order its box lists them.
inline constexpr std::array<std::string_view, 4> kSpanNames{"1min", "10min", "1h", "session"};
// The place of `name` among them, or none.
std::optional<int> SpanIndex(std::string_view name);
// "1min, 10min, 1h and session", as a note lists them.
std::string SpanNamesListed();

} // namespace TimeText
