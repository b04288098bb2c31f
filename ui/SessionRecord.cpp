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
    Clear();
    host_ = host;
    address_ = address;
}

void SessionRecord::Clear()
{
    echoes_.clear();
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
    echoes_.push_back({sent.utcUs, sent.steadyUs, static_cast<std::uint32_t>(echoes_.size() + 1),
                       roundTripMs, status, fine});
}
