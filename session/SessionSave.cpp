/*
 * Turns a session into the bytes and the names that a save needs, and does no file work itself.
 * The path helpers settle the format, the starting folder and the offered name by scanning for
 * separators and dots. The text form is put together by Report from the heading, the probe's line,
 * the copied list and the summary, while the CSV form takes its rows straight from SessionCsv. The
 * summary reads both the record and the stats, so the stats must have been updated from that same
 * record first.
 */
#include "session/SessionSave.h"

#include "platform/text/decimal.h"
#include "session/ProbeText.h"

#include <algorithm>
#include <string>

namespace SessionSave {
namespace {

char16_t Lower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

// Only the path's letters are lowered, and only A to Z, so `ending` has to be given in lower case.
bool EndsWith(const qp::Text &path, std::u16string_view ending)
{
    if (path.size() < ending.size())
        return false;
    const std::size_t from = path.size() - ending.size();
    for (std::size_t i = 0; i < ending.size(); ++i)
        if (Lower(path[from + i]) != ending[i])
            return false;
    return true;
}

// Whether the last part of the path has a dot in it, after its first letter (".profile" is a
// name, not an extension).
bool HasExtension(const qp::Text &path)
{
    // `start` ends up just after the last separator, so a dot in a folder's name does not count:
    // "/a.b/c" has no extension and "/a/c.log" has one. A name that ends in a dot counts as having
    // one.
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (path[i] == u'/' || path[i] == u'\\')
            start = i + 1;
    for (std::size_t i = start + 1; i < path.size(); ++i)
        if (path[i] == u'.')
            return true;
    return false;
}

// Three decimals, as iputils gives them, with the C locale's point whatever the program's locale
// says (Qt takes the desktop's, whose decimal mark may be a comma).
std::string Ms(double ms)
{
    return qp::DecimalFixed(ms, 3);
}

// Windows ping's own block, from the echoes as the ICMP layer timed them in whole milliseconds.
std::string WindowsPingSummary(const SessionRecord &record, const char *lineEnd)
{
    std::int64_t answered = 0, sum = 0;
    std::int32_t least = 0, most = 0;
    for (std::size_t i = 0; i < record.size(); ++i) {
        const SessionEcho &echo = record[i];
        if (!echo.Answered())
            continue;
        const std::int32_t ms = echo.RoundTripMs();
        // The first answer sets both bounds; taking the minimum against the initial 0 would leave
        // it at 0.
        least = answered == 0 ? ms : std::min(least, ms);
        most = answered == 0 ? ms : std::max(most, ms);
        sum += ms;
        ++answered;
    }
    const std::int64_t sent = std::int64_t(record.size());
    const std::int64_t lost = sent - answered;
    std::string out = "Ping statistics for " + record.Address().ToUtf8() + ":" + lineEnd;
    // Whole-number division drops the fraction: 2 lost of 3 is 66%. The test for 0 sent keeps an
    // empty session from dividing by zero.
    out += "    Packets: Sent = " + std::to_string(sent) +
           ", Received = " + std::to_string(answered) + ", Lost = " + std::to_string(lost) + " (" +
           std::to_string(sent == 0 ? 0 : lost * 100 / sent) + "% loss)," + lineEnd;
    if (answered > 0)
        out += std::string("Approximate round trip times in milli-seconds:") + lineEnd +
               "    Minimum = " + std::to_string(least) + "ms, Maximum = " + std::to_string(most) +
               "ms, Average = " + std::to_string(sum / answered) + "ms" + lineEnd;
    return out;
}

} // namespace

// The name's ending wins over the dialog's type: "a.CSV" is CSV even with the text type chosen.
// "a.log" keeps its name and takes the type's format, and "a" with the text type becomes "a.txt".
// A type other than kTextType counts as CSV.
Choice Chosen(const qp::Text &path, std::size_t type)
{
    if (EndsWith(path, u".csv"))
        return {path, Kind::Csv};
    if (EndsWith(path, u".txt"))
        return {path, Kind::Text};
    const Kind kind = type == kTextType ? Kind::Text : Kind::Csv;
    if (HasExtension(path))
        return {path, kind};
    return {path + (kind == Kind::Text ? u".txt" : u".csv"), kind};
}

qp::Text FolderOf(const qp::Text &path)
{
    // The index is tested before it is lowered, so the unsigned count ends at 0 without wrapping.
    // For "/home/a/s.csv" the last separator is at 7 and the first 7 characters are the folder;
    // for "C:\\s.csv" it is at 2 and 3 characters are kept.
    for (std::size_t i = path.size(); i-- > 0;) {
        if (path[i] != u'/' && path[i] != u'\\')
            continue;
        // A root keeps its separator: "/" and "C:\\" are folders, "" and "C:" are not.
        const bool root = i == 0 || (i == 2 && path[1] == u':');
        return qp::Text(path.View().substr(0, root ? i + 1 : i));
    }
    return {};
}

qp::Text NameOf(const qp::Text &path)
{
    for (std::size_t i = path.size(); i-- > 0;)
        if (path[i] == u'/' || path[i] == u'\\')
            return qp::Text(path.View().substr(i + 1));
    return path;
}

qp::Text OfferedName(const qp::Text &host)
{
    qp::Text name;
    for (char16_t c : host.Printable().Trimmed())
        name += std::u16string_view(u"/\\:*?\"<>|").find(c) != std::u16string_view::npos ? u'_' : c;
    // An empty name, or one that begins with a dot, gets a visible stem: ".lan" is offered as
    // "session.lan.csv". The colons of "::1" have become underscores by now, which gives
    // "__1.csv".
    if (name.empty() || name.front() == u'.')
        name = u"session" + name;
    return name + u".csv";
}

std::string Csv(const SessionRecord &record, const SessionCsv::OffsetAt &offsetAt)
{
    std::string out = SessionCsv::Header();
    for (std::size_t i = 0; i < record.size(); ++i)
        out += SessionCsv::Row(record, i, offsetAt);
    return out;
}

std::string Heading(const SessionRecord &record, const SessionCsv::OffsetAt &offsetAt)
{
    std::string out = record.Host().ToUtf8() + " (" + record.Address().ToUtf8() + "), ";
    // Leaves before the first and last echoes are read, as an empty record has neither.
    if (record.size() == 0)
        return out + "no echo sent";
    // The ISO text's date and time of day, to the second.
    const auto local = [&](std::int64_t utcUs) {
        // The offset is looked up for each time by itself, so a session that runs across a clock
        // change shows both ends in their own local time.
        const std::string iso =
            SessionCsv::LocalTimeText(utcUs, TimeText::OffsetMinutesAt(offsetAt, utcUs));
        // Characters 0 to 9 are the date and 11 to 18 the time of day; the one between them is
        // replaced by a space.
        return iso.substr(0, 10) + ' ' + iso.substr(11, 8);
    };
    const std::string start = local(record[0].SentUtcUs());
    return out + start + " to " + local(record[record.size() - 1].SentUtcUs());
}

std::string Summary(const SessionRecord &record, const SessionStats &stats,
                    win32::PingSummary style, const char *lineEnd)
{
    if (style == win32::PingSummary::WindowsPing)
        return WindowsPingSummary(record, lineEnd);
    std::string out = "--- " + record.Host().ToUtf8() + " ping statistics ---" + lineEnd;
    // Six significant digits at most, as printf's %g: "0", "33.3333", "100".
    const std::string loss = qp::DecimalGeneral(stats.LossPercent().value_or(0.0), 6);
    // Taken from the raw monotonic times, so pauses are included here, unlike the spans
    // SessionStats measures. A single echo gives 0.
    const std::int64_t elapsedUs =
        record.size() == 0 ? 0
                           : record[record.size() - 1].SentSteadyUs() - record[0].SentSteadyUs();
    // Adding 500 before the division rounds to the nearest millisecond: 1 499 us is 1 ms and 1 500
    // us is 2 ms.
    out += std::to_string(stats.Sent()) + " packets transmitted, " +
           std::to_string(stats.Answered()) + " received, " + loss + "% packet loss, time " +
           std::to_string(TimeText::FloorDiv(elapsedUs + 500, 1000)) + "ms" + lineEnd;
    // The four figures are empty only while nothing was answered, so this test is what allows them
    // to be dereferenced.
    if (stats.Answered() > 0)
        out += "rtt min/avg/max/mdev = " + Ms(*stats.MinMs()) + '/' + Ms(*stats.AvgMs()) + '/' +
               Ms(*stats.MaxMs()) + '/' + Ms(*stats.MdevMs()) + " ms" + lineEnd;
    return out;
}

std::string Report(const qp::Text &copied, const SessionRecord &record, const SessionStats &stats,
                   const SessionCsv::OffsetAt &offsetAt, win32::PingSummary style,
                   const char *lineEnd)
{
    std::string out = Heading(record, offsetAt) + lineEnd;
    out += "Probe: " + ProbeText(record.AskedProbe()) + lineEnd;
    // Going byte by byte is sound in UTF-8, where a newline byte is not part of a longer
    // character.
    for (char c : copied.ToUtf8()) {
        if (c == '\n')
            out += lineEnd;
        else
            out += c;
    }
    return out + lineEnd + Summary(record, stats, style, lineEnd);
}

qp::Text FailureMessage(const qp::Text &path, const qp::Text &reason)
{
    return u"The session could not be saved as " + path + u": " + reason +
           u". Nothing was written; the session is as it was.";
}

} // namespace SessionSave
