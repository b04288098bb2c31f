#include "platform/win32/clock.h"

#include <time.h>

namespace win32 {
namespace {

class LinuxClock final : public ClockApi
{
public:
    std::int64_t SuspendCountingMicroseconds() override
    {
        timespec now{};
        // CLOCK_MONOTONIC stands still while the machine is suspended; this one does not.
        clock_gettime(CLOCK_BOOTTIME, &now);
        return std::int64_t{now.tv_sec} * 1'000'000 + now.tv_nsec / 1000;
    }
};

} // namespace

ClockApi &SystemClock()
{
    static LinuxClock system;
    return system;
}

} // namespace win32
