#include "ui/ChartPicture.h"

#include "session/SessionCsv.h"
#include "session/SessionStats.h"
#include "session/TimeText.h"

namespace chart {

namespace {

using qp::Text;

constexpr int kMargin = 6, kRowGap = 2;
constexpr toolkit::Rgb kStampText{0, 0, 0}, kRule{160, 160, 160};

// "UTC+01:00", "UTC-03:30", "UTC+00:00".
Text OffsetText(int minutes)
{
    const int whole = minutes < 0 ? -minutes : minutes;
    const auto two = [](int n) { return Text::Number(n / 10) + Text::Number(n % 10); };
    return Text(minutes < 0 ? u"UTC-" : u"UTC+") + two(whole / 60) + u":" + two(whole % 60);
}

// A figure without its unit: "1.500" of "1.500 ms"; "–" as it is.
Text Bare(const Text &ms)
{
    return ms.View().ends_with(u" ms") ? ms.Mid(0, ms.size() - 3) : ms;
}

} // namespace

Text SpanText(std::int64_t fromUtcUs, int fromOffsetMinutes, std::int64_t toUtcUs,
              int toOffsetMinutes)
{
    // The ISO text's date and time of day, to the second.
    const auto local = [](std::int64_t utcUs, int offset) {
        const std::string iso = SessionCsv::LocalTimeText(utcUs, offset);
        return std::pair{TimeText::Ascii(iso.substr(0, 10)), TimeText::Ascii(iso.substr(11, 8))};
    };
    const auto [fromDate, fromTime] = local(fromUtcUs, fromOffsetMinutes);
    const auto [toDate, toTime] = local(toUtcUs, toOffsetMinutes);
    const bool oneOffset = fromOffsetMinutes == toOffsetMinutes;
    Text text = fromDate + u" " + fromTime;
    if (!oneOffset)
        text += u" " + OffsetText(fromOffsetMinutes);
    text += u" \u2013 ";
    if (toDate != fromDate)
        text += toDate + u" ";
    return text + toTime + u" " + OffsetText(toOffsetMinutes);
}

Text ProbeText(const Probe &probe)
{
    Text text = Text::Number(probe.size) + (probe.size == 1 ? u" byte every " : u" bytes every ") +
                Text::Number(probe.intervalMs) + u" ms, time-out " + Text::Number(probe.timeoutMs) +
                u" ms, ";
    return text + (probe.ttl ? u"TTL " + Text::Number(*probe.ttl) : Text(u"the system's TTL"));
}

std::vector<Text> StampRows(const StampFacts &f)
{
    const auto count = [](std::size_t n) { return Text::Number(static_cast<long long>(n)); };
    Text figures = u"Sent: " + count(f.sent) + u", lost: " + count(f.lost);
    if (f.sent > 0)
        figures += u" (" + FormatPercent(100.0 * double(f.lost) / double(f.sent)) + u")";
    figures += u", min/avg/max: " + Bare(FormatMs(f.minMs)) + u"/" + Bare(FormatMs(f.avgMs)) +
               u"/" + Bare(FormatMs(f.maxMs));
    if (f.minMs)
        figures += u" ms";
    return {u"Host: " + f.host.Printable(), u"Address: " + f.address.Printable(),
            u"Span: " + SpanText(f.fromUtcUs, f.fromOffsetMinutes, f.toUtcUs, f.toOffsetMinutes),
            u"Probe: " + f.probe, figures};
}

int StampedHeight(int height, std::size_t rows, int textHeight)
{
    return height + 2 * kMargin + int(rows) * (textHeight + kRowGap);
}

toolkit::Drawing Stamped(const toolkit::Drawing &drawing, int width, int height,
                         const std::vector<Text> &rows, int textHeight)
{
    toolkit::Drawing d = drawing;
    // A rule between the chart and its stamp, over the chart's own background.
    d.lines.push_back({0, height, width - 1, height, kRule});
    int y = height + kMargin;
    for (const Text &row : rows) {
        d.captions.push_back({kMargin, y, row, kStampText, toolkit::Drawing::Align::Left});
        y += textHeight + kRowGap;
    }
    return d;
}

} // namespace chart
