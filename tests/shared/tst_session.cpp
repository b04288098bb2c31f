// A session as one object: an echo handed to it is kept, watched and logged, and what the window
// must tell comes back as values; a log's failure is told once a file, however many sessions
// write to it.
#include "platform/files/logfile.h"
#include "session/Session.h"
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

} // namespace
