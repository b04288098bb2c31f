#include "session/SessionCsv.h"

#include "net/mdlPing.h"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace SessionCsv {

namespace {

constexpr std::int64_t kUsPerSecond = 1'000'000;

using TimeText::FloorDiv;

// The civil date of a count of days since 1970-01-01 (the proleptic Gregorian calendar).
void CivilFromDays(std::int64_t z, int &year, int &month, int &day)
{
    z += 719468;
    const std::int64_t era = FloorDiv(z, 146097);
    const std::int64_t doe = z - era * 146097;
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = int(doy - (153 * mp + 2) / 5 + 1);
    month = int(mp < 10 ? mp + 3 : mp - 9);
    year = int(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// "[ ip success ]" as the list shows it, "ip success" in the file: the brackets frame the words
// for the eye, a reader of the file filters on the words.
std::string StatusWords(std::int32_t status)
{
    std::string words = mdlPing::EchoStatusText(status).ToUtf8();
    if (words.size() >= 4 && words.compare(0, 2, "[ ") == 0 &&
        words.compare(words.size() - 2, 2, " ]") == 0)
        words = words.substr(2, words.size() - 4);
    return words;
}

} // namespace

std::string RoundTripText(const SessionEcho &echo)
{
    // A lost echo has no time: an empty field, which a spreadsheet's average leaves out, where
    // a 0 would count the loss as the fastest answer.
    if (!echo.Answered())
        return {};
    const std::optional<std::int32_t> fine = echo.FineMicroseconds();
    if (!fine)
        return std::to_string(echo.RoundTripMs());
    char text[32];
    std::snprintf(text, sizeof text, "%d.%03d", int(*fine / 1000), int(*fine % 1000));
    return text;
}

std::string LateText(const SessionRecord &record, std::size_t i)
{
    const std::optional<std::int64_t> late = record.LateUs(i);
    if (!late)
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "%lld.%03d", static_cast<long long>(*late / 1000),
                  int(*late % 1000));
    return text;
}

std::string HeaderBeforeLate()
{
    return "local time,utc epoch seconds,number,host,address,round-trip ms,status,"
           "status words\r\n";
}

std::string Header()
{
    std::string header = HeaderBeforeLate();
    header.insert(header.size() - 2, ",late ms");
    return header;
}

bool Guarded(const std::string &utf8)
{
    // Past the apostrophes a guard may already stand for, so that a text that itself starts
    // with one ("'=1") keeps it when the reader takes the guard off.
    const std::size_t first = utf8.find_first_not_of('\'');
    return first != std::string::npos &&
           std::string_view("=+-@\t\r").find(utf8[first]) != std::string_view::npos;
}

std::string Field(const std::string &utf8)
{
    const bool guarded = Guarded(utf8);
    if (!guarded && utf8.find_first_of(",\"\r\n") == std::string::npos)
        return utf8;
    std::string out = guarded ? "\"'" : "\"";
    for (char c : utf8) {
        if (c == '"')
            out += '"';
        out += c;
    }
    return out + '"';
}

std::string LocalTimeText(std::int64_t utcUs, int offsetMinutes)
{
    const std::int64_t localUs = utcUs + std::int64_t{offsetMinutes} * 60 * kUsPerSecond;
    const std::int64_t seconds = FloorDiv(localUs, kUsPerSecond);
    const std::int64_t fraction = localUs - seconds * kUsPerSecond;
    const std::int64_t days = FloorDiv(seconds, 86400);
    const std::int64_t inDay = seconds - days * 86400;
    int year, month, day;
    CivilFromDays(days, year, month, day);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%06lld", year, month, day,
                  int(inDay / 3600), int(inDay / 60 % 60), int(inDay % 60),
                  static_cast<long long>(fraction));
    std::string out = text;
    if (offsetMinutes == 0)
        return out + 'Z';
    const int size = std::abs(offsetMinutes);
    std::snprintf(text, sizeof text, "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+', size / 60,
                  size % 60);
    return out + text;
}

std::string EpochText(std::int64_t utcUs)
{
    // Sign and size apart, so that a moment just before the epoch reads -0.000001.
    const std::uint64_t size =
        utcUs < 0 ? 0 - static_cast<std::uint64_t>(utcUs) : static_cast<std::uint64_t>(utcUs);
    char text[48];
    std::snprintf(text, sizeof text, "%s%llu.%06llu", utcUs < 0 ? "-" : "",
                  static_cast<unsigned long long>(size / kUsPerSecond),
                  static_cast<unsigned long long>(size % kUsPerSecond));
    return text;
}

std::string Row(const SessionRecord &record, std::size_t i, const OffsetAt &offsetAt, bool withLate)
{
    const SessionEcho &echo = record[i];
    const std::int64_t utcUs = echo.SentUtcUs();
    const int offset = TimeText::OffsetMinutesAt(offsetAt, utcUs);
    std::string row = LocalTimeText(utcUs, offset);
    row += ',' + EpochText(utcUs);
    row += ',' + std::to_string(SessionRecord::Number(i));
    row += ',' + Field(record.Host().ToUtf8());
    row += ',' + Field(record.Address().ToUtf8());
    row += ',' + RoundTripText(echo);
    row += ',' + std::to_string(echo.Status());
    row += ',' + Field(StatusWords(echo.Status()));
    if (withLate)
        row += ',' + LateText(record, i);
    return row + "\r\n";
}

} // namespace SessionCsv
