/*
 * Turns a series of echo results into the moments a host goes down and comes back, and words them
 * for the user. Echo counts losses and answers in a row; a run that reaches its threshold changes
 * the state and opens or closes an outage. Start has to come first, as Echo, Pause and Stop do
 * nothing while the watch is not running. UTC times are kept for display, while lengths come from
 * the steady clock less the pauses.
 */
#include "session/HostWatch.h"

#include <algorithm>
#include <string>

int HostWatch::Clamp(int threshold)
{
    return std::clamp(threshold, kMinThreshold, kMaxThreshold);
}

void HostWatch::Start(Thresholds thresholds)
{
    *this = HostWatch();
    // After the reset, which would wipe them.
    SetThresholds(thresholds);
    running_ = true;
}

// Runs already counted are kept, so a lowered threshold can be met by the very next echo.
void HostWatch::SetThresholds(Thresholds thresholds)
{
    thresholds_ = {Clamp(thresholds.downAfter), Clamp(thresholds.upAfter)};
}

// Worked out anew each time, not added up: a run begun at 10 s, with 4 s paused, is 11 s long at
// 25 s.
void HostWatch::Account(std::int64_t steadyUs)
{
    // The open outage's length so far: to this echo, its pauses left out.
    if (state_ == State::Down && !outages_.empty())
        outages_.back().lengthUs =
            std::max<std::int64_t>(0, steadyUs - runBeganSteadyUs_ - runPausedUs_);
}

std::optional<HostWatch::Change> HostWatch::Echo(bool answered, std::int64_t utcUs,
                                                 std::int64_t steadyUs)
{
    if (!running_)
        return std::nullopt;
    if (!answered) {
        answeredRun_ = 0;
        if (state_ == State::Down) {
            ++outages_.back().echoesLost;
            Account(steadyUs);
            return std::nullopt;
        }
        // The outage is dated from the first loss, not from the one that reaches the threshold:
        // with downAfter 3 and losses at 0, 1 and 2 s, it is told at 2 s as down since 0 s.
        if (lostRun_ == 0) {
            runBeganUtcUs_ = utcUs;
            runBeganSteadyUs_ = steadyUs;
            runPausedUs_ = 0;
        }
        ++lostRun_;
        if (lostRun_ < thresholds_.downAfter)
            return std::nullopt;
        state_ = State::Down;
        Outage outage;
        outage.beganUtcUs = runBeganUtcUs_;
        outage.echoesLost = static_cast<std::size_t>(lostRun_);
        outages_.push_back(outage);
        // Account needs both the Down state and the new outage in the list, so it comes after
        // them.
        Account(steadyUs);
        Change change;
        change.down = true;
        change.atUtcUs = utcUs;
        change.sinceUtcUs = runBeganUtcUs_;
        change.lostInARow = lostRun_;
        return change;
    }

    lostRun_ = 0;
    ++answeredRun_;
    if (state_ != State::Down) {
        // The first state is told only when it is down: an answering host is silent.
        if (answeredRun_ >= thresholds_.upAfter)
            state_ = State::Up;
        return std::nullopt;
    }
    if (answeredRun_ == 1) {
        // The outage ends here if the answers go on.
        upBeganUtcUs_ = utcUs;
        upBeganSteadyUs_ = steadyUs;
        // A pause during the answers still adds to runPausedUs_; this copy keeps it out of the
        // final length.
        upPausedUs_ = runPausedUs_;
    }
    if (answeredRun_ < thresholds_.upAfter) {
        // Still counted as outage, since one loss would undo the recovery; the final length is cut
        // back to the first answer.
        Account(steadyUs);
        return std::nullopt;
    }
    state_ = State::Up;
    Outage &outage = outages_.back();
    outage.endedUtcUs = upBeganUtcUs_;
    outage.lengthUs = std::max<std::int64_t>(0, upBeganSteadyUs_ - runBeganSteadyUs_ - upPausedUs_);
    Change change;
    change.down = false;
    change.atUtcUs = utcUs;
    change.sinceUtcUs = upBeganUtcUs_;
    change.outageUs = outage.lengthUs;
    return change;
}

void HostWatch::Pause(std::int64_t lengthUs)
{
    if (!running_ || lengthUs <= 0)
        return;
    // Only a run of losses (or the outage it became) has a length the pause would stretch.
    if (lostRun_ > 0 || state_ == State::Down)
        runPausedUs_ += lengthUs;
}

void HostWatch::Stop(std::int64_t utcUs, std::int64_t steadyUs)
{
    if (!running_)
        return;
    running_ = false;
    if (state_ == State::Down) {
        // Before the state is cleared, or Account would do nothing.
        Account(steadyUs);
        outages_.back().endedUtcUs = utcUs;
        outages_.back().endedByStop = true;
    }
    state_ = State::Unknown;
    lostRun_ = answeredRun_ = 0;
}

namespace {

using TimeText::Ascii;

// The host text, and the address after it when the two differ; as the desktop may show it,
// without controls or direction overrides that could disguise the rest of the line.
qp::Text Who(const qp::Text &host, const qp::Text &address)
{
    if (address.empty() || address == host)
        return host.Printable();
    return host.Printable() + u" (" + address.Printable() + u")";
}

} // namespace

HostNotice NoticeFor(const HostWatch::Change &change, const qp::Text &host, const qp::Text &address,
                     const TimeText::OffsetAt &offsetAt)
{
    const qp::Text when = TimeText::ClockText(change.sinceUtcUs, offsetAt);
    if (change.down) {
        const std::string lost = change.lostInARow == 1
                                     ? std::string("1 lost echo")
                                     : std::to_string(change.lostInARow) + " lost echoes";
        return {true, host.Printable() + u" is down",
                Who(host, address) + u" is down since " + when + u", after " + Ascii(lost) + u"."};
    }
    return {false, host.Printable() + u" is up again",
            Who(host, address) + u" answers again since " + when + u", after an outage of " +
                TimeText::Duration(change.outageUs) + u"."};
}

qp::Text StateLine(HostWatch::State state, bool running, const qp::Text &host,
                   const qp::Text &address)
{
    // Running is tested first: Stop leaves the state Unknown, which would otherwise read as
    // waiting.
    const char16_t *word = !running                          ? u"stopped"
                           : state == HostWatch::State::Down ? u"down"
                           : state == HostWatch::State::Up   ? u"up"
                                                             : u"waiting for answers";
    return Who(host, address) + u": " + word;
}
