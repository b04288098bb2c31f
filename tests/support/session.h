#pragma once
// A session clock a test sets by hand, and records built from a compact table.
#include "session/SessionRecord.h"

#include <cstdint>
#include <initializer_list>
#include <optional>

namespace fakes {

class ManualClock final : public SessionClock
{
public:
    std::int64_t utcUs = 1'766'534'400'000'000; // 2025-12-24 00:00 UTC
    std::int64_t steadyUs = 5'000'000;
    std::int64_t stepUs = 0; // added to both after each reading of the steady clock

    std::int64_t UtcMicroseconds() override { return utcUs; }
    std::int64_t SteadyMicroseconds() override
    {
        const std::int64_t now = steadyUs;
        utcUs += stepUs;
        steadyUs += stepUs;
        return now;
    }
};

// One echo of a table: sent `atMs` after the session's start, with its status, its
// milliseconds and, where given, a finer figure.
struct EchoRow {
    std::int64_t atMs;
    std::int32_t status;
    std::int32_t ms;
    std::optional<std::int32_t> fineUs = std::nullopt;
};

inline constexpr std::int64_t kStartUtcUs = 1'766'534'400'000'000;
inline constexpr std::int64_t kStartSteadyUs = 5'000'000;

inline void Fill(SessionRecord &record, std::initializer_list<EchoRow> rows)
{
    for (const EchoRow &r : rows)
        record.Append({kStartUtcUs + r.atMs * 1000, kStartSteadyUs + r.atMs * 1000}, r.ms, r.status,
                      r.fineUs);
}

} // namespace fakes
