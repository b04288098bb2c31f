/*
 * Stores a session's echoes in fixed-size chunks, stamping send times from a replaceable clock.
 * Now reads the clock as an echo goes out, and Append later files that stamp with the result.
 * Start and Clear empty the store and raise the generation, by which readers notice a new session.
 */
#include "ui/SessionRecord.h"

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
    std::int64_t SteadyMicroseconds() override
    {
        using namespace std::chrono;
        // Steady time has an arbitrary origin, so only differences between readings mean anything.
        return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
    }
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
    // Must come first, since Clear also blanks the host and address.
    Clear();
    host_ = host;
    address_ = address;
}

void SessionRecord::Clear()
{
    chunks_.clear();
    // Must return to zero along with the chunks: Append opens a chunk only at a multiple of
    // kChunkEchoes, and would otherwise call back() on an empty vector.
    size_ = 0;
    host_ = qp::Text();
    address_ = qp::Text();
    ++generation_;
}

void SessionRecord::Append(const SendTime &sent, std::int32_t roundTripMs, std::int32_t status,
                           std::optional<std::int32_t> fineUs)
{
    // A finer figure that does not fit is no figure: the milliseconds stand.
    std::int32_t fine = SessionEcho::kNoFineTime;
    // Zero counts as a measured time; -1 would read as kNoFineTime.
    if (fineUs && *fineUs >= 0)
        fine = *fineUs;
    if (size_ % kChunkEchoes == 0) {
        chunks_.emplace_back();
        // Reserving the full chunk up front means later appends never move echoes already stored.
        chunks_.back().reserve(kChunkEchoes);
    }
    chunks_.back().emplace_back(sent, roundTripMs, status, fine);
    ++size_;
}

std::size_t SessionRecord::BytesHeld() const
{
    std::size_t bytes = chunks_.capacity() * sizeof(std::vector<SessionEcho>);
    // Capacity, not size, so a partly filled chunk counts in full.
    for (const std::vector<SessionEcho> &chunk : chunks_)
        bytes += chunk.capacity() * sizeof(SessionEcho);
    return bytes;
}
