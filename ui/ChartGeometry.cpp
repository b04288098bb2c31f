#include "ui/ChartGeometry.h"

#include <algorithm>
#include <array>
#include <cmath>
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

// The scale is bounded below the longest time only over this many answered columns, and only
// when the longest is more than this many times the bound.
constexpr std::size_t kBoundColumns = 10;
constexpr std::int64_t kOutlierRatio = 2;
// A full loss bar is a quarter of the plot's height, and never less than this.
constexpr int kLeastLossHeight = 7;

// Time steps of the labelled axis, in seconds: the first that leaves room between labels.
constexpr std::array<std::int64_t, 20> kTimeSteps{1,     2,     5,     10,    15,     30,    60,
                                                  120,   300,   600,   900,   1800,   3600,  7200,
                                                  10800, 21600, 43200, 86400, 172800, 604800};

// Where the whole session's time axis ends: at the first whole step of time at or after the
// newest echo, counted from the session's start, the step the longest of the time axis's that
// is a tenth of the session or less. The scale, and with it every column's slice of time, then
// stays put for a step's worth of ticks (a tenth to a twenty-fifth of the session), and the
// newest echo is never further than a tenth of the plot from its right edge.
std::int64_t WholeSessionEnd(std::int64_t firstUs, std::int64_t lastUs)
{
    const std::int64_t lengthUs = lastUs - firstUs;
    std::int64_t stepUs = 1'000'000;
    for (std::int64_t s : kTimeSteps)
        if (s * 1'000'000 * 10 <= lengthUs)
            stepUs = s * 1'000'000;
    return firstUs + std::max<std::int64_t>(1, (lengthUs + stepUs - 1) / stepUs) * stepUs;
}

// How long the axis of a session younger than the span runs: to the next whole step of time
// past the newest echo, counted from the session's start, the step the longest of the time
// axis's that is no longer than the session. The session then fills more than half the plot,
// and the scale changes only when the newest echo passes a step.
std::int64_t YoungSessionLength(std::int64_t lengthUs)
{
    std::int64_t stepUs = kTimeSteps.front() * 1'000'000;
    for (std::int64_t s : kTimeSteps)
        if (s * 1'000'000 <= lengthUs)
            stepUs = s * 1'000'000;
    return (lengthUs / stepUs + 1) * stepUs;
}

bool Same(const Request &a, const Request &b)
{
    return a.spanUs == b.spanUs && a.width == b.width && a.height == b.height &&
           a.timeLabelWidth == b.timeLabelWidth && a.msLabelWidth == b.msLabelWidth &&
           a.textHeight == b.textHeight && a.utcOffsetMinutes == b.utcOffsetMinutes &&
           a.toSteadyUs == b.toSteadyUs;
}

// The plot's rectangle, the span in view and the echoes in it: everything the columns'
// slices of time depend on. (Not the wall clock's offset, which moves by a few microseconds
// from echo to echo as the two clocks are read one after the other: only the time labels
// follow it.)
bool SameFrame(const View &a, const View &b)
{
    return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height &&
           a.fromSteadyUs == b.fromSteadyUs && a.toSteadyUs == b.toSteadyUs && a.first == b.first;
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
    sumUs += later.sumUs;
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
    sumUs += us;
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

View Lay(const SessionRecord &record, const EchoPyramid &pyramid, const Request &request)
{
    Layout layout;
    return layout.Update(record, pyramid, request);
}

View Layout::Frame(const SessionRecord &record, std::size_t n, const Request &r)
{
    View frame;
    // Room for the round-trip labels on the left, the time labels below, and half a time label
    // on the right so that the last one is not cut.
    frame.left = r.msLabelWidth + 8;
    frame.top = r.textHeight + 4;
    frame.width = std::max(1, r.width - frame.left - r.timeLabelWidth / 2 - 2);
    frame.height = std::max(2, r.height - frame.top - r.textHeight - 8);
    if (n == 0)
        return frame;
    // The span: the whole session, or the chosen length, filled from the session's start and
    // then following its newest echo.
    const std::int64_t firstUs = record[0].SentSteadyUs();
    const std::int64_t lastUs = record[n - 1].SentSteadyUs();
    frame.utcMinusSteadyUs = record[n - 1].SentUtcUs() - lastUs;
    if (r.spanUs <= 0) {
        frame.fromSteadyUs = firstUs;
        frame.toSteadyUs = WholeSessionEnd(firstUs, lastUs);
        frame.first = 0;
    } else if (r.toSteadyUs) {
        // Scrolled back: the span ending there, and only the echoes sent in it.
        frame.toSteadyUs = *r.toSteadyUs;
        frame.fromSteadyUs = frame.toSteadyUs - r.spanUs;
        frame.first = FirstAtOrAfter(record, 0, n, frame.fromSteadyUs);
        frame.end = FirstAtOrAfter(record, frame.first, n, frame.toSteadyUs + 1);
        return frame;
    } else if (lastUs - firstUs < r.spanUs) {
        // Younger than the span: the axis ends on the next whole step past the newest echo,
        // never later than the span's end, so that the session fills at least half the plot.
        frame.fromSteadyUs = firstUs;
        frame.toSteadyUs = firstUs + std::min(r.spanUs, YoungSessionLength(lastUs - firstUs));
        frame.first = 0;
    } else {
        frame.fromSteadyUs = lastUs - r.spanUs;
        frame.toSteadyUs = frame.fromSteadyUs + r.spanUs;
        frame.first = FirstAtOrAfter(record, 0, n, frame.fromSteadyUs);
    }
    frame.end = n;
    return frame;
}

void Layout::Columns(const SessionRecord &record, const EchoPyramid &pyramid, bool grown)
{
    View &v = view_;
    int c = 0;
    std::size_t at = v.first;
    // Grown: the last column is laid again from its first echo, the ones before it stay.
    if (grown && !v.columns.empty()) {
        c = v.columns.back().x - v.left;
        at = v.columns.back().first;
        v.columns.pop_back();
    }
    // Each column's echoes found by a search from the last column's end.
    const std::int64_t spanUs = std::max<std::int64_t>(v.toSteadyUs - v.fromSteadyUs, 1);
    for (; c < v.width && at < v.end; ++c) {
        const std::int64_t edge = v.fromSteadyUs + (spanUs * (c + 1) + v.width - 1) / v.width;
        const std::size_t stop =
            c + 1 == v.width ? v.end : FirstAtOrAfterNear(record, at, v.end, edge);
        if (stop == at)
            continue;
        v.columns.push_back({v.left + c, at, stop, pyramid.Over(record, at, stop)});
        Spread(record, v.columns.back(), stop == v.end);
        at = stop;
    }
}

std::int32_t NearestRank(std::vector<std::int32_t> &times, int percent)
{
    if (times.empty())
        return 0;
    const std::size_t rank = (std::size_t(percent) * times.size() + 99) / 100; // ceil(p n / 100)
    const auto at = times.begin() + std::ptrdiff_t(std::max<std::size_t>(rank, 1) - 1);
    std::nth_element(times.begin(), at, times.end());
    return *at;
}

void Layout::Spread(const SessionRecord &record, Column &column, bool last)
{
    if (last) {
        // The last column's times kept sorted while echoes join it: a tick adds its echo in
        // place rather than gathering the column again, whatever its length.
        const bool kept = newestKept_ && newestGeneration_ == record.Generation() &&
                          newestFirst_ == column.first && newestEnd_ <= column.end;
        if (!kept) {
            newest_.clear();
            for (std::size_t i = column.first; i < column.end; ++i)
                if (record[i].Answered())
                    newest_.push_back(Clamped(record[i].RoundTripUs()));
            std::sort(newest_.begin(), newest_.end());
        } else
            for (std::size_t i = newestEnd_; i < column.end; ++i)
                if (record[i].Answered()) {
                    const std::int32_t us = Clamped(record[i].RoundTripUs());
                    newest_.insert(std::upper_bound(newest_.begin(), newest_.end(), us), us);
                }
        newestKept_ = true;
        newestGeneration_ = record.Generation();
        newestFirst_ = column.first;
        newestEnd_ = column.end;
        const std::size_t n = newest_.size();
        if (n <= kFewEchoes)
            return;
        const auto rank = [n](int percent) { return (std::size_t(percent) * n + 99) / 100 - 1; };
        column.p10Us = newest_[rank(10)];
        column.p50Us = newest_[rank(50)];
        column.p90Us = newest_[rank(90)];
        column.smoke = true;
        return;
    }
    if (column.summary.answered <= kFewEchoes)
        return;
    // Exact: a column's times gathered and partly sorted, the median first and the tenths in
    // the halves either side of it. A redraw does this for its newest column only.
    times_.clear();
    for (std::size_t i = column.first; i < column.end; ++i)
        if (record[i].Answered())
            times_.push_back(Clamped(record[i].RoundTripUs()));
    const std::size_t n = times_.size();
    const auto rank = [n](int percent) { return (std::size_t(percent) * n + 99) / 100 - 1; };
    const auto middle = times_.begin() + std::ptrdiff_t(rank(50));
    std::nth_element(times_.begin(), middle, times_.end());
    column.p50Us = *middle;
    const auto low = times_.begin() + std::ptrdiff_t(rank(10));
    std::nth_element(times_.begin(), low, middle);
    column.p10Us = *low;
    const auto high = times_.begin() + std::ptrdiff_t(rank(90));
    std::nth_element(middle, high, times_.end());
    column.p90Us = *high;
    column.smoke = true;
}

int View::LossBarHeight(const Summary &s) const
{
    const std::int64_t echoes = std::int64_t{s.lost} + s.answered;
    if (!s.lost || echoes == 0)
        return 0;
    return int((std::int64_t{s.lost} * lossHeight + echoes - 1) / echoes);
}

void Layout::RoundTripAxis(const Request &r, bool grown, std::size_t kept)
{
    View &v = view_;
    // The scale's top: the longest answered time in view, unless that stands far above the
    // rest, one outlier flattening every other column: then the 99th percentile of the
    // columns' longest times (never the longest itself), or the highest 90th percentile of a
    // column's spread if that is higher, so that only the outliers go over the edge.
    std::int64_t maxUs = 0, spreadUs = 0;
    maxima_.clear();
    for (const Column &column : v.columns)
        if (column.summary.answered) {
            maxUs = std::max<std::int64_t>(maxUs, column.summary.maxUs);
            maxima_.push_back(column.summary.maxUs);
            if (column.smoke)
                spreadUs = std::max<std::int64_t>(spreadUs, column.p90Us);
        }
    bool bounded = false;
    if (maxima_.size() >= kBoundColumns) {
        const std::size_t rank =
            std::min((99 * maxima_.size() + 99) / 100, maxima_.size() - 1); // below the top one
        std::nth_element(maxima_.begin(), maxima_.begin() + std::ptrdiff_t(rank - 1),
                         maxima_.end());
        const std::int64_t bound = std::max<std::int64_t>(maxima_[rank - 1], spreadUs);
        if (bound > 0 && maxUs > kOutlierRatio * bound) {
            maxUs = bound;
            bounded = true;
        }
    }
    v.bounded = bounded;
    v.lossHeight = std::max(kLeastLossHeight, v.height / 4);
    // 0 at the bottom, a 1-2-5 step, the top the first step at or above the longest answered
    // time in view; 1 ms when nothing answered.
    const int room = std::max(1, std::min(5, v.height / std::max(1, 2 * r.textHeight)));
    const std::int64_t wanted = maxUs > 0 ? maxUs : 1000;
    std::int64_t step = 1;
    for (std::int64_t decade = 1; step * room < wanted; decade *= 10)
        for (std::int64_t m : {1, 2, 5})
            if ((step = m * decade) * room >= wanted)
                break;
    const std::int64_t topUs = (wanted + step - 1) / step * step;
    // The kept columns keep their places while the scale does.
    const std::size_t placed = grown && topUs == v.topUs ? kept : 0;
    if (!grown || topUs != v.topUs) {
        v.topUs = topUs;
        v.yTicks.clear();
        for (std::int64_t us = 0; us <= v.topUs; us += step)
            v.yTicks.push_back({v.YFor(us), AxisMs(us, step)});
    }
    for (std::size_t k = placed; k < v.columns.size(); ++k) {
        Column &column = v.columns[k];
        if (column.summary.answered) {
            column.yMin = v.YFor(column.summary.minUs);
            column.yMax = v.YFor(column.summary.maxUs);
            column.yFirst = v.YFor(column.summary.firstUs);
            column.yLast = v.YFor(column.summary.lastUs);
        }
        if (column.smoke) {
            column.y10 = v.YFor(column.p10Us);
            column.y50 = v.YFor(column.p50Us);
            column.y90 = v.YFor(column.p90Us);
        }
    }
}

void Layout::TimeAxis(const Request &r)
{
    // Ticks on whole multiples of the step in local time, labels centred on them, only those
    // that fit inside the control.
    View &v = view_;
    v.xTicks.clear();
    if (v.end == 0)
        return;
    const std::int64_t spanUs = std::max<std::int64_t>(v.toSteadyUs - v.fromSteadyUs, 1);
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

const View &Layout::Update(const SessionRecord &record, const EchoPyramid &pyramid,
                           const Request &r)
{
    View frame = Frame(record, std::min(record.size(), pyramid.size()), r);
    // What the last layout found still holds while the session, the request and the frame are
    // the same and the record has only grown: every column before the last, whose slices of
    // time are behind the newest echo, and the time axis. Scrolled back, echoes past the
    // view's end change nothing.
    const std::size_t n = frame.end;
    const bool grown = laid_ && generation_ == record.Generation() && n >= taken_ &&
                       Same(r, request_) && SameFrame(frame, view_);
    if (grown && n == taken_)
        return view_;
    const bool clockMoved = view_.utcMinusSteadyUs != frame.utcMinusSteadyUs;
    if (!grown)
        view_ = std::move(frame);
    else {
        view_.utcMinusSteadyUs = frame.utcMinusSteadyUs;
        view_.end = n;
    }
    laid_ = true;
    generation_ = record.Generation();
    taken_ = n;
    request_ = r;
    const std::size_t kept = grown && !view_.columns.empty() ? view_.columns.size() - 1 : 0;
    Columns(record, pyramid, grown);
    RoundTripAxis(r, grown, kept);
    // The time axis is kept while the frame and the clocks are.
    if (!grown || clockMoved)
        TimeAxis(r);
    return view_;
}

Viewpoint Clamped(const Viewpoint &at, std::int64_t firstUs, std::int64_t lastUs)
{
    if (at.spanUs <= 0 || lastUs - firstUs <= at.spanUs)
        return {at.spanUs, std::nullopt};
    if (!at.toSteadyUs)
        return at;
    return {at.spanUs, std::clamp(*at.toSteadyUs, firstUs + at.spanUs, lastUs)};
}

Viewpoint Scrolled(const Viewpoint &at, std::int64_t firstUs, std::int64_t lastUs, int tenths)
{
    if (at.spanUs <= 0 || lastUs - firstUs <= at.spanUs)
        return Clamped(at, firstUs, lastUs);
    const std::int64_t toUs = at.toSteadyUs.value_or(lastUs);
    return Clamped({at.spanUs, toUs + std::int64_t{tenths} * at.spanUs / 10}, firstUs, lastUs);
}

Viewpoint Zoomed(const Viewpoint &at, std::int64_t firstUs, std::int64_t lastUs, int steps,
                 std::optional<std::int64_t> aroundUs)
{
    // The places a zoom stops at: each step shorter than the session, then the whole session.
    const std::int64_t lengthUs = lastUs - firstUs;
    const int whole = int(std::lower_bound(kZoomSpansUs.begin(), kZoomSpansUs.end(), lengthUs) -
                          kZoomSpansUs.begin());
    const int now =
        at.spanUs <= 0
            ? whole
            : std::min(whole,
                       int(std::lower_bound(kZoomSpansUs.begin(), kZoomSpansUs.end(), at.spanUs) -
                           kZoomSpansUs.begin()));
    const int next = std::clamp(now - steps, 0, whole);
    if (next == whole)
        return {0, std::nullopt};
    const std::int64_t spanUs = kZoomSpansUs[std::size_t(next)];
    if (!at.toSteadyUs || at.spanUs <= 0)
        return Clamped({spanUs, std::nullopt}, firstUs, lastUs);
    const std::int64_t toUs = *at.toSteadyUs;
    const std::int64_t around = aroundUs.value_or(toUs - at.spanUs / 2);
    const std::int64_t newTo =
        around + std::int64_t(double(toUs - around) * double(spanUs) / double(at.spanUs));
    return Clamped({spanUs, newTo}, firstUs, lastUs);
}

StretchFigures Stretch(const SessionRecord &record, const EchoPyramid &pyramid, std::size_t first,
                       std::size_t end, const std::vector<HostWatch::Outage> &outages)
{
    StretchFigures f;
    end = std::min({end, record.size(), pyramid.size()});
    if (first >= end)
        return f;
    // The counts and extremes from the pyramid; the spread and the percentile need each time.
    const Summary s = pyramid.Over(record, first, end);
    f.sent = end - first;
    f.lost = s.lost;
    f.fromUtcUs = record[first].SentUtcUs();
    f.toUtcUs = record[end - 1].SentUtcUs();
    for (const HostWatch::Outage &o : outages)
        if (o.beganUtcUs <= f.toUtcUs && (!o.endedUtcUs || *o.endedUtcUs >= f.fromUtcUs))
            ++f.outages;
    if (!s.answered)
        return f;
    f.minUs = s.minUs;
    f.maxUs = s.maxUs;
    const double mean = double(s.sumUs) / s.answered;
    f.avgUs = mean;
    std::vector<std::int32_t> times;
    times.reserve(s.answered);
    double squares = 0;
    for (std::size_t i = first; i < end; ++i)
        if (record[i].Answered()) {
            const std::int32_t us = Clamped(record[i].RoundTripUs());
            times.push_back(us);
            squares += (us - mean) * (us - mean);
        }
    f.mdevUs = std::sqrt(squares / double(times.size()));
    const std::size_t rank = (95 * times.size() + 99) / 100; // ceil(0.95 n)
    std::nth_element(times.begin(), times.begin() + std::ptrdiff_t(rank - 1), times.end());
    f.p95Us = times[rank - 1];
    return f;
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
