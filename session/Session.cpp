#include "session/Session.h"

#include <utility>

Session::Session(TimeText::OffsetAt offsetAt, SessionClock &clock)
    : Record(clock), offsetAt_(std::move(offsetAt))
{
}

void Session::Start(const qp::Text &host, const qp::Text &address, HostWatch::Thresholds thresholds)
{
    Record.Start(host, address);
    Watch.Start(thresholds);
}

void Session::Stop()
{
    const SendTime now = Record.Now();
    Watch.Stop(now.utcUs, now.steadyUs);
}

Session::Outcome Session::Take(const Echo &echo, std::int64_t intervalUs)
{
    Outcome out;
    if (!Record.empty()) {
        const std::int64_t gap = echo.sent.steadyUs - Record[Record.size() - 1].SentSteadyUs();
        if (gap > 3 * intervalUs) {
            Record.AddPause(gap - intervalUs);
            Watch.Pause(gap - intervalUs);
        }
    }
    Record.Append(echo.sent, echo.roundTripMs, echo.status, echo.fineUs);
    const SessionEcho &kept = Record[Record.size() - 1];

    const HostWatch::State before = Watch.Current();
    if (const std::optional<HostWatch::Change> change =
            Watch.Echo(kept.Answered(), kept.SentUtcUs(), kept.SentSteadyUs()))
        out.notice = NoticeFor(*change, Record.Host(), Record.Address(), offsetAt_);
    out.stateChanged = Watch.Current() != before;

    // The echo just kept, as a row of the log.
    if (Log.IsOpen())
        if (std::optional<std::string> message = Log.Append(Record, Record.size() - 1, offsetAt_))
            out.failure = LogFailure{Log.Path(), std::move(*message)};
    return out;
}

qp::Text Session::StateLine() const
{
    return ::StateLine(Watch.Current(), Watch.Running(), Record.Host(), Record.Address());
}
