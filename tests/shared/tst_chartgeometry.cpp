// The chart's geometry against plain scans of the record: the block pyramid's sums over any run
// of echoes, each column's echoes and figures, the round-trip axis's scale and labels, the
// time axis's steps and hh:mm:ss labels, where the whole session's axis ends, what lies under
// the pointer, and a layout kept between redraws against one made from scratch.
#include "tests/support/session.h"
#include "tests/support/shared.h"
#include "ui/ChartDrawing.h"
#include "ui/ChartGeometry.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using fakes::kStartSteadyUs;
using fakes::kStartUtcUs;

namespace {

constexpr std::int32_t kTimedOut = 11010;

// `count` echoes 750 ms apart; every `lossEvery`th is lost (0: none), the others answer in
// a time that wanders between 0.040 and 40 ms.
void Session(SessionRecord &record, std::size_t count, std::size_t lossEvery,
             std::int64_t gapUs = 750'000)
{
    record.Start(u"host", u"10.1.2.3");
    for (std::size_t i = 0; i < count; ++i) {
        const bool lost = lossEvery && i % lossEvery == lossEvery - 1;
        const std::int32_t us = std::int32_t(40 + (i * 7919) % 40'000);
        const std::int64_t at = std::int64_t(i) * gapUs;
        record.Append({kStartUtcUs + at, kStartSteadyUs + at}, lost ? 0 : us / 1000,
                      lost ? kTimedOut : 0, lost ? std::optional<std::int32_t>() : us);
    }
}

chart::Summary Scan(const SessionRecord &record, std::size_t first, std::size_t end)
{
    chart::Summary s;
    for (std::size_t i = first; i < end; ++i)
        s.Take(record[i]);
    return s;
}

void ExpectSame(const chart::Summary &a, const chart::Summary &b)
{
    EXPECT_EQ(a.answered, b.answered);
    EXPECT_EQ(a.lost, b.lost);
    EXPECT_EQ(a.sumUs, b.sumUs);
    if (b.answered) {
        EXPECT_EQ(a.minUs, b.minUs);
        EXPECT_EQ(a.maxUs, b.maxUs);
        EXPECT_EQ(a.firstUs, b.firstUs);
        EXPECT_EQ(a.lastUs, b.lastUs);
    }
}

struct PyramidRow {
    const char *name;
    std::size_t count, lossEvery;
};

void PrintTo(const PyramidRow &row, std::ostream *out)
{
    *out << row.name;
}

class ChartPyramid : public ::testing::TestWithParam<PyramidRow>
{
};

// Every run that starts or ends near a block boundary of any level, and a spread of others.
TEST_P(ChartPyramid, SumsAnyRunAsAScanDoes)
{
    SessionRecord record;
    Session(record, GetParam().count, GetParam().lossEvery);
    chart::EchoPyramid pyramid;
    // Taken in as the window does: a few echoes at a time.
    SessionRecord growing;
    growing.Start(u"host", u"10.1.2.3");
    for (std::size_t i = 0; i < record.size(); ++i) {
        const SessionEcho &e = record[i];
        growing.Append({e.SentUtcUs(), e.SentSteadyUs()}, e.RoundTripMs(), e.Status(),
                       e.FineMicroseconds());
        if (i % 5 == 0)
            pyramid.Update(growing);
    }
    pyramid.Update(growing);
    ASSERT_EQ(pyramid.size(), record.size());
    std::vector<std::size_t> edges{0, std::min<std::size_t>(1, record.size())};
    for (std::size_t b = 8; b <= record.size(); b *= 2)
        for (std::size_t d : {b - 1, b, b + 1, 3 * b / 2})
            edges.push_back(std::min(d, record.size()));
    edges.push_back(record.size());
    for (std::size_t first : edges)
        for (std::size_t end : edges) {
            if (first > end)
                continue;
            SCOPED_TRACE("echoes " + std::to_string(first) + " to " + std::to_string(end));
            ExpectSame(pyramid.Over(record, first, end), Scan(record, first, end));
            if (HasFailure())
                return;
        }
}

INSTANTIATE_TEST_SUITE_P(Chart, ChartPyramid,
                         ::testing::Values(PyramidRow{"empty", 0, 0}, PyramidRow{"one echo", 1, 0},
                                           PyramidRow{"under one block", 7, 0},
                                           PyramidRow{"one block and one", 9, 3},
                                           PyramidRow{"all lost", 100, 1},
                                           PyramidRow{"a loss in thirteen", 5000, 13}));

TEST(ChartPyramid, NewSessionStartsOver)
{
    SessionRecord record;
    chart::EchoPyramid pyramid;
    Session(record, 50, 0);
    pyramid.Update(record);
    Session(record, 3, 1); // Ping again: three losses only
    pyramid.Update(record);
    ASSERT_EQ(pyramid.size(), std::size_t{3});
    ExpectSame(pyramid.Over(record, 0, 3), Scan(record, 0, 3));
    EXPECT_EQ(pyramid.Over(record, 0, 3).answered, 0u);
}

struct ColumnsRow {
    const char *name;
    std::size_t count, lossEvery;
    std::int64_t spanUs;
    int width;
    std::int64_t fromUs, toUs; // the span in view, from the session's start
    // Scrolled back: the right edge asked for, from the session's start.
    std::optional<std::int64_t> scrolledToUs = std::nullopt;
};

void PrintTo(const ColumnsRow &row, std::ostream *out)
{
    *out << row.name;
}

class ChartColumns : public ::testing::TestWithParam<ColumnsRow>
{
};

TEST_P(ChartColumns, HoldTheEchoesOfTheirTimeAndTheirFigures)
{
    const ColumnsRow &row = GetParam();
    SessionRecord record;
    Session(record, row.count, row.lossEvery);
    chart::EchoPyramid pyramid;
    pyramid.Update(record);
    chart::Request request;
    request.spanUs = row.spanUs;
    request.width = row.width;
    request.height = 200;
    if (row.scrolledToUs)
        request.toSteadyUs = kStartSteadyUs + *row.scrolledToUs;
    const chart::View v = chart::Lay(record, pyramid, request);
    if (row.count == 0)
        EXPECT_TRUE(v.columns.empty());
    else {
        EXPECT_EQ(v.fromSteadyUs - kStartSteadyUs, row.fromUs);
        EXPECT_EQ(v.toSteadyUs - kStartSteadyUs, row.toUs);
    }
    // The columns cover the echoes in view, in order, each inside the plot and inside its own
    // slice of the span.
    std::size_t next = v.first;
    int lastX = v.left - 1;
    const std::int64_t span = v.toSteadyUs - v.fromSteadyUs;
    for (const chart::Column &c : v.columns) {
        ASSERT_EQ(c.first, next);
        ASSERT_LT(c.first, c.end);
        ASSERT_GT(c.x, lastX);
        ASSERT_LT(c.x, v.left + v.width);
        for (std::size_t i = c.first; i < c.end; ++i) {
            const std::int64_t at = record[i].SentSteadyUs() - v.fromSteadyUs;
            ASSERT_EQ(std::min<std::int64_t>(at * v.width / span, v.width - 1), c.x - v.left)
                << "echo " << i;
        }
        ExpectSame(c.summary, Scan(record, c.first, c.end));
        if (c.summary.answered) {
            EXPECT_EQ(c.yMax, v.YFor(c.summary.maxUs));
            EXPECT_LE(c.yMax, c.yMin); // longer times are higher up
            EXPECT_GE(c.yMax, v.top);
        }
        next = c.end;
        lastX = c.x;
    }
    EXPECT_EQ(next, v.end);
    // Following, every echo up to the newest; scrolled back, those up to the span's end.
    if (!row.scrolledToUs) {
        EXPECT_EQ(v.end, record.size());
    } else {
        ASSERT_LT(v.end, record.size());
        EXPECT_GT(record[v.end].SentSteadyUs(), v.toSteadyUs);
        EXPECT_LE(record[v.end - 1].SentSteadyUs(), v.toSteadyUs);
    }
    // The echoes before the span are out of view.
    if (v.first > 0) {
        EXPECT_LT(record[v.first - 1].SentSteadyUs(), v.fromSteadyUs);
    }
}

constexpr std::int64_t kMin = 60'000'000, kGapUs = 750'000;

INSTANTIATE_TEST_SUITE_P(
    Chart, ChartColumns,
    ::testing::Values(ColumnsRow{"no echoes", 0, 0, kMin, 500, 0, 0},
                      ColumnsRow{"one echo, whole session", 1, 0, 0, 500, 0, 1'000'000},
                      // Younger than the span: the next whole step past the newest echo, 30 s
                      // past 29.25 s; 120 s past 60 s, the newest never on the edge.
                      ColumnsRow{"a minute not yet full", 40, 7, kMin, 500, 0, 30'000'000},
                      ColumnsRow{"ten minutes, one minute old", 81, 7, 10 * kMin, 500, 0, 2 * kMin},
                      ColumnsRow{"an hour, eight minutes old", 641, 5, 60 * kMin, 500, 0,
                                 10 * kMin},
                      ColumnsRow{"a minute following the newest", 1000, 7, kMin, 500,
                                 999 * kGapUs - kMin, 999 * kGapUs},
                      ColumnsRow{"ten minutes, many echoes a column", 20'000, 11, 10 * kMin, 300,
                                 19'999 * kGapUs - 10 * kMin, 19'999 * kGapUs},
                      // The axis's end on the next whole step past the newest echo: 17 of 15 min,
                      // 15 of 15 s.
                      ColumnsRow{"the whole session", 20'000, 11, 0, 333, 0, 17 * 15 * kMin},
                      ColumnsRow{"all lost", 300, 1, 0, 400, 0, 15 * 15'000'000},
                      ColumnsRow{"ten minutes, scrolled back", 20'000, 11, 10 * kMin, 300, 2 * kMin,
                                 12 * kMin, 12 * kMin},
                      ColumnsRow{"a minute, scrolled back between two echoes", 1000, 7, kMin, 500,
                                 100 * kGapUs + 1 - kMin, 100 * kGapUs + 1, 100 * kGapUs + 1}));

// A session younger than the span fills at least half the plot from the first echoes on,
// and its axis's end moves seldom: only when the newest echo passes a whole step of time.
TEST(ChartSpan, AYoungSessionFillsHalfThePlotAndRescalesSeldom)
{
    for (const std::int64_t spanUs : {kMin, 10 * kMin}) {
        SCOPED_TRACE(spanUs);
        SessionRecord record;
        record.Start(u"host", u"10.1.2.3");
        chart::EchoPyramid pyramid;
        chart::Request request;
        request.spanUs = spanUs;
        request.width = 600;
        request.height = 200;
        std::int64_t lastEnd = 0;
        int changes = 0;
        for (std::int64_t i = 0; i * kGapUs < spanUs + 10 * kGapUs; ++i) {
            record.Append({kStartUtcUs + i * kGapUs, kStartSteadyUs + i * kGapUs}, 5, 0, 5000);
            pyramid.Update(record);
            const chart::View v = chart::Lay(record, pyramid, request);
            const std::int64_t lengthUs = i * kGapUs, shownUs = v.toSteadyUs - v.fromSteadyUs;
            ASSERT_GT(v.toSteadyUs, record[record.size() - 1].SentSteadyUs() - 1);
            if (lengthUs >= spanUs) {
                EXPECT_EQ(shownUs, spanUs);
                continue;
            }
            EXPECT_EQ(v.fromSteadyUs, kStartSteadyUs);
            EXPECT_GT(shownUs, lengthUs) << "the newest echo inside the plot, at " << i;
            EXPECT_LE(shownUs, spanUs);
            if (lengthUs >= 1'000'000) {
                EXPECT_GE(2 * lengthUs, shownUs) << "less than half the plot filled at " << i;
            }
            EXPECT_EQ(shownUs % 1'000'000, 0) << "not on a whole second at " << i;
            if (v.toSteadyUs != lastEnd) {
                ++changes; // every column's slice of time changes with it
                lastEnd = v.toSteadyUs;
            }
        }
        // Each step of the axis's, a few times over: 1 s, 2 s, 5 s, 10 s, 15 s, 30 s, ...
        EXPECT_LE(changes, spanUs == kMin ? 12 : 20);
    }
}

struct EndRow {
    const char *name;
    std::size_t count;
    std::int64_t gapUs;
    std::int64_t toUs; // the axis's end, from the session's start
};

void PrintTo(const EndRow &row, std::ostream *out)
{
    *out << row.name;
}

class ChartWholeSession : public ::testing::TestWithParam<EndRow>
{
};

// The whole session's axis ends at the first whole step of time at or past the newest echo, the
// step the longest of the time axis's steps that is a tenth of the session or less: the scale
// changes once a step, and the newest echo is never further than a tenth of the plot from its
// right edge.
TEST_P(ChartWholeSession, EndsOnAWholeStepOfTime)
{
    const EndRow &row = GetParam();
    SessionRecord record;
    Session(record, row.count, 0, row.gapUs);
    chart::EchoPyramid pyramid;
    pyramid.Update(record);
    chart::Request request;
    request.width = 500;
    request.height = 200;
    const chart::View v = chart::Lay(record, pyramid, request);
    EXPECT_EQ(v.fromSteadyUs, kStartSteadyUs);
    EXPECT_EQ(v.toSteadyUs - kStartSteadyUs, row.toUs);
    const std::int64_t lastUs = record[record.size() - 1].SentSteadyUs() - kStartSteadyUs;
    EXPECT_GE(row.toUs, lastUs);
    if (lastUs >= 10'000'000) {
        EXPECT_LE(row.toUs - lastUs, lastUs / 10);
    }
    ASSERT_FALSE(v.columns.empty());
    EXPECT_EQ(v.columns.back().end, record.size());
}

constexpr std::int64_t kHour = 60 * kMin;

INSTANTIATE_TEST_SUITE_P(
    Chart, ChartWholeSession,
    ::testing::Values(
        EndRow{"one echo: a second", 1, kGapUs, 1'000'000},
        EndRow{"under ten seconds: whole seconds", 14, kGapUs, 10'000'000},
        EndRow{"four minutes: steps of 15 s", 300, kGapUs, 225'000'000},
        EndRow{"ten minutes to the microsecond: the newest at the end", 801, kGapUs, 10 * kMin},
        EndRow{"a tick past ten minutes: one step of a minute more", 802, kGapUs, 11 * kMin},
        EndRow{"a week: steps of 12 h", 7 * 24 * 60 + 1, kMin, 7 * 24 * kHour},
        EndRow{"a week and a minute", 7 * 24 * 60 + 2, kMin, 7 * 24 * kHour + 12 * kHour},
        EndRow{"a hundred days: steps of a week", 101, 24 * kHour, 15 * 7 * 24 * kHour}));

// A change between two redraws: what the record, the request or both become.
using Change = std::function<void(SessionRecord &, chart::Request &)>;

// One echo more, `afterUs` after the newest (the first: at the session's start), lost or
// answered in `us`; the wall clock `skewUs` further on than the monotonic one.
Change OneMore(bool lost, std::int32_t us, std::int64_t afterUs = kGapUs, std::int64_t skewUs = 0)
{
    return [=](SessionRecord &record, chart::Request &) {
        SendTime at{kStartUtcUs, kStartSteadyUs};
        if (!record.empty()) {
            const SessionEcho &newest = record[record.size() - 1];
            at = {newest.SentUtcUs() + afterUs + skewUs, newest.SentSteadyUs() + afterUs};
        }
        record.Append(at, lost ? 0 : us / 1000, lost ? kTimedOut : 0,
                      lost ? std::optional<std::int32_t>() : us);
    };
}

struct CacheRow {
    const char *name;
    std::size_t count, lossEvery;
    std::int64_t spanUs;
    Change change;
    int times = 1; // redraws, each after the change
};

void PrintTo(const CacheRow &row, std::ostream *out)
{
    *out << row.name;
}

class ChartLayout : public ::testing::TestWithParam<CacheRow>
{
};

void ExpectSameTicks(const std::vector<chart::Tick> &a, const std::vector<chart::Tick> &b)
{
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].at, b[i].at);
        EXPECT_EQ(a[i].label, b[i].label);
    }
}

// What a redraw shows after the change is what a layout from scratch shows: no column, tick or
// scale kept from before is stale.
TEST_P(ChartLayout, KeptBetweenRedrawsShowsWhatAFreshOneDoes)
{
    const CacheRow &row = GetParam();
    SessionRecord record;
    Session(record, row.count, row.lossEvery);
    chart::EchoPyramid pyramid;
    pyramid.Update(record);
    chart::Request request;
    request.spanUs = row.spanUs;
    request.width = 500;
    request.height = 200;
    chart::Layout layout;
    layout.Update(record, pyramid, request);
    for (int k = 0; k < row.times; ++k) {
        SCOPED_TRACE("redraw " + std::to_string(k + 1));
        row.change(record, request);
        pyramid.Update(record);
        const chart::View &kept = layout.Update(record, pyramid, request);
        const chart::View fresh = chart::Lay(record, pyramid, request);
        EXPECT_EQ(kept.left, fresh.left);
        EXPECT_EQ(kept.top, fresh.top);
        EXPECT_EQ(kept.width, fresh.width);
        EXPECT_EQ(kept.height, fresh.height);
        EXPECT_EQ(kept.fromSteadyUs, fresh.fromSteadyUs);
        EXPECT_EQ(kept.toSteadyUs, fresh.toSteadyUs);
        EXPECT_EQ(kept.utcMinusSteadyUs, fresh.utcMinusSteadyUs);
        EXPECT_EQ(kept.topUs, fresh.topUs);
        EXPECT_EQ(kept.first, fresh.first);
        EXPECT_EQ(kept.end, fresh.end);
        ExpectSameTicks(kept.xTicks, fresh.xTicks);
        ExpectSameTicks(kept.yTicks, fresh.yTicks);
        ASSERT_EQ(kept.columns.size(), fresh.columns.size());
        for (std::size_t i = 0; i < kept.columns.size(); ++i) {
            SCOPED_TRACE("column " + std::to_string(i));
            const chart::Column &a = kept.columns[i], &b = fresh.columns[i];
            EXPECT_EQ(a.x, b.x);
            EXPECT_EQ(a.first, b.first);
            EXPECT_EQ(a.end, b.end);
            ExpectSame(a.summary, b.summary);
            if (b.summary.answered) {
                EXPECT_EQ(a.yMin, b.yMin);
                EXPECT_EQ(a.yMax, b.yMax);
                EXPECT_EQ(a.yFirst, b.yFirst);
                EXPECT_EQ(a.yLast, b.yLast);
            }
            EXPECT_EQ(a.smoke, b.smoke);
            if (b.smoke) {
                EXPECT_EQ(a.p10Us, b.p10Us);
                EXPECT_EQ(a.p50Us, b.p50Us);
                EXPECT_EQ(a.p90Us, b.p90Us);
                EXPECT_EQ(a.y10, b.y10);
                EXPECT_EQ(a.y50, b.y50);
                EXPECT_EQ(a.y90, b.y90);
            }
        }
        if (HasFailure())
            return;
    }
}

// The sessions below answer in 0.040 to 40 ms, so their scale tops at 40 ms; 20 000 echoes over
// the whole session are some 47 a column, and the axis ends 301 s past the newest.
INSTANTIATE_TEST_SUITE_P(
    Chart, ChartLayout,
    ::testing::Values(
        CacheRow{"nothing new", 20'000, 11, 0, [](SessionRecord &, chart::Request &) {}},
        CacheRow{"scrolled back, echoes arriving after the view", 20'000, 11, 10 * kMin,
                 [](SessionRecord &record, chart::Request &request) {
                     request.toSteadyUs = kStartSteadyUs + 5000 * kGapUs;
                     OneMore(false, 95'000)(record, request);
                 },
                 3},
        CacheRow{"scrolled back to the newest, an echo arriving at its end", 20'000, 11, 10 * kMin,
                 [](SessionRecord &record, chart::Request &request) {
                     request.toSteadyUs = kStartSteadyUs + 20'000 * kGapUs;
                     OneMore(false, 39'000)(record, request);
                 },
                 1},
        CacheRow{"an echo into the last column, the scale as it was", 20'000, 11, 0,
                 OneMore(false, 39'000)},
        CacheRow{"an echo into the last column, longer than any", 20'000, 11, 0,
                 OneMore(false, 95'000)},
        CacheRow{"a lost echo into the last column", 20'000, 0, 0, OneMore(true, 0)},
        // The two clocks are read one after the other: their difference wanders a little.
        CacheRow{"the wall clock a few microseconds on", 20'000, 11, 0,
                 OneMore(false, 5000, kGapUs, 3)},
        CacheRow{"the wall clock set 40 s on", 20'000, 11, 0,
                 OneMore(false, 5000, kGapUs, 40'000'000)},
        CacheRow{"an echo a column further on", 20'000, 11, 0, OneMore(false, 5000, 40'000'000)},
        CacheRow{"ticks across the axis's end", 20'000, 11, 0, OneMore(false, 700), 420},
        CacheRow{"a first echo", 0, 0, 0, OneMore(false, 900)},
        CacheRow{"an answer after a lone loss", 1, 1, 0, OneMore(false, 900), 3},
        CacheRow{"a minute following the newest", 1000, 7, kMin, OneMore(true, 0), 3},
        CacheRow{"ten minutes not yet full", 200, 7, 10 * kMin, OneMore(false, 12'000), 3},
        CacheRow{"the span chosen anew", 20'000, 11, 0,
                 [](SessionRecord &, chart::Request &r) { r.spanUs = 10 * kMin; }},
        CacheRow{"the whole session chosen anew", 20'000, 11, kMin,
                 [](SessionRecord &, chart::Request &r) { r.spanUs = 0; }},
        CacheRow{"narrower", 20'000, 11, 0,
                 [](SessionRecord &, chart::Request &r) { r.width -= 37; }},
        CacheRow{"lower", 20'000, 11, 0, [](SessionRecord &, chart::Request &r) { r.height = 90; }},
        CacheRow{"an hour east", 20'000, 11, 0,
                 [](SessionRecord &, chart::Request &r) { r.utcOffsetMinutes = 60; }},
        CacheRow{"a new session of the same echoes' times, all lost", 20'000, 11, 0,
                 [](SessionRecord &record, chart::Request &) { Session(record, 20'000, 1); }},
        CacheRow{"a new session, shorter", 20'000, 11, 0,
                 [](SessionRecord &record, chart::Request &) { Session(record, 30, 0); }},
        CacheRow{"a new session, empty", 20'000, 11, 0,
                 [](SessionRecord &record, chart::Request &) { record.Start(u"host", u"::1"); }}));

struct ScaleRow {
    const char *name;
    std::vector<fakes::EchoRow> echoes;
    std::int64_t topUs;
    std::vector<std::string> labels;
};

void PrintTo(const ScaleRow &row, std::ostream *out)
{
    *out << row.name;
}

class ChartScale : public ::testing::TestWithParam<ScaleRow>
{
};

// The axis starts at 0 and ends at the first 1-2-5 step at or above the longest answered time
// in view; at most five steps on a plot of this height.
TEST_P(ChartScale, FitsTheAnsweredTimesInView)
{
    SessionRecord record;
    record.Start(u"host", u"10.1.2.3");
    for (const fakes::EchoRow &e : GetParam().echoes)
        fakes::Fill(record, {e});
    chart::EchoPyramid pyramid;
    pyramid.Update(record);
    chart::Request request;
    request.spanUs = kMin;
    request.width = 400;
    request.height = 200;
    const chart::View v = chart::Lay(record, pyramid, request);
    EXPECT_EQ(v.topUs, GetParam().topUs);
    std::vector<std::string> labels;
    for (const chart::Tick &t : v.yTicks)
        labels.push_back(t.label.ToUtf8());
    EXPECT_EQ(labels, GetParam().labels);
    ASSERT_FALSE(v.yTicks.empty());
    EXPECT_EQ(v.yTicks.front().at, v.Bottom());
    EXPECT_EQ(v.yTicks.back().at, v.top);
}

INSTANTIATE_TEST_SUITE_P(
    Chart, ChartScale,
    ::testing::Values(
        ScaleRow{
            "nothing answered", {{0, kTimedOut, 0}}, 1000, {"0", "0.2", "0.4", "0.6", "0.8", "1"}},
        ScaleRow{
            "microseconds", {{0, 0, 0, 42}}, 50, {"0", "0.01", "0.02", "0.03", "0.04", "0.05"}},
        ScaleRow{
            "twelve and a half", {{0, 0, 3}, {750, 0, 12, 12'500}}, 15'000, {"0", "5", "10", "15"}},
        ScaleRow{"the ICMP path's longest", {{0, 0, 255}}, 300'000, {"0", "100", "200", "300"}},
        // The long time of a minute and a half ago is out of view: only the one in view counts.
        ScaleRow{"out of view", {{0, 0, 200}, {91'000, 0, 4}}, 4000, {"0", "1", "2", "3", "4"}}));

struct TimeRow {
    const char *name;
    std::int64_t spanUs;
    int width;
    int offsetMinutes;
    std::vector<std::string> labels;
};

void PrintTo(const TimeRow &row, std::ostream *out)
{
    *out << row.name;
}

class ChartTime : public ::testing::TestWithParam<TimeRow>
{
};

// A session from 00:00:00 UTC with an echo every 750 ms for two hours; labels on whole steps of
// local time, never closer than a label's width and a margin, never cut at an edge.
TEST_P(ChartTime, LabelsWholeStepsOfLocalTime)
{
    SessionRecord record;
    Session(record, 2 * 4800 + 1, 0);
    chart::EchoPyramid pyramid;
    pyramid.Update(record);
    chart::Request request;
    request.spanUs = GetParam().spanUs;
    request.width = GetParam().width;
    request.height = 150;
    request.utcOffsetMinutes = GetParam().offsetMinutes;
    const chart::View v = chart::Lay(record, pyramid, request);
    std::vector<std::string> labels;
    for (const chart::Tick &t : v.xTicks) {
        labels.push_back(t.label.ToUtf8());
        EXPECT_GE(t.at - request.timeLabelWidth / 2, 0);
        EXPECT_LE(t.at + request.timeLabelWidth / 2, request.width);
    }
    EXPECT_EQ(labels, GetParam().labels);
    for (std::size_t i = 1; i < v.xTicks.size(); ++i)
        EXPECT_GE(v.xTicks[i].at - v.xTicks[i - 1].at, request.timeLabelWidth + 16);
}

INSTANTIATE_TEST_SUITE_P(
    Chart, ChartTime,
    ::testing::Values(
        TimeRow{
            "the last minute",
            kMin,
            500,
            0,
            {"01:59:00", "01:59:10", "01:59:20", "01:59:30", "01:59:40", "01:59:50", "02:00:00"}},
        TimeRow{
            "the last minute, an hour east",
            kMin,
            500,
            60,
            {"02:59:00", "02:59:10", "02:59:20", "02:59:30", "02:59:40", "02:59:50", "03:00:00"}},
        TimeRow{"the last hour, narrow", 60 * kMin, 260, 0, {"01:00:00", "01:30:00", "02:00:00"}},
        TimeRow{"the whole session",
                0,
                500,
                -330,
                {"18:30:00", "19:00:00", "19:30:00", "20:00:00", "20:30:00"}}));

TEST(ChartHover, FindsTheColumnAndItsLoss)
{
    SessionRecord record;
    record.Start(u"host", u"10.1.2.3");
    fakes::Fill(record, {{0, 0, 5}, {30'000, kTimedOut, 0}, {60'000, 0, 7}});
    chart::EchoPyramid pyramid;
    pyramid.Update(record);
    chart::Request request;
    request.spanUs = kMin;
    request.width = 400;
    request.height = 200;
    const chart::View v = chart::Lay(record, pyramid, request);
    ASSERT_EQ(v.columns.size(), std::size_t{3});
    const chart::Column lost = v.columns[1];
    struct Row {
        int x;
        std::optional<std::size_t> echo;
    };
    for (const Row &r : {Row{lost.x, 1}, Row{lost.x + 2, 1}, Row{lost.x - 3, std::nullopt},
                         Row{v.columns[0].x, 0}, Row{v.columns[2].x, 2}}) {
        SCOPED_TRACE("x " + std::to_string(r.x));
        const std::optional<chart::Column> c = chart::ColumnAt(v, r.x);
        ASSERT_EQ(c.has_value(), r.echo.has_value());
        if (c) {
            EXPECT_EQ(c->first, *r.echo);
        }
    }
    EXPECT_EQ(lost.summary.lost, 1u);
    EXPECT_EQ(chart::FirstLost(record, lost.first, lost.end), std::size_t{1});
    EXPECT_EQ(chart::FirstLost(record, 0, 1), std::size_t{1}); // none: the end
}

TEST(ChartLabels, ReadAsTheAxesShowThem)
{
    EXPECT_EQ(chart::ClockText(kStartUtcUs + 3'723'000'000, 0), u"01:02:03");
    EXPECT_EQ(chart::ClockText(kStartUtcUs, -60), u"23:00:00"); // the day before
    EXPECT_EQ(chart::AxisMs(12'000, 5000), u"12");
    EXPECT_EQ(chart::AxisMs(400, 200), u"0.4");
    EXPECT_EQ(chart::AxisMs(40, 10), u"0.04");
    EXPECT_EQ(chart::AxisMs(5, 1), u"0.005");
}

} // namespace

namespace {

// The pixels of a picture painted in `colour`, boxes and lines alike, as a count per pixel.
std::vector<int> Painted(const toolkit::Drawing &d, toolkit::Rgb colour, int width, int height)
{
    std::vector<int> at(std::size_t(width * height), 0);
    auto put = [&](int x, int y) {
        if (x >= 0 && y >= 0 && x < width && y < height)
            ++at[std::size_t(y * width + x)];
    };
    for (const toolkit::Drawing::Box &b : d.boxes)
        if (b.colour == colour)
            for (int x = b.left; x < b.left + b.width; ++x)
                for (int y = b.top; y < b.top + b.height; ++y)
                    put(x, y);
    for (const toolkit::Drawing::Line &l : d.lines) {
        if (!(l.colour == colour))
            continue;
        const int steps = std::max(std::abs(l.x2 - l.x1), std::abs(l.y2 - l.y1));
        for (int k = 0; k <= steps; ++k)
            put(l.x1 + (steps ? (l.x2 - l.x1) * k / steps : 0),
                l.y1 + (steps ? (l.y2 - l.y1) * k / steps : 0));
    }
    return at;
}

int PaintedNear(const std::vector<int> &at, int width, int x, int y, int reach)
{
    int count = 0;
    for (int dx = -reach; dx <= reach; ++dx)
        for (int dy = -reach; dy <= reach; ++dy) {
            const std::size_t i = std::size_t((y + dy) * width + x + dx);
            count += i < at.size() && at[i] ? 1 : 0;
        }
    return count;
}

chart::Request Minute()
{
    chart::Request request;
    request.spanUs = 60'000'000;
    request.width = 500;
    request.height = 200;
    return request;
}

// Answered (true) and lost echoes 750 ms apart.
void Pattern(SessionRecord &record, const std::vector<bool> &answered)
{
    record.Start(u"host", u"10.1.2.3");
    for (std::size_t i = 0; i < answered.size(); ++i) {
        const std::int64_t at = std::int64_t(i) * 750'000;
        record.Append({kStartUtcUs + at, kStartSteadyUs + at}, answered[i] ? 4 : 0,
                      answered[i] ? 0 : kTimedOut,
                      answered[i] ? std::optional<std::int32_t>(4000) : std::nullopt);
    }
}

} // namespace

// An answer between two losses is one column alone: drawn as a mark a few pixels across, not
// as a dot of one pixel. Answers that a line joins are drawn as they are.
TEST(ChartDrawing, ALoneAnswerIsAMarkOfItsOwn)
{
    SessionRecord record;
    Pattern(record, {false, true, false, false, true, true, false});
    chart::EchoPyramid pyramid;
    pyramid.Update(record);
    const chart::Request request = Minute();
    const chart::View v = chart::Lay(record, pyramid, request);
    ASSERT_EQ(v.columns.size(), record.size());
    const std::vector<int> blue =
        Painted(chart::Draw(v, record, request, {}), chart::kAnsweredLine, 500, 200);
    const chart::Column &lone = v.columns[1], &joined = v.columns[4];
    EXPECT_GE(PaintedNear(blue, 500, lone.x, lone.yMin, 2), 9) << "a mark of 9 pixels at least";
    // The joined pair keeps its one-pixel spans and the line between them.
    EXPECT_EQ(PaintedNear(blue, 500, joined.x - 1, joined.yMin, 0), 0);
    EXPECT_EQ(PaintedNear(blue, 500, joined.x, joined.yMin - 1, 0), 0);
}

// An outage is one band from its first lost echo's column to its last, however far apart the
// columns stand (fewer echoes than pixels); an answer between losses breaks it.
TEST(ChartDrawing, AnOutageIsOneUnbrokenBand)
{
    SessionRecord record;
    Pattern(record, {true, false, false, false, false, true, false, false, true});
    chart::EchoPyramid pyramid;
    pyramid.Update(record);
    const chart::Request request = Minute();
    const chart::View v = chart::Lay(record, pyramid, request);
    ASSERT_EQ(v.columns.size(), record.size());
    ASSERT_GT(v.columns[2].x - v.columns[1].x, 1) << "the columns stand apart";
    std::vector<toolkit::Drawing::Box> bands;
    for (const toolkit::Drawing::Box &b : chart::Draw(v, record, request, {}).boxes)
        if (b.top == v.top && b.height == v.height)
            bands.push_back(b);
    ASSERT_EQ(bands.size(), 2u);
    EXPECT_EQ(bands[0].left, v.columns[1].x);
    EXPECT_EQ(bands[0].left + bands[0].width, v.columns[4].x + 1);
    EXPECT_EQ(bands[1].left, v.columns[6].x);
    EXPECT_EQ(bands[1].left + bands[1].width, v.columns[7].x + 1);
}

// A pause leaves a gap between the columns on either side, labelled, and nothing joins the
// times across it; the same gap from echoes that simply came late is joined and not labelled.
TEST(ChartDrawing, APauseIsALabelledGap)
{
    for (const bool paused : {true, false}) {
        SCOPED_TRACE(paused);
        SessionRecord record;
        record.Start(u"host", u"10.1.2.3");
        for (std::int64_t i = 0; i < 30; ++i) {
            if (i == 15 && paused)
                record.AddPause(20'000'000);
            const std::int64_t at = i * 750'000 + (i >= 15 ? 20'000'000 : 0);
            record.Append({kStartUtcUs + at, kStartSteadyUs + at}, 4, 0, 4000);
        }
        chart::EchoPyramid pyramid;
        pyramid.Update(record);
        const chart::Request request = Minute();
        const chart::View v = chart::Lay(record, pyramid, request);
        const int before = v.columns[*chart::ColumnOf(v, 14)].x;
        const int after = v.columns[*chart::ColumnOf(v, 15)].x;
        ASSERT_GT(after - before, 20);
        const toolkit::Drawing d = chart::Draw(v, record, request, {});
        const auto label = std::find_if(d.captions.begin(), d.captions.end(), [](const auto &c) {
            return c.text == qp::Text(chart::kPausedLabel);
        });
        const bool crossed = std::any_of(d.lines.begin(), d.lines.end(), [&](const auto &l) {
            return l.colour == chart::kAnsweredLine && std::min(l.x1, l.x2) <= before &&
                   std::max(l.x1, l.x2) >= after;
        });
        EXPECT_EQ(label != d.captions.end(), paused);
        EXPECT_EQ(crossed, !paused);
        if (label != d.captions.end()) {
            EXPECT_GT(label->x, before);
            EXPECT_LT(label->x, after);
        }
    }
}

// The keyboard's cursor on an echo: its own column while in view, the oldest column in view for
// an echo the span has left behind.
TEST(ChartDrawing, AnEchoOutOfViewTakesTheOldestColumn)
{
    SessionRecord record;
    Session(record, 200, 0);
    chart::EchoPyramid pyramid;
    pyramid.Update(record);
    const chart::View v = chart::Lay(record, pyramid, Minute());
    ASSERT_GT(v.first, std::size_t{10});
    EXPECT_EQ(chart::ColumnOf(v, 3), std::size_t{0});
    const std::size_t column = *chart::ColumnOf(v, 150);
    EXPECT_LE(v.columns[column].first, std::size_t{150});
    EXPECT_GT(v.columns[column].end, std::size_t{150});
    EXPECT_EQ(chart::ColumnOf(chart::View{}, 3), std::nullopt);
}

// What a screen reader hears of the chart sums up what is in view, and only that: the span's
// length and times, the echoes, the losses and the answered round trips' extremes and mean.
TEST(ChartDrawing, TheSummaryTellsWhatIsInView)
{
    struct Row {
        const char *name;
        std::vector<bool> answered;
        std::int64_t spanUs;
        std::string expected;
    };
    // Answered in 4 ms each; 750 ms apart from 00:00:00 UTC.
    const std::vector<Row> rows{
        {"nothing yet", {}, 60'000'000, "No echoes yet."},
        {"answered and lost",
         {true, false, true},
         60'000'000,
         "2 s in view, 00:00:00 to 00:00:02: 3 echoes, 1 lost; round trip min 4 ms, avg 4 ms, "
         "max 4 ms."},
        {"all lost",
         {false, false},
         60'000'000,
         "1 s in view, 00:00:00 to 00:00:01: 2 echoes, 2 lost."},
        {"the last minute of a longer session", std::vector<bool>(200, true), 60'000'000,
         "1 min in view, 00:01:29 to 00:02:29: 81 echoes, 0 lost; round trip min 4 ms, avg 4 ms, "
         "max 4 ms."},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        SessionRecord record;
        Pattern(record, r.answered);
        chart::EchoPyramid pyramid;
        pyramid.Update(record);
        chart::Request request = Minute();
        request.spanUs = r.spanUs;
        const chart::View v = chart::Lay(record, pyramid, request);
        const std::int64_t offsetMinutes = -(kStartUtcUs / 60'000'000 % (24 * 60));
        EXPECT_EQ(chart::Describe(v, int(offsetMinutes)).ToUtf8(), r.expected);
    }
}

namespace {

// Scrolling and zooming, on a session of three hours.
constexpr std::int64_t kSession = 180 * kMin;

struct ViewRow {
    const char *name;
    chart::Viewpoint at; // its right edge from the session's start
    std::function<chart::Viewpoint(const chart::Viewpoint &, std::int64_t, std::int64_t)> change;
    chart::Viewpoint wanted;
    std::int64_t lengthUs = kSession;
};

void PrintTo(const ViewRow &row, std::ostream *out)
{
    *out << row.name;
}

std::function<chart::Viewpoint(const chart::Viewpoint &, std::int64_t, std::int64_t)> By(int tenths)
{
    return [=](const chart::Viewpoint &at, std::int64_t first, std::int64_t last) {
        return chart::Scrolled(at, first, last, tenths);
    };
}

std::function<chart::Viewpoint(const chart::Viewpoint &, std::int64_t, std::int64_t)>
Zoom(int steps, std::optional<std::int64_t> aroundUs = std::nullopt)
{
    return [=](const chart::Viewpoint &at, std::int64_t first, std::int64_t last) {
        return chart::Zoomed(at, first, last, steps,
                             aroundUs ? std::optional<std::int64_t>(first + *aroundUs)
                                      : std::nullopt);
    };
}

class ChartViewpoint : public ::testing::TestWithParam<ViewRow>
{
};

TEST_P(ChartViewpoint, ScrollsAndZoomsInsideTheSession)
{
    const ViewRow &row = GetParam();
    const std::int64_t first = kStartSteadyUs, last = kStartSteadyUs + row.lengthUs;
    chart::Viewpoint at = row.at;
    if (at.toSteadyUs)
        *at.toSteadyUs += first;
    const chart::Viewpoint got = row.change(at, first, last);
    EXPECT_EQ(got.spanUs, row.wanted.spanUs);
    ASSERT_EQ(got.toSteadyUs.has_value(), row.wanted.toSteadyUs.has_value());
    if (got.toSteadyUs) {
        EXPECT_EQ(*got.toSteadyUs - first, *row.wanted.toSteadyUs);
    }
}

using VP = chart::Viewpoint;
constexpr std::optional<std::int64_t> kLive = std::nullopt;

INSTANTIATE_TEST_SUITE_P(
    Chart, ChartViewpoint,
    ::testing::Values(
        ViewRow{"a tenth back from the present", VP{10 * kMin, kLive}, By(-1),
                VP{10 * kMin, kSession - kMin}},
        ViewRow{"a page back", VP{10 * kMin, kSession - kMin}, By(-10),
                VP{10 * kMin, kSession - 11 * kMin}},
        ViewRow{"a tenth forward", VP{10 * kMin, kSession - 11 * kMin}, By(1),
                VP{10 * kMin, kSession - 10 * kMin}},
        // Forward as far as the newest echo, and still looking back until End.
        ViewRow{"forward past the present", VP{10 * kMin, kSession - kMin}, By(10),
                VP{10 * kMin, kSession}},
        ViewRow{"back past the start: the first span", VP{10 * kMin, 15 * kMin}, By(-10),
                VP{10 * kMin, 10 * kMin}},
        ViewRow{"the whole session does not scroll", VP{0, kLive}, By(-1), VP{0, kLive}},
        ViewRow{"younger than the span, nothing to scroll", VP{10 * kMin, kLive}, By(-1),
                VP{10 * kMin, kLive}, 5 * kMin},
        ViewRow{"in from ten minutes, following", VP{10 * kMin, kLive}, Zoom(1),
                VP{5 * kMin, kLive}},
        ViewRow{"out from ten minutes, following", VP{10 * kMin, kLive}, Zoom(-1),
                VP{20 * kMin, kLive}},
        ViewRow{"three steps in at once", VP{60 * kMin, kLive}, Zoom(3), VP{10 * kMin, kLive}},
        ViewRow{"in at a minute: a minute", VP{kMin, kLive}, Zoom(1), VP{kMin, kLive}},
        ViewRow{"out past the session's length: the whole session", VP{120 * kMin, kLive}, Zoom(-1),
                VP{0, kLive}},
        ViewRow{"out from the whole session: the whole session", VP{0, kLive}, Zoom(-1),
                VP{0, kLive}},
        ViewRow{"in from the whole session: the longest step shorter", VP{0, kLive}, Zoom(1),
                VP{120 * kMin, kLive}},
        ViewRow{"scrolled back, in: the middle stays", VP{10 * kMin, kSession - 60 * kMin}, Zoom(1),
                VP{5 * kMin, kSession - 60 * kMin - 150'000'000}},
        ViewRow{"scrolled back, in at the left edge", VP{10 * kMin, kSession - 60 * kMin},
                Zoom(1, kSession - 70 * kMin), VP{5 * kMin, kSession - 65 * kMin}},
        ViewRow{"scrolled back, out near the start: the first span", VP{10 * kMin, 12 * kMin},
                Zoom(-1), VP{20 * kMin, 20 * kMin}},
        ViewRow{"scrolled back, out to the whole session", VP{120 * kMin, 150 * kMin}, Zoom(-1),
                VP{0, kLive}},
        ViewRow{"a minute old session: no zoom but the whole", VP{kMin, kLive}, Zoom(-1),
                VP{0, kLive}, 30'000'000}));

// A stretch's figures against a plain scan of its echoes: sorted, the nearest rank.
struct StretchRow {
    const char *name;
    std::size_t count, lossEvery, first, end;
};

void PrintTo(const StretchRow &row, std::ostream *out)
{
    *out << row.name;
}

class ChartStretch : public ::testing::TestWithParam<StretchRow>
{
};

TEST_P(ChartStretch, FiguresAsAPlainScanGivesThem)
{
    const StretchRow &row = GetParam();
    SessionRecord record;
    Session(record, row.count, row.lossEvery);
    chart::EchoPyramid pyramid;
    pyramid.Update(record);
    // Outages: one at the session's start (in the stretch only when it starts there), one
    // beginning at its first echo, one after its last, still going.
    const auto utc = [&](std::size_t i) { return record[std::min(i, row.count - 1)].SentUtcUs(); };
    std::vector<HostWatch::Outage> outages{
        {utc(0), utc(2), 0, 2, false},                     // at the session's start
        {utc(row.first), utc(row.first + 3), 0, 2, false}, // inside
        {utc(row.end + 5), std::nullopt, 0, 1, false}};    // after it, still down
    const chart::StretchFigures f = chart::Stretch(record, pyramid, row.first, row.end, outages);
    std::vector<std::int64_t> times;
    std::size_t lost = 0;
    for (std::size_t i = row.first; i < row.end; ++i) {
        if (record[i].Answered())
            times.push_back(record[i].RoundTripUs());
        else
            ++lost;
    }
    EXPECT_EQ(f.sent, row.end - row.first);
    EXPECT_EQ(f.lost, lost);
    EXPECT_EQ(f.fromUtcUs, record[row.first].SentUtcUs());
    EXPECT_EQ(f.toUtcUs, record[row.end - 1].SentUtcUs());
    const std::size_t overlapping = (row.first <= 2 ? 1 : 0) + 1;
    EXPECT_EQ(f.outages, overlapping);
    ASSERT_EQ(f.minUs.has_value(), !times.empty());
    if (times.empty())
        return;
    std::sort(times.begin(), times.end());
    double sum = 0;
    for (std::int64_t t : times)
        sum += double(t);
    const double mean = sum / double(times.size());
    double squares = 0;
    for (std::int64_t t : times)
        squares += (double(t) - mean) * (double(t) - mean);
    EXPECT_EQ(*f.minUs, times.front());
    EXPECT_EQ(*f.maxUs, times.back());
    EXPECT_NEAR(*f.avgUs, mean, 1e-6);
    EXPECT_NEAR(*f.mdevUs, std::sqrt(squares / double(times.size())), 1e-6);
    EXPECT_EQ(*f.p95Us, times[(95 * times.size() + 99) / 100 - 1]);
}

INSTANTIATE_TEST_SUITE_P(
    Chart, ChartStretch,
    ::testing::Values(StretchRow{"one echo", 100, 0, 40, 41},
                      StretchRow{"from the start", 1000, 7, 0, 333},
                      StretchRow{"across many blocks, ragged ends", 20'000, 11, 1237, 17'001},
                      StretchRow{"twenty echoes: the 19th is the 95th percentile", 500, 0, 100,
                                 120},
                      StretchRow{"all lost", 300, 1, 10, 200}));

} // namespace

namespace {

// A column of many answered times: its 10th, 50th and 90th percentiles against its times
// sorted (the nearest rank), drawn as a median point with the spread behind it.
struct SpreadRow {
    const char *name;
    std::size_t count, lossEvery;
    std::int64_t spanUs;
    int width;
};

void PrintTo(const SpreadRow &row, std::ostream *out)
{
    *out << row.name;
}

class ChartSpread : public ::testing::TestWithParam<SpreadRow>
{
};

bool HasBox(const toolkit::Drawing &d, const toolkit::Drawing::Box &box)
{
    return std::find(d.boxes.begin(), d.boxes.end(), box) != d.boxes.end();
}

TEST_P(ChartSpread, PercentilesAsTheSortedColumnGivesThem)
{
    const SpreadRow &row = GetParam();
    SessionRecord record;
    Session(record, row.count, row.lossEvery);
    chart::EchoPyramid pyramid;
    pyramid.Update(record);
    chart::Request request;
    request.spanUs = row.spanUs;
    request.width = row.width;
    request.height = 300;
    const chart::View v = chart::Lay(record, pyramid, request);
    const toolkit::Drawing d = chart::Draw(v, record, request, {});
    const int width = request.width, height = request.height;
    const std::vector<int> outer = Painted(d, chart::kSpreadOuter, width, height);
    const std::vector<int> inner = Painted(d, chart::kSpreadInner, width, height);
    const std::vector<int> line = Painted(d, chart::kAnsweredLine, width, height);
    const auto at = [&](const std::vector<int> &painted, int x, int y) {
        return painted[std::size_t(y * width + x)];
    };
    std::size_t spread = 0, joined = 0;
    const chart::Column *previous = nullptr;
    for (const chart::Column &c : v.columns) {
        std::vector<std::int64_t> times;
        for (std::size_t i = c.first; i < c.end; ++i)
            if (record[i].Answered())
                times.push_back(record[i].RoundTripUs());
        std::sort(times.begin(), times.end());
        const auto rank = [&](std::size_t percent) {
            return times[(percent * times.size() + 99) / 100 - 1];
        };
        ASSERT_EQ(c.smoke, times.size() > chart::kFewEchoes) << "column at " << c.x;
        const chart::Column *before = previous;
        previous = &c;
        if (!c.smoke)
            continue;
        ++spread;
        EXPECT_EQ(c.p10Us, rank(10));
        EXPECT_EQ(c.p50Us, rank(50));
        EXPECT_EQ(c.p90Us, rank(90));
        EXPECT_EQ(c.y10, v.YFor(c.p10Us));
        EXPECT_EQ(c.y50, v.YFor(c.p50Us));
        EXPECT_EQ(c.y90, v.YFor(c.p90Us));
        // Its minimum to maximum lightest outside its tenths, the tenths darker, each pixel
        // once and no other; the median in the line's colour.
        for (int y = v.top; y <= v.Bottom(); ++y) {
            const bool tenths = y >= c.y90 && y <= c.y10;
            EXPECT_EQ(at(outer, c.x, y), y >= c.yMax && y <= c.yMin && !tenths ? 1 : 0)
                << c.x << "," << y;
            EXPECT_EQ(at(inner, c.x, y), y >= c.y90 && y <= c.y10 ? 1 : 0) << c.x << "," << y;
        }
        EXPECT_GE(at(line, c.x, c.y50), 1) << c.x;
        // Joined to a neighbour's median: the line runs from its level to this one's.
        if (before && before->smoke && before->x + 1 == c.x) {
            ++joined;
            for (int y = std::min(before->y50, c.y50); y <= std::max(before->y50, c.y50); ++y)
                EXPECT_GE(at(line, c.x, y), 1) << c.x << "," << y;
        }
        if (HasFailure())
            return;
    }
    EXPECT_GT(spread, std::size_t{0});
    EXPECT_GT(joined, std::size_t{0});
}

INSTANTIATE_TEST_SUITE_P(
    Chart, ChartSpread,
    ::testing::Values(SpreadRow{"the whole session, some 40 a column", 20'000, 11, 0, 500},
                      SpreadRow{"thousands a column", 200'000, 7, 0, 200},
                      SpreadRow{"ten minutes, a third lost, some 10 a column", 20'000, 3, 10 * kMin,
                                100},
                      SpreadRow{"all answered, five or six a column", 3000, 0, 0, 500}));

// A column's loss drawn as a bar at the plot's top, its height the column's share of lost
// echoes of a full bar's (rounded up), on a scale of its own: one echo in a thousand is a
// pixel, never the full height.
struct LossRow {
    const char *name;
    std::size_t count, lossEvery;
    int width;
    int wantedBar; // every column's bar; -1: its share, column by column
};

void PrintTo(const LossRow &row, std::ostream *out)
{
    *out << row.name;
}

class ChartLossBar : public ::testing::TestWithParam<LossRow>
{
};

TEST_P(ChartLossBar, IsTheColumnsShareLost)
{
    const LossRow &row = GetParam();
    SessionRecord record;
    Session(record, row.count, row.lossEvery);
    chart::EchoPyramid pyramid;
    pyramid.Update(record);
    chart::Request request;
    request.width = row.width;
    request.height = 300;
    const chart::View v = chart::Lay(record, pyramid, request);
    const toolkit::Drawing d = chart::Draw(v, record, request, {});
    EXPECT_EQ(v.lossHeight, v.height / 4);
    const toolkit::Rgb red = chart::kLostMark;
    std::size_t barred = 0;
    for (const chart::Column &c : v.columns) {
        // The red box over this column at the plot's top, if any.
        int height = 0;
        for (const toolkit::Drawing::Box &b : d.boxes)
            if (b.colour == red && b.top == v.top && b.left <= c.x && c.x < b.left + b.width)
                height = b.height;
        const std::uint32_t echoes = c.summary.lost + c.summary.answered;
        const int share =
            c.summary.lost
                ? int((std::int64_t{c.summary.lost} * v.lossHeight + echoes - 1) / echoes)
                : 0;
        EXPECT_EQ(height, row.wantedBar >= 0 && c.summary.lost ? row.wantedBar : share)
            << "column at " << c.x << ": " << c.summary.lost << " of " << echoes << " lost";
        barred += height > 0;
    }
    EXPECT_GT(barred, std::size_t{0});
    // The bars' scale: a red line as tall as a full bar at the plot's right edge.
    const int right = v.left + v.width - 1;
    EXPECT_NE(std::find(d.lines.begin(), d.lines.end(),
                        toolkit::Drawing::Line{right, v.top, right, v.top + v.lossHeight - 1, red}),
              d.lines.end());
}

INSTANTIATE_TEST_SUITE_P(
    Chart, ChartLossBar,
    ::testing::Values(LossRow{"one in a thousand: a pixel", 100'000, 1000, 120, 1},
                      LossRow{"all lost: the full bar", 3000, 1, 400, -1},
                      LossRow{"one in eleven: their shares", 20'000, 11, 500, -1},
                      LossRow{"one in seven, few a column", 2000, 7, 500, -1},
                      LossRow{"one in two", 50'000, 2, 300, -1}));

// The round-trip axis keeps one outlier from flattening the rest: its top at the 99th
// percentile of the columns' longest times, the columns above it drawn to the edge and marked.
struct BoundRow {
    const char *name;
    std::vector<std::int32_t> longUs; // answers this long, spread through the minute
    bool bounded;
};

void PrintTo(const BoundRow &row, std::ostream *out)
{
    *out << row.name;
}

class ChartBound : public ::testing::TestWithParam<BoundRow>
{
};

TEST_P(ChartBound, KeepsOneOutlierFromFlatteningTheRest)
{
    const BoundRow &row = GetParam();
    SessionRecord record;
    record.Start(u"host", u"10.1.2.3");
    // 200 echoes 250 ms apart, 10 to 14 ms, the long ones among them evenly.
    const std::size_t count = 200;
    const std::size_t every = row.longUs.empty() ? count + 1 : count / row.longUs.size();
    std::int32_t steadyMax = 0, longest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        std::int32_t us = std::int32_t(10'000 + (i * 7919) % 4000);
        if (i % every == every / 2 && i / every < row.longUs.size())
            us = row.longUs[i / every];
        else
            steadyMax = std::max(steadyMax, us);
        longest = std::max(longest, us);
        const std::int64_t at = std::int64_t(i) * 250'000;
        record.Append({kStartUtcUs + at, kStartSteadyUs + at}, us / 1000, 0, us);
    }
    chart::EchoPyramid pyramid;
    pyramid.Update(record);
    chart::Request request;
    request.spanUs = kMin;
    request.width = 600;
    request.height = 300;
    const chart::View v = chart::Lay(record, pyramid, request);
    const toolkit::Drawing d = chart::Draw(v, record, request, {});
    EXPECT_EQ(v.bounded, row.bounded);
    EXPECT_GE(v.topUs, steadyMax); // the rest always fits
    if (!row.bounded) {
        EXPECT_GE(v.topUs, longest);
    } else {
        EXPECT_LT(v.topUs, longest);
        EXPECT_LE(v.topUs, 2 * 15'000); // not flattened: the steady times fill the plot
    }
    // Each column over the top: at the edge, and marked there.
    std::size_t marked = 0;
    for (const chart::Column &c : v.columns) {
        const bool over = c.summary.maxUs > v.topUs;
        EXPECT_EQ(HasBox(d, {c.x - 1, v.top, 3, 3, chart::kAboveMark}), over) << c.x;
        if (over) {
            EXPECT_EQ(c.yMax, v.top);
            ++marked;
        }
    }
    EXPECT_EQ(marked, row.bounded ? row.longUs.size() : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Chart, ChartBound,
    ::testing::Values(BoundRow{"steady times", {}, false},
                      BoundRow{"one outlier", {2'000'000}, true},
                      BoundRow{"a long one not far above: no bound", {25'000}, false},
                      BoundRow{"one in ten long: they are the times",
                               std::vector<std::int32_t>(20, 900'000), false}));

} // namespace
