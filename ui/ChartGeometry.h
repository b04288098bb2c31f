#pragma once
// Where the Details window's chart puts everything, in pixels, from the session record: the
// span in view, the time axis with hh:mm:ss labels, the round-trip axis scaled to the answered
// times in view, each pixel column's answered minimum and maximum and whether it holds a loss,
// and what lies under the pointer. Nothing here draws; each toolkit paints what this gives.
//
// A redraw must not grow with the session: the echoes are in time order, so the span is found
// by binary search, and each column's figures come from a pyramid of block summaries (blocks
// of 8 echoes, then 16, 32, ...) kept up to date as echoes arrive, so any run of echoes is
// summed from O(log n) blocks whatever its length. A Layout goes further and keeps the columns
// between redraws: an echo appended changes only the last one, so a tick's redraw reads the
// record only there, and the whole session's time axis ends on a whole step of time so that
// its columns stay put for many ticks together.
#include "platform/text/text.h"
#include "session/HostWatch.h"
#include "session/SessionRecord.h"
#include "session/TimeText.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace chart {

// What a run of echoes holds: its answered round trips (microseconds; the first and last in
// time order besides the extremes, and their sum) and its losses.
struct Summary {
    std::int64_t sumUs = 0;
    std::int32_t minUs = 0, maxUs = 0, firstUs = 0, lastUs = 0;
    std::uint32_t answered = 0, lost = 0;

    // `later` follows this one in time.
    void Merge(const Summary &later);
    void Take(const SessionEcho &echo);
};

class EchoPyramid
{
public:
    static constexpr std::size_t kBaseEchoes = 8;

    // Takes in the echoes appended since the last call; a new session starts it over.
    void Update(const SessionRecord &record);
    // The echoes [first, end) of the record, which must be up to date.
    Summary Over(const SessionRecord &record, std::size_t first, std::size_t end) const;
    std::size_t size() const { return taken_; }
    // Its memory, for the benchmarks.
    std::size_t BytesHeld() const;

private:
    std::vector<std::vector<Summary>> levels_; // level k: blocks of kBaseEchoes << k echoes
    std::size_t taken_ = 0;
    std::uint32_t generation_ = 0;
    bool started_ = false;
};

struct Tick {
    int at; // x or y in the control, pixels
    qp::Text label;
};

// One pixel column of the plot with at least one echo in it.
struct Column {
    int x;
    std::size_t first, end; // its echoes
    Summary summary;
    // Where its answered times are drawn (valid when summary.answered > 0).
    int yMin = 0, yMax = 0, yFirst = 0, yLast = 0;
    // Its spread, when it holds more than kFewEchoes answered times: the 10th, 50th and 90th
    // percentiles (nearest rank, exact), and where they are drawn.
    bool smoke = false;
    std::int32_t p10Us = 0, p50Us = 0, p90Us = 0;
    int y10 = 0, y50 = 0, y90 = 0;
};

// A column of more answered times than this is drawn as its median and its spread.
inline constexpr std::uint32_t kFewEchoes = 4;

struct Request {
    std::int64_t spanUs = 0;   // 0: the whole session
    int width = 0, height = 0; // the control, pixels
    // The widest label of each axis ("00:00:00", "0.000") and a line of text, in the
    // control's font.
    int timeLabelWidth = 48, msLabelWidth = 32, textHeight = 13;
    // The local time's offset from UTC, for the labels.
    int utcOffsetMinutes = 0;
    // Scrolled back: the right edge of the span, on the record's monotonic clock; none while
    // the chart follows the newest echo. The whole session ignores it.
    std::optional<std::int64_t> toSteadyUs;
};

struct View {
    // The plot's rectangle in the control.
    int left = 0, top = 0, width = 0, height = 0;
    // The span in view, on the record's monotonic clock, and the wall clock's offset from it.
    std::int64_t fromSteadyUs = 0, toSteadyUs = 0, utcMinusSteadyUs = 0;
    std::int64_t topUs = 1000; // the round trip at the plot's top edge
    // Whether the top edge bounds the view's times below its longest (one outlier must not
    // flatten the rest): columns above it are drawn to the edge and marked.
    bool bounded = false;
    // The height of a full loss bar: a column's bar is its share of lost echoes of this.
    int lossHeight = 7;
    std::vector<Tick> xTicks, yTicks;
    std::vector<Column> columns;    // left to right
    std::size_t first = 0, end = 0; // the echoes in view

    // The plot's y for a round trip.
    int YFor(std::int64_t us) const;
    // The height of a column's loss bar: its share of lost echoes of lossHeight, rounded up so
    // that any loss shows; 0 with none.
    int LossBarHeight(const Summary &s) const;
    int Bottom() const { return top + height - 1; }
};

// The chart laid out from scratch.
View Lay(const SessionRecord &record, const EchoPyramid &pyramid, const Request &request);

// The chart laid out again on each redraw, the same as Lay would, but with what the last one
// found reused where it still holds: with nothing new, all of it; with echoes appended and the
// span and the plot as they were, every column but those from the last one on.
class Layout
{
public:
    const View &Update(const SessionRecord &record, const EchoPyramid &pyramid,
                       const Request &request);
    const View &Current() const { return view_; }

private:
    // The plot's rectangle, the span in view and the echoes in it, from the record alone.
    static View Frame(const SessionRecord &record, std::size_t n, const Request &request);
    // The columns from the view's first echo, or, `grown`, from the last column's on.
    void Columns(const SessionRecord &record, const EchoPyramid &pyramid, bool grown);
    // The round-trip axis's scale and labels, and each column's place on it; the first `kept`
    // columns keep theirs while the scale stays.
    void RoundTripAxis(const Request &request, bool grown, std::size_t kept);
    // A column's percentiles, when it holds enough answered times for them; `last`: the
    // view's last column, the one echoes join.
    void Spread(const SessionRecord &record, Column &column, bool last);
    void TimeAxis(const Request &request);

    View view_;
    Request request_;
    std::size_t taken_ = 0; // the echoes the view holds
    std::uint32_t generation_ = 0;
    bool laid_ = false;
    std::vector<std::int32_t> times_;  // a column's answered times, while its spread is found
    std::vector<std::int32_t> maxima_; // the columns' longest, while the scale is found
    // The last column's answered times, sorted, and the echoes they are of.
    std::vector<std::int32_t> newest_;
    std::size_t newestFirst_ = 0, newestEnd_ = 0;
    std::uint32_t newestGeneration_ = 0;
    bool newestKept_ = false;
};

// The round trip at the given percentile (nearest rank) of the answered times among
// `times`, which it reorders; 0 when there are none.
std::int32_t NearestRank(std::vector<std::int32_t> &times, int percent);

// Where the user looks: the span's length (0: the whole session) and, scrolled back, its right
// edge on the record's monotonic clock (none: following the newest echo).
struct Viewpoint {
    std::int64_t spanUs = 0;
    std::optional<std::int64_t> toSteadyUs;
    friend bool operator==(const Viewpoint &, const Viewpoint &) = default;
};

// The spans a zoom steps through, shortest first; the whole session lies beyond the last that
// is shorter than the session.
inline constexpr std::int64_t kMinuteUs = 60'000'000;
inline constexpr std::array<std::int64_t, 14> kZoomSpansUs{
    kMinuteUs,       2 * kMinuteUs,    5 * kMinuteUs,        10 * kMinuteUs,      20 * kMinuteUs,
    30 * kMinuteUs,  60 * kMinuteUs,   120 * kMinuteUs,      180 * kMinuteUs,     360 * kMinuteUs,
    720 * kMinuteUs, 1440 * kMinuteUs, 2 * 1440 * kMinuteUs, 7 * 1440 * kMinuteUs};

// The view moved by `tenths` of its span (back when negative), kept between the session's
// first span and its newest echo; a scroll leaves the present behind. Nothing moves while the
// whole session, or a session younger than the span, is in view.
Viewpoint Scrolled(const Viewpoint &at, std::int64_t firstUs, std::int64_t lastUs, int tenths);
// The view `steps` zoom steps narrower (wider when negative), from a minute to the whole
// session. Scrolled back, the time `aroundUs` (the view's middle when none) keeps its place in
// the plot; following, the view goes on following.
Viewpoint Zoomed(const Viewpoint &at, std::int64_t firstUs, std::int64_t lastUs, int steps,
                 std::optional<std::int64_t> aroundUs = std::nullopt);
// Kept between the session's first span and its newest echo.
Viewpoint Clamped(const Viewpoint &at, std::int64_t firstUs, std::int64_t lastUs);

// A selected stretch's figures, as the statistics give the session's: echoes sent and lost;
// the answered round trips' minimum, average, maximum, mdev (population standard deviation)
// and 95th percentile (nearest rank, exact), microseconds, none when nothing answered; and
// the outages that overlap it.
struct StretchFigures {
    std::size_t sent = 0, lost = 0;
    std::optional<std::int32_t> minUs, maxUs, p95Us;
    std::optional<double> avgUs, mdevUs;
    std::size_t outages = 0;
    std::int64_t fromUtcUs = 0, toUtcUs = 0; // its first and last echoes' times
};
// The echoes [first, end) of the record (which the pyramid must be up to date with), and the
// session's outages so far.
StretchFigures Stretch(const SessionRecord &record, const EchoPyramid &pyramid, std::size_t first,
                       std::size_t end, const std::vector<HostWatch::Outage> &outages);

// The column at or nearest to x (within two pixels), as the hover readout reports it.
std::optional<Column> ColumnAt(const View &view, int x);

// The first lost echo among [first, end), or `end` when none is.
std::size_t FirstLost(const SessionRecord &record, std::size_t first, std::size_t end);

// "hh:mm:ss" of a wall-clock time, local at an offset: the session's one way to write it.
using TimeText::ClockText;
// A round trip as the axis labels it: milliseconds with as many decimals as `stepUs` needs,
// trailing zeros dropped.
qp::Text AxisMs(std::int64_t us, std::int64_t stepUs);

} // namespace chart
