/*
 * Writes times of day and durations as text, and looks up and lists the span names. Clock times
 * are floored to their second, while durations are rounded to the nearest one. Both work in whole
 * integers from microseconds.
 */
#include "session/TimeText.h"

#include <algorithm>

namespace TimeText {

std::int64_t FloorDiv(std::int64_t a, std::int64_t b)
{
    // C++ division cuts toward zero, so one is taken off when there is a remainder and the signs
    // differ: -1 / 1000 is 0, and becomes -1.
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

int OffsetMinutesAt(const OffsetAt &offsetAt, std::int64_t utcUs)
{
    // Calling an empty std::function would throw, hence the test.
    return offsetAt ? offsetAt(FloorDiv(utcUs, 1000)) : 0;
}

namespace {

// Two digits, 00 to 99.
std::string Two(std::int64_t n)
{
    return {char('0' + n / 10 % 10), char('0' + n % 10)};
}

} // namespace

qp::Text Ascii(const std::string &s)
{
    return qp::Text::FromUtf8(s);
}

qp::Text ClockText(std::int64_t utcUs, int offsetMinutes)
{
    const std::int64_t local = FloorDiv(utcUs, 1'000'000) + std::int64_t{offsetMinutes} * 60;
    // The second of the local day, 0 to 86399, before the epoch too: -1 s at 60 minutes east is
    // 3599, shown as 00:59:59.
    const std::int64_t day = local - FloorDiv(local, 86400) * 86400;
    std::string text = Two(day / 3600);
    text += ':';
    text += Two(day / 60 % 60);
    text += ':';
    text += Two(day % 60);
    return Ascii(text);
}

qp::Text ClockText(std::int64_t utcUs, const OffsetAt &offsetAt)
{
    return ClockText(utcUs, OffsetMinutesAt(offsetAt, utcUs));
}

qp::Text Duration(std::int64_t us)
{
    // Rounded before the unit is chosen, so 59.5 s reads "1 min" and not "60 s". A negative length
    // counts as 0.
    const std::int64_t s = (std::max<std::int64_t>(0, us) + 500'000) / 1'000'000;
    if (s < 60)
        return Ascii(std::to_string(s) + " s");
    if (s < 3600) {
        std::string text = std::to_string(s / 60) + " min";
        if (s % 60 != 0) {
            text += ' ';
            text += std::to_string(s % 60);
            text += " s";
        }
        return Ascii(text);
    }
    std::string text = std::to_string(s / 3600) + " h";
    // Leftover seconds are dropped, not rounded: 3659 s is "1 h" and 7379 s is "2 h 2 min".
    if (s % 3600 >= 60) {
        text += ' ';
        text += std::to_string(s % 3600 / 60);
        text += " min";
    }
    return Ascii(text);
}

std::optional<int> SpanIndex(std::string_view name)
{
    // The match is exact, case included, so Settings lowers the name first.
    const auto at = std::find(kSpanNames.begin(), kSpanNames.end(), name);
    if (at == kSpanNames.end())
        return std::nullopt;
    return int(at - kSpanNames.begin());
}

std::string SpanNamesListed()
{
    std::string text;
    for (std::size_t i = 0; i < kSpanNames.size(); ++i) {
        if (i != 0)
            text += i + 1 == kSpanNames.size() ? " and " : ", ";
        text += kSpanNames[i];
    }
    return text;
}

} // namespace TimeText
