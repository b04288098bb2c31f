// The clock the gaps between ticks are judged on: one that goes on while the machine sleeps.
// On Windows it is the time awake with the time asleep added, worked out from the tick count and
// the unbiased interrupt time, which is checked here on both builds as plain C++.
#include "platform/win32/clock.h"
#include "tests/support/shared.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Reading {
    std::uint64_t tickMs;
    std::optional<std::uint64_t> awakeUs;
    std::int64_t expectedUs;
};

struct ClockRow {
    std::string name;
    std::vector<Reading> readings;
};

TEST(SleepCountingClock, AwakeAndAsleepAdded)
{
    const std::vector<ClockRow> rows{
        {"XP: the tick count alone", {{1000, {}, 1'000'000}, {1750, {}, 1'750'000}}},
        {"awake: the unbiased time, finer than the tick count",
         {{1000, 990'000, 1'000'000}, {1750, 1'740'250, 1'750'250}}},
        // The tick count is whole milliseconds: its difference from the finer time wavers by one,
        // which is no sleep and never a step back.
        {"the tick count's rounding is no sleep",
         {{1000, 990'000, 1'000'000}, {1750, 1'740'900, 1'750'900}, {2500, 2'490'100, 2'500'100}}},
        {"an hour asleep: the tick count went on, the unbiased time did not",
         {{1000, 990'000, 1'000'000},
          {3'601'750, 1'740'000, 3'601'750'000},
          {3'602'500, 2'490'000, 3'602'500'000}}},
        {"never back, whatever the system answers",
         {{5000, {}, 5'000'000}, {4000, {}, 5'000'000}, {5001, {}, 5'001'000}}},
    };
    for (const ClockRow &r : rows) {
        SCOPED_TRACE(r.name);
        win32::SleepCountingClock clock;
        for (std::size_t i = 0; i < r.readings.size(); ++i) {
            const Reading &at = r.readings[i];
            EXPECT_EQ(clock.Microseconds(at.tickMs, at.awakeUs), at.expectedUs) << "reading " << i;
        }
    }
}

// The system's own goes forward with time and never back.
TEST(SuspendCountingClock, TheSystemsGoesOn)
{
    const std::int64_t before = win32::SuspendCountingMicroseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    const std::int64_t after = win32::SuspendCountingMicroseconds();
    // A coarse clock on Windows moves at its interrupts, some 16 ms apart.
    EXPECT_GE(after - before, 40'000);
    EXPECT_GE(win32::SuspendCountingMicroseconds(), after);
}

} // namespace
