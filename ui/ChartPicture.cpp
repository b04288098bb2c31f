#include "ui/ChartPicture.h"

#include "session/SessionCsv.h"
#include "session/SessionStats.h"

#include <string>

namespace chart {

namespace {

using qp::Text;

constexpr int kMargin = 6, kRowGap = 2;
constexpr toolkit::Rgb kStampText{0, 0, 0}, kRule{160, 160, 160};

// Each row is made as UTF-8 and made the program's text once: a chain of texts added costs the
// Windows program more code than the row is worth.
void OffsetText(std::string &out, int minutes)
{
    const int whole = minutes < 0 ? -minutes : minutes;
    const char digits[] = {char('0' + whole / 600), char('0' + whole / 60 % 10), ':',
                           char('0' + whole % 60 / 10), char('0' + whole % 10)};
    out.append(minutes < 0 ? "UTC-" : "UTC+").append(digits, sizeof digits);
}

// A figure without its unit: "1.500" of "1.500 ms"; "–" as it is.
void Bare(std::string &out, std::optional<double> ms)
{
    std::string figure = FormatMs(ms).ToUtf8();
    if (figure.ends_with(" ms"))
        figure.resize(figure.size() - 3);
    out += figure;
}

std::string Span(std::int64_t fromUtcUs, int fromOffsetMinutes, std::int64_t toUtcUs,
                 int toOffsetMinutes)
{
    // The ISO text's date, and its time of day to the second.
    const std::string from = SessionCsv::LocalTimeText(fromUtcUs, fromOffsetMinutes);
    const std::string to = SessionCsv::LocalTimeText(toUtcUs, toOffsetMinutes);
    std::string out = from.substr(0, 10);
    out.append(1, ' ').append(from, 11, 8);
    if (fromOffsetMinutes != toOffsetMinutes)
        OffsetText(out.append(1, ' '), fromOffsetMinutes);
    out += " \xE2\x80\x93 "; // an en dash
    if (to.compare(0, 10, from, 0, 10) != 0)
        out.append(to, 0, 10).append(1, ' ');
    out.append(to, 11, 8).append(1, ' ');
    OffsetText(out, toOffsetMinutes);
    return out;
}

} // namespace

Text SpanText(std::int64_t fromUtcUs, int fromOffsetMinutes, std::int64_t toUtcUs,
              int toOffsetMinutes)
{
    return Text::FromUtf8(Span(fromUtcUs, fromOffsetMinutes, toUtcUs, toOffsetMinutes));
}

std::vector<Text> StampRows(const StampFacts &f)
{
    std::string figures = "Sent: " + std::to_string(f.sent);
    figures.append(", lost: ").append(std::to_string(f.lost));
    if (f.sent > 0)
        figures.append(" (")
            .append(FormatPercent(100.0 * double(f.lost) / double(f.sent)).ToUtf8())
            .append(1, ')');
    figures += ", min/avg/max: ";
    Bare(figures, f.minMs);
    Bare(figures.append(1, '/'), f.avgMs);
    Bare(figures.append(1, '/'), f.maxMs);
    if (f.minMs)
        figures += " ms";
    const std::string rows[] = {
        "Host: " + f.host.Printable().ToUtf8(), "Address: " + f.address.Printable().ToUtf8(),
        "Span: " + Span(f.fromUtcUs, f.fromOffsetMinutes, f.toUtcUs, f.toOffsetMinutes),
        "Probe: " + f.probe.ToUtf8(), figures};
    std::vector<Text> texts;
    for (const std::string &row : rows)
        texts.push_back(Text::FromUtf8(row));
    return texts;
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
