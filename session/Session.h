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
#include <utility>
#include <vector>

class Session
{
public:
    // Late answers the ICMP layer told, each to an echo by its number there: (number, the
    // round trip in microseconds).
    using LateFound = std::vector<std::pair<std::uint64_t, std::int64_t>>;

    // One echo as the tick saw it.
    struct Echo {
        SendTime sent;                      // taken as it went out
        std::int32_t status = 0;            // 0 for an answer
        std::int32_t roundTripMs = 0;       // as the ICMP layer gave it
        std::optional<std::int32_t> fineUs; // where the layer timed the answer finer
        // When the tick asked for it, on the monotonic clock; none: as it went out.
        std::optional<std::int64_t> scheduledSteadyUs;
        // It waited for the echo before it, still in flight when its tick came.
        bool heldBack = false;
        // Its number in the ICMP layer (0: none, or the layer tells no late answers), and the
        // late answers found while it went, to echoes that LateAsked() named.
        std::uint64_t number = 0;
        LateFound late;
    };

    // How often the echoes go and how long each waits.
    struct Rhythm {
        std::int64_t intervalUs = 0;
        std::int64_t timeoutUs = 0;
    };

    // An echo's late window: its answer counts late if it comes after its time-out and by the
    // time the next echo has ended, at most this long after its send.
    static constexpr std::int64_t kLateWindowUs = 60'000'000;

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
    // Stop, now: an outage still going ends here, told by nothing. The echoes whose late
    // window is open take the answers `found` and close, their rows go to the log; unless an
    // echo is still in flight, whose end closes them (Take after Stop).
    Outcome Stop(const LateFound &found = {}, bool echoInFlight = false);
    // Ends the session for good (the window closes): every row still held goes to the log.
    Outcome Close(const LateFound &found = {});
    ~Session();
    Session(Session &&) = default;
    Session &operator=(Session &&) = default;

    // One echo, a tick of `intervalUs` after the one before. A tick far later than the rhythm
    // allows (the machine slept, the program was stopped) is kept as a pause before its echo,
    // not as the echoes that were never sent. Then the watch takes it, and the log.
    Outcome Take(const Echo &echo, std::int64_t intervalUs);
    // The same with the probe's rhythm: a pause is a gap from the last echo's send to this
    // one's scheduled send of more than three times the larger of the interval and the
    // time-out; an echo held back by one in flight is never one. The late answers it brings
    // close the windows still open, whose rows then go to the log in order; an echo that timed
    // out keeps its own row back until its window closes.
    Outcome Take(const Echo &echo, const Rhythm &rhythm);

    // The ICMP layer's numbers of the echoes whose late window is open, oldest first: what the
    // next echo asks the layer for.
    std::vector<std::uint64_t> LateAsked() const;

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
    struct Waiting {
        std::size_t echo;     // its place in the record
        std::uint64_t number; // the ICMP layer's
        std::int64_t sentSteadyUs;
    };
    // Takes the answers `found` for the windows open, those that came by `limitSteadyUs` (the
    // deadline of the echo that closes them; none: only the longest window bounds them), then
    // closes them all and writes their rows.
    void CloseWindows(const LateFound &found, std::optional<std::int64_t> limitSteadyUs,
                      Outcome &out);
    void WriteRow(std::size_t i, Outcome &out);

    TimeText::OffsetAt offsetAt_;
    std::vector<Waiting> waiting_;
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
