// The main window's behaviour through the toolkit's interface, with the sockets, the ICMP
// library, the shell and the message boxes faked and the list's messages recorded.
#include "net/mdlPing.h"
#include "tests/support/drive.h"
#include "tests/support/window_shared.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using fakes::CallLog;
using fakes::Reply;

namespace {

using Replies = std::vector<std::pair<int, int>>; // status, milliseconds
constexpr int kLost = 11010, kRefused = 11003;

qp::Text T(const std::string &utf8)
{
    return qp::Text::FromUtf8(utf8);
}

class Window : public fakes::SharedWindowFixture
{
};

TEST(WindowTabStops, RoundHalvesToEven)
{
    struct Row {
        float width;
        std::array<std::int32_t, 3> stops;
    };
    for (const Row &r : {Row{6255.0f, {0, 125, 200}},  // the list's own width
                         Row{6275.0f, {0, 126, 201}},  // 125.5 goes to even
                         Row{6225.0f, {0, 124, 199}}}) // 124.5 goes to even
        EXPECT_EQ(frmPing::TabStopsFor(r.width), r.stops) << "width " << r.width;
}

TEST_F(Window, StartState)
{
    frmPing &f = *window;
    f.Form_Load();
    EXPECT_FALSE(f.Timer1.Enabled());
    EXPECT_EQ(f.Timer1.Interval(), 750);
    EXPECT_EQ(f.Command1.Caption(), u"&Ping");
    EXPECT_EQ(f.lblPerformance.Caption(), u"Results : 0% Success && 0% Loss.");
    EXPECT_EQ(f.lblAverage.Caption(), u"Average Time : 0ms");
    EXPECT_EQ(f.Label1.Caption(), u"&IP Addresse to ping :");
    EXPECT_EQ(f.Text1.Text(), u"localhost");
    EXPECT_TRUE(f.TargetAddress.empty());
    EXPECT_TRUE(f.ReplyTimes.empty());
}

TEST_F(Window, LoadSetsTheStops)
{
    fakes::RecordingUser32 user32;
    window->Form_Load();
    ASSERT_EQ(user32.sent.size(), std::size_t{2});
    EXPECT_EQ(user32.sent[0].message, win32::LB_SETTABSTOPS);
    EXPECT_EQ(user32.sent[0].wParam, win32::WPARAM{0});
    EXPECT_EQ(user32.sent[1].message, win32::LB_SETTABSTOPS);
    EXPECT_EQ(user32.sent[1].wParam, win32::WPARAM{3});
    EXPECT_EQ(user32.sent[1].stops, (std::vector<std::int32_t>{0, 125, 200}));
}

// A name with only an IPv6 address of the longest form: the session pings it over ICMPv6, each
// line shows it, the time and the words stay in the columns an IPv4 line has (the list shows
// the address shortened where it must), and a copy has it whole.
TEST_F(Window, LongIpv6AddressKeepsTheColumns)
{
    const qp::Text address = u"fd00:1234:5678:9abc:def0:fedc:ba98:7654";
    sockets.addresses.reset(); // no IPv4 address
    sockets.addrinfoResult = 0;
    sockets.addresses6 = {{{0xfd, 0x00, 0x12, 0x34, 0x56, 0x78, 0x9a, 0xbc, 0xde, 0xf0, 0xfe, 0xdc,
                            0xba, 0x98, 0x76, 0x54},
                           0}};
    frmPing &f = Shown();
    f.Form_Load();
    drive::Click(f.Command1);
    EXPECT_EQ(f.TargetAddress, address);
    EXPECT_TRUE(boxes.boxes.empty());
    Tick(Reply(0, 0));
    ASSERT_EQ(f.List1.ListCount(), 1);
    const qp::Text line = u"Reply from " + address + u"\t0 ms\t[ ip success ]";
    EXPECT_EQ(f.List1.Item(0), line);
    EXPECT_NE(std::find(CallLog().begin(), CallLog().end(), "Icmp6CreateFile"), CallLog().end());
    f.List1.AddItem(u"Reply from 10.1.2.3\t0 ms\t[ ip success ]");
    EXPECT_EQ(f.List1.PieceOffsets(0), f.List1.PieceOffsets(1));
    EXPECT_EQ(f.List1.CopyText(true, false).Units().find(line.Units()), 0u);
}

TEST_F(Window, PingStartsASession)
{
    frmPing &f = Shown();
    f.lblAverage.SetCaption(u"Average Time : 42ms");
    f.List1.AddItem(u"old line");
    mdlPing::PingCount = 5;
    f.ReplyTimes.Add(7);
    CallLog().clear();
    drive::Click(f.Command1);
    ASSERT_FALSE(CallLog().empty());
    EXPECT_EQ(CallLog().front(), "WSAStartup 0x0101");
    EXPECT_NE(std::find(CallLog().begin(), CallLog().end(), "gethostbyname [localhost]"),
              CallLog().end());
    EXPECT_EQ(f.TargetAddress, u"10.1.2.3");
    EXPECT_TRUE(drive::IsShown(f.List1));
    EXPECT_EQ(f.List1.ListCount(), 0);
    EXPECT_TRUE(f.Timer1.Enabled());
    EXPECT_EQ(f.Timer1.Interval(), 750);
    EXPECT_EQ(mdlPing::PingCount, std::int32_t{0});
    EXPECT_TRUE(f.ReplyTimes.empty());
    EXPECT_EQ(f.Command1.Caption(), u"&Stop");
    EXPECT_EQ(f.lblPerformance.Caption(), u"Results : 0% Success && 0% Loss.");
    EXPECT_EQ(f.lblAverage.Caption(), u"Average Time : 42ms"); // until the first tick
}

TEST_F(Window, StopKeepsTheResults)
{
    frmPing &f = Shown();
    f.Command1_Click();
    Tick(Reply(0, 23));
    f.Command1_Click();
    EXPECT_FALSE(f.Timer1.Enabled());
    EXPECT_EQ(f.Command1.Caption(), u"&Ping");
    EXPECT_TRUE(drive::IsShown(f.List1)); // the results stay in view
    EXPECT_EQ(f.List1.ListCount(), 1);
    EXPECT_EQ(f.lblPerformance.Caption(), u"Results : 100% Success && 0% Loss.");
    EXPECT_EQ(f.lblAverage.Caption(), u"Average Time : 23ms");
}

TEST_F(Window, EditEndsTheSession)
{
    frmPing &f = Shown();
    f.Command1_Click();
    Tick(Reply(0, 23));
    drive::Type(f.Text1, 'x');
    EXPECT_FALSE(drive::IsShown(f.List1));
    EXPECT_FALSE(f.Timer1.Enabled());
    EXPECT_EQ(f.Command1.Caption(), u"&Ping");
    EXPECT_EQ(f.lblPerformance.Caption(), u"Results : 0% Success && 0% Loss.");
    EXPECT_EQ(f.lblAverage.Caption(), u"Average Time : 23ms");
    EXPECT_EQ(mdlPing::PingCount, std::int32_t{1});
    EXPECT_EQ(f.List1.ListCount(), 1);
}

TEST_F(Window, TickScrollsToTheEnd)
{
    frmPing &f = Shown();
    f.Command1_Click();
    for (int i = 0; i < 40; ++i)
        Tick(Reply(0, 1));
    EXPECT_FALSE(drive::LineInView(f.List1, 0)); // more lines than the list shows
    EXPECT_TRUE(drive::LineInView(f.List1, 39));
}

TEST_F(Window, StopInsideTheTick)
{
    frmPing &f = Shown();
    f.Command1_Click();
    drive::ClickLater(f.Command1);
    EXPECT_EQ(f.Command1.Caption(), u"&Stop"); // the click waits for the tick's event pump
    Tick(Reply(0, 9));
    EXPECT_FALSE(f.Timer1.Enabled());
    EXPECT_EQ(f.Command1.Caption(), u"&Ping");
    // The tick still sent, listed and counted.
    EXPECT_EQ(icmp.destinations.size(), std::size_t{1});
    EXPECT_EQ(f.List1.ListCount(), 1);
    EXPECT_EQ(mdlPing::PingCount, std::int32_t{1});
    EXPECT_EQ(f.lblAverage.Caption(), u"Average Time : 9ms");
}

TEST_F(Window, TickLine)
{
    fakes::RecordingUser32 user32;
    frmPing &f = *window;
    f.TargetAddress = u"10.1.2.3";
    Tick(Reply(0, 23));
    EXPECT_EQ(f.List1.Item(0), u"Reply from 10.1.2.3\t23 ms\t[ ip success ]");
    EXPECT_EQ(icmp.destinations, std::vector<win32::IPAddr>{0x0302010a});
    ASSERT_FALSE(user32.sent.empty());
    EXPECT_EQ(user32.sent.back().message, win32::WM_VSCROLL);
    EXPECT_EQ(user32.sent.back().wParam, win32::WPARAM(win32::SB_BOTTOM));
    EXPECT_EQ(f.lblPerformance.Caption(), u"Results : 100% Success && 0% Loss.");
    EXPECT_EQ(f.lblAverage.Caption(), u"Average Time : 23ms");
    EXPECT_EQ(f.ReplyTimes.size(), std::size_t{1});
    EXPECT_EQ(f.ReplyTimes.Total(), 23);
}

struct StatisticsRow {
    const char *name;
    Replies replies;
    const char *performance;
    const char *average;
};

std::vector<StatisticsRow> StatisticsRows()
{
    Replies fifty;
    for (int i = 0; i < 50; ++i)
        fifty.push_back({i < 29 ? 0 : kLost, 0});
    return {
        // A lost echo has no time: it leaves the average as it stands.
        {"10, 11, lost", {{0, 10}, {0, 11}, {kLost, 0}}, "66% Success && 33%", "10"},
        {"10, 11, lost, 12", {{0, 10}, {0, 11}, {kLost, 0}, {0, 12}}, "75% Success && 25%", "11"},
        {"1 and 2 give 2", {{0, 1}, {0, 2}}, "100% Success && 0%", "2"},
        {"2 and 3 give 2", {{0, 2}, {0, 3}}, "100% Success && 0%", "2"},
        {"2 and 5 give 4", {{0, 2}, {0, 5}}, "100% Success && 0%", "4"},
        {"1 of 1", {{0, 4}}, "100% Success && 0%", "4"},
        {"2 of 3", {{0, 0}, {kLost, 0}, {0, 0}}, "66% Success && 33%", "0"},
        {"29 of 50", fifty, "57% Success && 42%", "0"},
        {"every time 0", Replies(5, {0, 0}), "100% Success && 0%", "0"},
        {"400 of 100 ms", Replies(400, {0, 100}), "100% Success && 0%", "100"},
        // A 0 ms answer is a real time: (0 + 3) / 2 = 1.5 goes to the even 2.
        {"0 ms counts", {{0, 0}, {0, 3}}, "100% Success && 0%", "2"},
        {"lost first, then 9", {{kLost, 0}, {0, 9}}, "50% Success && 50%", "9"},
        {"every echo lost", Replies(4, {kLost, 0}), "0% Success && 100%", "0"},
        {"half lost at 30 ms",
         {{0, 30}, {kLost, 0}, {0, 30}, {kLost, 0}, {kLost, 0}, {0, 30}},
         "50% Success && 50%",
         "30"},
        // A time that comes with an error status is no answer's time.
        {"error status with a time", {{kRefused, 4}}, "0% Success && 100%", "0"},
        {"error status between answers",
         {{0, 10}, {kRefused, 40}, {0, 20}},
         "66% Success && 33%",
         "15"},
    };
}

TEST_F(Window, Statistics)
{
    for (const StatisticsRow &row : StatisticsRows()) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        frmPing &f = *window;
        f.Command1_Click();
        for (auto const &[status, ms] : row.replies)
            Tick(Reply(status, ms));
        EXPECT_EQ(f.lblPerformance.Caption(),
                  T(std::string("Results : ") + row.performance + " Loss."));
        EXPECT_EQ(f.lblAverage.Caption(), T(std::string("Average Time : ") + row.average + "ms"));
        EXPECT_EQ(f.List1.ListCount(), int(row.replies.size()));
    }
}

TEST_F(Window, FullList)
{
    // The full list lets its first line go; the average is the session's, lines gone or not.
    frmPing &f = *window;
    f.TargetAddress = u"10.1.2.3";
    for (int i = 0; i < toolkit::ListBox::kMaxItems; ++i)
        f.List1.AddItem(T("line " + std::to_string(i)));
    for (int i = 0; i < toolkit::ListBox::kMaxItems; ++i)
        f.ReplyTimes.Add(i == 0 ? 32000 : 10);
    Tick(Reply(0, 10));
    EXPECT_EQ(f.ReplyTimes.size(), std::size_t(toolkit::ListBox::kMaxItems) + 1);
    EXPECT_EQ(f.List1.ListCount(), toolkit::ListBox::kMaxItems);
    EXPECT_EQ(f.List1.Item(toolkit::ListBox::kMaxItems - 1),
              u"Reply from 10.1.2.3\t10 ms\t[ ip success ]");
    // (32000 + 32767 * 10) / 32768 = 10.97...
    EXPECT_EQ(f.lblAverage.Caption(), u"Average Time : 11ms");
}

TEST_F(Window, LostEchoKeepsTheAverage)
{
    frmPing &f = *window;
    f.Command1_Click();
    Tick(Reply(kLost, 0));
    EXPECT_EQ(f.lblAverage.Caption(), u"Average Time : 0ms"); // no answer yet
    Tick(Reply(0, 30));
    // Each lost tick leaves the label where it was, never at 0.
    for (int status : {kLost, kRefused, kLost, 11050}) {
        Tick(Reply(status, 0));
        EXPECT_EQ(f.lblAverage.Caption(), u"Average Time : 30ms") << "status " << status;
    }
    Tick(Reply(0, 31));
    EXPECT_EQ(f.lblAverage.Caption(), u"Average Time : 30ms"); // 30.5 goes to the even 30
    Tick(Reply(0, 33));
    EXPECT_EQ(f.lblAverage.Caption(), u"Average Time : 31ms");
}

TEST_F(Window, AverageOutside16BitsIsNotShown)
{
    // Times no 255 ms time-out allows, from a scripted library: a mean past 32767 leaves the
    // label as it was rather than writing a false figure.
    frmPing &f = *window;
    f.Command1_Click();
    Tick(Reply(0, 20));
    Tick(Reply(0, 100000));
    EXPECT_EQ(f.lblAverage.Caption(), u"Average Time : 20ms");
    EXPECT_EQ(f.lblPerformance.Caption(), u"Results : 100% Success && 0% Loss.");
}

TEST_F(Window, EarlierSessionTimesAreForgotten)
{
    frmPing &f = *window;
    f.Command1_Click();
    Tick(Reply(0, 50));
    f.Command1_Click(); // Stop
    f.Command1_Click(); // Ping again
    Tick(Reply(0, 0));
    Tick(Reply(0, 10));
    EXPECT_EQ(f.lblAverage.Caption(), u"Average Time : 5ms"); // (0 + 10) / 2
}

class UnconvertibleTarget : public fakes::SharedWindowFixture,
                            public ::testing::WithParamInterface<const char *>
{
};

TEST_P(UnconvertibleTarget, IsALostEcho)
{
    const std::string target = GetParam();
    frmPing &f = *window;
    f.Command1_Click();
    Tick(Reply(0, 10)); // an answered echo first, to the resolved address
    f.TargetAddress = T(target);
    CallLog().clear();
    f.Timer1_Timer();
    EXPECT_TRUE(CallLog().empty()); // nothing started, nothing sent
    EXPECT_EQ(icmp.destinations.size(), std::size_t{1});
    EXPECT_EQ(f.List1.Item(1), T("Reply from " + target + "\t0 ms\t[ ip bad destination ]"));
    EXPECT_EQ(mdlPing::PingCount, std::int32_t{2});
    EXPECT_EQ(mdlPing::SuccessCount, std::int32_t{1});
    EXPECT_EQ(mdlPing::LossCount, std::int32_t{1});
    EXPECT_EQ(f.lblPerformance.Caption(), u"Results : 50% Success && 50% Loss.");
    EXPECT_EQ(f.lblAverage.Caption(), u"Average Time : 10ms"); // the answered echo's
    EXPECT_TRUE(boxes.boxes.empty());
    Tick(Reply(0, 20)); // the session goes on
    EXPECT_EQ(f.List1.ListCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(Window, UnconvertibleTarget,
                         ::testing::Values("1.2.3.4.5",           // a fifth part
                                           "1.2.x.4",             // a part that is no number
                                           "1..3.4",              // an empty part
                                           "1.2.3.99999999999")); // a part past 32 bits

TEST_F(Window, UnresolvedHostStillRuns)
{
    sockets.addresses.reset();
    frmPing &f = *window;
    f.Command1_Click();
    ASSERT_EQ(boxes.boxes.size(), std::size_t{1});
    EXPECT_EQ(boxes.boxes[0].title, u"Ping"); // the network module's box too
    EXPECT_TRUE(f.TargetAddress.empty());
    EXPECT_TRUE(f.Timer1.Enabled());
    Tick(Reply(11018, 0));
    EXPECT_EQ(f.List1.Item(0), u"Reply from \t0 ms\t[ ip bad destination ]");
    EXPECT_EQ(icmp.destinations, std::vector<win32::IPAddr>{0});
}

struct CounterRow {
    const char *name;
    std::vector<std::int32_t> before; // PingCount, SuccessCount, LossCount
    Replies replies;
    std::vector<std::int32_t> after;
    const char *performance;
};

TEST_F(Window, CountersGoOnPast32767)
{
    const std::vector<CounterRow> rows{
        {"30000 answered, then 10000 refused",
         {39999, 30000, 9999},
         {{kRefused, 0}},
         {40000, 30000, 10000},
         "75% Success && 25%"},
        {"every counter across 32767",
         {32767, 16384, 16383},
         {{0, 0}, {0, 0}, {kLost, 0}},
         {32770, 16386, 16384},
         "50% Success && 49%"},
        {"29 of 50, in thousands",
         {49999, 29000, 20999},
         {{kLost, 0}},
         {50000, 29000, 21000},
         "57% Success && 42%"},
        {"the last of 2^31 - 1 stays; the tick goes on",
         {2147483647, 2147483646, 1},
         {{0, 0}, {kLost, 0}},
         {2147483647, 2147483647, 2},
         "100% Success && 0%"},
    };
    for (const CounterRow &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        frmPing &f = *window;
        f.TargetAddress = u"10.1.2.3";
        mdlPing::PingCount = row.before[0];
        mdlPing::SuccessCount = row.before[1];
        mdlPing::LossCount = row.before[2];
        for (auto const &[status, ms] : row.replies)
            Tick(Reply(status, ms));
        EXPECT_EQ((std::vector<std::int32_t>{mdlPing::PingCount, mdlPing::SuccessCount,
                                             mdlPing::LossCount}),
                  row.after);
        EXPECT_EQ(f.lblPerformance.Caption(),
                  T(std::string("Results : ") + row.performance + " Loss."));
        EXPECT_EQ(f.List1.ListCount(), int(row.replies.size()));
        EXPECT_EQ(f.lblAverage.Caption(), u"Average Time : 0ms");
    }
}

TEST_F(Window, TickInsideATick)
{
    // A tick that the toolkit delivers while another waits (in a box of the echo) runs in
    // full inside it; each keeps its own reply.
    frmPing &f = *window;
    f.Command1_Click();
    icmp.scripts = {Reply(0, 7), Reply(kLost, 0)}; // the inner echo is answered first
    bool nested = false;
    icmp.onSend = [&] {
        if (nested)
            return;
        nested = true;
        f.Timer1_Timer();
    };
    f.Timer1_Timer();
    EXPECT_EQ(f.List1.ListCount(), 2);
    EXPECT_EQ(f.List1.Item(0), u"Reply from 10.1.2.3\t7 ms\t[ ip success ]");
    EXPECT_EQ(f.List1.Item(1), u"Reply from 10.1.2.3\t0 ms\t[ ip req timed out ]");
    EXPECT_EQ(f.lblPerformance.Caption(), u"Results : 50% Success && 50% Loss.");
}

TEST_F(Window, BannerDoubleClickOpensTheHomePage)
{
    fakes::FakeDesktop desktop;
    frmPing &f = Shown();
    CallLog().clear();
    drive::DoubleClick(f.Image1);
    ASSERT_EQ(shell.requests.size(), std::size_t{1});
    const fakes::ShellRequest &r = shell.requests[0];
    EXPECT_EQ(r.owner, desktop.desktop);
    EXPECT_EQ(r.operation, std::optional<std::string>("Open"));
    EXPECT_EQ(r.file, std::optional<std::string>("https://quintarel.example/"));
    EXPECT_EQ(r.parameters, std::nullopt);
    EXPECT_EQ(r.directory, std::nullopt);
    EXPECT_EQ(r.showCommand, 1);
    EXPECT_EQ(CallLog(), (std::vector<std::string>{
                             "GetDesktopWindow",
                             "ShellExecuteA \"Open\" \"https://quintarel.example/\" null null 1"}));
}

TEST_F(Window, BannerDoubleClickWhilePinging)
{
    frmPing &f = Shown();
    f.Command1_Click();
    Tick(Reply(0, 10));
    Tick(Reply(kLost, 0));
    const qp::Text performance = f.lblPerformance.Caption(), average = f.lblAverage.Caption();
    drive::DoubleClick(f.Image1);
    EXPECT_EQ(shell.requests.size(), std::size_t{1});
    EXPECT_TRUE(f.Timer1.Enabled());
    EXPECT_EQ(f.Command1.Caption(), u"&Stop");
    EXPECT_EQ(mdlPing::PingCount, std::int32_t{2});
    EXPECT_EQ(mdlPing::SuccessCount, std::int32_t{1});
    EXPECT_EQ(mdlPing::LossCount, std::int32_t{1});
    EXPECT_EQ(f.lblPerformance.Caption(), performance);
    EXPECT_EQ(f.lblAverage.Caption(), average);
    EXPECT_EQ(f.TargetAddress, u"10.1.2.3");
    EXPECT_EQ(f.List1.ListCount(), 2);
    Tick(Reply(0, 20));
    EXPECT_EQ(f.List1.ListCount(), 3);
    EXPECT_EQ(f.List1.Item(2), u"Reply from 10.1.2.3\t20 ms\t[ ip success ]");
    EXPECT_EQ(f.lblAverage.Caption(), u"Average Time : 15ms"); // (10 + 20) / 2
}

struct ClicksRow {
    const char *name;
    std::vector<int> atMs; // each click's time stamp, after the first's
    std::size_t requests;
};

void PrintTo(const ClicksRow &row, std::ostream *out)
{
    *out << row.name;
}

class BannerClicks : public fakes::SharedWindowFixture,
                     public ::testing::WithParamInterface<ClicksRow>
{
};

TEST_P(BannerClicks, OpenThePageOnlyAsADoubleClick)
{
    frmPing &f = Shown();
    drive::Clicks(f.Image1, GetParam().atMs);
    drive::ProcessEvents();
    EXPECT_EQ(shell.requests.size(), GetParam().requests);
}

// The last row shows that the system's own double-click is in play: the same two clicks
// closer together open the page.
INSTANTIATE_TEST_SUITE_P(Window, BannerClicks,
                         ::testing::Values(ClicksRow{"one click", {0}, 0},
                                           ClicksRow{"two clicks a second apart", {0, 1000}, 0},
                                           ClicksRow{"two clicks a tenth apart", {0, 100}, 1}));

class FailingShell : public fakes::SharedWindowFixture, public ::testing::WithParamInterface<int>
{
};

TEST_P(FailingShell, IsSilent)
{
    shell.results = {GetParam()};
    frmPing &f = *window;
    f.Image1_DblClick();
    EXPECT_EQ(shell.requests.size(), std::size_t{1});
    EXPECT_TRUE(boxes.boxes.empty());
    // The window goes on working: a session starts and ticks.
    f.Command1_Click();
    Tick(Reply(0, 5));
    EXPECT_EQ(f.List1.Item(0), u"Reply from 10.1.2.3\t5 ms\t[ ip success ]");
    EXPECT_TRUE(boxes.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Window, FailingShell,
                         ::testing::Values(win32::SE_ERR_NOASSOC, // no association
                                           win32::SE_ERR_FNF,     // not found
                                           0));                   // out of memory

struct LookupRow {
    const char *name;
    bool answered; // or no name server's answer, told in a box
};

void PrintTo(const LookupRow &row, std::ostream *out)
{
    *out << row.name;
}

class SlowLookup : public fakes::SharedWindowFixture,
                   public ::testing::WithParamInterface<LookupRow>
{
};

TEST_P(SlowLookup, ShowsTheWaitCursorAndKeepsTheKeys)
{
    if (!GetParam().answered)
        sockets.addresses.reset();
    frmPing &f = Shown(); // the host box has the focus, its text selected
    std::vector<bool> waitDuringLookup, waitInBox;
    // A slow name server holds the lookup, as designed, on the window's thread; the user types on.
    sockets.onLookup = [&] {
        waitDuringLookup.push_back(drive::PointerOver(f.Text1) == drive::Pointer::Wait);
        drive::TypeLater(f.Form(), "ab");
    };
    boxes.onShow = [&] {
        waitInBox.push_back(drive::PointerOver(f.Text1) == drive::Pointer::Wait);
    };
    f.Command1_Click();
    EXPECT_EQ(waitDuringLookup, std::vector<bool>{true});
    // A box waits for the user, under the ordinary pointer.
    EXPECT_EQ(waitInBox, GetParam().answered ? std::vector<bool>{} : std::vector<bool>{false});
    EXPECT_NE(drive::PointerOver(f.Text1), drive::Pointer::Wait);
    EXPECT_EQ(f.Command1.Caption(), u"&Stop");
    EXPECT_EQ(f.Text1.Text(), u"localhost"); // the keys are still waiting
    drive::ProcessEvents();
    // They reach the host box, which kept the focus: they replace its selected text, and the
    // edit ends the session.
    EXPECT_EQ(f.Text1.Text(), u"ab");
    EXPECT_FALSE(f.Timer1.Enabled());
    EXPECT_EQ(f.Command1.Caption(), u"&Ping");
}

INSTANTIATE_TEST_SUITE_P(Window, SlowLookup,
                         ::testing::Values(LookupRow{"an answer at last", true},
                                           LookupRow{"no answer", false}));

TEST_F(Window, BannerShowsItIsALink)
{
    frmPing &f = Shown();
    drive::Hover(f.Image1);
    EXPECT_EQ(drive::PointerOver(f.Image1), drive::Pointer::PointingHand);
    EXPECT_EQ(drive::ToolTipShown(f.Image1), u"Double-click to open the maker's home page");
    drive::Hover(f.Text1);
    EXPECT_EQ(drive::PointerOver(f.Text1), drive::Pointer::Other);
    EXPECT_TRUE(shell.requests.empty()); // resting on the banner opens nothing
}

struct AccessKeyRow {
    const char *name;
    bool fromTheButton; // or with the focus in the host box already, its text not selected
};

void PrintTo(const AccessKeyRow &row, std::ostream *out)
{
    *out << row.name;
}

class HostAccessKey : public fakes::SharedWindowFixture,
                      public ::testing::WithParamInterface<AccessKeyRow>
{
};

TEST_P(HostAccessKey, SelectsTheWholeText)
{
    frmPing &f = Shown();
    if (GetParam().fromTheButton) {
        drive::Click(f.Command1);
        ASSERT_TRUE(drive::HasFocus(f.Command1));
    } else {
        ASSERT_TRUE(drive::HasFocus(f.Text1));
        f.Text1.SetSelStart(4); // the caret inside the text, nothing selected
    }
    drive::AccessKey(f.Form(), 'i');
    EXPECT_TRUE(drive::HasFocus(f.Text1));
    drive::Type(f.Text1, 'x');
    EXPECT_EQ(f.Text1.Text(), u"x"); // what is typed replaces the whole text
}

INSTANTIATE_TEST_SUITE_P(Window, HostAccessKey,
                         ::testing::Values(AccessKeyRow{"from the button", true},
                                           AccessKeyRow{"in the host box already", false}));

} // namespace
