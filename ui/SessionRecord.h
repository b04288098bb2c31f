#pragma once
// Every echo of the session, kept flat and small (32 bytes each: a week at 750 ms is some
// 806 000 echoes, 26 MB), with the host text and address once for the whole session. Ping
// clears it where the session counters are zeroed; each tick appends one echo.
#include "platform/text/text.h"
#include "ui/SessionClock.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// When an echo was sent, on both clocks.
struct SendTime {
    std::int64_t utcUs = 0;
    std::int64_t steadyUs = 0;
};

struct SessionEcho {
    static constexpr std::int32_t kNoFineTime = -1;

    std::int64_t sentUtcUs;    // wall clock, microseconds since the epoch (UTC)
    std::int64_t sentSteadyUs; // monotonic clock, microseconds
    std::uint32_t number;      // 1 for the session's first echo
    std::int32_t roundTripMs;  // as the ICMP layer gave it
    std::int32_t status;       // 0 for an answer
    std::int32_t fineUs;       // the platform's finer figure, or kNoFineTime

    bool Answered() const { return status == 0; }
    std::optional<std::int32_t> FineMicroseconds() const
    {
        if (fineUs == kNoFineTime)
            return std::nullopt;
        return fineUs;
    }
    // The round-trip time in microseconds: the finer figure where there is one.
    std::int64_t RoundTripUs() const
    {
        return fineUs != kNoFineTime ? std::int64_t{fineUs} : std::int64_t{roundTripMs} * 1000;
    }
};
static_assert(sizeof(SessionEcho) <= 32, "an echo of the record takes at most 32 bytes");

class SessionRecord
{
public:
    explicit SessionRecord(SessionClock &clock = RealSessionClock()) : clock_(&clock) {}

    void SetClock(SessionClock &clock) { clock_ = &clock; }
    // Now, on both clocks: taken as an echo goes out.
    SendTime Now() const;

    // A new session to `host` at `address`: every echo of the last one goes.
    void Start(const qp::Text &host, const qp::Text &address);
    void Clear();
    // One echo; its number follows the last one's. `fineUs` is given only where the platform
    // measured finer than milliseconds.
    void Append(const SendTime &sent, std::int32_t roundTripMs, std::int32_t status,
                std::optional<std::int32_t> fineUs = std::nullopt);

    const qp::Text &Host() const { return host_; }
    const qp::Text &Address() const { return address_; }
    std::size_t size() const { return echoes_.size(); }
    bool empty() const { return echoes_.empty(); }
    const SessionEcho &operator[](std::size_t i) const { return echoes_[i]; }
    const std::vector<SessionEcho> &Echoes() const { return echoes_; }
    // One up on every Clear/Start, so a reader of the record knows a new session began.
    std::uint32_t Generation() const { return generation_; }
    // The bytes the echoes hold in memory, reserve included.
    std::size_t BytesHeld() const { return echoes_.capacity() * sizeof(SessionEcho); }

private:
    SessionClock *clock_;
    qp::Text host_;
    qp::Text address_;
    std::vector<SessionEcho> echoes_;
    std::uint32_t generation_ = 0;
};
