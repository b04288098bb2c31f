#include "ui/ChartDrawing.h"

#include "session/SessionStats.h"
#include "session/TimeText.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace chart {

namespace {

using toolkit::Drawing;
using toolkit::Rgb;

constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kAxis{96, 96, 96};
constexpr Rgb kGrid{220, 220, 220};
constexpr Rgb kAnswered = kAnsweredLine;
constexpr Rgb kLost = kLostMark;
constexpr Rgb kLostBand{255, 205, 205};
constexpr Rgb kPausedBand{236, 236, 236};
// An answer alone between losses is drawn this many pixels each way from its point.
constexpr int kLoneReach = 2;

// Whether a pause lies before one of the echoes from `from` to `to`: the chart then leaves a
// gap rather than joining the times across it.
bool PausedBetween(const SessionRecord &record, std::size_t from, std::size_t to)
{
    for (const SessionPause &p : record.Pauses())
        if (p.before >= from && p.before <= to)
            return true;
    return false;
}

// The spans of neighbouring columns as boxes: the part that a run of them shares as one wide
// box and what each has above and below it as its own, so that a toolkit fills tall spans
// row by row rather than pixel by pixel. The run goes on while what it shares stays at least
// half as tall as its first column's span. `top` and `bottom` give a column's span.
template <typename Top, typename Bottom>
void AddRuns(Drawing &d, const std::vector<const Column *> &spans, Top topOf, Bottom bottomOf,
             Rgb colour)
{
    std::size_t first = 0;
    while (first < spans.size()) {
        int top = topOf(*spans[first]), bottom = bottomOf(*spans[first]);
        const int least = (bottom - top + 2) / 2;
        std::size_t end = first + 1;
        for (; end < spans.size(); ++end) {
            const int t = std::max(top, topOf(*spans[end]));
            const int b = std::min(bottom, bottomOf(*spans[end]));
            if (b - t + 1 < least)
                break;
            top = t;
            bottom = b;
        }
        d.boxes.push_back({spans[first]->x, top, int(end - first), bottom - top + 1, colour});
        for (std::size_t k = first; k < end; ++k) {
            const Column &c = *spans[k];
            if (topOf(c) < top)
                d.boxes.push_back({c.x, topOf(c), 1, top - topOf(c), colour});
            if (bottomOf(c) > bottom)
                d.boxes.push_back({c.x, bottom + 1, 1, bottomOf(c) - bottom, colour});
        }
        first = end;
    }
}

void AddSpans(Drawing &d, std::vector<const Column *> &spans)
{
    AddRuns(
        d, spans, [](const Column &c) { return c.yMax; }, [](const Column &c) { return c.yMin; },
        kAnswered);
    spans.clear();
}

// The same over the columns of `run` where `top` is not below `bottom`, each stretch of them
// on its own.
template <typename Top, typename Bottom>
void AddPartRuns(Drawing &d, const std::vector<const Column *> &run, Top topOf, Bottom bottomOf,
                 Rgb colour)
{
    std::vector<const Column *> part;
    for (const Column *c : run) {
        if (topOf(*c) > bottomOf(*c)) {
            AddRuns(d, part, topOf, bottomOf, colour);
            part.clear();
        } else
            part.push_back(c);
    }
    AddRuns(d, part, topOf, bottomOf, colour);
}

// A run of neighbouring columns of many echoes, joined: their spreads as shared boxes like the
// spans', the minimum to maximum outside the 10th to 90th percentile lighter (each pixel is
// filled once: a redraw's cost is mostly the area it fills), then the median as a line of
// boxes, each column's from its neighbour's median to its own.
void AddSmoke(Drawing &d, std::vector<const Column *> &run)
{
    AddPartRuns(
        d, run, [](const Column &c) { return c.yMax; }, [](const Column &c) { return c.y90 - 1; },
        kSpreadOuter);
    AddPartRuns(
        d, run, [](const Column &c) { return c.y10 + 1; }, [](const Column &c) { return c.yMin; },
        kSpreadOuter);
    AddRuns(
        d, run, [](const Column &c) { return c.y90; }, [](const Column &c) { return c.y10; },
        kSpreadInner);
    // A level stretch of the median is one wide box.
    bool level = false;
    for (std::size_t k = 0; k < run.size(); ++k) {
        const Column &c = *run[k];
        const int from = k ? run[k - 1]->y50 : c.y50;
        if (level && from == c.y50)
            ++d.boxes.back().width;
        else
            d.boxes.push_back(
                {c.x, std::min(from, c.y50), 1, std::abs(from - c.y50) + 1, kAnswered});
        level = from == c.y50;
    }
    run.clear();
}

// An answered column with no answered neighbour: a span of a pixel or two would read as
// nothing, so a square is drawn round it (in lines, over the losses' bands beside it).
void AddLoneMark(Drawing &d, const View &v, const Column &c)
{
    if (c.yMin - c.yMax > 2 * kLoneReach)
        return; // tall enough to be seen as it is
    // Kept whole inside the plot: at its edge the square moves in rather than losing a side.
    const int side = 2 * kLoneReach;
    const int top =
        std::clamp((c.yMin + c.yMax) / 2 - kLoneReach, v.top, std::max(v.top, v.Bottom() - side));
    const int left =
        std::clamp(c.x - kLoneReach, v.left, std::max(v.left, v.left + v.width - 1 - side));
    for (int y = top; y <= std::min(top + side, v.Bottom()); ++y)
        d.lines.push_back({left, y, std::min(left + side, v.left + v.width - 1), y, kAnswered});
}

// Each pause in view whose two sides fall in different columns: a pale band over the gap and
// its label.
void AddPauses(Drawing &d, const View &v, const SessionRecord &record, int textHeight)
{
    for (const SessionPause &p : record.Pauses()) {
        if (p.before <= v.first || p.before >= v.end)
            continue;
        const std::optional<std::size_t> left = ColumnOf(v, p.before - 1);
        const std::optional<std::size_t> right = ColumnOf(v, p.before);
        if (!left || !right)
            continue;
        const int from = v.columns[*left].x + 1, to = v.columns[*right].x;
        if (to <= from)
            continue; // within a column: nothing to see between
        d.boxes.push_back({from, v.top, to - from, v.height, kPausedBand});
        d.captions.push_back({(from + to) / 2, v.top + v.height / 2 - textHeight / 2, kPausedLabel,
                              kAxis, Drawing::Align::Centre});
    }
}

} // namespace

qp::Text Describe(const View &v, int utcOffsetMinutes)
{
    if (v.columns.empty())
        return u"No echoes yet.";
    Summary all;
    for (const Column &c : v.columns)
        all.Merge(c.summary);
    const auto clock = [&](std::int64_t steadyUs) {
        return ClockText(steadyUs + v.utcMinusSteadyUs, utcOffsetMinutes);
    };
    const std::size_t echoes = v.end - v.first;
    qp::Text text = TimeText::Duration(v.toSteadyUs - v.fromSteadyUs) + u" in view, " +
                    clock(v.fromSteadyUs) + u" to " + clock(v.toSteadyUs) + u": " +
                    qp::Text::Number(static_cast<long long>(echoes)) +
                    (echoes == 1 ? u" echo, " : u" echoes, ") +
                    qp::Text::Number(static_cast<long long>(all.lost)) + u" lost";
    if (all.answered)
        text += u"; round trip min " + FormatMs(all.minUs / 1000.0) + u", avg " +
                FormatMs(double(all.sumUs) / all.answered / 1000.0) + u", max " +
                FormatMs(all.maxUs / 1000.0);
    return text + u'.';
}

std::optional<std::size_t> ColumnOf(const View &view, std::size_t echo)
{
    const std::vector<Column> &columns = view.columns;
    if (columns.empty())
        return std::nullopt;
    // The first column that ends after the echo.
    const auto at = std::partition_point(columns.begin(), columns.end(),
                                         [&](const Column &c) { return c.end <= echo; });
    return std::size_t(std::min(at, columns.end() - 1) - columns.begin());
}

Drawing Draw(const View &v, const SessionRecord &record, const Request &request, const Marks &marks)
{
    Drawing d;
    d.background = kWhite;
    const int th = request.textHeight;
    // The grid and the round-trip labels, the axis's unit above them.
    // Boxes where they can be: a toolkit fills a box faster than it strokes a line.
    for (const Tick &t : v.yTicks) {
        d.boxes.push_back({v.left, t.at, v.width, 1, kGrid});
        d.captions.push_back({v.left - 4, t.at - th / 2, t.label, kBlack, Drawing::Align::Right});
    }
    d.captions.push_back({2, 0, u"ms", kBlack, Drawing::Align::Left});
    // The loss bars' own scale: a full bar's height at the plot's right edge, and its words.
    if (v.end > v.first) {
        const int right = v.left + v.width - 1;
        d.lines.push_back({right, v.top, right, v.top + v.lossHeight - 1, kLost});
        d.captions.push_back({right, 0, kLossScaleLabel, kLost, Drawing::Align::Right});
    }
    // The axes, and the time labels under their ticks.
    d.lines.push_back({v.left - 1, v.top, v.left - 1, v.Bottom() + 1, kAxis});
    d.lines.push_back({v.left - 1, v.Bottom() + 1, v.left + v.width - 1, v.Bottom() + 1, kAxis});
    for (const Tick &t : v.xTicks) {
        d.lines.push_back({t.at, v.Bottom() + 1, t.at, v.Bottom() + 4, kAxis});
        d.captions.push_back({t.at, v.Bottom() + 5, t.label, kBlack, Drawing::Align::Centre});
    }
    if (v.columns.empty())
        d.captions.push_back({v.left + v.width / 2, v.top + v.height / 2 - th / 2, u"No echoes yet",
                              kAxis, Drawing::Align::Centre});
    // A selected stretch: a band behind everything from its first column to its last.
    if (marks.selected && !v.columns.empty() && marks.selected->first < marks.selected->second &&
        marks.selected->second > v.first && marks.selected->first < v.end) {
        const std::size_t from = *ColumnOf(v, std::max(marks.selected->first, v.first));
        const std::size_t to = *ColumnOf(v, std::min(marks.selected->second, v.end) - 1);
        d.boxes.insert(d.boxes.begin(), Drawing::Box({v.columns[from].x, v.top,
                                                      v.columns[to].x - v.columns[from].x + 1,
                                                      v.height, kSelectedBand}));
    }
    AddPauses(d, v, record, th);
    // Losses: a red mark at the plot's top, and where a column holds nothing but losses (an
    // outage) a pale band down the plot, neighbouring columns in one box. Answered times: each
    // column's span, joined by a line to the last answered column's where the two spans do not
    // already meet; a column of losses only breaks the line.
    auto lossBox = [](std::vector<Drawing::Box> &boxes, const Column &c, int top, int height,
                      Rgb colour) {
        if (!boxes.empty() && boxes.back().left + boxes.back().width == c.x &&
            boxes.back().height == height)
            ++boxes.back().width;
        else
            boxes.push_back({c.x, top, 1, height, colour});
    };
    std::vector<Drawing::Box> bands, lossMarks; // the marks over the bands, whichever began first
    std::vector<const Column *> spans;          // neighbouring answered columns not yet drawn
    std::vector<const Column *> lone;           // answered columns with no answered neighbour
    std::vector<Drawing::Box> above;            // columns above the scale's top
    std::vector<const Column *> smoke;          // a run of joined columns of many, not yet drawn
    const Column *previous = nullptr;
    for (std::size_t k = 0; k < v.columns.size(); ++k) {
        const Column &c = v.columns[k];
        if (c.summary.lost && !c.summary.answered) {
            // Where the echoes are sparser than the pixels (a short span, a wide plot, a dense
            // screen) the columns of one outage stand apart: its band still runs unbroken from
            // its first to its last, unless a pause lies between them.
            const Column *before = k > 0 ? &v.columns[k - 1] : nullptr;
            if (before && !bands.empty() &&
                bands.back().left + bands.back().width == before->x + 1 &&
                !before->summary.answered && !PausedBetween(record, before->end, c.first))
                bands.back().width = c.x + 1 - bands.back().left;
            else
                lossBox(bands, c, v.top, v.height, kLostBand);
        }
        if (c.summary.lost)
            lossBox(lossMarks, c, v.top, v.LossBarHeight(c.summary), kLost);
        if (c.summary.answered && c.summary.maxUs > v.topUs)
            above.push_back({c.x - 1, v.top, 3, 3, kAboveMark});
        if (!c.summary.answered) {
            AddSmoke(d, smoke);
            previous = nullptr;
            continue;
        }
        const bool adjacent = previous && previous->x + 1 == c.x;
        if (!adjacent || c.smoke)
            AddSpans(d, spans);
        // A column of many: its spread, then its median as a point of the line.
        const int yIn = c.smoke ? c.y50 : c.yFirst;
        const int yOut = previous && previous->smoke ? previous->y50
                         : previous                  ? previous->yLast
                                                     : 0;
        const bool meet = adjacent && !c.smoke && !previous->smoke && yOut >= c.yMax &&
                          yOut <= c.yMin && yIn >= previous->yMax && yIn <= previous->yMin;
        // A pause leaves a gap: the times on either side are not joined.
        const bool leftJoined = previous && !PausedBetween(record, previous->end, c.first);
        // Neighbours of many echoes each are joined by the run's boxes, others by a line.
        const bool smokeRun = c.smoke && adjacent && previous->smoke && leftJoined;
        if (!smokeRun)
            AddSmoke(d, smoke);
        if (c.smoke)
            smoke.push_back(&c);
        if (leftJoined && !meet && !smokeRun)
            d.lines.push_back({previous->x, yOut, c.x, yIn, kAnswered});
        // Alone: nothing joins it on the left, and nothing on the right.
        const Column *next = k + 1 < v.columns.size() ? &v.columns[k + 1] : nullptr;
        const bool rightJoined =
            next && next->summary.answered && !PausedBetween(record, c.end, next->first);
        if (!leftJoined && !rightJoined && !c.smoke)
            lone.push_back(&c);
        if (!c.smoke)
            spans.push_back(&c);
        previous = &c;
    }
    AddSpans(d, spans);
    AddSmoke(d, smoke);
    d.boxes.insert(d.boxes.end(), bands.begin(), bands.end());
    d.boxes.insert(d.boxes.end(), lossMarks.begin(), lossMarks.end());
    d.boxes.insert(d.boxes.end(), above.begin(), above.end());
    for (const Column *c : lone)
        AddLoneMark(d, v, *c);
    // The keyboard's cursor, and a frame while the chart has the focus.
    if (marks.cursor && *marks.cursor < v.columns.size()) {
        const int x = v.columns[*marks.cursor].x;
        d.lines.push_back({x, v.top, x, v.Bottom(), kBlack});
    }
    if (marks.focused) {
        const int right = request.width - 1, bottom = request.height - 1;
        d.lines.push_back({0, 0, right, 0, kAxis});
        d.lines.push_back({right, 0, right, bottom, kAxis});
        d.lines.push_back({right, bottom, 0, bottom, kAxis});
        d.lines.push_back({0, bottom, 0, 0, kAxis});
    }
    return d;
}

} // namespace chart
