// The main window with a probe other than its own rhythm: each echo waits on the worker thread,
// never on the window's, and is written when it ends, in the order sent, one in flight at most.
// The ICMP library is the scripted fake; a gate holds an echo in flight for as long as a case
// needs.
#include "net/mdlPing.h"
#include "tests/support/drive.h"
#include "tests/support/window_shared.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using fakes::Reply;

namespace {

constexpr int kLost = 11010;
constexpr char16_t kPing[] = u"&Ping";
constexpr char16_t kStop[] = u"&Stop";

// Holds each echo that reaches it until opened; counts the echoes that reached it.
class Gate
{
public:
    void Pass()
    {
        std::unique_lock lock(mutex_);
        ++entered_;
        changed_.notify_all();
        changed_.wait(lock, [this] { return open_; });
    }
    void Open(bool open = true)
    {
        std::lock_guard lock(mutex_);
        open_ = open;
        changed_.notify_all();
    }
    int Entered()
    {
        std::lock_guard lock(mutex_);
        return entered_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    int entered_ = 0;
};

// The window's events run until `done` holds, or 20 s have passed (a loaded machine).
bool PumpUntil(const std::function<bool()> &done)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        toolkit::DoEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A probe whose timer never ticks by itself in a case: the case ticks it.
Probe Slow()
{
    Probe p;
    p.intervalMs = Probe::kMaxIntervalMs;
    p.timeoutMs = 1000;
    return p;
}

class ProbeWindow : public fakes::SharedWindowFixture
{
protected:
    void SetUp() override
    {
        SharedWindowFixture::SetUp();
        icmp.onSend = [this] { gate.Pass(); };
    }
    // The gate opens before the window goes: a window going waits for its echo in flight.
    void TearDown() override
    {
        gate.Open();
        SharedWindowFixture::TearDown();
    }

    frmPing &Pinging(const Probe &probe)
    {
        window->UseProbe(probe);
        frmPing &f = Shown();
        drive::Click(f.Command1);
        EXPECT_EQ(f.Command1.Caption(), kStop);
        return f;
    }
    // A tick whose echo waits at the gate: back on the window's thread at once.
    void HeldTick(const fakes::EchoScript &s)
    {
        gate.Open(false);
        const int before = gate.Entered();
        icmp.scripts.push_back(s);
        window->Timer1_Timer();
        ASSERT_TRUE(PumpUntil([&] { return gate.Entered() == before + 1; }));
    }
    void Settled()
    {
        ASSERT_TRUE(PumpUntil([&] { return window->EchoesInFlight() == 0; }));
    }

    Gate gate;
};

// The toolkit's worker: jobs one at a time on a thread of its own, in order; each result taken
// on the window's thread from its events, in the same order. Going with a job still running,
// it waits for that job and drops the results not taken.
TEST_F(ProbeWindow, WorkerRunsJobsInOrderAndHandsBackOnTheWindowsThread)
{
    const std::thread::id windowThread = std::this_thread::get_id();
    std::vector<int> ran, taken; // ran: guarded by the worker's order, read once all are taken
    std::atomic<bool> offThread{true};
    std::atomic<int> running{0}, most{0};
    {
        toolkit::Worker worker(window->Form());
        for (int i = 0; i < 5; ++i)
            worker.Post(
                [&, i] {
                    most = std::max(most.load(), ++running);
                    if (std::this_thread::get_id() == windowThread)
                        offThread = false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                    ran.push_back(i);
                    --running;
                },
                [&, i] {
                    EXPECT_EQ(std::this_thread::get_id(), windowThread);
                    taken.push_back(i);
                });
        EXPECT_TRUE(taken.empty()) << "a result is taken from the window's events only";
        ASSERT_TRUE(PumpUntil([&] { return taken.size() == 5; }));
        EXPECT_EQ(worker.Pending(), 0);
    }
    EXPECT_EQ(ran, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(taken, ran);
    EXPECT_TRUE(offThread);
    EXPECT_EQ(most, 1);

    // Going while a job runs: the job ends first, its result and the jobs after it are dropped.
    std::atomic<bool> ended{false};
    bool doneRan = false, laterRan = false;
    gate.Open(false);
    std::thread opener;
    {
        toolkit::Worker worker(window->Form());
        worker.Post(
            [&] {
                gate.Pass();
                ended = true;
            },
            [&] { doneRan = true; });
        worker.Post([&] { laterRan = true; }, [&] { laterRan = true; });
        ASSERT_TRUE(PumpUntil([&] { return gate.Entered() == 1; }));
        opener = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            gate.Open();
        });
    }
    opener.join();
    EXPECT_TRUE(ended);
    toolkit::DoEvents();
    EXPECT_FALSE(doneRan);
    EXPECT_FALSE(laterRan);
}

// While the echo waits, the window's thread goes on handling its events (another timer's
// ticks); a tick that comes meanwhile sends nothing and counts nothing: its echo goes as soon as
// the first ends, and both lines come in the order sent, with no pause between them.
TEST_F(ProbeWindow, EchoWaitsOffTheWindowsThread)
{
    frmPing &f = Pinging(Slow());
    HeldTick(Reply(0, 5));
    EXPECT_EQ(f.EchoesInFlight(), 1);
    int ticks = 0;
    toolkit::Timer other(f.Form(), 5);
    other.Tick = [&] { ++ticks; };
    other.SetEnabled(true);
    EXPECT_TRUE(PumpUntil([&] { return ticks >= 3; })) << "the window's thread is held";
    other.SetEnabled(false);

    icmp.scripts.push_back(Reply(kLost, 0));
    window->Timer1_Timer(); // the next tick, with the first still in flight
    toolkit::DoEvents();
    EXPECT_EQ(f.EchoesInFlight(), 1);
    EXPECT_EQ(gate.Entered(), 1) << "at most one echo in flight";
    EXPECT_EQ(f.List1.ListCount(), 0);
    EXPECT_EQ(mdlPing::PingCount, 0);
    EXPECT_EQ(mdlPing::LossCount, 0) << "an echo in flight is never counted lost";
    EXPECT_EQ(f.lblPerformance.Caption(), u"Results : 0% Success && 0% Loss.");

    gate.Open();
    ASSERT_TRUE(PumpUntil([&] { return f.List1.ListCount() == 2 && f.EchoesInFlight() == 0; }));
    EXPECT_EQ(f.List1.Item(0), u"Reply from 10.1.2.3\t5 ms\t[ ip success ]");
    EXPECT_EQ(f.List1.Item(1), u"Reply from 10.1.2.3\t0 ms\t[ ip req timed out ]");
    EXPECT_EQ(mdlPing::PingCount, 2);
    EXPECT_EQ(mdlPing::LossCount, 1);
    EXPECT_EQ(f.lblPerformance.Caption(), u"Results : 50% Success && 50% Loss.");
    EXPECT_EQ(f.lblAverage.Caption(), u"Average Time : 5ms");
    ASSERT_EQ(f.Record.size(), 2u);
    EXPECT_TRUE(f.Record.Pauses().empty()) << "a held-back echo is no pause";
    EXPECT_EQ(icmp.destinations.size(), 2u);
}

// After Stop or an edit, the echo in flight still adds its line; a new Ping drops it, and the
// new session's first tick goes once it has ended.
TEST_F(ProbeWindow, EchoInFlightAtStopEditOrPing)
{
    enum class Then { Stop, Edit, Ping };
    struct Row {
        const char *name;
        Then then;
        int lines;
        const char16_t *caption;
    };
    for (const Row &r : {Row{"Stop", Then::Stop, 1, kPing}, Row{"an edit", Then::Edit, 1, kPing},
                         Row{"a new Ping", Then::Ping, 0, kStop}}) {
        SCOPED_TRACE(r.name);
        TearDown();
        SetUp();
        frmPing &f = Pinging(Slow());
        HeldTick(Reply(0, 7));
        switch (r.then) {
        case Then::Stop: drive::Click(f.Command1); break;
        case Then::Edit: drive::Type(f.Text1, 'x'); break;
        case Then::Ping:
            drive::Click(f.Command1);
            drive::Click(f.Command1);
            break;
        }
        EXPECT_EQ(f.Command1.Caption(), r.caption);
        gate.Open();
        Settled();
        EXPECT_EQ(f.List1.ListCount(), r.lines);
        EXPECT_EQ(f.Record.size(), std::size_t(r.lines));
        EXPECT_EQ(mdlPing::PingCount, r.lines);
        if (r.lines == 1) {
            EXPECT_EQ(f.List1.Item(0), u"Reply from 10.1.2.3\t7 ms\t[ ip success ]");
        }
        if (r.then == Then::Ping) {
            icmp.scripts.push_back(Reply(0, 3));
            window->Timer1_Timer();
            ASSERT_TRUE(PumpUntil([&] { return f.List1.ListCount() == 1; }));
            EXPECT_EQ(f.List1.Item(0), u"Reply from 10.1.2.3\t3 ms\t[ ip success ]");
        }
    }
}

// --count N: after N lines the session stops as Stop does, with the Ping button back; ticks
// that come after, or while the last is in flight, send nothing more.
TEST_F(ProbeWindow, CountStopsAfterExactlyThatManyLines)
{
    Probe p = Slow();
    p.count = 5;
    frmPing &f = Pinging(p);
    for (int i = 0; i < 9; ++i) {
        window->Timer1_Timer();
        window->Timer1_Timer(); // held back behind the first
        Settled();
    }
    EXPECT_EQ(f.List1.ListCount(), 5);
    EXPECT_EQ(icmp.destinations.size(), 5u);
    EXPECT_EQ(mdlPing::PingCount, 5);
    EXPECT_EQ(f.Command1.Caption(), kPing);
    EXPECT_FALSE(f.Timer1.Enabled());
    EXPECT_FALSE(f.Watch.Running());
    // The Ping button starts another five.
    drive::Click(f.Command1);
    EXPECT_EQ(f.Command1.Caption(), kStop);
    for (int i = 0; i < 7; ++i) {
        window->Timer1_Timer();
        Settled();
    }
    EXPECT_EQ(f.List1.ListCount(), 5);
    EXPECT_EQ(f.Command1.Caption(), kPing);
}

// On its own timer: a time-out longer than the interval, each echo taking longer than the
// interval to end; one in flight at any moment, none lost, no pause.
TEST_F(ProbeWindow, TimeOutLongerThanTheInterval)
{
    Probe p;
    p.intervalMs = 100;
    p.timeoutMs = 1000;
    icmp.onSend = [] { std::this_thread::sleep_for(std::chrono::milliseconds(250)); };
    for (int i = 0; i < 4; ++i)
        icmp.scripts.push_back(Reply(0, 250));
    frmPing &f = Pinging(p);
    EXPECT_EQ(f.Timer1.Interval(), 100);
    int most = 0;
    ASSERT_TRUE(PumpUntil([&] {
        most = std::max(most, f.EchoesInFlight());
        return f.List1.ListCount() >= 4;
    }));
    drive::Click(f.Command1);
    Settled();
    EXPECT_EQ(most, 1);
    EXPECT_EQ(mdlPing::LossCount, 0);
    EXPECT_EQ(mdlPing::SuccessCount, mdlPing::PingCount);
    EXPECT_TRUE(f.Record.Pauses().empty());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f.List1.Item(i), u"Reply from 10.1.2.3\t250 ms\t[ ip success ]") << i;
}

// The window closing with an echo in flight waits for it (its time-out at most) and keeps it:
// its row reaches the log.
TEST_F(ProbeWindow, CloseWithAnEchoInFlightKeepsItsRow)
{
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() /
        ("qp-probewindow-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + ".csv");
    std::string error;
    ASSERT_TRUE(window->Log.Open(path.string(), error)) << error;
    Pinging(Slow());
    icmp.scripts.push_back(Reply(0, 1));
    window->Timer1_Timer();
    Settled();
    HeldTick(Reply(0, 2));
    std::thread opener([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        gate.Open();
    });
    window.reset();
    opener.join();
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    std::filesystem::remove(path);
    const std::string rows = text.str();
    EXPECT_EQ(std::count(rows.begin(), rows.end(), '\n'), 3) << rows; // the header, two rows
    EXPECT_NE(rows.find(",2,localhost,10.1.2.3,2,0,ip success,"), std::string::npos) << rows;
}

} // namespace
