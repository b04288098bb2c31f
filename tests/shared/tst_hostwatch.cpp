// The down and up rules as one table: sequences of answered, lost and paused echoes with the
// changes they must tell and the outages they must leave; and the words each change is told in.
#include "session/HostWatch.h"
#include "tests/support/shared.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kUtc0 = 1'766'534'400'000'000; // 2025-12-24 00:00 UTC
constexpr std::int64_t kSteady0 = 7'000'000;
constexpr std::int64_t kTickUs = 750'000;
constexpr std::int64_t kPauseUs = 10'000'000;

// A change as "down 3 @1500 since 0" (lost in a row, at ms into the session, told from the
// first lost echo's ms) or "up 2250 @3000 since 2250" (the outage's ms, at ms, told from the
// first answer's ms).
std::string Shown(const HostWatch::Change &c)
{
    const std::string at = " @" + std::to_string((c.atUtcUs - kUtc0) / 1000) + " since " +
                           std::to_string((c.sinceUtcUs - kUtc0) / 1000);
    if (c.down)
        return "down " + std::to_string(c.lostInARow) + at;
    return "up " + std::to_string(c.outageUs / 1000) + at;
}

// An outage as "0-2250 2250ms lost 3", "-" for an end not reached, " stop" when Stop ended it.
std::string Shown(const HostWatch::Outage &o)
{
    std::string s = std::to_string((o.beganUtcUs - kUtc0) / 1000) + "-" +
                    (o.endedUtcUs ? std::to_string((*o.endedUtcUs - kUtc0) / 1000) : "") + " " +
                    std::to_string(o.lengthUs / 1000) + "ms lost " + std::to_string(o.echoesLost);
    return o.endedByStop ? s + " stop" : s;
}

struct Row {
    std::string name;
    int downAfter, upAfter;
    // One letter a step, 750 ms apart: a answered, l lost, P a pause of 10 s before the next
    // echo, S Stop (taken at the time the next echo would have gone).
    std::string steps;
    std::vector<std::string> changes;
    std::vector<std::string> outages;
    HostWatch::State last;
};

struct Outcome {
    std::vector<std::string> changes, outages;
    HostWatch::State last;
};

Outcome Watch(const Row &r)
{
    HostWatch watch;
    watch.Start({r.downAfter, r.upAfter});
    Outcome out;
    std::int64_t t = 0; // microseconds into the session, on both clocks
    for (const char step : r.steps) {
        if (step == 'P') {
            watch.Pause(kPauseUs);
            t += kPauseUs;
            continue;
        }
        if (step == 'S') {
            watch.Stop(kUtc0 + t, kSteady0 + t);
            continue;
        }
        if (const auto change = watch.Echo(step == 'a', kUtc0 + t, kSteady0 + t))
            out.changes.push_back(Shown(*change));
        t += kTickUs;
    }
    for (const HostWatch::Outage &o : watch.Outages())
        out.outages.push_back(Shown(o));
    out.last = watch.Current();
    return out;
}

using S = HostWatch::State;

const std::vector<Row> &Table()
{
    static const std::vector<Row> rows{
        {"answering from the start tells nothing", 3, 2, "aaaaa", {}, {}, S::Up},
        {"one answer is no state yet", 3, 2, "a", {}, {}, S::Unknown},
        {"single losses never set it off", 3, 2, "alalallaa", {}, {}, S::Up},
        // The first state is told when it is down; the outage runs from the first loss to the
        // first answer of the two that end it.
        {"a session that starts down",
         3,
         2,
         "lllaa",
         {"down 3 @1500 since 0", "up 2250 @3000 since 2250"},
         {"0-2250 2250ms lost 3"},
         S::Up},
        {"down and up after the thresholds",
         3,
         2,
         "aallllaaa",
         {"down 3 @3000 since 1500", "up 3000 @5250 since 4500"},
         {"1500-4500 3000ms lost 4"},
         S::Up},
        // One answer inside an outage does not end it: the losses after it are the same outage.
        {"flapping",
         3,
         2,
         "aalllallaalllaa",
         {"down 3 @3000 since 1500", "up 4500 @6750 since 6000", "down 3 @9000 since 7500",
          "up 2250 @10500 since 9750"},
         {"1500-6000 4500ms lost 5", "7500-9750 2250ms lost 3"},
         S::Up},
        // The answers before a loss start again from none.
        {"up after M = 5",
         2,
         5,
         "llaaaalaaaaa",
         {"down 2 @750 since 0", "up 5250 @8250 since 5250"},
         {"0-5250 5250ms lost 3"},
         S::Up},
        // Stop in the middle of an outage ends it there, and nothing tells it is back.
        {"Stop in the middle of an outage",
         3,
         2,
         "aallllaS",
         {"down 3 @3000 since 1500"},
         {"1500-5250 3750ms lost 4 stop"},
         S::Unknown},
        {"Stop before the threshold tells nothing", 3, 2, "aallS", {}, {}, S::Unknown},
        {"N = 1: every loss is an outage",
         1,
         1,
         "alala",
         {"down 1 @750 since 750", "up 750 @1500 since 1500", "down 1 @2250 since 2250",
          "up 750 @3000 since 3000"},
         {"750-1500 750ms lost 1", "2250-3000 750ms lost 1"},
         S::Up},
        // A pause is neither a loss nor an answer, and its time is no outage's.
        {"a pause while answering is no outage", 1, 1, "aaPaaPPa", {}, {}, S::Up},
        {"a pause before losses adds none", 3, 2, "aaPll", {}, {}, S::Up},
        {"a pause inside a run of losses neither ends nor counts",
         3,
         2,
         "allPlaa",
         {"down 3 @12250 since 750", "up 2250 @13750 since 13000"},
         {"750-13000 2250ms lost 3"},
         S::Up},
        {"a pause inside an outage is left out of its length",
         3,
         2,
         "llllPlaa",
         {"down 3 @1500 since 0", "up 3750 @14500 since 13750"},
         {"0-13750 3750ms lost 5"},
         S::Up},
    };
    return rows;
}

TEST(HostWatch, ChangesAndOutagesOfSequences)
{
    for (const Row &r : Table()) {
        SCOPED_TRACE(r.name + " (" + r.steps + ")");
        const Outcome out = Watch(r);
        EXPECT_EQ(out.changes, r.changes);
        EXPECT_EQ(out.outages, r.outages);
        EXPECT_EQ(out.last, r.last);
    }
}

} // namespace

namespace {

TEST(HostWatch, ThresholdsTakeOneTo99)
{
    struct Case {
        int given, taken;
    };
    for (const Case c :
         {Case{0, 1}, Case{-5, 1}, Case{1, 1}, Case{42, 42}, Case{99, 99}, Case{100, 99}}) {
        SCOPED_TRACE(c.given);
        HostWatch watch;
        watch.Start({c.given, c.given});
        EXPECT_EQ(watch.GetThresholds().downAfter, c.taken);
        EXPECT_EQ(watch.GetThresholds().upAfter, c.taken);
    }
}

// A new session forgets the last one's runs and outages.
TEST(HostWatch, StartBeginsAfresh)
{
    HostWatch watch;
    watch.Start({2, 2});
    watch.Echo(false, kUtc0, kSteady0);
    watch.Echo(false, kUtc0 + kTickUs, kSteady0 + kTickUs);
    ASSERT_EQ(watch.Outages().size(), std::size_t{1});
    watch.Start({2, 2});
    EXPECT_TRUE(watch.Outages().empty());
    EXPECT_EQ(watch.Current(), HostWatch::State::Unknown);
    EXPECT_FALSE(watch.Echo(false, kUtc0, kSteady0)); // one loss of the new session, not three
}

TEST(HostWatch, NoticesName)
{
    struct Case {
        std::string name;
        HostWatch::Change change;
        qp::Text host, address;
        qp::Text summary, body;
    };
    const auto plusOneHour = [](std::int64_t) { return 60; };
    HostWatch::Change down;
    down.down = true;
    down.atUtcUs = kUtc0 + 10 * 3600'000'000LL + 42 * 60'000'000LL + 7'500'000; // 10:42:07.5 UTC
    // Told from the first lost echo, two before, in the second it was sent in.
    down.sinceUtcUs = down.atUtcUs - 1'600'000; // 10:42:05.9 UTC, 11:42:05 local
    down.lostInARow = 3;
    HostWatch::Change one = down;
    one.lostInARow = 1;
    HostWatch::Change up;
    up.atUtcUs = kUtc0 + 23 * 3600'000'000LL + 59 * 60'000'000LL; // 23:59 UTC, 00:59 local
    // Told from the first answer, the one before: 23:58:59.25 UTC, 00:58:59 local.
    up.sinceUtcUs = up.atUtcUs - 750'000;
    up.outageUs = 65'400'000;
    HostWatch::Change longUp = up;
    longUp.outageUs = (2 * 3600 + 3 * 60 + 9) * 1'000'000LL;
    const std::vector<Case> cases{
        {"down", down, u"server.example", u"192.0.2.7", u"server.example is down",
         u"server.example (192.0.2.7) is down since 11:42:05, after 3 lost echoes."},
        {"down after one", one, u"server.example", u"192.0.2.7", u"server.example is down",
         u"server.example (192.0.2.7) is down since 11:42:05, after 1 lost echo."},
        {"up", up, u"h\u00f4te", u"127.0.0.1", u"h\u00f4te is up again",
         u"h\u00f4te (127.0.0.1) answers again since 00:58:59, after an outage of 1 min 5 s."},
        {"up, dotted host", longUp, u"127.0.0.1", u"127.0.0.1", u"127.0.0.1 is up again",
         u"127.0.0.1 answers again since 00:58:59, after an outage of 2 h 3 min."},
        {"controls and an override in the host", down, u"evil\u202Etxt.exe\r\nfake line",
         u"192.0.2.7", u"eviltxt.exefake line is down",
         u"eviltxt.exefake line (192.0.2.7) is down since 11:42:05, after 3 lost echoes."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const HostNotice n = NoticeFor(c.change, c.host, c.address, plusOneHour);
        EXPECT_EQ(n.down, c.change.down);
        EXPECT_EQ(n.summary, c.summary);
        EXPECT_EQ(n.body, c.body);
    }
    EXPECT_EQ(StateLine(HostWatch::State::Down, true, u"localhost", u"127.0.0.1"),
              u"localhost (127.0.0.1): down");
    EXPECT_EQ(StateLine(HostWatch::State::Up, true, u"localhost", u"127.0.0.1"),
              u"localhost (127.0.0.1): up");
    EXPECT_EQ(StateLine(HostWatch::State::Unknown, true, u"localhost", u"127.0.0.1"),
              u"localhost (127.0.0.1): waiting for answers");
    EXPECT_EQ(StateLine(HostWatch::State::Unknown, false, u"localhost", u"127.0.0.1"),
              u"localhost (127.0.0.1): stopped");
    EXPECT_EQ(StateLine(HostWatch::State::Up, true, u"\u202Dlocal\x1B[2Jhost", u"127.0.0.1"),
              u"local[2Jhost (127.0.0.1): up");
}

} // namespace
