#pragma once
// The clock a session's ticks are judged on: microseconds that never go back and go on while
// the machine sleeps (suspended or hibernated), so that a night's suspend is a gap between two
// ticks as a stopped program's is. A monotonic clock that stands still in a suspend would join
// the evening to the morning. Linux: CLOCK_BOOTTIME. Windows: the time awake
// (QueryUnbiasedInterruptTime, since Windows 7) with the time asleep added, which the tick
// count counts and the unbiased time does not; on XP the tick count alone.
#include <cstdint>
#include <optional>

namespace win32 {

class ClockApi
{
public:
    virtual ~ClockApi() = default;
    // Microseconds since an unspecified start, going on while the machine sleeps.
    virtual std::int64_t SuspendCountingMicroseconds() = 0;
};

std::int64_t SuspendCountingMicroseconds();

// nullptr puts back the system's; gives the one replaced.
ClockApi *InstallClockApi(ClockApi *api);

// The Windows clock worked out from its two readings, in plain C++: the time awake and the
// time asleep so far. The tick count and the unbiased time move at the clock's interrupts, one
// in milliseconds and one finer, so their difference wavers by a millisecond; the time asleep
// is taken as the most it has been, so the sum never goes back. Not safe across threads.
class SleepCountingClock
{
public:
    // `tickMs` the tick count; `awakeUs` the unbiased interrupt time in microseconds where the
    // system has it, none on XP (the tick count is then the answer).
    std::int64_t Microseconds(std::uint64_t tickMs, std::optional<std::uint64_t> awakeUs);

private:
    std::optional<std::int64_t> firstAsleepUs_;
    std::int64_t asleepUs_ = 0; // asleep since the first reading, the most seen
    std::int64_t latestUs_ = 0;
};

} // namespace win32
