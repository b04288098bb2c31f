#pragma once
// The statistics of a session, computed from its record. Update() takes in only the echoes
// appended since the last call, so a tick costs the same at the millionth echo as at the first:
// running sums for the counts, the mean and mdev (Welford), jitter, min/max and the runs; a
// moving index into the record for each loss window; and a Fenwick tree of counts over whole
// microseconds for the 95th percentile, O(log n) to add a time and to find a rank. The tree
// spans 0 to 262.143 ms (the window's own echo times out at 255 ms); a longer time (a probe may
// wait a minute) is counted in a second tree by whole milliseconds, and kept exactly within its
// millisecond, two bytes an answer, so that the rank stays exact. Every span (the loss windows,
// the runs, the outages) is measured on the session's running time, its pauses left out: a
// night of sleep is neither an outage of eight hours nor eight hours of answering.
#include "platform/text/text.h"
#include "session/SessionRecord.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

class SessionStats
{
public:
    static constexpr std::int64_t kMinuteUs = 60'000'000;
    static constexpr std::int64_t kTenMinutesUs = 10 * kMinuteUs;

    // A run of losses.
    struct Outage {
        std::int64_t beganUtcUs;
        // From its first loss's send to the send of the answer that ended it; while it lasts,
        // to the newest echo's send, as the watch over the host measures it.
        std::int64_t lengthUs;
        std::size_t echoes;
    };
    // The echoes since the last change between answered and lost.
    struct Run {
        bool answering;
        std::int64_t lengthUs; // from its first echo's send to the newest echo's
        std::size_t echoes;
    };

    // Takes in the echoes appended since the last call (all of them after a new session) and
    // moves the loss windows to end at `nowSteadyUs`, the monotonic now.
    void Update(const SessionRecord &record, std::int64_t nowSteadyUs);

    std::size_t Sent() const { return sent_; }
    std::size_t Answered() const { return answered_; }
    std::size_t Lost() const { return sent_ - answered_; }
    // Each status's words and its number of losses, in the order of the status numbers.
    std::vector<std::pair<qp::Text, std::size_t>> LostByStatus() const;

    // Lost over sent, in percent; none without an echo in the span.
    std::optional<double> LossPercent() const;
    std::optional<double> LossPercentLastMinute() const { return WindowLoss(minute_); }
    std::optional<double> LossPercentLastTenMinutes() const { return WindowLoss(tenMinutes_); }

    // The answered times, in milliseconds; none before the first answer.
    std::optional<double> MinMs() const;
    std::optional<double> AvgMs() const;
    std::optional<double> MaxMs() const;
    // The population standard deviation, as iputils' mdev.
    std::optional<double> MdevMs() const;
    // The mean absolute difference of consecutive answered times; none before the second.
    std::optional<double> JitterMs() const;
    // The smallest time that at least 95% of the answered times do not exceed.
    std::optional<double> Percentile95Ms() const;

    // The timed-out echoes whose answer came late, and the longest of those answers' round
    // trips in milliseconds (none without one).
    std::size_t Late() const { return late_; }
    std::optional<double> LateMaxMs() const;

    // The longest run of losses (the first of equal ones), a run still going included.
    std::optional<Outage> LongestOutage() const;
    std::optional<Run> CurrentRun() const;

private:
    struct Window {
        std::int64_t spanUs;
        std::size_t first = 0;      // the first echo inside the span
        std::size_t lostBefore = 0; // losses before `first`
    };

    void Reset();
    void Take(const SessionRecord &record, std::size_t i);
    void Advance(Window &w, const SessionRecord &record) const;
    std::optional<double> WindowLoss(const Window &w) const;
    void AddToTree(std::int64_t us);
    std::int64_t TreeRank(std::size_t rank) const;
    std::int64_t SlowRank(std::size_t rank) const;

    bool started_ = false;
    std::uint32_t generation_ = 0;
    std::int64_t nowActiveUs_ = 0; // the running time: the pauses left out
    std::size_t sent_ = 0;
    std::size_t answered_ = 0;
    std::map<std::int32_t, std::size_t> lostByStatus_;

    // Welford's running mean and sum of squared deviations, in microseconds.
    double meanUs_ = 0.0;
    double m2Us_ = 0.0;
    std::int64_t minUs_ = 0;
    std::int64_t maxUs_ = 0;
    std::int64_t lastUs_ = 0;
    double jitterSumUs_ = 0.0;

    Window minute_{kMinuteUs};
    Window tenMinutes_{kTenMinutesUs};

    std::vector<std::uint32_t> tree_; // allocated on the first answer
    // Answers of 262.144 ms and more: counted by whole milliseconds (allocated on the first of
    // them), and each millisecond's microseconds within it, in order.
    std::vector<std::uint32_t> slowTree_;
    std::unordered_map<std::uint32_t, std::vector<std::uint16_t>> slowWithin_;
    std::size_t slow_ = 0;

    // The current run and the longest finished outage.
    bool runAnswering_ = false;
    std::size_t runEchoes_ = 0;
    std::int64_t runBeganActiveUs_ = 0;
    std::int64_t runBeganUtcUs_ = 0;
    std::int64_t newestActiveUs_ = 0; // the newest echo's send, on the running time
    std::optional<Outage> longest_;
    std::size_t late_ = 0; // record.Lates() taken in
    std::int64_t lateMaxUs_ = 0;
};

// A figure in milliseconds as the statistics show it: "–" for none, else up to three decimals
// without trailing zeros ("12 ms", "0.042 ms", "12.5 ms").
qp::Text FormatMs(std::optional<double> ms);
// The same always with three decimals ("6.000 ms", "6.052 ms"), for a mean of differences
// whose whole value would read as a time measured in whole milliseconds.
qp::Text FormatMsThreeDecimals(std::optional<double> ms);
// A share in percent: "–" for none, else up to one decimal ("0%", "12.5%").
qp::Text FormatPercent(std::optional<double> percent);
// "answering for 12 min 5 s", "silent for 40 s" (TimeText::Duration), or "–" before the first
// echo.
qp::Text FormatRun(const std::optional<SessionStats::Run> &run);
// The late answers as the Details window shows them: "3, up to 312 ms", "0", or "–" where the
// platform tells no late answers.
qp::Text FormatLate(const SessionStats &stats, bool told);
