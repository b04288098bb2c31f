/*
 * Keeps running figures for a session, so that each update costs only the echoes added since the
 * last one. Update takes the new echoes in order, then the new late answers, and then moves the
 * two time windows forward. Round trips also go into counting trees, from which the 95th
 * percentile is read by rank without sorting the session. Lengths of runs and windows use the
 * record's active time, with pauses taken out. The formatters at the end show a dash where a
 * figure does not exist.
 */
#include "session/SessionStats.h"

#include "net/mdlPing.h"
#include "platform/text/decimal.h"
#include "session/TimeText.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace {

// Whole microseconds 0 to 262 143: a power of two, so a rank is found by halving steps.
constexpr std::size_t kTreeSize = std::size_t{1} << 18;
// Whole milliseconds 0 to 65 535 for the longer times: past the longest time-out a probe takes.
constexpr std::size_t kSlowSize = std::size_t{1} << 16;

// The smallest 0-based bucket of a Fenwick tree of `size` whose count from 0 reaches `rank`;
// `rank` is left as the rank within that bucket.
std::size_t FenwickRank(const std::vector<std::uint32_t> &tree, std::size_t size, std::size_t &rank)
{
    // Goes down from the largest step, moving on while the count passed stays below `rank`, which
    // must be from 1 to the tree's total. With size 4, two entries in bucket 0 and one in bucket
    // 3, rank 3 skips index 2 (count 2, rank now 1) and index 3 (count 0), and ends at bucket 3
    // with rank 1.
    std::size_t at = 0;
    for (std::size_t step = size; step != 0; step >>= 1) {
        if (at + step <= size && tree[at + step] < rank) {
            at += step;
            rank -= tree[at];
        }
    }
    return at; // bucket `at` (0-based) is index at + 1
}

void FenwickAdd(std::vector<std::uint32_t> &tree, std::size_t size, std::size_t bucket)
{
    // The tree takes its memory only at the first entry, so a session with no slow answer does not
    // pay for the slow tree.
    if (tree.empty())
        tree.assign(size + 1, 0);
    // i & (~i + 1) is the lowest set bit of i. Bucket 4 starts at index 5 and goes on to 6, 8, 16
    // and so on, the nodes whose ranges cover it.
    for (std::size_t i = bucket + 1; i <= size; i += i & (~i + 1))
        ++tree[i];
}

using TimeText::Ascii;

const char16_t kNone[] = u"\u2013";

// `value` fixed with at most `decimals` decimals, trailing zeros dropped; the C locale's point
// whatever the program's locale says.
std::string Fixed(double value, int decimals)
{
    std::string s = qp::DecimalFixed(value, decimals);
    // Zeros are dropped only after a point, or "100" would become "1". "12.500" becomes "12.5" and
    // "3.000" becomes "3".
    if (s.find('.') != std::string::npos) {
        while (s.back() == '0')
            s.pop_back();
        if (s.back() == '.')
            s.pop_back();
    }
    if (s == "-0")
        s = "0";
    return s;
}

} // namespace

void SessionStats::Reset()
{
    *this = SessionStats();
}

void SessionStats::Update(const SessionRecord &record, std::int64_t nowSteadyUs)
{
    // A new generation or a record shorter than what was counted means the old figures belong to
    // other echoes, so all of them go.
    if (!started_ || record.Generation() != generation_ || record.size() < sent_) {
        Reset();
        started_ = true;
        generation_ = record.Generation();
    }
    while (sent_ < record.size())
        Take(record, sent_);
    for (; late_ < record.Lates().size(); ++late_)
        lateMaxUs_ = std::max(lateMaxUs_, record.Lates()[late_].roundUs);
    // Spans are measured on the session's running time: its pauses are left out.
    nowActiveUs_ = nowSteadyUs - record.PausedUs();
    // The windows come last, as they need both the new echoes counted and the active time just
    // set.
    Advance(minute_, record);
    Advance(tenMinutes_, record);
}

void SessionStats::Take(const SessionRecord &record, std::size_t i)
{
    const SessionEcho &echo = record[i];
    const std::int64_t activeUs = record.ActiveUs(i);
    const bool answered = echo.Answered();
    if (sent_ == 0 || answered != runAnswering_) {
        // A run of losses ends at the answer that follows it.
        if (sent_ != 0 && !runAnswering_) {
            // An outage lasts from the first lost echo's send to the send of the answer that ends
            // it: losses at 10 s and 11 s and an answer at 12 s make 2 s and 2 echoes.
            const Outage ended{runBeganUtcUs_, activeUs - runBeganActiveUs_, runEchoes_};
            // Strictly longer, so of two equal outages the earlier one stays.
            if (!longest_ || ended.lengthUs > longest_->lengthUs)
                longest_ = ended;
        }
        runAnswering_ = answered;
        runEchoes_ = 0;
        runBeganActiveUs_ = activeUs;
        runBeganUtcUs_ = echo.SentUtcUs();
    }
    ++runEchoes_;
    ++sent_;
    newestActiveUs_ = activeUs;

    if (!answered) {
        ++lostByStatus_[echo.Status()];
        return;
    }
    const std::int64_t us = echo.RoundTripUs();
    ++answered_;
    if (answered_ == 1) {
        minUs_ = maxUs_ = us;
    } else {
        minUs_ = std::min(minUs_, us);
        maxUs_ = std::max(maxUs_, us);
        // The difference is to the previous answer, however many losses lie between them.
        jitterSumUs_ += static_cast<double>(std::llabs(us - lastUs_));
    }
    lastUs_ = us;
    const double x = static_cast<double>(us);
    // Welford's method: mean and squared deviations are kept up without storing the times. After
    // 10, an answer of 14 has delta 4, moves the mean to 12 and adds 4 * (14 - 12) = 8. The second
    // factor must use the mean already moved.
    const double delta = x - meanUs_;
    meanUs_ += delta / static_cast<double>(answered_);
    m2Us_ += delta * (x - meanUs_);
    AddToTree(us);
}

// `first` only moves forward, so each echo leaves a window once, and its loss is then counted in
// lostBefore.
void SessionStats::Advance(Window &w, const SessionRecord &record) const
{
    // An echo sent exactly one span ago is outside: the window is (now - span, now].
    while (w.first < sent_ && record.ActiveUs(w.first) <= nowActiveUs_ - w.spanUs) {
        if (!record[w.first].Answered())
            ++w.lostBefore;
        ++w.first;
    }
}

std::optional<double> SessionStats::WindowLoss(const Window &w) const
{
    const std::size_t sent = sent_ - w.first;
    if (sent == 0)
        return std::nullopt;
    // Losses before the window are taken off the session's: 10 lost in all, 4 of them before, and
    // 60 sent within give 6 of 60, or 10%.
    return 100.0 * static_cast<double>(Lost() - w.lostBefore) / static_cast<double>(sent);
}

std::vector<std::pair<qp::Text, std::size_t>> SessionStats::LostByStatus() const
{
    std::vector<std::pair<qp::Text, std::size_t>> out;
    for (const auto &[status, count] : lostByStatus_)
        out.emplace_back(mdlPing::EchoStatusText(status), count);
    return out;
}

std::optional<double> SessionStats::LossPercent() const
{
    if (sent_ == 0)
        return std::nullopt;
    return 100.0 * static_cast<double>(Lost()) / static_cast<double>(sent_);
}

std::optional<double> SessionStats::MinMs() const
{
    if (answered_ == 0)
        return std::nullopt;
    return static_cast<double>(minUs_) / 1000.0;
}

std::optional<double> SessionStats::AvgMs() const
{
    if (answered_ == 0)
        return std::nullopt;
    return meanUs_ / 1000.0;
}

std::optional<double> SessionStats::MaxMs() const
{
    if (answered_ == 0)
        return std::nullopt;
    return static_cast<double>(maxUs_) / 1000.0;
}

std::optional<double> SessionStats::LateMaxMs() const
{
    if (late_ == 0)
        return std::nullopt;
    return static_cast<double>(lateMaxUs_) / 1000.0;
}

std::optional<double> SessionStats::MdevMs() const
{
    if (answered_ == 0)
        return std::nullopt;
    // Divides by the number of answers, not one less. The max keeps a rounding error below zero
    // from turning the root into NaN.
    return std::sqrt(std::max(0.0, m2Us_ / static_cast<double>(answered_))) / 1000.0;
}

std::optional<double> SessionStats::JitterMs() const
{
    if (answered_ < 2)
        return std::nullopt;
    return jitterSumUs_ / static_cast<double>(answered_ - 1) / 1000.0;
}

void SessionStats::AddToTree(std::int64_t us)
{
    // Times below 262 144 us are counted exactly, a negative one as 0. Longer ones are split: 300
    // 456 us goes to millisecond 300 with a rest of 456.
    if (us < static_cast<std::int64_t>(kTreeSize)) {
        FenwickAdd(tree_, kTreeSize, static_cast<std::size_t>(std::max<std::int64_t>(us, 0)));
        return;
    }
    const std::size_t ms =
        static_cast<std::size_t>(std::min<std::int64_t>(us / 1000, kSlowSize - 1));
    FenwickAdd(slowTree_, kSlowSize, ms);
    std::vector<std::uint16_t> &within = slowWithin_[std::uint32_t(ms)];
    // The cap of 999 matters only in the last millisecond bucket, where the rest of a very long
    // time could overflow 16 bits.
    const auto rest =
        static_cast<std::uint16_t>(std::min<std::int64_t>(us - std::int64_t(ms) * 1000, 999));
    // Kept sorted with repeats, as SlowRank picks the entry by its rank.
    within.insert(std::upper_bound(within.begin(), within.end(), rest), rest);
    ++slow_;
}

std::int64_t SessionStats::TreeRank(std::size_t rank) const
{
    return static_cast<std::int64_t>(FenwickRank(tree_, kTreeSize, rank));
}

std::int64_t SessionStats::SlowRank(std::size_t rank) const
{
    // `rank` comes back as the 1-based rank within that millisecond, hence the rank - 1 below.
    const std::size_t ms = FenwickRank(slowTree_, kSlowSize, rank);
    if (ms == kSlowSize - 1)
        return maxUs_; // the last millisecond holds every longer time
    const std::vector<std::uint16_t> &within = slowWithin_.at(std::uint32_t(ms));
    return std::int64_t(ms) * 1000 + within[rank - 1];
}

std::optional<double> SessionStats::Percentile95Ms() const
{
    if (answered_ == 0)
        return std::nullopt;
    const std::size_t rank = (95 * answered_ + 99) / 100; // nearest rank: ceil(0.95 n)
    const std::size_t fast = answered_ - slow_;
    // Each fast time is shorter than each slow one, so ranks run through the fast tree first. With
    // 100 answers, 10 of them slow, rank 95 is the 5th slow one.
    const std::int64_t us = rank <= fast ? TreeRank(rank) : SlowRank(rank - fast);
    return static_cast<double>(us) / 1000.0;
}

std::optional<SessionStats::Outage> SessionStats::LongestOutage() const
{
    std::optional<Outage> best = longest_;
    if (sent_ != 0 && !runAnswering_) {
        // An outage still going is measured to the newest echo's send, not to the present, so a
        // single loss has length 0.
        const Outage going{runBeganUtcUs_,
                           std::max<std::int64_t>(0, newestActiveUs_ - runBeganActiveUs_),
                           runEchoes_};
        if (!best || going.lengthUs > best->lengthUs)
            best = going;
    }
    return best;
}

std::optional<SessionStats::Run> SessionStats::CurrentRun() const
{
    if (sent_ == 0)
        return std::nullopt;
    return Run{runAnswering_, std::max<std::int64_t>(0, newestActiveUs_ - runBeganActiveUs_),
               runEchoes_};
}

qp::Text FormatMs(std::optional<double> ms)
{
    if (!ms)
        return kNone;
    return Ascii(Fixed(*ms, 3) + " ms");
}

qp::Text FormatMsThreeDecimals(std::optional<double> ms)
{
    if (!ms)
        return kNone;
    // Adding 0.0 turns a negative zero into a plain one; the test below catches small negative
    // values that round to zero.
    std::string s = qp::DecimalFixed(*ms + 0.0, 3);
    if (s == "-0.000")
        s = "0.000";
    return Ascii(s + " ms");
}

qp::Text FormatPercent(std::optional<double> percent)
{
    if (!percent)
        return kNone;
    return Ascii(Fixed(*percent, 1) + "%");
}

qp::Text FormatRun(const std::optional<SessionStats::Run> &run)
{
    if (!run)
        return kNone;
    return Ascii(run->answering ? "answering for " : "silent for ") +
           TimeText::Duration(run->lengthUs);
}

qp::Text FormatLate(const SessionStats &stats, bool told)
{
    if (!told)
        return kNone;
    // Returns early because there is no longest late time to name when none came. The dash above
    // means late answers are not told at all, which differs from a count of 0.
    if (stats.Late() == 0)
        return u"0";
    return Ascii(std::to_string(stats.Late())) + u", up to " + FormatMs(stats.LateMaxMs());
}
