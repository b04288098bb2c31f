#include "session/SessionSave.h"

#include <charconv>
#include <string>

namespace SessionSave {
namespace {

char16_t Lower(char16_t c)
{
    return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c;
}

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
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); ++i)
        if (path[i] == u'/' || path[i] == u'\\')
            start = i + 1;
    for (std::size_t i = start + 1; i < path.size(); ++i)
        if (path[i] == u'.')
            return true;
    return false;
}

// Numbers with the C locale's point whatever the program's locale says (Qt takes the desktop's,
// whose decimal mark may be a comma): to_chars, not printf.
std::string Number(double value, std::chars_format format, int precision)
{
    char text[64];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value, format, precision);
    return error == std::errc() ? std::string(text, end) : std::string("?");
}

// Three decimals, as iputils gives them.
std::string Ms(double ms)
{
    return Number(ms, std::chars_format::fixed, 3);
}

} // namespace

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

qp::Text OfferedName(const qp::Text &host)
{
    qp::Text name;
    for (char16_t c : host.Printable().Trimmed())
        name += std::u16string_view(u"/\\:*?\"<>|").find(c) != std::u16string_view::npos ? u'_' : c;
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

std::string Summary(const qp::Text &host, const SessionStats &stats, const char *lineEnd)
{
    std::string out = "--- " + host.ToUtf8() + " ping statistics ---" + lineEnd;
    // Six significant digits at most, as printf's %g: "0", "33.3333", "100".
    const std::string loss =
        Number(stats.LossPercent().value_or(0.0), std::chars_format::general, 6);
    out += std::to_string(stats.Sent()) + " packets transmitted, " +
           std::to_string(stats.Answered()) + " received, " + loss + "% packet loss" + lineEnd;
    if (stats.Answered() > 0)
        out += "rtt min/avg/max/mdev = " + Ms(*stats.MinMs()) + '/' + Ms(*stats.AvgMs()) + '/' +
               Ms(*stats.MaxMs()) + '/' + Ms(*stats.MdevMs()) + " ms" + lineEnd;
    return out;
}

std::string Report(const qp::Text &copied, const qp::Text &host, const SessionStats &stats,
                   const char *lineEnd)
{
    std::string out;
    for (char c : copied.ToUtf8()) {
        if (c == '\n')
            out += lineEnd;
        else
            out += c;
    }
    return out + lineEnd + Summary(host, stats, lineEnd);
}

qp::Text FailureMessage(const qp::Text &path, const qp::Text &reason)
{
    return u"The session could not be saved as " + path + u": " + reason +
           u". Nothing was written; the session is as it was.";
}

} // namespace SessionSave
