#pragma once
// One session to one host: its record, the watch over the host going down and coming back, and
// the log its echoes are appended to, fed one echo at a time by the window that holds it. A
// window holds one session (the main window) or one a host. Plain C++ that knows no toolkit:
// what a window must tell (a change of the host's state, a log that failed) comes back as
// values, and the local clock's offset is a function it is given.
#include "platform/text/text.h"
#include "session/HostWatch.h"
#include "session/SessionLog.h"
#include "session/SessionRecord.h"
#include "session/TimeText.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>

class Session
{
public:
    // One echo as the tick saw it.
    struct Echo {
        SendTime sent;                      // taken as it went out
        std::int32_t status = 0;            // 0 for an answer
        std::int32_t roundTripMs = 0;       // as the ICMP layer gave it
        std::optional<std::int32_t> fineUs; // where the layer timed the answer finer
    };

    // A write to the log that failed: the file, and the message that tells it.
    struct LogFailure {
        std::string path;
        std::string message;
    };

    // What one echo did that the window may have to tell.
    struct Outcome {
        bool stateChanged = false;         // up, down or unknown, as the watch judges it
        std::optional<HostNotice> notice;  // a change to tell, in its words
        std::optional<LogFailure> failure; // the log's first failure, once a log
    };

    explicit Session(TimeText::OffsetAt offsetAt, SessionClock &clock = RealSessionClock());

    // A new session to `host` at `address`: the last one's echoes and outages go.
    void Start(const qp::Text &host, const qp::Text &address, HostWatch::Thresholds thresholds);
    // Stop, now: an outage still going ends here, told by nothing.
    void Stop();

    // One echo, a tick of `intervalUs` after the one before. A tick far later than the rhythm
    // allows (the machine slept, the program was stopped) is kept as a pause before its echo,
    // not as the echoes that were never sent. Then the watch takes it, and the log.
    Outcome Take(const Echo &echo, std::int64_t intervalUs);

    // The state in one line, as the notification area's tooltip reads it.
    qp::Text StateLine() const;
    // Now on the session's clocks, as an echo going out takes it.
    SendTime Now() const { return Record.Now(); }
    const TimeText::OffsetAt &OffsetAt() const { return offsetAt_; }

    // Every echo of the session, for the statistics, the chart, the log and Save As.
    SessionRecord Record;
    // Whether the host is up or down by the thresholds, and the session's outages.
    HostWatch Watch;
    // The file of --log, each echo appended as it is kept; closed when there is none.
    SessionLog Log;

private:
    TimeText::OffsetAt offsetAt_;
};

// The files whose failure was told in this run, so that each is told once, however many
// sessions write to it: the windows share one, outside any single session.
class ToldOnce
{
public:
    // True the first time `key` is asked for.
    bool First(const std::string &key) { return told_.insert(key).second; }

private:
    std::set<std::string> told_;
};
