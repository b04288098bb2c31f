// Time as the program writes it for a person, in the one place that writes it: the time of day
// of an echo, the length of an outage or a run, and the spans' names.
#include "session/TimeText.h"
#include "tests/support/shared.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kMidnightUs = 1'766'534'400'000'000; // 2025-12-24 00:00 UTC
constexpr std::int64_t kSecondUs = 1'000'000;

struct TextRow {
    std::string name;
    qp::Text text, expected;
};

void Expect(const std::vector<TextRow> &rows)
{
    for (const TextRow &r : rows)
        EXPECT_EQ(r.text, r.expected) << r.name;
}

// A length is rounded to the nearest second, never cut: the outage of 8.6 s reads 9 s in every
// place that names it.
TEST(TimeText, LengthsToTheNearestSecond)
{
    using TimeText::Duration;
    Expect({
        {"none", Duration(0), u"0 s"},
        {"less than none", Duration(-3 * kSecondUs), u"0 s"},
        {"under half a second", Duration(499'999), u"0 s"},
        {"half a second rounds up", Duration(500'000), u"1 s"},
        {"8.6 s", Duration(8'600'000), u"9 s"},
        {"just under 41 s", Duration(40'999'999), u"41 s"},
        {"rounded into a whole minute", Duration(59'600'000), u"1 min"},
        {"minutes and seconds", Duration(65 * kSecondUs), u"1 min 5 s"},
        {"twelve minutes and five seconds", Duration(725 * kSecondUs), u"12 min 5 s"},
        {"rounded into a whole hour", Duration(3599'500'000), u"1 h"},
        {"hours and minutes, the seconds dropped", Duration((3 * 3600 + 5 * 60 + 40) * kSecondUs),
         u"3 h 5 min"},
        {"whole hours", Duration(2 * 3600 * kSecondUs), u"2 h"},
    });
}

// A time of day is the second its echo was sent in: 05:13:15.55 reads 05:13:15.
TEST(TimeText, ClockTextIsTheSecondOfTheTime)
{
    using TimeText::ClockText;
    const TimeText::OffsetAt plusOne = [](std::int64_t) { return 60; };
    const TimeText::OffsetAt none;
    const std::int64_t t = kMidnightUs + (5 * 3600 + 13 * 60 + 15) * kSecondUs;
    Expect({
        {"UTC", ClockText(t, 0), u"05:13:15"},
        {"just before the next second", ClockText(t + 999'999, 0), u"05:13:15"},
        {"an offset east", ClockText(t + 550'000, 60), u"06:13:15"},
        {"an offset west, the day before", ClockText(kMidnightUs, -60), u"23:00:00"},
        {"across local midnight", ClockText(kMidnightUs + 23 * 3600 * kSecondUs, 90), u"00:30:00"},
        {"before the epoch, in its own second", ClockText(-1, 0), u"23:59:59"},
        {"the offset asked of the callback", ClockText(t, plusOne), u"06:13:15"},
        {"no callback: UTC", ClockText(t, none), u"05:13:15"},
    });
    // The callback is asked for the time itself, in milliseconds.
    std::int64_t asked = 0;
    ClockText(t + 123'456, [&](std::int64_t ms) {
        asked = ms;
        return 0;
    });
    EXPECT_EQ(asked, (t + 123'456) / 1000);
}

TEST(TimeText, SpanNamesInTheBoxsOrder)
{
    const std::vector<std::string> names{"1min", "10min", "1h", "session"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(TimeText::kSpanNames[i], names[i]);
        EXPECT_EQ(TimeText::SpanIndex(names[i]), int(i));
    }
    for (const char *unknown : {"", "1 min", "1H", "forever", "sessions"})
        EXPECT_EQ(TimeText::SpanIndex(unknown), std::nullopt) << unknown;
    EXPECT_EQ(TimeText::SpanNamesListed(), "1min, 10min, 1h and session");
}

} // namespace
