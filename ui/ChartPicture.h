#pragma once
// The Details window's chart as a picture to hand on: the chart as drawn, with a stamp under it
// that says what it shows (the host, its address, the span in view with its dates and the
// local time's offset from UTC, the probe, and the echoes' figures over that span), so that a
// picture sent to someone else needs no words beside it. Plain data; the toolkit renders it.
#include "platform/toolkit/toolkit.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace chart {

// What the stamp tells.
struct StampFacts {
    qp::Text host, address;
    // The span in view, as the time axis shows it: its ends on the wall clock (microseconds
    // since the epoch) and the local time's offset from UTC at each.
    std::int64_t fromUtcUs = 0, toUtcUs = 0;
    int fromOffsetMinutes = 0, toOffsetMinutes = 0;
    qp::Text probe; // as the window's Probe line words it
    // The echoes in view: sent, lost, and the answered round trips' figures.
    std::size_t sent = 0, lost = 0;
    std::optional<double> minMs, avgMs, maxMs;
};

// The stamp's rows, top to bottom: "Host: ...", "Address: ...", "Span: ...", "Probe: ...",
// and the figures ("Sent: 20, lost: 1 (5.0%), min/avg/max: 0.042/0.771/1.500 ms").
std::vector<qp::Text> StampRows(const StampFacts &facts);

// "2027-01-04 10:42:00 – 10:52:00 UTC+01:00": both ends' local date and time to the second,
// the end's date left out when it is the start's, one offset for both when they share it;
// "2027-03-28 01:55:00 UTC+01:00 – 03:05:00 UTC+02:00" across a change of the offset.
qp::Text SpanText(std::int64_t fromUtcUs, int fromOffsetMinutes, std::int64_t toUtcUs,
                  int toOffsetMinutes);

// `drawing` (a chart of `width` by `height` pixels) with the stamp's rows in a band under it,
// each `textHeight` high; `stampedHeight` is the whole picture's height.
toolkit::Drawing Stamped(const toolkit::Drawing &drawing, int width, int height,
                         const std::vector<qp::Text> &rows, int textHeight);
int StampedHeight(int height, std::size_t rows, int textHeight);

} // namespace chart
