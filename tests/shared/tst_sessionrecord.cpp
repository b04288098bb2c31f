// The session's record: what each echo keeps, its size, and a new session clearing it; in the
// window, an echo kept on every tick and the record cleared on Ping with the counters.
#include "net/mdlPing.h"
#include "platform/files/logfile.h"
#include "session/SessionRecord.h"
#include "session/SessionStats.h"
#include "tests/support/drive.h"
#include "tests/support/session.h"
#include "tests/support/window_shared.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

using fakes::Reply;

namespace {

TEST(SessionRecord, AnEchoTakesAtMost32Bytes)
{
    EXPECT_LE(sizeof(SessionEcho), std::size_t{32});
    SessionRecord record;
    // Three echoes past eight full chunks leave the last chunk nearly empty, so its spare room
    // weighs on the total when the bound per echo is checked.
    const std::size_t n = 8 * SessionRecord::kChunkEchoes + 3;
    for (std::size_t i = 0; i < n; ++i)
        record.Append({static_cast<std::int64_t>(i), -static_cast<std::int64_t>(i)},
                      static_cast<std::int32_t>(i % 256), 0);
    // Flat: the echoes and one chunk's spare room, nothing per echo beside them.
    EXPECT_LE(record.BytesHeld(), 32 * n);
    // The lower bound catches a BytesHeld that counts too little, which would pass the upper one
    // unseen.
    EXPECT_GE(record.BytesHeld(), sizeof(SessionEcho) * n);
}

TEST(SessionRecord, EchoesAcrossChunksReadBack)
{
    SessionRecord record;
    // Two full chunks and five more echoes, so the last index falls in a third, partly filled
    // chunk.
    const std::size_t n = 2 * SessionRecord::kChunkEchoes + 5;
    // Each field follows from the index by its own formula, so an echo read from the wrong slot
    // shows up as a mismatch in its times.
    for (std::size_t i = 0; i < n; ++i)
        record.Append({1'766'534'400'000'000 + static_cast<std::int64_t>(i),
                       -5'000'000'000 + 7 * static_cast<std::int64_t>(i)},
                      static_cast<std::int32_t>(i % 256), i % 3 == 0 ? 11010 : 0);
    ASSERT_EQ(record.size(), n);
    // Both sides of the first chunk boundary, and the two ends of the record.
    for (std::size_t i :
         {std::size_t{0}, SessionRecord::kChunkEchoes - 1, SessionRecord::kChunkEchoes, n - 1}) {
        SCOPED_TRACE("echo at " + std::to_string(i));
        const std::int64_t k = static_cast<std::int64_t>(i);
        EXPECT_EQ(record[i].SentUtcUs(), 1'766'534'400'000'000 + k);
        EXPECT_EQ(record[i].SentSteadyUs(), -5'000'000'000 + 7 * k); // below 0 and past 32 bits
        EXPECT_EQ(record[i].RoundTripMs(), static_cast<std::int32_t>(i % 256));
        EXPECT_EQ(record[i].Status(), i % 3 == 0 ? 11010 : 0);
    }
}

TEST(SessionRecord, KeepsEachEchoAsGiven)
{
    // The finer figure is given and kept separately because the two can differ: -5 goes in and
    // nothing is kept. roundTripUs is the kept figure where there is one, otherwise the
    // milliseconds times 1000, so 12 ms reads as 12000.
    struct Row {
        std::string name;
        std::int32_t ms, status;
        std::optional<std::int32_t> fine;
        std::optional<std::int32_t> keptFine;
        std::int64_t roundTripUs;
    };
    const std::vector<Row> rows{
        {"answer in whole ms", 12, 0, std::nullopt, std::nullopt, 12000},
        {"answer with a finer figure", 0, 0, 42, 42, 42},
        {"finer figure of 0 us", 0, 0, 0, 0, 0},
        {"a negative finer figure is none", 3, 0, -5, std::nullopt, 3000},
        {"loss", 0, 11010, std::nullopt, std::nullopt, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        SessionRecord record;
        // A filler echo takes index 0, so the row under test sits at index 1 and its number, 2,
        // differs from its index.
        record.Append({100, 200}, 0, 0);
        record.Append({1'766'534'400'123'456, 987'654'321}, r.ms, r.status, r.fine);
        ASSERT_EQ(record.size(), std::size_t{2});
        const SessionEcho &e = record[1];
        EXPECT_EQ(SessionRecord::Number(1), 2u);
        EXPECT_EQ(e.SentUtcUs(), 1'766'534'400'123'456);
        EXPECT_EQ(e.SentSteadyUs(), 987'654'321);
        EXPECT_EQ(e.RoundTripMs(), r.ms);
        EXPECT_EQ(e.Status(), r.status);
        EXPECT_EQ(e.Answered(), r.status == 0);
        // A finer figure of 0 is a measurement and stays distinct from none, hence the comparison
        // of optionals and not of plain numbers.
        EXPECT_EQ(e.FineMicroseconds(), r.keptFine);
        EXPECT_EQ(e.RoundTripUs(), r.roundTripUs);
    }
}

TEST(SessionRecord, StartBeginsANewSession)
{
    SessionRecord record;
    record.Start(u"old.example", u"10.0.0.1");
    fakes::Fill(record, {{0, 0, 1}, {750, 11010, 0}});
    // Taken before the second Start, since size alone cannot tell a record that was cleared and
    // refilled from one that was left as it was.
    const std::uint32_t before = record.Generation();
    record.Start(u"localhost", u"127.0.0.1");
    EXPECT_TRUE(record.empty());
    EXPECT_NE(record.Generation(), before);
    EXPECT_EQ(record.Host(), u"localhost");
    EXPECT_EQ(record.Address(), u"127.0.0.1");
    fakes::Fill(record, {{0, 0, 1}});
    EXPECT_EQ(record.size(), std::size_t{1}); // numbering starts again
    EXPECT_EQ(SessionRecord::Number(0), 1u);
}

TEST(SessionRecord, RealClocksAreTheSystemsOwn)
{
    SessionRecord record; // the real clocks by default
    using namespace std::chrono;
    // The system clock is read on both sides of the two calls, in the same whole microseconds, so
    // the stamp must fall between the readings.
    const auto before = duration_cast<microseconds>(system_clock::now().time_since_epoch());
    const SendTime a = record.Now();
    const SendTime b = record.Now();
    const auto after = duration_cast<microseconds>(system_clock::now().time_since_epoch());
    EXPECT_GE(a.utcUs, before.count());
    EXPECT_LE(a.utcUs, after.count());
    // Equality is allowed, as two readings may land in the same microsecond.
    EXPECT_GE(b.steadyUs, a.steadyUs);
}

TEST(SessionRecord, ClockSeamStampsTheSendTime)
{
    fakes::ManualClock clock;
    SessionRecord record(clock);
    const SendTime t = record.Now();
    // Comparing with the clock's fields after the call works only while a reading leaves them
    // where they are; the window test below sets stepUs to make them move.
    EXPECT_EQ(t.utcUs, clock.utcUs);
    EXPECT_EQ(t.steadyUs, clock.steadyUs);
}

// The manual clock reaches the window's record only in tests that call SetClock; the others run on
// the clock the record already has.
class WindowRecord : public fakes::SharedWindowFixture
{
protected:
    fakes::ManualClock clock;
};

TEST_F(WindowRecord, EveryTickKeepsItsEcho)
{
    frmPing &f = Shown();
    f.Record.SetClock(clock);
    clock.stepUs = 750'000;
    // Copied before the click because the clock moves on by stepUs as it is read. Echo i is then
    // expected at the start plus i times 750 ms, the third at 1,500,000 us, which holds only if
    // each tick takes one reading.
    const std::int64_t firstUtc = clock.utcUs, firstSteady = clock.steadyUs;
    drive::Click(f.Command1);
    Tick(Reply(0, 23));
    Tick(Reply(11010, 0));
    Tick(Reply(0, 0));
    ASSERT_EQ(f.Record.size(), std::size_t{3});
    EXPECT_EQ(f.Record.Host(), u"localhost");
    EXPECT_EQ(f.Record.Address(), u"10.1.2.3");
    struct Row {
        std::uint32_t number;
        std::int32_t ms, status;
    };
    // The third echo has 0 ms and status 0: it is an answer, and the status alone makes the second
    // one a loss, so LossCount ends at 1.
    const Row rows[] = {{1, 23, 0}, {2, 0, 11010}, {3, 0, 0}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE("echo " + std::to_string(i + 1));
        const SessionEcho &e = f.Record[i];
        EXPECT_EQ(SessionRecord::Number(i), rows[i].number);
        EXPECT_EQ(e.RoundTripMs(), rows[i].ms);
        EXPECT_EQ(e.Status(), rows[i].status);
        EXPECT_EQ(e.SentUtcUs(), firstUtc + static_cast<std::int64_t>(i) * 750'000);
        EXPECT_EQ(e.SentSteadyUs(), firstSteady + static_cast<std::int64_t>(i) * 750'000);
        EXPECT_EQ(e.FineMicroseconds(), std::nullopt); // the layer gives whole milliseconds
    }
    // The counters and the record agree.
    EXPECT_EQ(mdlPing::PingCount, 3);
    EXPECT_EQ(mdlPing::LossCount, 1);
}

// The finer time the ICMP layer measured is kept with an answer, and only with an answer; the
// line and the average keep the milliseconds, and the statistics read the finer figure.
TEST_F(WindowRecord, FinerTimeKeptWithTheAnswer)
{
    struct Row {
        std::string name;
        int status, ms;
        win32::LONG layerUs;
        std::optional<std::int32_t> kept;
        const char16_t *line;
    };
    // A layer figure of -1 stands for none measured. The loss row carries 42 on purpose, to show
    // that the status decides whether the figure is kept.
    const std::vector<Row> rows{
        {"under a millisecond", 0, 0, 42, 42, u"Reply from 10.1.2.3\t0 ms\t[ ip success ]"},
        {"past a millisecond", 0, 1, 1500, 1500, u"Reply from 10.1.2.3\t1 ms\t[ ip success ]"},
        {"none measured", 0, 3, -1, std::nullopt, u"Reply from 10.1.2.3\t3 ms\t[ ip success ]"},
        {"a loss has none", 11010, 0, 42, std::nullopt,
         u"Reply from 10.1.2.3\t0 ms\t[ ip req timed out ]"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // Each row needs a fresh window and fresh counters. The framework has already run SetUp,
        // so the pair is called as tear-down first, which leaves the fixture set up for the
        // framework's own TearDown at the end. References to the old form must not be used past
        // this point.
        TearDown();
        SetUp();
        frmPing &f = Shown();
        drive::Click(f.Command1);
        fakes::EchoScript s = Reply(r.status, r.ms);
        s.fineUs = r.layerUs;
        Tick(s);
        ASSERT_EQ(f.Record.size(), std::size_t{1});
        EXPECT_EQ(f.Record[0].RoundTripMs(), r.ms);
        EXPECT_EQ(f.Record[0].FineMicroseconds(), r.kept);
        EXPECT_EQ(f.List1.Item(0), r.line);
    }
    // Shown as measured: "0.042 ms", never a false 0.
    TearDown();
    SetUp();
    frmPing &f = Shown();
    drive::Click(f.Command1);
    // All three answers are 0 ms in whole milliseconds. The finer figures add up to 153 us, and a
    // third of that is 51 us, the 0.051 ms expected below.
    for (win32::LONG us : {42, 61, 50}) {
        fakes::EchoScript s = Reply(0, 0);
        s.fineUs = us;
        Tick(s);
    }
    SessionStats stats;
    // The current time comes from the record's own clock, the one its echoes were stamped with, so
    // the two can be compared.
    stats.Update(f.Record, f.Record.Now().steadyUs);
    EXPECT_EQ(FormatMs(stats.MinMs()), u"0.042 ms");
    EXPECT_EQ(FormatMs(stats.MaxMs()), u"0.061 ms");
    EXPECT_EQ(FormatMs(stats.AvgMs()), u"0.051 ms");
    EXPECT_EQ(f.lblAverage.Caption(), u"Average Time : 0ms"); // the designed label as it was
}

TEST_F(WindowRecord, PingClearsItWithTheCounters)
{
    frmPing &f = Shown();
    f.Record.SetClock(clock);
    // One button does both jobs: this click starts, the next stops and the third starts again.
    drive::Click(f.Command1);
    Tick(Reply(0, 5));
    Tick(Reply(0, 6));
    drive::Click(f.Command1); // Stop keeps the session
    EXPECT_EQ(f.Record.size(), std::size_t{2});
    EXPECT_EQ(mdlPing::PingCount, 2);
    drive::Click(f.Command1); // Ping starts another
    // Checked before any new tick, so it is the click itself that clears the record and the
    // counters, not the first echo after it.
    EXPECT_TRUE(f.Record.empty());
    EXPECT_EQ(mdlPing::PingCount, 0);
    Tick(Reply(0, 7));
    ASSERT_EQ(f.Record.size(), std::size_t{1});
    // 7 ms was used by neither earlier echo, so index 0 must hold the new session's first.
    EXPECT_EQ(f.Record[0].RoundTripMs(), 7);
}

// A log file whose every write fails, with the rows it was asked for.
class FullDiskLog final : public win32::LogFileApi
{
public:
    win32::LogHandle Open(const std::string &, std::string &, bool &later) override
    {
        later = false;
        return 9;
    }
    bool IsRegular(win32::LogHandle) override { return true; }
    std::int64_t Size(win32::LogHandle, std::string &) override { return 0; }
    bool ReadStart(win32::LogHandle, std::size_t, std::string &bytes, std::string &) override
    {
        bytes.clear();
        return true;
    }
    bool Append(win32::LogHandle, const std::string &, std::string &reason) override
    {
        ++appends;
        reason = "No space left on device";
        return false;
    }
    void Close(win32::LogHandle) override { ++closes; }

    int appends = 0;
    int closes = 0;
};

// --log: a write that fails is told once, in a box with the program's title, and the session
// goes on: every tick still keeps its echo and its line, and still tries the log.
TEST_F(WindowRecord, LogWriteFailureToldOnceAndTheSessionGoesOn)
{
    frmPing &f = Shown();
    FullDiskLog disk;
    // The fake has to be in place before the log is opened, because the open goes through
    // whichever service is installed; the earlier one is kept to be put back.
    win32::LogFileApi *previous = win32::InstallLogFileApi(&disk);
    std::string error;
    ASSERT_TRUE(f.Log.Open("session.csv", error)) << error;
    drive::Click(f.Command1);
    for (int i = 0; i < 4; ++i)
        Tick(Reply(0, 5));
    // Counted while the log is still open, so only boxes raised by the ticks are included.
    const std::size_t told = boxes.boxes.size();
    f.Log = SessionLog(); // closed through the fake, before the real file service is back
    win32::InstallLogFileApi(previous);

    // Four ticks make four attempts: the header travels in the same write as its row, and an
    // earlier failure does not stop later tries.
    EXPECT_EQ(disk.appends, 4);
    EXPECT_EQ(disk.closes, 1);
    // Must hold before the box at index 0 is read, hence an assertion that ends the test.
    ASSERT_EQ(told, std::size_t{1});
    EXPECT_EQ(boxes.boxes[0].prompt, u"The session log session.csv could not be written: No space "
                                     u"left on device. The session goes on without it.");
    EXPECT_EQ(boxes.boxes[0].style, toolkit::vbExclamation);
    EXPECT_EQ(boxes.boxes[0].title, u"Ping");
    EXPECT_EQ(f.Record.size(), std::size_t{4});
    // The counters treat all four echoes as successes: a failed log write has no bearing on the
    // ping's result.
    EXPECT_EQ(mdlPing::PingCount, 4);
    EXPECT_EQ(mdlPing::SuccessCount, 4);
}

// The window tells a file's failure once in its run, whichever session's log met it: a log opened
// anew on the full file tells nothing more, a log on another full file tells its own.
TEST_F(WindowRecord, LogFailureToldOnceAFile)
{
    frmPing &f = Shown();
    FullDiskLog disk;
    win32::LogFileApi *previous = win32::InstallLogFileApi(&disk);
    drive::Click(f.Command1);
    struct Row {
        const char *path;
        std::size_t boxes; // told so far
    };
    for (const Row r : {Row{"session.csv", 1}, Row{"session.csv", 1}, Row{"other.csv", 2}}) {
        SCOPED_TRACE(r.path);
        std::string error;
        f.Log = SessionLog();
        ASSERT_TRUE(f.Log.Open(r.path, error)) << error;
        Tick(Reply(0, 5));
        Tick(Reply(0, 5));
        EXPECT_EQ(boxes.boxes.size(), r.boxes);
    }
    f.Log = SessionLog();
    win32::InstallLogFileApi(previous);
    ASSERT_EQ(boxes.boxes.size(), std::size_t{2});
    EXPECT_EQ(boxes.boxes[1].prompt, u"The session log other.csv could not be written: No space "
                                     u"left on device. The session goes on without it.");
    EXPECT_EQ(disk.appends, 6);
}

} // namespace
