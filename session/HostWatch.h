#pragma once
// Whether the host of a session is up or down, by thresholds rather than by single echoes: down
// after N lost echoes in a row, up again after M answers in a row. The first state of a session
// is told only when it is down (a host that answers from the start is what the user expects).
// A pause (the machine slept, the program was stopped) is neither an answer nor a loss: the
// runs stand across it, and its time is left out of an outage's length. Each outage of the
// session is kept: when it began and ended, how long it lasted and how many echoes it lost.
#include "platform/text/text.h"
#include "session/TimeText.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

class HostWatch
{
public:
    static constexpr int kMinThreshold = 1;
    static constexpr int kMaxThreshold = 99;
    static constexpr int kDefaultDownAfter = 3;
    static constexpr int kDefaultUpAfter = 2;

    struct Thresholds {
        int downAfter = kDefaultDownAfter; // lost echoes in a row
        int upAfter = kDefaultUpAfter;     // answers in a row
    };

    enum class State { Unknown, Up, Down };

    // An outage: from its first lost echo to the first answer of the run that ended it, or to
    // Stop; `lengthUs` leaves its pauses out.
    struct Outage {
        std::int64_t beganUtcUs = 0;
        std::optional<std::int64_t> endedUtcUs; // none while it lasts
        std::int64_t lengthUs = 0;              // up to the last echo seen while it lasts
        std::size_t echoesLost = 0;
        bool endedByStop = false;

        bool operator==(const Outage &) const = default;
    };

    // A change to tell.
    struct Change {
        bool down = false;
        std::int64_t atUtcUs = 0; // the echo that made it
        // What it is told from: the outage's first lost echo for a change to down, the first
        // answer after it for a change to up.
        std::int64_t sinceUtcUs = 0;
        int lostInARow = 0;        // for a change to down: the threshold reached
        std::int64_t outageUs = 0; // for a change to up: the outage's length

        bool operator==(const Change &) const = default;
    };

    // A value as the thresholds take it: 1 to 99.
    static int Clamp(int threshold);

    // A new session: no state, no runs, no outages.
    void Start(Thresholds thresholds);
    // The thresholds from now on; the runs so far stand.
    void SetThresholds(Thresholds thresholds);
    Thresholds GetThresholds() const { return thresholds_; }

    // One echo, sent at `utcUs` on the wall clock and `steadyUs` on the monotonic one; the change
    // it makes, when it makes one to tell.
    std::optional<Change> Echo(bool answered, std::int64_t utcUs, std::int64_t steadyUs);
    // A pause of `lengthUs` before the next echo: nothing counts, and its time is no outage's.
    void Pause(std::int64_t lengthUs);
    // The session stopped at `utcUs`/`steadyUs`: an outage still going ends there, told by
    // nothing, as the user stopped watching.
    void Stop(std::int64_t utcUs, std::int64_t steadyUs);

    State Current() const { return state_; }
    // Between Start and Stop.
    bool Running() const { return running_; }
    const std::vector<Outage> &Outages() const { return outages_; }

private:
    void Account(std::int64_t steadyUs);

    Thresholds thresholds_;
    State state_ = State::Unknown;
    bool running_ = false;
    int lostRun_ = 0;
    int answeredRun_ = 0;
    // The run of losses that may become an outage: its first loss.
    std::int64_t runBeganUtcUs_ = 0;
    std::int64_t runBeganSteadyUs_ = 0;
    std::int64_t runPausedUs_ = 0; // pause time since the run began
    // The answers that may end an outage: the first of them.
    std::int64_t upBeganUtcUs_ = 0;
    std::int64_t upBeganSteadyUs_ = 0;
    std::int64_t upPausedUs_ = 0; // the outage's pause time up to the first of them
    std::vector<Outage> outages_;
};

// What a change says, as the desktop shows it: a short summary and a body with the host text,
// the address and the local time ("hh:mm:ss") of the echo it is told from.
struct HostNotice {
    bool down = false; // else up again
    qp::Text summary;
    qp::Text body;
};

// "localhost is down" / "localhost (127.0.0.1) is down since 10:42:07, after 3 lost echoes.";
// "localhost is up again" / "localhost (127.0.0.1) answers again since 10:43:12, after an
// outage of 1 min 5 s."
HostNotice NoticeFor(const HostWatch::Change &change, const qp::Text &host, const qp::Text &address,
                     const TimeText::OffsetAt &offsetAt);
// The state in one line, as the notification area's tooltip reads it:
// "localhost (127.0.0.1): up"; "...: stopped" once the session is.
qp::Text StateLine(HostWatch::State state, bool running, const qp::Text &host,
                   const qp::Text &address);
