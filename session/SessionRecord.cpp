/*
 * Holds a session in memory as chunks of echoes, with the pauses and the late answers in two side
 * lists ordered by echo place. A pause is filed under the place of the echo still to come, so it
 * has to be added before that echo, while a late answer can only name an echo already appended.
 * Clearing empties all of it and raises the generation, by which SessionStats knows to count
 * afresh.
 */
#include "session/SessionRecord.h"

#include "platform/win32/clock.h"

#include <algorithm>
#include <chrono>

namespace {

class RealClock final : public SessionClock
{
public:
    std::int64_t UtcMicroseconds() override
    {
        using namespace std::chrono;
        return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    }
    // The clock that goes on while the machine sleeps: a suspend is then a gap between ticks,
    // a pause, as a stopped program's is.
    std::int64_t SteadyMicroseconds() override { return win32::SuspendCountingMicroseconds(); }
};

} // namespace

SessionClock &RealSessionClock()
{
    static RealClock clock;
    return clock;
}

SendTime SessionRecord::Now() const
{
    return {clock_->UtcMicroseconds(), clock_->SteadyMicroseconds()};
}

void SessionRecord::Start(const qp::Text &host, const qp::Text &address)
{
    Clear();
    host_ = host;
    address_ = address;
}

void SessionRecord::Clear()
{
    chunks_.clear();
    size_ = 0;
    pauses_.clear();
    lates_.clear();
    host_ = qp::Text();
    address_ = qp::Text();
    ++generation_;
}

void SessionRecord::Append(const SendTime &sent, std::int32_t roundTripMs, std::int32_t status,
                           std::optional<std::int32_t> fineUs)
{
    // A finer figure that does not fit is no figure: the milliseconds stand.
    std::int32_t fine = SessionEcho::kNoFineTime;
    if (fineUs && *fineUs >= 0)
        fine = *fineUs;
    // True for the first echo and at each multiple of 4096. The reserve keeps a chunk from
    // reallocating as it fills.
    if (size_ % kChunkEchoes == 0) {
        chunks_.emplace_back();
        chunks_.back().reserve(kChunkEchoes);
    }
    chunks_.back().emplace_back(sent, roundTripMs, status, fine);
    ++size_;
}

void SessionRecord::AddPause(std::int64_t lengthUs)
{
    if (lengthUs <= 0)
        return;
    // Two pauses with no echo between them are one.
    if (!pauses_.empty() && pauses_.back().before == size_) {
        pauses_.back().lengthUs += lengthUs;
        pauses_.back().pausedUpToUs += lengthUs;
        return;
    }
    // PausedUs() still gives the total before this pause. Pauses of 5 s at place 3 and 2 s at
    // place 10 store totals of 5 s and 7 s.
    pauses_.push_back({size_, lengthUs, PausedUs() + lengthUs});
}

void SessionRecord::AddLate(std::size_t i, std::int64_t roundUs)
{
    // LateUs searches by halving and needs strictly ascending places, so a repeat, an earlier echo
    // or a place not yet appended is dropped.
    if (i >= size_ || (!lates_.empty() && lates_.back().echo >= i))
        return;
    lates_.push_back({i, roundUs});
}

std::optional<std::int64_t> SessionRecord::LateUs(std::size_t i) const
{
    const auto at =
        std::lower_bound(lates_.begin(), lates_.end(), i,
                         [](const SessionLate &l, std::size_t e) { return l.echo < e; });
    if (at == lates_.end() || at->echo != i)
        return std::nullopt;
    return at->roundUs;
}

// The last pause's running total makes one subtraction enough: with totals of 5 s at place 3 and 7
// s at place 10, echo 9 loses 5 s and echo 10 loses 7 s.
std::int64_t SessionRecord::ActiveUs(std::size_t i) const
{
    const std::int64_t steady = (*this)[i].SentSteadyUs();
    // The last pause at or before echo i.
    const auto after =
        std::upper_bound(pauses_.begin(), pauses_.end(), i,
                         [](std::size_t at, const SessionPause &p) { return at < p.before; });
    return after == pauses_.begin() ? steady : steady - std::prev(after)->pausedUpToUs;
}

std::size_t SessionRecord::BytesHeld() const
{
    std::size_t bytes = chunks_.capacity() * sizeof(std::vector<SessionEcho>) +
                        pauses_.capacity() * sizeof(SessionPause) +
                        lates_.capacity() * sizeof(SessionLate);
    for (const std::vector<SessionEcho> &chunk : chunks_)
        bytes += chunk.capacity() * sizeof(SessionEcho);
    return bytes;
}
