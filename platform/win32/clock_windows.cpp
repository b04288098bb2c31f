#include "platform/win32/clock.h"
#include "platform/win32/tickcount.h"

#include <atomic>
#include <mutex>

// Last: its macros would rewrite our own names above.
#include <windows.h>

#include "platform/win32/late_windows.h"

namespace win32 {
namespace {

using UnbiasedTime = BOOL WINAPI(PULONGLONG);
using TickCount64 = ULONGLONG WINAPI();

class WindowsClock final : public ClockApi
{
public:
    std::int64_t SuspendCountingMicroseconds() override
    {
        // Windows 7 and later; XP and Vista count on the tick count alone.
        static UnbiasedTime *const unbiased =
            LateBound<UnbiasedTime>("kernel32.dll", "QueryUnbiasedInterruptTime");
        // Vista and later; on XP the 32-bit count widened past its wraps.
        static TickCount64 *const tick64 = LateBound<TickCount64>("kernel32.dll", "GetTickCount64");
        const std::lock_guard<std::mutex> hold(lock_);
        std::optional<std::uint64_t> awakeUs;
        ULONGLONG hundreds = 0;
        if (unbiased && unbiased(&hundreds))
            awakeUs = hundreds / 10;
        const std::uint64_t tickMs = tick64 ? tick64() : WidenTickCount(::GetTickCount(), widest_);
        return clock_.Microseconds(tickMs, awakeUs);
    }

private:
    std::mutex lock_;
    SleepCountingClock clock_;
    std::atomic<std::uint64_t> widest_{0};
};

} // namespace

ClockApi &SystemClock()
{
    static WindowsClock system;
    return system;
}

} // namespace win32
