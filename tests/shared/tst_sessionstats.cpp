// The session's statistics against hand-worked tables, taken in one echo at a time as the
// window does and all at once, and the way each figure reads.
#include "session/SessionStats.h"
#include "tests/support/session.h"
#include "tests/support/shared.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using fakes::EchoRow;
using fakes::kStartSteadyUs;
using fakes::kStartUtcUs;

namespace {

// Two statuses that are not 0 and so count as lost. They differ only where losses are told apart
// by status; elsewhere they stand for the same thing.
constexpr std::int32_t kTimedOut = 11010, kUnreachable = 11003;
using Ms = std::optional<double>;
// Stands for a figure that does not exist, which is not the same as 0: a 0 ms answer is a real
// time.
const Ms none = std::nullopt;

// Both must have a value or both must lack one; only then are they compared, to 1e-9 ms. A
// mismatch ends this function before the empty one is read, but the calling test goes on to its
// next figure.
void ExpectNear(const Ms &actual, const Ms &expected, const char *what)
{
    SCOPED_TRACE(what);
    ASSERT_EQ(actual.has_value(), expected.has_value());
    if (expected) {
        EXPECT_NEAR(*actual, *expected, 1e-9);
    }
}

struct Figures {
    std::size_t sent, answered, lost;
    // Each may be absent on its own. A session with one answer has a mean and an mdev of 0 but no
    // jitter, since jitter needs two answers to compare.
    Ms min, avg, max, mdev, jitter, p95;
};

struct Row {
    std::string name;
    std::vector<EchoRow> echoes;
    // The moment of the last update, in ms after the session's start, as `EchoRow::atMs` is.
    std::int64_t nowMs;
    Figures f;
};

// Fills one record and updates the statistics either after each echo or just once at the end. Both
// ways must give the same figures, so an update has to take in only the echoes that are new to it.
SessionStats Compute(const std::vector<EchoRow> &echoes, std::int64_t nowMs, bool oneByOne)
{
    SessionRecord record;
    SessionStats stats;
    for (const EchoRow &e : echoes) {
        fakes::Fill(record, {e});
        if (oneByOne)
            stats.Update(record, kStartSteadyUs + e.atMs * 1000);
    }
    // When each echo was already taken in, this update brings only a later moment. It must count
    // no echo twice, yet still age the loss windows and lengthen the current run.
    stats.Update(record, kStartSteadyUs + nowMs * 1000);
    return stats;
}

const std::vector<Row> &Table()
{
    // In the 25, 42, 38 microsecond row the mean is 35 and the squared deviations 100 + 49 + 9 =
    // 158, so mdev is the root of 158 / 3, about 7.257. Jitter is the mean of the steps 17 and 4,
    // which is 10.5. In the row with losses the steps run from answer to answer, passing over the
    // losses between them.
    static const std::vector<Row> rows{
        {"no echoes", {}, 0, {0, 0, 0, none, none, none, none, none, none}},
        {"one answer", {{0, 0, 7}}, 0, {1, 1, 0, 7.0, 7.0, 7.0, 0.0, none, 7.0}},
        {"all lost",
         {{0, kTimedOut, 0}, {750, kTimedOut, 0}, {1500, kUnreachable, 0}},
         1500,
         {3, 0, 3, none, none, none, none, none, none}},
        // iputils: rtt min/avg/max/mdev = 0.025/0.035/0.042/0.007 ms
        {"iputils, finer than 1 ms",
         {{0, 0, 0, 25}, {1000, 0, 0, 42}, {2000, 0, 0, 38}},
         2000,
         {3, 3, 0, 0.025, 0.035, 0.042, 0.0072571803523590805, 0.0105, 0.042}},
        // 10 20 30 40: mean 25, deviations 15 5 5 15, mdev sqrt(500/4); steps of 10
        {"answers between losses",
         {{0, 0, 10},
          {1000, kTimedOut, 0},
          {2000, 0, 20},
          {3000, 0, 30},
          {4000, kTimedOut, 0},
          {5000, kUnreachable, 0},
          {6000, 0, 40}},
         6500,
         {7, 4, 3, 10.0, 25.0, 40.0, 11.180339887498949, 10.0, 40.0}},
        {"0 ms answers are times",
         {{0, 0, 0}, {1000, 0, 0}},
         1000,
         {2, 2, 0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
    };
    return rows;
}

TEST(SessionStats, FiguresOfHandWorkedSessions)
{
    for (const Row &r : Table()) {
        // The same figures are expected from both ways of updating, and the trace tells which one
        // failed.
        for (bool oneByOne : {false, true}) {
            SCOPED_TRACE(r.name + (oneByOne ? ", one echo a tick" : ", all at once"));
            const SessionStats s = Compute(r.echoes, r.nowMs, oneByOne);
            EXPECT_EQ(s.Sent(), r.f.sent);
            EXPECT_EQ(s.Answered(), r.f.answered);
            EXPECT_EQ(s.Lost(), r.f.lost);
            ExpectNear(s.MinMs(), r.f.min, "min");
            ExpectNear(s.AvgMs(), r.f.avg, "avg");
            ExpectNear(s.MaxMs(), r.f.max, "max");
            ExpectNear(s.MdevMs(), r.f.mdev, "mdev");
            ExpectNear(s.JitterMs(), r.f.jitter, "jitter");
            ExpectNear(s.Percentile95Ms(), r.f.p95, "95th percentile");
        }
    }
}

// Joins the figures to their wording: the mdev of 0.007257 ms has to read 0.007 ms, as iputils
// prints it.
TEST(SessionStats, IputilsLineReadsAsIputils)
{
    const SessionStats s = Compute({{0, 0, 0, 25}, {1000, 0, 0, 42}, {2000, 0, 0, 38}}, 2000, true);
    EXPECT_EQ(FormatMs(s.MinMs()), u"0.025 ms");
    EXPECT_EQ(FormatMs(s.AvgMs()), u"0.035 ms");
    EXPECT_EQ(FormatMs(s.MaxMs()), u"0.042 ms");
    EXPECT_EQ(FormatMs(s.MdevMs()), u"0.007 ms");
}

TEST(SessionStats, LostByStatusWords)
{
    const SessionStats s =
        Compute({{0, kTimedOut, 0}, {750, 0, 3}, {1500, kUnreachable, 0}, {2250, kTimedOut, 0}},
                2250, true);
    // The order is neither that of arrival nor that of the counts: a time-out came first and there
    // are more of them, yet the unreachable host is listed first. The answered echo is in no
    // entry.
    const std::vector<std::pair<qp::Text, std::size_t>> expected{
        {u"[ ip dest host unreachable ]", 1},
        {u"[ ip req timed out ]", 2}}; // as the list shows them
    EXPECT_EQ(s.LostByStatus(), expected);
    EXPECT_TRUE(Compute({{0, 0, 3}}, 0, true).LostByStatus().empty());
}

// Loss is worked out over the last minute, the last ten minutes and the whole session, counted
// back from the moment of the update and not from the last echo. A window with no echo in it has
// no figure, which differs from a loss of 0.
TEST(SessionStats, LossOverWindows)
{
    struct WindowRow {
        std::string name;
        std::vector<EchoRow> echoes;
        std::int64_t nowMs;
        // Percentages, although the type is named for milliseconds; none means that the window
        // holds no echo.
        Ms minute, tenMinutes, whole;
    };
    // lost at 0 and 10 s, answered at 50 and 70 s, lost at 90 s, then the session stopped
    const std::vector<EchoRow> stopped{{0, kTimedOut, 0},
                                       {10'000, kTimedOut, 0},
                                       {50'000, 0, 4},
                                       {70'000, 0, 4},
                                       {90'000, kTimedOut, 0}};
    // At 130 s the minute reaches back to 70 s and leaves out the echo sent exactly then, so only
    // the loss at 90 s remains: 100%. At 150 s that one is exactly a minute old too, and nothing
    // is left. Ten minutes still hold all five echoes, 3 of them lost: 60%. At 700 s they reach
    // back to 100 s, so the loss at 0 counts only in the whole session's 50%.
    const std::vector<WindowRow> rows{
        {"no echoes", {}, 0, none, none, none},
        {"the last minute holds 50, 70 and 90 s", stopped, 100'000, 100.0 / 3, 60.0, 60.0},
        {"the minute crosses the stop: only 90 s", stopped, 130'000, 100.0, 60.0, 60.0},
        {"an echo exactly a minute old is out", stopped, 150'000, none, 60.0, 60.0},
        {"long after the stop", stopped, 200'000, none, 60.0, 60.0},
        {"ten minutes leave the first loss out",
         {{0, kTimedOut, 0}, {700'000, 0, 1}},
         700'000,
         0.0,
         0.0,
         50.0},
        {"all lost", {{0, kTimedOut, 0}, {750, kTimedOut, 0}}, 750, 100.0, 100.0, 100.0},
    };
    for (const WindowRow &r : rows) {
        for (bool oneByOne : {false, true}) {
            SCOPED_TRACE(r.name + (oneByOne ? ", one echo a tick" : ", all at once"));
            const SessionStats s = Compute(r.echoes, r.nowMs, oneByOne);
            ExpectNear(s.LossPercentLastMinute(), r.minute, "last minute");
            ExpectNear(s.LossPercentLastTenMinutes(), r.tenMinutes, "last 10 minutes");
            ExpectNear(s.LossPercent(), r.whole, "whole session");
        }
    }
}

TEST(SessionStats, OutagesAndTheCurrentRun)
{
    struct OutageRow {
        std::string name;
        std::vector<EchoRow> echoes;
        std::int64_t nowMs;
        std::optional<SessionStats::Outage> outage;
        std::optional<SessionStats::Run> run;
    };
    using O = SessionStats::Outage;
    using R = SessionStats::Run;
    const std::vector<OutageRow> rows{
        {"no echoes", {}, 0, std::nullopt, std::nullopt},
        // A run lasts to the newest echo's send however long after it the figures are read.
        {"answering only",
         {{0, 0, 1}, {750, 0, 1}},
         12 * 60'000,
         std::nullopt,
         R{true, 750'000, 2}},
        {"the longer of two outages, ended by answers",
         {{0, 0, 1},
          {1000, kTimedOut, 0},
          {2000, 0, 1},
          {3000, kTimedOut, 0},
          {4000, kTimedOut, 0},
          {5000, 0, 1}},
         5500,
         O{kStartUtcUs + 3'000'000, 2'000'000, 2},
         R{true, 0, 1}},
        {"of equal outages the first",
         {{0, kTimedOut, 0}, {1000, 0, 1}, {2000, kTimedOut, 0}, {3000, 0, 1}},
         3000,
         O{kStartUtcUs, 1'000'000, 1},
         R{true, 0, 1}},
        // As the watch over the host and its Outages list measure one: to the newest echo.
        {"an outage at the end, still going",
         {{0, 0, 1},
          {1000, kTimedOut, 0},
          {2000, 0, 1},
          {3000, kTimedOut, 0},
          {4000, kTimedOut, 0},
          {5000, kTimedOut, 0}},
         43'000,
         O{kStartUtcUs + 3'000'000, 2'000'000, 3},
         R{false, 2'000'000, 3}},
        {"all lost",
         {{0, kTimedOut, 0}, {750, kTimedOut, 0}},
         750,
         O{kStartUtcUs, 750'000, 2},
         R{false, 750'000, 2}},
    };
    for (const OutageRow &r : rows) {
        for (bool oneByOne : {false, true}) {
            SCOPED_TRACE(r.name + (oneByOne ? ", one echo a tick" : ", all at once"));
            const SessionStats s = Compute(r.echoes, r.nowMs, oneByOne);
            const auto outage = s.LongestOutage();
            ASSERT_EQ(outage.has_value(), r.outage.has_value());
            if (outage) {
                EXPECT_EQ(outage->beganUtcUs, r.outage->beganUtcUs);
                EXPECT_EQ(outage->lengthUs, r.outage->lengthUs);
                EXPECT_EQ(outage->echoes, r.outage->echoes);
            }
            const auto run = s.CurrentRun();
            ASSERT_EQ(run.has_value(), r.run.has_value());
            if (run) {
                EXPECT_EQ(run->answering, r.run->answering);
                EXPECT_EQ(run->lengthUs, r.run->lengthUs);
                EXPECT_EQ(run->echoes, r.run->echoes);
            }
        }
    }
}

// A pause (the machine slept, the program was stopped) is no echo, and its time is in no span:
// not in an outage, not in the current run, not in the loss windows.
TEST(SessionStats, PausesAreLeftOutOfEverySpan)
{
    // An echo sent `atMs` after the start, or (with `pauseMs`) a pause before the next one.
    struct Step {
        std::int64_t atMs;
        std::int32_t status;
        // If not 0, the step is a pause of this length and the other two fields are not used.
        std::int64_t pauseMs = 0;
    };
    struct PauseRow {
        std::string name;
        std::vector<Step> steps;
        std::int64_t nowMs;
        std::size_t sent, lost;
        std::optional<SessionStats::Outage> outage;
        // Not optional, unlike the outage: each row has echoes, so there is a current run in all
        // of them.
        SessionStats::Run run;
        Ms minute, whole;
    };
    using O = SessionStats::Outage;
    using R = SessionStats::Run;
    constexpr std::int64_t night = 8 * 3600'000LL, tenMin = 10 * 60'000LL;
    // The send times after a pause include it, and the spans must take it out again. In the second
    // row the outage goes from 750 ms to ten minutes and 3000 ms, which leaves 2250 ms, and the
    // losses on both sides make one outage of 3. The last minute holds all five echoes there, 3
    // lost, or 60%; with the pause counted it would hold just the last two, or 50%.
    const std::vector<PauseRow> rows{
        {"a night between answers",
         {{0, 0}, {750, 0}, {0, 0, night}, {night + 1500, 0}, {night + 2250, 0}},
         night + 2250,
         4,
         0,
         std::nullopt,
         R{true, 2'250'000, 4},
         0.0,
         0.0},
        {"losses on both sides of a pause",
         {{0, 0},
          {750, kTimedOut},
          {1500, kTimedOut},
          {0, 0, tenMin},
          {tenMin + 2250, kTimedOut},
          {tenMin + 3000, 0}},
         tenMin + 3000,
         5,
         3,
         O{kStartUtcUs + 750'000, 2'250'000, 3},
         R{true, 0, 1},
         60.0,
         60.0},
        {"a pause at the end of an outage still going",
         {{0, kTimedOut}, {750, kTimedOut}, {0, 0, night}, {night + 1500, kTimedOut}},
         night + 1500,
         3,
         3,
         O{kStartUtcUs, 1'500'000, 3},
         R{false, 1'500'000, 3},
         100.0,
         100.0},
    };
    for (const PauseRow &r : rows) {
        for (bool oneByOne : {false, true}) {
            SCOPED_TRACE(r.name + (oneByOne ? ", one echo a tick" : ", all at once"));
            SessionRecord record;
            SessionStats s;
            for (const Step &step : r.steps) {
                if (step.pauseMs != 0) {
                    // The pause goes into the record between the echoes it parts, and no update
                    // follows it. The statistics first meet it along with the next echo, or at the
                    // final update.
                    record.AddPause(step.pauseMs * 1000);
                    continue;
                }
                // An answer is given 5 ms and a loss 0; the times themselves are not checked in
                // this test.
                fakes::Fill(record, {{step.atMs, step.status, step.status == 0 ? 5 : 0}});
                if (oneByOne)
                    s.Update(record, kStartSteadyUs + step.atMs * 1000);
            }
            s.Update(record, kStartSteadyUs + r.nowMs * 1000);
            EXPECT_EQ(s.Sent(), r.sent);
            EXPECT_EQ(s.Lost(), r.lost);
            const auto outage = s.LongestOutage();
            ASSERT_EQ(outage.has_value(), r.outage.has_value());
            if (outage) {
                EXPECT_EQ(outage->beganUtcUs, r.outage->beganUtcUs);
                EXPECT_EQ(outage->lengthUs, r.outage->lengthUs);
                EXPECT_EQ(outage->echoes, r.outage->echoes);
            }
            const auto run = s.CurrentRun();
            ASSERT_TRUE(run.has_value());
            EXPECT_EQ(run->answering, r.run.answering);
            EXPECT_EQ(run->lengthUs, r.run.lengthUs);
            EXPECT_EQ(run->echoes, r.run.echoes);
            ExpectNear(s.LossPercentLastMinute(), r.minute, "last minute");
            ExpectNear(s.LossPercent(), r.whole, "whole session");
        }
    }
}

// The rank is 95% of the count, rounded up, and the result is an actual answer with nothing
// interpolated: 20 answers give 19, 21 give 19.95 and so the 20th, and 2 give 1.9 and so the 2nd.
TEST(SessionStats, Percentile95IsTheNearestRank)
{
    struct PRow {
        std::string name;
        int count; // answers of 1, 2, ... count ms
        Ms p95;
    };
    for (const PRow &r :
         {PRow{"20 answers: the 19th", 20, 19.0}, PRow{"21 answers: the 20th", 21, 20.0},
          PRow{"100 answers: the 95th", 100, 95.0}, PRow{"2 answers: the 2nd", 2, 2.0}}) {
        SCOPED_TRACE(r.name);
        SessionRecord record;
        // Sent in falling order, so the rank is not the order of arrival.
        for (int i = r.count; i >= 1; --i)
            record.Append({0, 0}, i, 0);
        SessionStats s;
        // The stamps and the moment are all 0, since the percentile depends on the times of the
        // answers and not on when they were sent.
        s.Update(record, 0);
        ExpectNear(s.Percentile95Ms(), r.p95, "95th percentile");
    }
}

// Answers longer than the wait are neither dropped nor cut down to a limit. With two answers the
// nearest rank is the 2nd, so the percentile and the maximum are both 400.
TEST(SessionStats, TimesPastTheTimeOutStillCount)
{
    SessionRecord record;
    record.Append({0, 0}, 300, 0); // past the 255 ms the ICMP path waits
    record.Append({0, 0}, 400, 0);
    SessionStats s;
    s.Update(record, 0);
    ExpectNear(s.Percentile95Ms(), 400.0, "95th percentile");
    ExpectNear(s.MaxMs(), 400.0, "max");
}

// A probe may wait a minute: the rank among answers far past 262 ms is still exact, to the
// microsecond, on either side of the first tree's end.
TEST(SessionStats, Percentile95OfSlowAnswersIsExact)
{
    struct SRow {
        std::string name;
        std::vector<std::int32_t> us; // answers, in microseconds
        Ms p95;
    };
    std::vector<std::int32_t> satellite, mixed, spread;
    for (int i = 0; i < 100; ++i) {
        satellite.push_back(600000 + (i * 37) % 100 * 13); // 600.000 to 601.287 ms
        mixed.push_back(i < 90 ? 10000 + i : 300000 + i * 7);
        spread.push_back(262100 + i * 1000); // across the end of the finer tree
    }
    std::vector<std::int32_t> sortedSatellite = satellite;
    std::sort(sortedSatellite.begin(), sortedSatellite.end());
    const std::vector<SRow> rows{
        {"a satellite link", satellite, sortedSatellite[94] / 1000.0},
        {"mostly fast, the slow tail ranked", mixed, (300000 + 94 * 7) / 1000.0},
        {"across 262.144 ms", spread, (262100 + 94 * 1000) / 1000.0},
        {"one minute", {59999999, 59999998, 1000}, 59999.999},
        {"in one millisecond, unsorted", {300999, 300001, 300500, 300002}, 300.999},
    };
    for (const SRow &r : rows) {
        SCOPED_TRACE(r.name);
        SessionRecord record;
        for (std::int32_t us : r.us)
            record.Append({0, 0}, us / 1000, 0, us);
        SessionStats s;
        s.Update(record, 0);
        ExpectNear(s.Percentile95Ms(), r.p95, "95th percentile");
    }
}

// Uses one record and one statistics object for two sessions. `Start` empties the record, and the
// next update must drop what was gathered from the session before.
TEST(SessionStats, ANewSessionStartsAfresh)
{
    SessionRecord record;
    SessionStats s;
    fakes::Fill(record, {{0, kTimedOut, 0}, {750, 0, 9}, {1500, 0, 9}});
    s.Update(record, kStartSteadyUs + 1'500'000);
    record.Start(u"localhost", u"127.0.0.1");
    // Four echoes, more than the three already taken in, so the count alone does not give the
    // restart away. Statistics that went by the count would add only the fourth echo to the old
    // figures; here the mean must be (2 + 4 + 6 + 8) / 4 = 5.
    fakes::Fill(record, {{0, 0, 2}, {750, 0, 4}, {1500, 0, 6}, {2250, 0, 8}});
    s.Update(record, kStartSteadyUs + 2'250'000);
    EXPECT_EQ(s.Sent(), std::size_t{4});
    EXPECT_EQ(s.Lost(), std::size_t{0});
    ExpectNear(s.AvgMs(), 5.0, "avg");
    ExpectNear(s.MinMs(), 2.0, "min");
    // The first session began with a loss, so an outage here would be one carried over from it.
    EXPECT_EQ(s.LongestOutage().has_value(), false);
    ExpectNear(s.LossPercentLastMinute(), 0.0, "last minute");
}

TEST(SessionStatsFormat, FiguresRead)
{
    struct FRow {
        std::string name;
        qp::Text text, expected;
    };
    const std::vector<FRow> rows{
        {"no answer yet", FormatMs(std::nullopt), u"\u2013"},
        {"below 1 ms", FormatMs(0.042), u"0.042 ms"},
        {"rounded to the microsecond", FormatMs(0.0072571), u"0.007 ms"},
        {"whole ms", FormatMs(12.0), u"12 ms"},
        {"0 ms is a time", FormatMs(0.0), u"0 ms"},
        {"a half", FormatMs(12.5), u"12.5 ms"},
        {"jitter, whole", FormatMsThreeDecimals(6.0), u"6.000 ms"},
        {"jitter, rounded", FormatMsThreeDecimals(6.05249), u"6.052 ms"},
        {"jitter, none", FormatMsThreeDecimals(std::nullopt), u"\u2013"},
        {"no share yet", FormatPercent(std::nullopt), u"\u2013"},
        {"a third", FormatPercent(100.0 / 3), u"33.3%"},
        {"one of 16, an exact half to the even digit", FormatPercent(100.0 / 16), u"6.2%"},
        {"all", FormatPercent(100.0), u"100%"},
        {"answering", FormatRun(SessionStats::Run{true, 12 * 60'000'000LL + 5'000'000, 960}),
         u"answering for 12 min 5 s"},
        {"silent", FormatRun(SessionStats::Run{false, 40'000'000, 53}), u"silent for 40 s"},
        // An outage of 3.6 s reads as the Outages list and the notification read it.
        {"silent, to the nearest second", FormatRun(SessionStats::Run{false, 3'600'000, 5}),
         u"silent for 4 s"},
        {"no run yet", FormatRun(std::nullopt), u"\u2013"},
    };
    for (const FRow &r : rows)
        EXPECT_EQ(r.text, r.expected) << r.name;
}

} // namespace
