#include "ui/ChartGeometry.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <limits>

namespace chart {

using qp::Text;

namespace {

std::int32_t Clamped(std::int64_t us)
{
    return std::int32_t(std::clamp<std::int64_t>(us, 0, std::numeric_limits<std::int32_t>::max()));
}

// The first echo at or after `steadyUs` among [from, to).
std::size_t FirstAtOrAfter(const SessionRecord &record, std::size_t from, std::size_t to,
                           std::int64_t steadyUs)
{
    while (from < to) {
        const std::size_t middle = from + (to - from) / 2;
        if (record[middle].SentSteadyUs() < steadyUs)
            from = middle + 1;
        else
            to = middle;
    }
    return from;
}

// The same, starting from a guess: the record's echoes come about evenly spaced, so the
// boundary is looked for outward from where the spacing so far puts it, and found in a few
// probes whatever the length of the record; at worst in twice a binary search's.
std::size_t FirstAtOrAfterNear(const SessionRecord &record, std::size_t from, std::size_t to,
                               std::int64_t steadyUs)
{
    if (from >= to || record[from].SentSteadyUs() >= steadyUs)
        return from;
    const std::int64_t startUs = record[from].SentSteadyUs();
    const std::int64_t lastUs = record[to - 1].SentSteadyUs();
    if (lastUs < steadyUs)
        return to;
    // The guess, then steps doubling away from it until the boundary is bracketed.
    const double spacing =
        double(lastUs - startUs) / double(std::max<std::size_t>(to - 1 - from, 1));
    std::size_t guess = from + std::size_t(double(steadyUs - startUs) / std::max(spacing, 1.0));
    guess = std::clamp(guess, from + 1, to - 1);
    std::size_t low, high; // record[low] is before, record[high] at or after
    if (record[guess].SentSteadyUs() < steadyUs) {
        low = guess;
        std::size_t step = 1;
        high = std::min(to - 1, low + step);
        while (record[high].SentSteadyUs() < steadyUs) {
            low = high;
            step *= 2;
            high = std::min(to - 1, low + step);
        }
    } else {
        high = guess;
        std::size_t step = 1;
        low = high - std::min(step, high - from);
        while (low > from && record[low].SentSteadyUs() >= steadyUs) {
            high = low;
            step *= 2;
            low = high - std::min(step, high - from);
        }
    }
    // `from` is before the time (checked first), so the bracket holds the boundary.
    return FirstAtOrAfter(record, low + 1, high, steadyUs);
}

// Time steps of the labelled axis, in seconds: the first that leaves room between labels.
constexpr std::array<std::int64_t, 20> kTimeSteps{1,     2,     5,     10,    15,     30,    60,
                                                  120,   300,   600,   900,   1800,   3600,  7200,
                                                  10800, 21600, 43200, 86400, 172800, 604800};

Text Two(std::int64_t n)
{
    return Text(n < 10 ? u"0" : u"") + Text::Number(n);
}

} // namespace

void Summary::Merge(const Summary &later)
{
    if (later.answered) {
        if (!answered) {
            minUs = later.minUs;
            maxUs = later.maxUs;
            firstUs = later.firstUs;
        } else {
            minUs = std::min(minUs, later.minUs);
            maxUs = std::max(maxUs, later.maxUs);
        }
        lastUs = later.lastUs;
    }
    answered += later.answered;
    lost += later.lost;
}

void Summary::Take(const SessionEcho &echo)
{
    // Merge with a summary of one echo, without making it: the redraw's ragged edges take
    // echoes one at a time.
    if (!echo.Answered()) {
        ++lost;
        return;
    }
    const std::int32_t us = Clamped(echo.RoundTripUs());
    if (!answered) {
        minUs = maxUs = firstUs = us;
    } else {
        minUs = std::min(minUs, us);
        maxUs = std::max(maxUs, us);
    }
    lastUs = us;
    ++answered;
}

void EchoPyramid::Update(const SessionRecord &record)
{
    if (!started_ || generation_ != record.Generation() || record.size() < taken_) {
        levels_.clear();
        taken_ = 0;
        generation_ = record.Generation();
        started_ = true;
    }
    for (; taken_ < record.size(); ++taken_) {
        const SessionEcho &echo = record[taken_];
        if (levels_.empty())
            levels_.emplace_back();
        // Each level up to the first whose one block holds the whole record; a level new above
        // the top is made from the one below, which already holds this echo.
        for (std::size_t k = 0;; ++k) {
            if (k == levels_.size()) {
                std::vector<Summary> up((levels_[k - 1].size() + 1) / 2);
                for (std::size_t i = 0; i < levels_[k - 1].size(); ++i)
                    up[i / 2].Merge(levels_[k - 1][i]);
                levels_.push_back(std::move(up));
            } else {
                std::vector<Summary> &level = levels_[k];
                const std::size_t block = taken_ / (kBaseEchoes << k);
                if (level.size() <= block)
                    level.resize(block + 1);
                level[block].Take(echo);
            }
            if (levels_[k].size() == 1)
                break;
        }
    }
}

Summary EchoPyramid::Over(const SessionRecord &record, std::size_t first, std::size_t end) const
{
    end = std::min(end, taken_);
    Summary left, right;
    if (first >= end)
        return left;
    // The ragged edges echo by echo, the aligned middle block by block, climbing a level while
    // both ends of what is left sit on the next level's boundaries.
    std::size_t from = (first + kBaseEchoes - 1) / kBaseEchoes;
    std::size_t to = end / kBaseEchoes;
    if (from >= to) {
        for (std::size_t i = first; i < end; ++i)
            left.Take(record[i]);
        return left;
    }
    for (std::size_t i = first; i < from * kBaseEchoes; ++i)
        left.Take(record[i]);
    for (std::size_t i = to * kBaseEchoes; i < end; ++i)
        right.Take(record[i]);
    // Right-hand blocks, nearest the end first: at most one a level, and a level a bit.
    const Summary *tail[64];
    std::size_t tails = 0;
    for (std::size_t k = 0; from < to && k < levels_.size(); ++k) {
        const std::vector<Summary> &level = levels_[k];
        if (from & 1)
            left.Merge(level[from++]);
        if (to & 1)
            tail[tails++] = &level[--to];
        from /= 2;
        to /= 2;
    }
    while (tails > 0)
        left.Merge(*tail[--tails]);
    left.Merge(right);
    return left;
}

std::size_t EchoPyramid::BytesHeld() const
{
    std::size_t bytes = levels_.capacity() * sizeof(std::vector<Summary>);
    for (const auto &level : levels_)
        bytes += level.capacity() * sizeof(Summary);
    return bytes;
}

int View::YFor(std::int64_t us) const
{
    const std::int64_t span = std::max<std::int64_t>(topUs, 1);
    const std::int64_t clamped = std::clamp<std::int64_t>(us, 0, span);
    return Bottom() - int((clamped * (height - 1) + span / 2) / span);
}

Text ClockText(std::int64_t utcUs, int utcOffsetMinutes)
{
    const std::int64_t local = utcUs / 1'000'000 + std::int64_t{utcOffsetMinutes} * 60;
    const std::int64_t day = ((local % 86400) + 86400) % 86400;
    return Two(day / 3600) + u':' + Two(day / 60 % 60) + u':' + Two(day % 60);
}

Text AxisMs(std::int64_t us, std::int64_t stepUs)
{
    int decimals = stepUs >= 1000 ? 0 : stepUs >= 100 ? 1 : stepUs >= 10 ? 2 : 3;
    Text text = Text::Number(us / 1000);
    if (decimals == 0)
        return text;
    Text fraction = Text::Number(us % 1000);
    fraction = (Text(3 - fraction.size(), u'0') + fraction).Left(std::size_t(decimals));
    // Trailing zeros dropped: 0, 0.2, 0.4 ... 1.
    while (!fraction.empty() && fraction.back() == u'0')
        fraction.Chop(1);
    return fraction.empty() ? text : text + u'.' + fraction;
}

View Lay(const SessionRecord &record, const EchoPyramid &pyramid, const Request &r)
{
    View v;
    // Room for the round-trip labels on the left, the time labels below, and half a time label
    // on the right so that the last one is not cut.
    v.left = r.msLabelWidth + 8;
    v.top = r.textHeight + 4;
    v.width = std::max(1, r.width - v.left - r.timeLabelWidth / 2 - 2);
    v.height = std::max(2, r.height - v.top - r.textHeight - 8);
    const std::size_t n = std::min(record.size(), pyramid.size());

    // The span: the whole session, or the chosen length filled from the session's start and
    // then following its newest echo.
    if (n > 0) {
        const std::int64_t firstUs = record[0].SentSteadyUs();
        const std::int64_t lastUs = record[n - 1].SentSteadyUs();
        v.utcMinusSteadyUs = record[n - 1].SentUtcUs() - lastUs;
        if (r.spanUs <= 0) {
            v.fromSteadyUs = firstUs;
            v.toSteadyUs = std::max(lastUs, firstUs + 1'000'000);
        } else {
            v.fromSteadyUs = std::max(firstUs, lastUs - r.spanUs);
            v.toSteadyUs = v.fromSteadyUs + r.spanUs;
        }
        v.first = FirstAtOrAfter(record, 0, n, v.fromSteadyUs);
        v.end = n;
    }
    const std::int64_t spanUs = std::max<std::int64_t>(v.toSteadyUs - v.fromSteadyUs, 1);

    // The columns: each one's echoes found by binary search from the last column's end.
    std::int64_t maxUs = 0;
    std::size_t at = v.first;
    for (int c = 0; c < v.width && at < v.end; ++c) {
        const std::int64_t edge = v.fromSteadyUs + (spanUs * (c + 1) + v.width - 1) / v.width;
        const std::size_t stop =
            c + 1 == v.width ? v.end : FirstAtOrAfterNear(record, at, v.end, edge);
        if (stop == at)
            continue;
        Column column{v.left + c, at, stop, pyramid.Over(record, at, stop), 0, 0, 0, 0};
        if (column.summary.answered)
            maxUs = std::max<std::int64_t>(maxUs, column.summary.maxUs);
        v.columns.push_back(column);
        at = stop;
    }

    // The round-trip axis: 0 at the bottom, a 1-2-5 step, the top the first step at or above
    // the longest answered time in view; 1 ms when nothing answered.
    const int room = std::max(1, std::min(5, v.height / std::max(1, 2 * r.textHeight)));
    const std::int64_t wanted = maxUs > 0 ? maxUs : 1000;
    std::int64_t step = 1;
    for (std::int64_t decade = 1; step * room < wanted; decade *= 10)
        for (std::int64_t m : {1, 2, 5})
            if ((step = m * decade) * room >= wanted)
                break;
    v.topUs = (wanted + step - 1) / step * step;
    for (std::int64_t us = 0; us <= v.topUs; us += step)
        v.yTicks.push_back({v.YFor(us), AxisMs(us, step)});
    for (Column &c : v.columns)
        if (c.summary.answered) {
            c.yMin = v.YFor(c.summary.minUs);
            c.yMax = v.YFor(c.summary.maxUs);
            c.yFirst = v.YFor(c.summary.firstUs);
            c.yLast = v.YFor(c.summary.lastUs);
        }

    // The time axis: ticks on whole multiples of the step in local time, labels centred on
    // them, only those that fit inside the control.
    if (n > 0) {
        std::int64_t stepS = kTimeSteps.back();
        for (std::int64_t s : kTimeSteps)
            if (s * 1'000'000 * v.width / spanUs >= r.timeLabelWidth + 16) {
                stepS = s;
                break;
            }
        const std::int64_t offsetUs = std::int64_t{r.utcOffsetMinutes} * 60'000'000;
        const std::int64_t stepUs = stepS * 1'000'000;
        const std::int64_t fromLocal = v.fromSteadyUs + v.utcMinusSteadyUs + offsetUs;
        std::int64_t tick = (fromLocal / stepUs + (fromLocal % stepUs > 0)) * stepUs;
        for (; tick - offsetUs - v.utcMinusSteadyUs <= v.toSteadyUs; tick += stepUs) {
            const std::int64_t steady = tick - offsetUs - v.utcMinusSteadyUs;
            const int x = v.left + int((steady - v.fromSteadyUs) * v.width / spanUs);
            if (x - r.timeLabelWidth / 2 < 0 || x + r.timeLabelWidth / 2 > r.width)
                continue;
            v.xTicks.push_back({x, ClockText(tick - offsetUs, r.utcOffsetMinutes)});
        }
    }
    return v;
}

std::optional<Column> ColumnAt(const View &view, int x)
{
    const Column *best = nullptr;
    for (const Column &c : view.columns)
        if (std::abs(c.x - x) <= 2 && (!best || std::abs(c.x - x) < std::abs(best->x - x)))
            best = &c;
    if (!best)
        return std::nullopt;
    return *best;
}

std::size_t FirstLost(const SessionRecord &record, std::size_t first, std::size_t end)
{
    for (std::size_t i = first; i < end && i < record.size(); ++i)
        if (!record[i].Answered())
            return i;
    return end;
}

} // namespace chart
