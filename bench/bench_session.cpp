// The session record's memory and the statistics' cost per tick as the session grows. Plain
// C++, no window: one echo appended and the statistics updated, as each tick does. Prints
// "name: value" lines.
#include "session/SessionRecord.h"
#include "session/SessionStats.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t kTickUs = 750'000;

// A session's echoes: times that vary, one in ten lost, now and then a run of losses.
void AddEcho(SessionRecord &record, std::size_t i)
{
    const std::int64_t at = static_cast<std::int64_t>(i) * kTickUs;
    const bool lost = i % 10 == 3 || (i % 5000 >= 100 && i % 5000 < 140);
    record.Append({1'766'534'400'000'000 + at, at}, static_cast<std::int32_t>(i * 7919 % 40),
                  lost ? 11010 : 0, static_cast<std::int32_t>(i * 104729 % 40000));
}

// The cost of reading the clock twice, taken off each timed update.
double ClockPairNs()
{
    double total = 0;
    constexpr int n = 100'000;
    for (int k = 0; k < n; ++k) {
        const auto a = Clock::now();
        const auto b = Clock::now();
        total += std::chrono::duration<double, std::nano>(b - a).count();
    }
    return total / n;
}

// Nanoseconds per statistics update over `ticks` ticks, each after one echo appended. Only the
// update is timed: the record's own growth (new pages of a new chunk) is not the statistics'.
double NsPerTick(SessionRecord &record, SessionStats &stats, std::size_t ticks, double clockNs)
{
    double total = 0;
    for (std::size_t t = 0; t < ticks; ++t) {
        const std::size_t i = record.size();
        AddEcho(record, i);
        const auto start = Clock::now();
        stats.Update(record, static_cast<std::int64_t>(i) * kTickUs);
        total += std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    }
    return total / static_cast<double>(ticks) - clockNs;
}

SessionRecord &Grown(SessionRecord &record, SessionStats &stats, std::size_t size)
{
    record.Start(u"localhost", u"127.0.0.1");
    for (std::size_t i = 0; i < size; ++i)
        AddEcho(record, i);
    stats.Update(record, static_cast<std::int64_t>(size) * kTickUs);
    return record;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main()
{
    constexpr std::size_t kMillion = 1'000'000;
    {
        SessionRecord record;
        for (std::size_t i = 0; i < kMillion; ++i)
            AddEcho(record, i);
        std::printf("record_bytes_per_echo: %.2f\n",
                    static_cast<double>(record.BytesHeld()) / static_cast<double>(kMillion));
    }

    const double clockNs = ClockPairNs();
    constexpr std::size_t kBatch = 1000;
    constexpr int kRounds = 21;
    std::vector<double> small, large;
    for (int r = 0; r < kRounds; ++r) {
        SessionRecord record;
        SessionStats stats;
        Grown(record, stats, 1000);
        small.push_back(NsPerTick(record, stats, kBatch, clockNs));
    }
    {
        SessionRecord record;
        SessionStats stats;
        Grown(record, stats, kMillion);
        for (int r = 0; r < kRounds; ++r)
            large.push_back(NsPerTick(record, stats, kBatch, clockNs));
    }
    const double atThousand = Median(small), atMillion = Median(large);
    std::printf("stats_tick_ns_1000: %.0f\n", atThousand);
    std::printf("stats_tick_ns_1000000: %.0f\n", atMillion);
    std::printf("stats_growth: %.2f\n", atMillion / atThousand);
    return 0;
}
