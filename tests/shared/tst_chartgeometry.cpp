// The chart's geometry against plain scans of the record: the block pyramid's sums over any run
// of echoes, each column's echoes and figures, the round-trip axis's scale and labels, the
// time axis's steps and hh:mm:ss labels, and what lies under the pointer.
#include "tests/support/session.h"
#include "tests/support/shared.h"
#include "ui/ChartGeometry.h"

#include <algorithm>
#include <cstdint>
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
    EXPECT_EQ(v.end, record.size());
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
                      ColumnsRow{"a minute not yet full", 40, 7, kMin, 500, 0, kMin},
                      ColumnsRow{"a minute following the newest", 1000, 7, kMin, 500,
                                 999 * kGapUs - kMin, 999 * kGapUs},
                      ColumnsRow{"ten minutes, many echoes a column", 20'000, 11, 10 * kMin, 300,
                                 19'999 * kGapUs - 10 * kMin, 19'999 * kGapUs},
                      ColumnsRow{"the whole session", 20'000, 11, 0, 333, 0, 19'999 * kGapUs},
                      ColumnsRow{"all lost", 300, 1, 0, 400, 0, 299 * kGapUs}));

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
