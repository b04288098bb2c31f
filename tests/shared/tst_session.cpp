// A session as one object: an echo handed to it is kept, watched and logged, and what the window
// must tell comes back as values; a log's failure is told once a file, however many sessions
// write to it.
#include "platform/files/logfile.h"
#include "session/Session.h"
#include "session/SessionStats.h"
#include "tests/support/csv.h"
#include "tests/support/session.h"
#include "tests/support/shared.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t kTickUs = 750'000;
constexpr std::int32_t kTimedOut = 11010;

// Log files that take every row, or fail every write of the paths named in `full`.
class Disks final : public win32::LogFileApi
{
public:
    std::vector<std::string> full;
    std::map<std::string, std::string> written;

    win32::LogHandle Open(const std::string &path, std::string &, bool &later) override
    {
        later = false;
        paths_.push_back(path);
        return win32::LogHandle(paths_.size() - 1);
    }
    bool IsRegular(win32::LogHandle) override { return true; }
    std::int64_t Size(win32::LogHandle log, std::string &) override
    {
        return std::int64_t(written[Path(log)].size());
    }
    bool ReadStart(win32::LogHandle log, std::size_t count, std::string &bytes,
                   std::string &) override
    {
        bytes = written[Path(log)].substr(0, count);
        return true;
    }
    bool Append(win32::LogHandle log, const std::string &bytes, std::string &reason) override
    {
        for (const std::string &p : full)
            if (p == Path(log)) {
                reason = "No space left on device";
                return false;
            }
        written[Path(log)] += bytes;
        return true;
    }
    void Close(win32::LogHandle) override {}

private:
    const std::string &Path(win32::LogHandle log) const { return paths_[std::size_t(log)]; }
    std::vector<std::string> paths_;
};

class SessionTest : public ::testing::Test
{
protected:
    void SetUp() override { previous_ = win32::InstallLogFileApi(&disks); }
    void TearDown() override { win32::InstallLogFileApi(previous_); }

    // An echo `n` ticks into the session.
    static Session::Echo EchoAt(int n, bool answered)
    {
        Session::Echo e;
        e.sent = {fakes::kStartUtcUs + n * kTickUs, fakes::kStartSteadyUs + n * kTickUs};
        e.status = answered ? 0 : kTimedOut;
        e.roundTripMs = answered ? 4 : 0;
        return e;
    }

    Disks disks;

private:
    win32::LogFileApi *previous_ = nullptr;
};

// The watch's state changes and its notices come back, worded at the offset the session was
// given; the log's rows are written at that offset too.
TEST_F(SessionTest, OutcomeTellsWhatTheWindowMust)
{
    Session s([](std::int64_t) { return 60; });
    std::string error;
    ASSERT_TRUE(s.Log.Open("a.csv", error)) << error;
    s.Start(u"localhost", u"127.0.0.1", {2, 1});

    struct Step {
        bool answered;
        bool stateChanged;
        std::string summary, body; // none: no notice
    };
    const std::vector<Step> steps{
        {true, true, "", ""},   // waiting for answers, then up
        {true, false, "", ""},  // still up
        {false, false, "", ""}, // one loss is no outage
        {false, true, "localhost is down",
         "localhost (127.0.0.1) is down since 01:00:01, after 2 lost echoes."},
        {false, false, "", ""},
        {true, true, "localhost is up again",
         "localhost (127.0.0.1) answers again since 01:00:03, after an outage of 2 s."},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE("echo " + std::to_string(i));
        const Session::Outcome out = s.Take(EchoAt(int(i), steps[i].answered), kTickUs);
        EXPECT_EQ(out.stateChanged, steps[i].stateChanged);
        ASSERT_EQ(out.notice.has_value(), !steps[i].summary.empty());
        if (out.notice) {
            EXPECT_EQ(out.notice->summary.ToUtf8(), steps[i].summary);
            EXPECT_EQ(out.notice->body.ToUtf8(), steps[i].body);
        }
        EXPECT_FALSE(out.failure);
    }
    EXPECT_EQ(s.Record.size(), steps.size());
    ASSERT_EQ(s.Watch.Outages().size(), std::size_t{1});
    EXPECT_EQ(s.StateLine(), u"localhost (127.0.0.1): up");
    s.Stop();
    EXPECT_EQ(s.StateLine(), u"localhost (127.0.0.1): stopped");
    // A header and a row an echo, each at the session's offset.
    const std::string &log = disks.written["a.csv"];
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), std::ptrdiff_t(steps.size() + 1));
    EXPECT_NE(log.find("T01:00:00.000000+01:00,"), std::string::npos) << log;
}

// Each session tells its own log's first failure, with the file; whoever holds the sessions
// tells each file once, so two sessions writing one full file give one message, not two.
TEST_F(SessionTest, LogFailuresToldOnceAFile)
{
    disks.full = {"full.csv", "other.csv"};
    const std::vector<std::string> paths{"full.csv", "full.csv", "other.csv", "fine.csv"};
    std::vector<Session> sessions;
    sessions.reserve(paths.size());
    for (const std::string &path : paths) {
        sessions.emplace_back(TimeText::OffsetAt{});
        std::string error;
        ASSERT_TRUE(sessions.back().Log.Open(path, error)) << error;
        sessions.back().Start(u"localhost", u"127.0.0.1", {3, 2});
    }
    ToldOnce told;
    std::vector<std::string> failures, boxes;
    for (int tick = 0; tick < 3; ++tick)
        for (Session &s : sessions)
            if (const auto failure = s.Take(EchoAt(tick, true), kTickUs).failure) {
                failures.push_back(failure->path);
                if (told.First(failure->path))
                    boxes.push_back(failure->message);
            }
    // Each session's first failure only, with its file.
    EXPECT_EQ(failures, (std::vector<std::string>{"full.csv", "full.csv", "other.csv"}));
    EXPECT_EQ(boxes, (std::vector<std::string>{
                         "The session log full.csv could not be written: No space left on "
                         "device. The session goes on without it.",
                         "The session log other.csv could not be written: No space left on "
                         "device. The session goes on without it."}));
    for (const Session &s : sessions)
        EXPECT_EQ(s.Record.size(), std::size_t{3}); // every session went on
    EXPECT_EQ(std::count(disks.written["fine.csv"].begin(), disks.written["fine.csv"].end(), '\n'),
              4);
}

// A pause is a gap from the last echo's send to the next one's scheduled send of more than
// three times the larger of the interval and the time-out; an echo held back by one still in
// flight is never one, however late it goes.
TEST_F(SessionTest, PauseFollowsTheProbesRhythm)
{
    struct Row {
        const char *name;
        std::int64_t intervalMs, timeoutMs;
        std::int64_t sentMs;      // the second echo's send, after the first's
        std::int64_t scheduledMs; // when its tick asked for it
        bool heldBack;
        std::int64_t pauseMs; // 0: none
    };
    const std::vector<Row> rows{
        {"the window's rhythm: three ticks is no pause", 750, 255, 2250, 2250, false, 0},
        {"the window's rhythm: past three ticks", 750, 255, 2251, 2251, false, 1501},
        {"a time-out over the interval: three time-outs is no pause", 200, 1000, 3000, 3000, false,
         0},
        {"a time-out over the interval: past three time-outs", 200, 1000, 3001, 3001, false, 2801},
        {"an interval over the time-out", 5000, 1000, 15001, 15001, false, 10001},
        {"held back by an echo in flight", 200, 1000, 60000, 60000, true, 0},
        {"sent late, scheduled in time", 750, 255, 4000, 1000, false, 0},
        {"the gap reaches its scheduled send", 750, 255, 9000, 3000, false, 2250},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Session s(TimeText::OffsetAt{});
        s.Start(u"localhost", u"127.0.0.1", {3, 2});
        const Session::Rhythm rhythm{r.intervalMs * 1000, r.timeoutMs * 1000};
        s.Take(EchoAt(0, true), rhythm);
        Session::Echo next = EchoAt(0, true);
        next.sent.steadyUs += r.sentMs * 1000;
        next.sent.utcUs += r.sentMs * 1000;
        next.scheduledSteadyUs = EchoAt(0, true).sent.steadyUs + r.scheduledMs * 1000;
        next.heldBack = r.heldBack;
        s.Take(next, rhythm);
        if (r.pauseMs == 0) {
            EXPECT_TRUE(s.Record.Pauses().empty());
        } else {
            ASSERT_EQ(s.Record.Pauses().size(), 1u);
            EXPECT_EQ(s.Record.Pauses()[0].lengthUs, r.pauseMs * 1000);
        }
    }
}

// A timed-out echo's answer counts late when the next echo brings it, by that echo's deadline
// and at most 60 s after its send; the Details window and the CSV's last column show it.
TEST_F(SessionTest, LateAnswerWindow)
{
    constexpr std::uint64_t kNumber = 41;
    struct Row {
        const char *name;
        std::int32_t status;      // the first echo's
        std::int64_t nextAfterMs; // the next echo's send after the first's
        Session::LateFound found; // what the next echo brings
        std::optional<std::int64_t> lateUs;
    };
    const std::vector<Row> rows{
        {"an answer 300 ms after its send", kTimedOut, 750, {{kNumber, 300'000}}, 300'000},
        {"by the next echo's deadline", kTimedOut, 750, {{kNumber, 1'005'000}}, 1'005'000},
        {"after the next echo's deadline", kTimedOut, 750, {{kNumber, 1'005'001}}, std::nullopt},
        {"to another echo", kTimedOut, 750, {{kNumber + 1, 300'000}}, std::nullopt},
        {"none came", kTimedOut, 750, {}, std::nullopt},
        {"within the longest window", kTimedOut, 90'000, {{kNumber, 60'000'000}}, 60'000'000},
        {"past the longest window", kTimedOut, 90'000, {{kNumber, 60'000'001}}, std::nullopt},
        {"an echo that was answered", 0, 750, {{kNumber, 300'000}}, std::nullopt},
        {"an echo lost otherwise", 11003, 750, {{kNumber, 300'000}}, std::nullopt},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        Session s(TimeText::OffsetAt{});
        s.Start(u"localhost", u"127.0.0.1", {3, 2});
        const Session::Rhythm rhythm{750'000, 255'000};
        Session::Echo first = EchoAt(0, false);
        first.status = r.status;
        first.number = kNumber;
        s.Take(first, rhythm);
        EXPECT_EQ(s.LateAsked(), r.status == kTimedOut ? std::vector<std::uint64_t>{kNumber}
                                                       : std::vector<std::uint64_t>{});
        Session::Echo next = EchoAt(0, true);
        next.sent.steadyUs += r.nextAfterMs * 1000;
        next.sent.utcUs += r.nextAfterMs * 1000;
        next.number = kNumber + 2;
        next.late = r.found;
        s.Take(next, rhythm);
        EXPECT_TRUE(s.LateAsked().empty());
        EXPECT_EQ(s.Record.LateUs(0), r.lateUs);
        EXPECT_EQ(s.Record.LateUs(1), std::nullopt);
        SessionStats stats;
        stats.Update(s.Record, next.sent.steadyUs);
        EXPECT_EQ(stats.Late(), r.lateUs ? 1u : 0u);
        const std::string csv = SessionCsv::Row(s.Record, 0, {});
        const auto fields = fakes::ReadCsv(csv);
        ASSERT_EQ(fields.size(), 1u);
        ASSERT_EQ(fields[0].size(), 9u);
        EXPECT_EQ(fields[0][8], r.lateUs ? SessionCsv::LateText(s.Record, 0) : "");
        EXPECT_EQ(fakes::ReadCsv(SessionCsv::Row(s.Record, 1, {}))[0][8], "");
    }
}

// The late answers as the Details window shows them.
TEST(SessionLate, Shown)
{
    SessionRecord record;
    record.Start(u"localhost", u"127.0.0.1");
    for (int i = 0; i < 4; ++i)
        record.Append({fakes::kStartUtcUs + i, fakes::kStartSteadyUs + i}, 0, kTimedOut);
    SessionStats stats;
    stats.Update(record, fakes::kStartSteadyUs + 10);
    EXPECT_EQ(FormatLate(stats, false).ToUtf8(), "\u2013");
    EXPECT_EQ(FormatLate(stats, true).ToUtf8(), "0");
    record.AddLate(0, 280'000);
    record.AddLate(2, 312'000);
    record.AddLate(1, 900'000); // out of order: not kept
    stats.Update(record, fakes::kStartSteadyUs + 10);
    EXPECT_EQ(FormatLate(stats, true).ToUtf8(), "2, up to 312 ms");
    EXPECT_EQ(SessionCsv::LateText(record, 2), "312.000");
    record.AddLate(3, 1'312'345);
    stats.Update(record, fakes::kStartSteadyUs + 10);
    EXPECT_EQ(FormatLate(stats, true).ToUtf8(), "3, up to 1312.345 ms");
    EXPECT_EQ(SessionCsv::LateText(record, 3), "1312.345");
    EXPECT_EQ(SessionCsv::LateText(record, 1), "");
}

// A timed-out echo's row waits in the log until its window closes, so that it carries its late
// answer; rows stay in their order, and Stop, a new Ping and the end of the session write what
// still waits: no row is lost.
TEST_F(SessionTest, TimedOutRowWaitsForItsWindow)
{
    const Session::Rhythm rhythm{750'000, 255'000};
    const auto numbers = [&](const std::string &path) {
        std::vector<std::string> got;
        const auto records = fakes::ReadCsv(disks.written[path]);
        for (std::size_t i = 1; i < records.size(); ++i)
            got.push_back(records[i][2] + (records[i][8].empty() ? "" : " late " + records[i][8]));
        return got;
    };
    const auto echo = [&](int n, bool answered, std::uint64_t number,
                          Session::LateFound late = {}) {
        Session::Echo e = EchoAt(n, answered);
        e.number = number;
        e.late = std::move(late);
        return e;
    };
    {
        Session s(TimeText::OffsetAt{});
        std::string error;
        ASSERT_TRUE(s.Log.Open("late.csv", error)) << error;
        s.Start(u"localhost", u"127.0.0.1", {3, 2});
        s.Take(echo(0, true, 1), rhythm);
        s.Take(echo(1, false, 2), rhythm);
        EXPECT_EQ(numbers("late.csv"), (std::vector<std::string>{"1"})) << "the time-out waits";
        s.Take(echo(2, false, 3, {{2, 400'000}}), rhythm);
        EXPECT_EQ(numbers("late.csv"), (std::vector<std::string>{"1", "2 late 400.000"}));
        s.Take(echo(3, true, 4), rhythm);
        EXPECT_EQ(numbers("late.csv"), (std::vector<std::string>{"1", "2 late 400.000", "3", "4"}));
        // Stop with an echo in flight: the one waiting closes when that echo ends.
        s.Take(echo(4, false, 5), rhythm);
        s.Stop({}, /*echoInFlight*/ true);
        EXPECT_EQ(numbers("late.csv").size(), 4u);
        s.Take(echo(5, false, 6, {{5, 500'000}}), rhythm);
        EXPECT_EQ(numbers("late.csv"), (std::vector<std::string>{"1", "2 late 400.000", "3", "4",
                                                                 "5 late 500.000", "6"}))
            << "after Stop nothing waits";
        // Stop with none in flight takes the answers it is given.
        s.Start(u"localhost", u"127.0.0.1", {3, 2});
        s.Take(echo(0, false, 7), rhythm);
        s.Stop({{7, 250'000}});
        // A new Ping, and the session's end, write what waits.
        s.Start(u"localhost", u"127.0.0.1", {3, 2});
        s.Take(echo(0, false, 8), rhythm);
        s.Start(u"localhost", u"127.0.0.1", {3, 2});
        s.Take(echo(0, false, 9), rhythm);
    }
    EXPECT_EQ(numbers("late.csv"),
              (std::vector<std::string>{"1", "2 late 400.000", "3", "4", "5 late 500.000", "6",
                                        "1 late 250.000", "1", "1"}));
}

} // namespace
