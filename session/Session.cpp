#include "session/Session.h"

#include "platform/win32/icmpapi.h"

#include <algorithm>
#include <utility>

Session::Session(TimeText::OffsetAt offsetAt, SessionClock &clock)
    : Record(clock), offsetAt_(std::move(offsetAt))
{
}

Session::~Session()
{
    Close();
}

void Session::Start(const qp::Text &host, const qp::Text &address, HostWatch::Thresholds thresholds)
{
    // The rows still held belong to the session that ends here: written before it goes.
    Outcome ignored;
    CloseWindows({}, std::nullopt, ignored);
    Record.Start(host, address);
    Watch.Start(thresholds);
}

Session::Outcome Session::Stop(const LateFound &found, bool echoInFlight)
{
    const SendTime now = Record.Now();
    Watch.Stop(now.utcUs, now.steadyUs);
    Outcome out;
    if (!echoInFlight)
        CloseWindows(found, std::nullopt, out);
    return out;
}

Session::Outcome Session::Close(const LateFound &found)
{
    Outcome out;
    CloseWindows(found, std::nullopt, out);
    return out;
}

std::vector<std::uint64_t> Session::LateAsked() const
{
    std::vector<std::uint64_t> numbers;
    for (const Waiting &w : waiting_)
        numbers.push_back(w.number);
    return numbers;
}

void Session::WriteRow(std::size_t i, Outcome &out)
{
    if (!Log.IsOpen())
        return;
    if (std::optional<std::string> message = Log.Append(Record, i, offsetAt_))
        if (!out.failure)
            out.failure = LogFailure{Log.Path(), std::move(*message)};
}

void Session::CloseWindows(const LateFound &found, std::optional<std::int64_t> limitSteadyUs,
                           Outcome &out)
{
    for (const Waiting &w : waiting_) {
        const auto answer = std::find_if(found.begin(), found.end(),
                                         [&](const auto &f) { return f.first == w.number; });
        if (answer != found.end() && answer->second >= 0) {
            // Late, when it came by the next echo's deadline and within the longest window.
            std::int64_t limit = kLateWindowUs;
            if (limitSteadyUs)
                limit = std::min(limit, *limitSteadyUs - w.sentSteadyUs);
            if (answer->second <= limit)
                Record.AddLate(w.echo, answer->second);
        }
        WriteRow(w.echo, out);
    }
    waiting_.clear();
}

Session::Outcome Session::Take(const Echo &echo, std::int64_t intervalUs)
{
    return Take(echo, Rhythm{intervalUs, 0});
}

Session::Outcome Session::Take(const Echo &echo, const Rhythm &rhythm)
{
    Outcome out;
    // The windows still open close with this echo's end: its deadline bounds them.
    CloseWindows(echo.late, echo.sent.steadyUs + rhythm.timeoutUs, out);
    if (!Record.empty() && !echo.heldBack) {
        const std::int64_t scheduled = echo.scheduledSteadyUs.value_or(echo.sent.steadyUs);
        const std::int64_t gap = scheduled - Record[Record.size() - 1].SentSteadyUs();
        if (gap > 3 * std::max(rhythm.intervalUs, rhythm.timeoutUs)) {
            Record.AddPause(gap - rhythm.intervalUs);
            Watch.Pause(gap - rhythm.intervalUs);
        }
    }
    Record.Append(echo.sent, echo.roundTripMs, echo.status, echo.fineUs);
    const std::size_t i = Record.size() - 1;
    const SessionEcho &kept = Record[i];

    const HostWatch::State before = Watch.Current();
    if (const std::optional<HostWatch::Change> change =
            Watch.Echo(kept.Answered(), kept.SentUtcUs(), kept.SentSteadyUs()))
        out.notice = NoticeFor(*change, Record.Host(), Record.Address(), offsetAt_);
    out.stateChanged = Watch.Current() != before;

    // A time-out's answer may still come: its row waits until its window closes, so that it
    // carries the late answer. A stopped session has no next echo to close it.
    if (echo.status == win32::IP_REQ_TIMED_OUT && echo.number != 0 && Watch.Running())
        waiting_.push_back({i, echo.number, kept.SentSteadyUs()});
    else
        WriteRow(i, out);
    return out;
}

qp::Text Session::StateLine() const
{
    return ::StateLine(Watch.Current(), Watch.Running(), Record.Host(), Record.Address());
}
