#pragma once
// Every echo of the session, kept flat and small (28 bytes each: a week at 750 ms is some
// 806 000 echoes, 23 MB), with the host text and address once for the whole session. Ping
// clears it where the session counters are zeroed; each tick appends one echo.
#include "net/Probe.h"
#include "platform/text/text.h"
#include "session/SessionClock.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

// When an echo was sent, on both clocks.
struct SendTime {
    std::int64_t utcUs = 0;
    std::int64_t steadyUs = 0;
};

// One echo in 28 bytes: the 64-bit times kept as 32-bit halves, so nothing pads it to 32. Its
// number in the session is its place in the record (the first is 1): every tick of a session
// appends one, and nothing else does.
class SessionEcho
{
public:
    static constexpr std::int32_t kNoFineTime = -1;

    SessionEcho(const SendTime &sent, std::int32_t roundTripMs, std::int32_t status,
                std::int32_t fineUs)
        : utcLow_(Low(sent.utcUs)), utcHigh_(High(sent.utcUs)), steadyLow_(Low(sent.steadyUs)),
          steadyHigh_(High(sent.steadyUs)), roundTripMs_(roundTripMs), status_(status),
          fineUs_(fineUs)
    {
    }

    // Wall clock, microseconds since the epoch (UTC).
    std::int64_t SentUtcUs() const { return Join(utcLow_, utcHigh_); }
    // Monotonic clock, microseconds.
    std::int64_t SentSteadyUs() const { return Join(steadyLow_, steadyHigh_); }
    // As the ICMP layer gave it.
    std::int32_t RoundTripMs() const { return roundTripMs_; }
    // 0 for an answer.
    std::int32_t Status() const { return status_; }
    bool Answered() const { return status_ == 0; }
    // The platform's finer figure, where it measured one.
    std::optional<std::int32_t> FineMicroseconds() const
    {
        if (fineUs_ == kNoFineTime)
            return std::nullopt;
        return fineUs_;
    }
    // The round-trip time in microseconds: the finer figure where there is one.
    std::int64_t RoundTripUs() const
    {
        return fineUs_ != kNoFineTime ? std::int64_t{fineUs_} : std::int64_t{roundTripMs_} * 1000;
    }

private:
    static std::uint32_t Low(std::int64_t v)
    {
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v));
    }
    static std::uint32_t High(std::int64_t v)
    {
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) >> 32);
    }
    static std::int64_t Join(std::uint32_t low, std::uint32_t high)
    {
        return static_cast<std::int64_t>(std::uint64_t{high} << 32 | low);
    }

    std::uint32_t utcLow_, utcHigh_;
    std::uint32_t steadyLow_, steadyHigh_;
    std::int32_t roundTripMs_;
    std::int32_t status_;
    std::int32_t fineUs_;
};
static_assert(sizeof(SessionEcho) <= 28, "an echo of the record takes 28 bytes");

// An echo that timed out and whose answer came later, before its late window closed: kept
// beside the record, as few echoes have one, so that the record's echoes stay 28 bytes.
struct SessionLate {
    std::size_t echo;     // its place in the record
    std::int64_t roundUs; // from its send to the late answer
};

// A stretch in which no tick came (the machine slept, the program was stopped): kept before
// the echo that followed it, as no echo was lost in it.
struct SessionPause {
    std::size_t before;        // the place of the echo after it
    std::int64_t lengthUs;     // the ticks' time that did not pass, on the monotonic clock
    std::int64_t pausedUpToUs; // this pause and all before it
};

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

    // A pause before the next echo appended, of `lengthUs` on the monotonic clock.
    void AddPause(std::int64_t lengthUs);
    // The session's pauses in order; a handful in a session, so they cost no echo anything.
    const std::vector<SessionPause> &Pauses() const { return pauses_; }
    // All the pauses' time so far.
    std::int64_t PausedUs() const { return pauses_.empty() ? 0 : pauses_.back().pausedUpToUs; }
    // The echo at `i`'s monotonic send time with the pauses before it taken out: the time the
    // session was running, which spans and windows are measured on.
    std::int64_t ActiveUs(std::size_t i) const;

    // The late answer to the echo at `i` (one that timed out); each echo once, in the order of
    // the echoes.
    void AddLate(std::size_t i, std::int64_t roundUs);
    const std::vector<SessionLate> &Lates() const { return lates_; }
    // The late answer's round trip of the echo at `i`, or none.
    std::optional<std::int64_t> LateUs(std::size_t i) const;

    // What each echo of the session asks; kept from session to session until changed.
    void SetProbe(const Probe &probe) { probe_ = probe; }
    const Probe &AskedProbe() const { return probe_; }

    const qp::Text &Host() const { return host_; }
    const qp::Text &Address() const { return address_; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    const SessionEcho &operator[](std::size_t i) const
    {
        return chunks_[i / kChunkEchoes][i % kChunkEchoes];
    }
    // The number of the echo at `i` in the session.
    static std::uint32_t Number(std::size_t i) { return static_cast<std::uint32_t>(i + 1); }
    // One up on every Clear/Start, so a reader of the record knows a new session began.
    std::uint32_t Generation() const { return generation_; }
    // The bytes the echoes hold in memory, the last chunk's spare room and the chunk list
    // included.
    std::size_t BytesHeld() const;

    // Echoes are kept in chunks of this many (112 KB), so the record grows without copying and
    // its spare room is never more than one chunk: under 28.2 bytes an echo past 600 000.
    static constexpr std::size_t kChunkEchoes = 4096;

private:
    SessionClock *clock_;
    qp::Text host_;
    qp::Text address_;
    std::vector<std::vector<SessionEcho>> chunks_; // each reserved to kChunkEchoes
    std::size_t size_ = 0;
    std::vector<SessionPause> pauses_;
    std::vector<SessionLate> lates_;
    Probe probe_;
    std::uint32_t generation_ = 0;
};
