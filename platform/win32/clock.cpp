#include "platform/win32/clock.h"
#include "platform/seam.h"

#include <algorithm>

namespace win32 {

// The system's own, from clock_linux.cpp or clock_windows.cpp.
ClockApi &SystemClock();

namespace {

Seam<ClockApi> clock(SystemClock());

} // namespace

std::int64_t SuspendCountingMicroseconds()
{
    return clock->SuspendCountingMicroseconds();
}

ClockApi *InstallClockApi(ClockApi *api)
{
    return clock.Install(api);
}

std::int64_t SleepCountingClock::Microseconds(std::uint64_t tickMs,
                                              std::optional<std::uint64_t> awakeUs)
{
    const auto tickUs = static_cast<std::int64_t>(tickMs * 1000);
    std::int64_t now = tickUs;
    if (awakeUs) {
        const auto awake = static_cast<std::int64_t>(*awakeUs);
        const std::int64_t asleep = tickUs - awake;
        if (!firstAsleepUs_)
            firstAsleepUs_ = asleep;
        asleepUs_ = std::max(asleepUs_, asleep - *firstAsleepUs_);
        now = awake + *firstAsleepUs_ + asleepUs_;
    }
    // Never back, should the system answer one way and then the other.
    latestUs_ = std::max(latestUs_, now);
    return latestUs_;
}

} // namespace win32
