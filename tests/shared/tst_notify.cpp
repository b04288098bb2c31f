// The window's notifications through the notification seam's call log, its pauses through the
// clock seam, and its settings through the settings-file seam: sessions of answered, lost and
// paused ticks with what each must ask of the desktop, and never a message box.
#include "app/CommandLine.h"
#include "app/Startup.h"
#include "net/mdlPing.h"
#include "platform/toolkit/listtext.h"
#include "platform/win32/clock.h"
#include "session/SessionCsv.h"
#include "tests/support/details_peek.h"
#include "tests/support/drive.h"
#include "tests/support/session.h"
#include "tests/support/window_shared.h"
#include "ui/frmDetails.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr std::int32_t kTimedOut = 11010;
constexpr std::int64_t kTickUs = 750'000;

class NotifyWindow : public fakes::SharedWindowFixture
{
protected:
    fakes::ManualClock clock;

    frmPing &Ready()
    {
        frmPing &f = Shown();
        f.Record.SetClock(clock);
        clock.stepUs = 0;
        return f;
    }

    // One tick `afterUs` after the last on both clocks, answered or lost.
    void TickAfter(std::int64_t afterUs, bool answered)
    {
        clock.utcUs += afterUs;
        clock.steadyUs += afterUs;
        Tick(answered ? fakes::Reply(0, 4) : fakes::Reply(kTimedOut, 0));
    }

    // hh:mm:ss of the local time at `utcUs`, as a notice names it.
    static std::string Clock(std::int64_t utcUs)
    {
        const std::string iso =
            SessionCsv::LocalTimeText(utcUs, toolkit::LocalTimeAt(utcUs / 1000).offsetMinutes);
        return iso.substr(iso.find('T') + 1, 8);
    }
};

struct SessionRow {
    std::string name;
    bool on;
    int downAfter, upAfter;
    // One letter a step: a answered, l lost, P ten seconds in which no tick came, S Stop.
    std::string steps;
    // What the seam was asked after Ping; @N is the local time of tick N (from 0).
    std::vector<std::string> calls;
    std::size_t outages;
};

TEST_F(NotifyWindow, SessionsTellTheirChanges)
{
    const std::string who = "localhost (10.1.2.3)";
    const std::vector<SessionRow> rows{
        {"off: nothing asked, the outage still kept", false, 3, 2, "aalllaa", {}, 1},
        {"down and up",
         true,
         3,
         2,
         "aalllaa",
         {"tip " + who + ": up", "tip " + who + ": down",
          "tell localhost is down | " + who + " is down since @2, after 3 lost echoes.",
          "tip " + who + ": up",
          "tell localhost is up again | " + who +
              " answers again since @5, after an outage of 2 s."},
         1},
        {"starts down, then Stop in the middle of the outage",
         true,
         2,
         2,
         "llaS",
         {"tip " + who + ": down",
          "tell localhost is down | " + who + " is down since @0, after 2 lost echoes.",
          "tip " + who + ": stopped"},
         1},
        {"N = 1",
         true,
         1,
         1,
         "al",
         {"tip " + who + ": up", "tip " + who + ": down",
          "tell localhost is down | " + who + " is down since @1, after 1 lost echo."},
         1},
        // A night of sleep is no outage: the ticks after it answer, and none is lost.
        {"a pause while answering", true, 1, 1, "aPa", {"tip " + who + ": up"}, 0},
        {"a pause inside an outage: one outage, told once",
         true,
         2,
         2,
         "llPlaa",
         {"tip " + who + ": down",
          "tell localhost is down | " + who + " is down since @0, after 2 lost echoes.",
          "tip " + who + ": up",
          "tell localhost is up again | " + who +
              " answers again since @3, after an outage of 2 s."},
         1},
    };
    for (const SessionRow &r : rows) {
        SCOPED_TRACE(r.name + " (" + r.steps + ")");
        TearDownWindow();
        SetUpWindow();
        frmPing &f = Ready();
        f.SetThresholds(r.downAfter, r.upAfter);
        f.SetNotify(r.on);
        drive::Click(f.Command1);
        notices.calls.clear();
        notices.kinds.clear();
        std::vector<std::int64_t> tickUtc;
        std::int64_t wait = 0;
        for (const char step : r.steps) {
            if (step == 'P') {
                wait += 10'000'000;
            } else if (step == 'S') {
                drive::Click(f.Command1);
            } else {
                TickAfter(tickUtc.empty() ? 0 : wait + kTickUs, step == 'a');
                tickUtc.push_back(clock.utcUs);
                wait = 0;
            }
        }
        std::vector<std::string> expected;
        for (std::string call : r.calls) {
            const std::size_t at = call.find('@');
            if (at != std::string::npos)
                call.replace(at, 2, Clock(tickUtc[std::size_t(call[at + 1] - '0')]));
            expected.push_back(call);
        }
        EXPECT_EQ(notices.calls, expected);
        // Each change told as what it is: down a warning, up again news.
        std::vector<toolkit::NoticeKind> kinds;
        for (const std::string &call : expected)
            if (call.rfind("tell ", 0) == 0)
                kinds.push_back(call.find(" is down | ") != std::string::npos
                                    ? toolkit::NoticeKind::Down
                                    : toolkit::NoticeKind::Up);
        EXPECT_EQ(notices.kinds, kinds);
        EXPECT_EQ(f.Watch.Outages().size(), r.outages);
        EXPECT_TRUE(boxes.boxes.empty()); // never a box
        // The designed counters go on as designed: each tick one echo, none for a pause.
        EXPECT_EQ(mdlPing::PingCount, std::int32_t(tickUtc.size()));
        EXPECT_EQ(f.Record.size(), tickUtc.size());
    }
}

struct GapRow {
    std::string name;
    std::int64_t steadyGapUs, utcGapUs;
    std::optional<std::int64_t> pauseUs;
};

// Only the monotonic clock tells a pause: more than three intervals after the tick before.
// The wall clock set back or forward changes nothing.
TEST_F(NotifyWindow, PausesTakenFromTheMonotonicClock)
{
    const std::vector<GapRow> rows{
        {"the rhythm", kTickUs, kTickUs, std::nullopt},
        {"three intervals late is still no pause", 3 * kTickUs, 3 * kTickUs, std::nullopt},
        {"a microsecond more is one", 3 * kTickUs + 1, 3 * kTickUs + 1, 2 * kTickUs + 1},
        {"stopped for ten seconds", 10'750'000, 10'750'000, 10'000'000},
        {"the wall clock set back an hour", kTickUs, -3600'000'000LL, std::nullopt},
        {"the wall clock set forward a day", kTickUs, 86400'000'000LL, std::nullopt},
        {"asleep while the wall clock went back", 3600'000'000LL, -kTickUs,
         3600'000'000LL - kTickUs},
    };
    for (const GapRow &r : rows) {
        SCOPED_TRACE(r.name);
        TearDownWindow();
        SetUpWindow();
        frmPing &f = Ready();
        f.SetThresholds(1, 1);
        f.SetNotify(true);
        drive::Click(f.Command1);
        TickAfter(0, true);
        clock.utcUs += r.utcGapUs;
        clock.steadyUs += r.steadyGapUs;
        Tick(fakes::Reply(0, 4));
        ASSERT_EQ(f.Record.size(), std::size_t{2});
        if (r.pauseUs) {
            ASSERT_EQ(f.Record.Pauses().size(), std::size_t{1});
            EXPECT_EQ(f.Record.Pauses()[0].before, std::size_t{1});
            EXPECT_EQ(f.Record.Pauses()[0].lengthUs, *r.pauseUs);
        } else {
            EXPECT_TRUE(f.Record.Pauses().empty());
        }
        EXPECT_EQ(mdlPing::LossCount, 0);
        EXPECT_EQ(f.List1.ListCount(), 2);
        EXPECT_TRUE(f.Watch.Outages().empty());
        for (const std::string &call : notices.calls)
            EXPECT_EQ(call.rfind("tell", 0), std::string::npos) << call;
    }
}

// The session's own clock: a suspend moves only the clock that counts the machine's sleep (the
// monotonic clock stood still meanwhile, and the wall clock is no judge), and it is a pause too.
TEST_F(NotifyWindow, SuspendTakenFromTheClockThatCountsSleep)
{
    class SuspendClock final : public win32::ClockApi
    {
    public:
        std::int64_t us = 40'000'000;
        std::int64_t SuspendCountingMicroseconds() override { return us; }
    };
    struct SuspendRow {
        std::string name;
        std::int64_t asleepUs; // between the two ticks
        std::optional<std::int64_t> pauseUs;
    };
    const std::vector<SuspendRow> rows{
        {"the rhythm", kTickUs, std::nullopt},
        {"a night suspended", 8 * 3600'000'000LL, 8 * 3600'000'000LL - kTickUs},
    };
    for (const SuspendRow &r : rows) {
        SCOPED_TRACE(r.name);
        TearDownWindow();
        SetUpWindow();
        SuspendClock suspend;
        win32::ClockApi *previous = win32::InstallClockApi(&suspend);
        frmPing &f = Shown(); // the session's real clocks, over the seam
        f.SetThresholds(1, 1);
        f.SetNotify(true);
        drive::Click(f.Command1);
        Tick(fakes::Reply(0, 4));
        suspend.us += r.asleepUs;
        Tick(fakes::Reply(0, 4));
        win32::InstallClockApi(previous);
        ASSERT_EQ(f.Record.size(), std::size_t{2});
        EXPECT_EQ(f.Record[1].SentSteadyUs() - f.Record[0].SentSteadyUs(), r.asleepUs);
        if (r.pauseUs) {
            ASSERT_EQ(f.Record.Pauses().size(), std::size_t{1});
            EXPECT_EQ(f.Record.Pauses()[0].lengthUs, *r.pauseUs);
        } else {
            EXPECT_TRUE(f.Record.Pauses().empty());
        }
        EXPECT_EQ(mdlPing::LossCount, 0);
        EXPECT_TRUE(f.Watch.Outages().empty());
        for (const std::string &call : notices.calls)
            EXPECT_EQ(call.rfind("tell", 0), std::string::npos) << call;
    }
}

// The check item's state and the thresholds last: each change is written to the settings
// file whole. The first write that fails is told in one box titled "Ping", with the reason;
// the later ones of the run are not told again, and the window goes on with its choices.
TEST_F(NotifyWindow, SettingsRememberedAndAFailureToldOnce)
{
    frmPing &f = Ready();
    f.SetNotify(true);
    f.SetThresholds(5, 120);
    ASSERT_EQ(settingsFile.writes.size(), std::size_t{2});
    EXPECT_EQ(settingsFile.writes[1], "[notify]\nenabled = true\ndown_after = 5\nup_after = 99\n"
                                      "\n[details]\nspan = 10min\n");
    EXPECT_EQ(notices.calls, std::vector<std::string>{"on Quintarel Ping"});
    EXPECT_TRUE(boxes.boxes.empty());
    settingsFile.writeFailure = "Read-only file system";
    f.SetNotify(false);
    EXPECT_EQ(settingsFile.writes.size(), std::size_t{3});
    EXPECT_EQ(notices.calls.back(), "off");
    EXPECT_FALSE(f.NotifyOn());
    ASSERT_EQ(boxes.boxes.size(), std::size_t{1});
    EXPECT_EQ(boxes.boxes[0].title, u"Ping");
    EXPECT_EQ(boxes.boxes[0].style, toolkit::vbExclamation);
    EXPECT_EQ(boxes.boxes[0].prompt, u"The settings could not be saved: settings.ini: Read-only "
                                     u"file system. The changes hold until the program ends.");
    // Again, after a write that went: still the one box.
    f.SetThresholds(4, 4);
    settingsFile.writeFailure.clear();
    f.SetThresholds(3, 3);
    settingsFile.writeFailure = "No space left on device";
    f.SetNotify(true);
    EXPECT_EQ(settingsFile.writes.size(), std::size_t{6});
    EXPECT_EQ(f.Watch.GetThresholds().downAfter, 3);
    EXPECT_TRUE(f.NotifyOn());
    EXPECT_EQ(boxes.boxes.size(), std::size_t{1});
}

// At start the window takes what the file says; a file that cannot be read is the defaults,
// with no box.
TEST_F(NotifyWindow, StartTakesTheFile)
{
    struct StartRow {
        std::string name;
        std::optional<std::string> text;
        bool on;
        int down, up;
    };
    const std::vector<StartRow> rows{
        {"no file", std::nullopt, false, 3, 2},
        {"preset", "[notify]\nenabled = true\ndown_after = 4\nup_after = 1\n", true, 4, 1},
        {"garbage", std::string("\x01\x02\xff", 3), false, 3, 2},
        {"out of range", "[notify]\ndown_after = 1000\nup_after = -1\n", false, 99, 1},
    };
    for (const StartRow &r : rows) {
        SCOPED_TRACE(r.name);
        settingsFile.text = r.text;
        notices.calls.clear();
        {
            Startup start(std::nullopt);
            EXPECT_EQ(start.window.NotifyOn(), r.on);
            EXPECT_EQ(start.window.Prefs.downAfter, r.down);
            EXPECT_EQ(start.window.Prefs.upAfter, r.up);
            EXPECT_EQ(start.window.Watch.GetThresholds().downAfter, r.down);
        }
        const std::vector<std::string> onAndOff{"on Quintarel Ping", "off"};
        EXPECT_EQ(notices.calls, r.on ? onAndOff : std::vector<std::string>());
        EXPECT_TRUE(settingsFile.writes.empty()); // reading writes nothing
        EXPECT_TRUE(boxes.boxes.empty());
    }
}

// At start the window asks each echo for the file's [ping], each option the command line gave
// winning; the settings it keeps (and saves) are the file's own.
TEST_F(NotifyWindow, StartAsksTheFilesProbeUnderTheCommandLines)
{
    struct Row {
        std::string name;
        std::optional<std::string> text;
        std::vector<std::string> arguments;
        int timeoutMs, size;
        std::optional<std::int64_t> count;
    };
    const std::vector<Row> rows{
        {"neither", std::nullopt, {}, 255, 9, std::nullopt},
        {"the file's", "[ping]\ntimeout_ms = 1000\nsize = 1400\n", {}, 1000, 1400, std::nullopt},
        {"the command line's", std::nullopt, {"--timeout", "300", "-c", "5"}, 300, 9, 5},
        {"the command line over the file",
         "[ping]\ntimeout_ms = 1000\nsize = 1400\n",
         {"--timeout=300"},
         300,
         1400,
         std::nullopt},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        settingsFile.text = r.text;
        const CommandLine::Outcome o = CommandLine::Read(r.arguments);
        ASSERT_TRUE(o.openWindow) << o.error;
        Startup start(std::nullopt, {}, o.probe, o.set);
        const Probe &asked = start.window.AskedProbe();
        EXPECT_EQ(asked.timeoutMs, r.timeoutMs);
        EXPECT_EQ(asked.size, r.size);
        EXPECT_EQ(asked.count, r.count);
        EXPECT_EQ(asked.Designed(), !r.text && r.arguments.empty());
        std::vector<std::string> notes;
        EXPECT_EQ(start.window.Prefs.probe,
                  Settings::Parse(r.text.value_or(std::string()), notes).probe);
    }
    EXPECT_TRUE(settingsFile.writes.empty());
}

// The check item of the list's menu turns them on and off, shows which, and is remembered.
TEST_F(NotifyWindow, CheckItemTurnsThemOnAndOff)
{
    frmPing &f = Ready();
    const qp::Text item = u"&Notify when the host goes down or comes back";
    EXPECT_FALSE(drive::MenuItemChecked(f.List1, item));
    ASSERT_TRUE(drive::ChooseMenuItem(f.List1, item));
    EXPECT_TRUE(drive::MenuItemChecked(f.List1, item));
    EXPECT_TRUE(f.NotifyOn());
    ASSERT_TRUE(drive::ChooseMenuItem(f.List1, item));
    EXPECT_FALSE(drive::MenuItemChecked(f.List1, item));
    EXPECT_EQ(notices.calls, (std::vector<std::string>{"on Quintarel Ping", "off"}));
    ASSERT_EQ(settingsFile.writes.size(), std::size_t{2});
    EXPECT_NE(settingsFile.writes[0].find("enabled = true\n"), std::string::npos);
    EXPECT_NE(settingsFile.writes[1].find("enabled = false\n"), std::string::npos);
    EXPECT_TRUE(boxes.boxes.empty());
}

// The Details window's copy of the check item, the two thresholds and the session's outages:
// each in step with the menu and the window, each choice remembered.
TEST_F(NotifyWindow, DetailsWindowTurnsThemAndListsTheOutages)
{
    frmPing &f = Ready();
    ASSERT_TRUE(drive::ChooseMenuItem(f.List1, frmPing::kDetailsItem));
    ASSERT_TRUE(f.Details);
    frmDetails &d = *f.Details;
    EXPECT_FALSE(d.chkNotify.Value());
    EXPECT_EQ(d.cboDownAfter.ListIndex(), 2); // 3
    EXPECT_EQ(d.cboUpAfter.ListIndex(), 1);   // 2

    drive::Click(d.chkNotify);
    EXPECT_TRUE(f.NotifyOn());
    EXPECT_TRUE(drive::MenuItemChecked(f.List1, frmPing::kNotifyItem));
    drive::Choose(d.cboDownAfter, 1);
    drive::Choose(d.cboUpAfter, 0);
    EXPECT_EQ(f.Watch.GetThresholds().downAfter, 2);
    EXPECT_EQ(f.Watch.GetThresholds().upAfter, 1);
    ASSERT_FALSE(settingsFile.writes.empty());
    EXPECT_EQ(settingsFile.writes.back(), "[notify]\nenabled = true\ndown_after = 2\nup_after = "
                                          "1\n\n[details]\nspan = 10min\n");
    // The menu turns it off; the window's box follows.
    ASSERT_TRUE(drive::ChooseMenuItem(f.List1, frmPing::kNotifyItem));
    EXPECT_FALSE(d.chkNotify.Value());

    // Two losses make an outage, an answer ends it; then one still going, ended by Stop.
    drive::Click(f.Command1);
    TickAfter(0, false);
    const std::int64_t began = clock.utcUs;
    TickAfter(kTickUs, false);
    TickAfter(kTickUs, true);
    const std::int64_t ended = clock.utcUs;
    const auto text = [](const std::string &s) { return qp::Text::FromUtf8(s); };
    ASSERT_EQ(d.lstOutages.ListCount(), 1);
    EXPECT_EQ(d.lstOutages.Item(0),
              text("from " + Clock(began) + " to " + Clock(ended) + "\t2 s\t2 echoes lost"));
    TickAfter(kTickUs, false);
    const std::int64_t second = clock.utcUs;
    TickAfter(kTickUs, false);
    TickAfter(kTickUs, false);
    ASSERT_EQ(d.lstOutages.ListCount(), 2);
    EXPECT_EQ(d.lstOutages.Item(1),
              text("from " + Clock(second) + ", still down\t2 s\t3 echoes lost"));
    clock.utcUs += kTickUs;
    clock.steadyUs += kTickUs;
    drive::Click(f.Command1); // Stop
    f.Details->Refresh();
    EXPECT_EQ(d.lstOutages.Item(1), text("from " + Clock(second) + " to " + Clock(clock.utcUs) +
                                         " (Stop)\t2 s\t3 echoes lost"));
    // A new session lists none.
    drive::Click(f.Command1);
    f.Details->Refresh();
    EXPECT_EQ(d.lstOutages.ListCount(), 0);

    // The span chosen is remembered.
    drive::Choose(d.cboSpan, 2);
    EXPECT_NE(settingsFile.writes.back().find("span = 1h\n"), std::string::npos);
    EXPECT_TRUE(boxes.boxes.empty());
}

// Every line of the Outages list has its pieces in the same columns, however long its first
// piece ("still down", "(Stop)"), so that no piece is drawn over the one before it.
TEST_F(NotifyWindow, OutagesListedInColumns)
{
    frmPing &f = Ready();
    f.ShowDetails();
    ASSERT_TRUE(f.Details);
    toolkit::ListBox &list = f.Details->lstOutages;
    HostWatch::Outage still;
    still.beganUtcUs = clock.utcUs;
    still.lengthUs = 7'000'000;
    still.echoesLost = 10;
    HostWatch::Outage ended = still;
    ended.endedUtcUs = clock.utcUs + 12'000'000;
    ended.lengthUs = 12'000'000;
    HostWatch::Outage stopped = ended;
    stopped.endedByStop = true;
    stopped.lengthUs = (2 * 3600 + 3 * 60) * 1'000'000LL;
    stopped.echoesLost = 9840;
    for (const HostWatch::Outage &o : {still, ended, stopped, still})
        list.AddItem(frmDetails::OutageText(o));
    ASSERT_EQ(list.ListCount(), 4);
    const std::vector<int> first = list.PieceOffsets(0);
    ASSERT_EQ(first.size(), std::size_t{3});
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(list.PieceOffsets(i), first) << list.Item(i).ToUtf8();
}

// The Details window opens where it was left, at the size it had, on a screen, and its place and
// size are remembered when it closes.
TEST_F(NotifyWindow, DetailsWindowPlaceRemembered)
{
    struct PlaceRow {
        std::string name;
        std::optional<Settings::Place> saved;
        std::optional<std::pair<int, int>> at; // where it must open; none: where the system puts it
    };
    const std::vector<PlaceRow> rows{
        {"as left", Settings::Place{40, 50, 640, 610}, std::pair{40, 50}},
        {"as left, sized", Settings::Place{40, 50, 700, 560}, std::pair{40, 50}},
        {"off every screen: not taken", Settings::Place{-30000, -30000, 640, 610}, std::nullopt},
    };
    for (const PlaceRow &r : rows) {
        SCOPED_TRACE(r.name);
        TearDownWindow();
        SetUpWindow();
        frmPing &f = Ready();
        Settings preset;
        preset.detailsPlace = r.saved;
        f.UseSettings(preset);
        ASSERT_TRUE(drive::ChooseMenuItem(f.List1, frmPing::kDetailsItem));
        frmDetails &d = *f.Details;
        const toolkit::Form::Place opened = d.form.Placement();
        if (r.at) {
            EXPECT_EQ(opened.left, r.at->first);
            EXPECT_EQ(opened.top, r.at->second);
            EXPECT_EQ(opened.width, r.saved->width);
            EXPECT_EQ(opened.height, r.saved->height);
        } else {
            EXPECT_GT(opened.left, -30000);
            EXPECT_GT(opened.top, -30000);
        }
        d.form.MoveTo(70, 90);
        d.form.Resize(680, 590); // as the user sizes it
        drive::ProcessEvents();
        const toolkit::Form::Place moved = d.form.Placement();
        EXPECT_EQ(moved.width, 680);
        EXPECT_EQ(moved.height, 590);
        drive::PressKey(d.form, toolkit::Key::Escape);
        EXPECT_FALSE(d.IsOpen());
        ASSERT_FALSE(settingsFile.writes.empty());
        const std::string expected = "left = " + std::to_string(moved.left) +
                                     "\ntop = " + std::to_string(moved.top) +
                                     "\nwidth = " + std::to_string(moved.width) +
                                     "\nheight = " + std::to_string(moved.height) + "\n";
        EXPECT_NE(settingsFile.writes.back().find(expected), std::string::npos)
            << settingsFile.writes.back();
        EXPECT_EQ(moved.left, 70);
        EXPECT_EQ(moved.top, 90);
        EXPECT_TRUE(boxes.boxes.empty());
    }
}

// The chart joins answered times tick to tick, but not across a pause: there it leaves a gap.
TEST_F(NotifyWindow, DetailsChartLeavesAGapAtAPause)
{
    struct GapRow {
        std::string name;
        std::int64_t gapUs; // between the second and third answers
        bool joinedAcross;
    };
    for (const GapRow &r : {GapRow{"the rhythm: joined", kTickUs, true},
                            GapRow{"a pause of ten seconds: a gap", 10'750'000, false}}) {
        SCOPED_TRACE(r.name);
        TearDownWindow();
        SetUpWindow();
        frmPing &f = Ready();
        drive::Click(f.Command1);
        ASSERT_TRUE(drive::ChooseMenuItem(f.List1, frmPing::kDetailsItem));
        frmDetails &d = *f.Details;
        drive::Choose(d.cboSpan, 3); // the whole session
        TickAfter(0, true);
        TickAfter(kTickUs, true);
        TickAfter(r.gapUs, true);
        TickAfter(kTickUs, true);
        ASSERT_EQ(f.Record.Pauses().size(), r.joinedAcross ? std::size_t{0} : std::size_t{1});
        // The columns of the answers before and after the gap, and whether a join spans it.
        const chart::View &v = DetailsPeek::ChartView(d);
        ASSERT_GE(v.columns.size(), std::size_t{2});
        std::vector<int> answeredX;
        for (const chart::Column &c : v.columns)
            if (c.summary.answered)
                answeredX.push_back(c.x);
        ASSERT_GE(answeredX.size(), std::size_t{3});
        const int before = answeredX[answeredX.size() - 3], after = answeredX[answeredX.size() - 2];
        bool across = false, anyJoin = false;
        for (const toolkit::Drawing::Line &l : d.chart.Shown().lines) {
            if (l.colour.red != frmDetails::kAnsweredLine.red ||
                l.colour.blue != frmDetails::kAnsweredLine.blue || l.x1 == l.x2)
                continue;
            anyJoin = true;
            across = across || (l.x1 <= before && l.x2 >= after);
        }
        EXPECT_TRUE(anyJoin); // the answers on either side are still joined among themselves
        EXPECT_EQ(across, r.joinedAcross);
    }
}

} // namespace
