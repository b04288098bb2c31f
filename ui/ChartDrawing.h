#pragma once
// The Details window's chart as a picture: a laid-out view (ChartGeometry) turned into the
// boxes, lines and captions a toolkit paints, with no widget touched. The grid and the axes'
// labels, the answered times' spans and the line joining them (a column of many echoes as its
// median with its spread behind it), the times above the scale's top marked, the losses' bars
// (each column's share lost, on a scale of its own) and bands, an
// answer alone between losses as a mark of its own, a pause as a labelled gap, and the
// keyboard's cursor.
#include "platform/toolkit/toolkit.h"
#include "session/SessionRecord.h"
#include "ui/ChartGeometry.h"

#include <cstddef>
#include <optional>
#include <utility>

namespace chart {

// The colour of a lost echo's mark, and of the answered times' spans and line.
inline constexpr toolkit::Rgb kLostMark{220, 0, 0};
inline constexpr toolkit::Rgb kAnsweredLine{0, 0, 160};
inline constexpr toolkit::Rgb kSelectedBand{255, 236, 170};
// A column's spread behind its median: the 10th to the 90th percentile, then its minimum to its
// maximum, lighter; and the mark over a column whose times go above the scale's top.
inline constexpr toolkit::Rgb kSpreadInner{150, 150, 215};
inline constexpr toolkit::Rgb kSpreadOuter{212, 212, 240};
inline constexpr toolkit::Rgb kAboveMark{230, 120, 0};
// The words over the loss bars' scale, at the plot's top right.
inline constexpr char16_t kLossScaleLabel[] = u"loss: bar height = share lost";
// The words over a pause's gap.
inline constexpr char16_t kPausedLabel[] = u"paused";

// What the picture shows besides the view: the column that holds the keyboard's cursor, and
// whether the chart has the focus (a frame round it).
struct Marks {
    std::optional<std::size_t> cursor;
    bool focused = false;
    // The echoes [first, end) of a selected stretch, shaded behind the times.
    std::optional<std::pair<std::size_t, std::size_t>> selected = std::nullopt;
};

// `request` is the one the view was laid out for: the control's size and its text's height.
toolkit::Drawing Draw(const View &view, const SessionRecord &record, const Request &request,
                      const Marks &marks);

// What a screen reader hears of the chart: the span in view and its times, the echoes in it,
// how many were lost, and the answered round trips' minimum, average and maximum.
qp::Text Describe(const View &view, int utcOffsetMinutes);

// The column of `view` that holds echo `echo`; the oldest column in view for an echo before
// it, the newest for one after it; none when the view has no column.
std::optional<std::size_t> ColumnOf(const View &view, std::size_t echo);

} // namespace chart
