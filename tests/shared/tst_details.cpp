// The Details window driven as a user drives it, over the faked ICMP library: opened from the
// list's menu and from the key, following the session each tick without taking the focus, the
// span chosen from the keyboard, the pointer's readout, and closing with Escape or its box.
#include "net/mdlPing.h"
#include "platform/toolkit/listtext.h"
#include "platform/win32/defaultttl.h"
#include "tests/support/details_peek.h"
#include "tests/support/drive.h"
#include "tests/support/session.h"
#include "tests/support/window_shared.h"

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

using fakes::Reply;

namespace {

constexpr int kTimedOut = 11010;

class Details : public fakes::SharedWindowFixture
{
protected:
    // A session of answered and lost echoes, 30 s apart on the record's clock.
    frmPing &Pinging(const std::vector<std::pair<int, int>> &replies)
    {
        frmPing &f = Shown();
        clock.stepUs = 30'000'000;
        f.Record.SetClock(clock);
        f.Command1_Click();
        for (const auto &[status, ms] : replies)
            Tick(Reply(status, ms));
        return f;
    }

    std::string Figure(const std::u16string &name)
    {
        const auto &names = frmDetails::FigureNames();
        const auto at = std::find(names.begin(), names.end(), qp::Text(name));
        if (at == names.end() || !window->Details)
            return "(none)";
        return window->Details->figures[std::size_t(at - names.begin())]->value.Caption().ToUtf8();
    }

    // The red marks of lost echoes (a run of neighbouring columns makes one).
    static int Marks(const toolkit::Drawing &d)
    {
        const toolkit::Rgb red = frmDetails::kLostMark;
        return int(std::count_if(d.boxes.begin(), d.boxes.end(), [&](const auto &b) {
            return b.colour.red == red.red && b.colour.green == red.green &&
                   b.colour.blue == red.blue;
        }));
    }

    fakes::ManualClock clock;
};

struct OpenRow {
    const char *name;
    std::function<void(frmPing &)> open;
};

void PrintTo(const OpenRow &row, std::ostream *out)
{
    *out << row.name;
}

class DetailsOpen : public Details, public ::testing::WithParamInterface<OpenRow>
{
};

TEST_P(DetailsOpen, ShowsTheSessionAndRaisesTheOpenOne)
{
    frmPing &f = Pinging({{0, 5}, {kTimedOut, 0}, {0, 7}});
    GetParam().open(f);
    ASSERT_TRUE(f.Details);
    frmDetails &d = *f.Details;
    EXPECT_TRUE(d.IsOpen());
    EXPECT_EQ(d.form.Caption(), u"Details - localhost");
    EXPECT_EQ(Figure(u"Sent:"), "3");
    EXPECT_EQ(Figure(u"Answered:"), "2");
    EXPECT_EQ(Figure(u"Lost:"), "1");
    EXPECT_EQ(Figure(u"Minimum:"), "5 ms");
    EXPECT_EQ(Figure(u"Maximum:"), "7 ms");
    EXPECT_EQ(Figure(u"Jitter:"), "2.000 ms"); // a mean, never read as a whole-ms time
    EXPECT_EQ(Figure(u"Lost by status:"), "ip req timed out 1");
    EXPECT_EQ(Marks(d.chart.Shown()), 1);
    EXPECT_TRUE(drive::IsActive(d.form));
    // The main window in front again; asking once more brings back the same window.
    f.Form().BringToFront();
    drive::ProcessEvents();
    const frmDetails *first = f.Details.get();
    GetParam().open(f);
    EXPECT_EQ(f.Details.get(), first);
    EXPECT_TRUE(d.IsOpen());
    EXPECT_TRUE(drive::IsActive(d.form));
    EXPECT_TRUE(boxes.boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Details, DetailsOpen,
                         ::testing::Values(OpenRow{"from the list's menu",
                                                   [](frmPing &f) {
                                                       ASSERT_TRUE(drive::ChooseMenuItem(
                                                           f.List1, frmPing::kDetailsItem));
                                                   }},
                                           OpenRow{"with the key", [](frmPing &f) {
                                                       drive::PressKey(f.Form(),
                                                                       frmPing::kDetailsKey);
                                                   }}));

TEST_F(Details, NoAnswerReadsADash)
{
    frmPing &f = Pinging({{kTimedOut, 0}});
    f.ShowDetails();
    const std::string dash = "\u2013";
    for (const char16_t *name :
         {u"Minimum:", u"Average:", u"Maximum:", u"Mdev:", u"Jitter:", u"95th percentile:"})
        EXPECT_EQ(Figure(name), dash) << qp::Text(name).ToUtf8();
    EXPECT_EQ(Figure(u"Sent:"), "1");
    EXPECT_EQ(Figure(u"Loss, session:"), "100%");
}

// The late answers to timed-out echoes, where the platform tells them ("–" where it does not),
// and the probe each echo asks, with the system's TTL where the probe sets none.
TEST_F(Details, LateAnswersAndTheProbe)
{
    struct Ttl final : win32::DefaultTtlApi {
        std::optional<int> DefaultTtl() override { return 64; }
    } ttl;
    win32::DefaultTtlApi *previous = win32::InstallDefaultTtlApi(&ttl);
    frmPing &f = Pinging({{0, 5}, {kTimedOut, 0}, {kTimedOut, 0}, {0, 7}});
    f.ShowDetails();
    const bool told = mdlPing::TellsLateAnswers();
    EXPECT_EQ(Figure(u"Late:"), told ? "0" : "\u2013");
    EXPECT_EQ(Figure(u"Probe:"), "9 bytes every 750 ms, time-out 255 ms, TTL 64");
    f.Record.AddLate(1, 312'000);
    f.Record.AddLate(2, 280'500);
    f.Details->Refresh();
    EXPECT_EQ(Figure(u"Late:"), told ? "2, up to 312 ms" : "\u2013");
    Probe p;
    p.timeoutMs = 1000;
    p.intervalMs = 200;
    p.dontFragment = true;
    p.count = 5;
    f.UseProbe(p);
    f.Details->Refresh();
    EXPECT_EQ(Figure(u"Probe:"),
              "9 bytes every 200 ms, time-out 1000 ms, TTL 64, don't fragment, 5 echoes");
    win32::InstallDefaultTtlApi(previous);
}

TEST_F(Details, FollowsEachTickWithoutTakingTheFocus)
{
    frmPing &f = Pinging({{0, 5}});
    f.ShowDetails();
    frmDetails &d = *f.Details;
    f.Form().BringToFront();
    drive::Click(f.Text1);
    drive::ProcessEvents();
    ASSERT_TRUE(drive::HasFocus(f.Text1));
    Tick(Reply(kTimedOut, 0));
    Tick(Reply(0, 9));
    drive::ProcessEvents();
    EXPECT_EQ(Figure(u"Sent:"), "3");
    EXPECT_EQ(Figure(u"Maximum:"), "9 ms");
    EXPECT_EQ(Figure(u"Loss, session:"), "33.3%");
    EXPECT_EQ(Marks(d.chart.Shown()), 1);
    EXPECT_EQ(DetailsPeek::ChartView(d).columns.size(), std::size_t{3});
    EXPECT_TRUE(drive::HasFocus(f.Text1));
    EXPECT_TRUE(drive::IsActive(f.Form()));
    EXPECT_TRUE(d.IsOpen());
}

struct SpanRow {
    const char *name;
    int index;
    std::size_t inView;  // of ten echoes 30 s apart
    std::int64_t axisUs; // the span the axis shows
};

void PrintTo(const SpanRow &row, std::ostream *out)
{
    *out << row.name;
}

class DetailsSpan : public Details, public ::testing::WithParamInterface<SpanRow>
{
};

TEST_P(DetailsSpan, ShowsTheChosenSpan)
{
    frmPing &f = Pinging(
        {{0, 1}, {0, 2}, {0, 3}, {0, 4}, {0, 5}, {0, 6}, {0, 7}, {0, 8}, {0, 9}, {kTimedOut, 0}});
    f.ShowDetails();
    frmDetails &d = *f.Details;
    drive::Choose(d.cboSpan, GetParam().index);
    EXPECT_EQ(d.cboSpan.ListIndex(), GetParam().index);
    const chart::View &v = DetailsPeek::ChartView(d);
    EXPECT_EQ(v.end - v.first, GetParam().inView);
    // The longest answered time in view sets the scale.
    const std::int64_t longest = GetParam().inView >= 3 ? 9000 : 0;
    if (longest) {
        EXPECT_GE(v.topUs, longest);
    }
    EXPECT_EQ(v.toSteadyUs - v.fromSteadyUs, GetParam().axisUs);
}

// The session is 4.5 min old: ten minutes and an hour end their axis at the next whole step
// past it (2 min steps: 6 min), not at the span's end, where it would fill a sliver.
INSTANTIATE_TEST_SUITE_P(Details, DetailsSpan,
                         ::testing::Values(SpanRow{"one minute", 0, 3, 60'000'000},
                                           SpanRow{"ten minutes", 1, 10, 360'000'000},
                                           SpanRow{"one hour", 2, 10, 360'000'000},
                                           SpanRow{"the whole session", 3, 10, 270'000'000}));

// Tall spans are drawn as boxes that neighbouring columns share: the answered colour must
// cover each column's span exactly, not a pixel more or less; a column of more than a few
// answered times is its median's one pixel, its span drawn as spread behind it.
TEST_F(Details, AnsweredSpansAreDrawnExactly)
{
    frmPing &f = Shown();
    f.Record.Start(u"localhost", u"10.1.2.3");
    for (std::int64_t i = 0; i < 2000; ++i) {
        const bool lost = i % 37 == 36 || (i > 1200 && i < 1300); // an outage too
        const std::int32_t us = std::int32_t(200 + (i * 7919) % 30'000 + (i / 500) * 1000);
        f.Record.Append({fakes::kStartUtcUs + i * 750'000, fakes::kStartSteadyUs + i * 750'000},
                        lost ? 0 : us / 1000, lost ? kTimedOut : 0,
                        lost ? std::optional<std::int32_t>() : us);
    }
    f.ShowDetails();
    frmDetails &d = *f.Details;
    drive::Choose(d.cboSpan, 3); // the whole session: many echoes a column
    const chart::View &v = DetailsPeek::ChartView(d);
    const int width = d.chart.PixelWidth(), height = d.chart.PixelHeight();
    std::vector<int> drawn(std::size_t(width * height), 0), wanted(drawn.size(), 0);
    const toolkit::Rgb blue = frmDetails::kAnsweredLine;
    for (const toolkit::Drawing::Box &b : d.chart.Shown().boxes) {
        if (b.colour.red != blue.red || b.colour.green != blue.green || b.colour.blue != blue.blue)
            continue;
        for (int x = b.left; x < b.left + b.width; ++x)
            for (int y = b.top; y < b.top + b.height; ++y)
                ++drawn[std::size_t(y * width + x)];
    }
    std::size_t answeredColumns = 0;
    for (const chart::Column &c : v.columns) {
        if (!c.summary.answered)
            continue;
        if (c.smoke) {
            wanted[std::size_t(c.y50 * width + c.x)] = 1;
            continue;
        }
        ++answeredColumns;
        for (int y = c.yMax; y <= c.yMin; ++y)
            wanted[std::size_t(y * width + c.x)] = 1;
    }
    EXPECT_GT(answeredColumns, std::size_t{100});
    EXPECT_EQ(drawn, wanted); // each pixel once, where a span is
    EXPECT_GE(Marks(d.chart.Shown()), 1);
}

TEST_F(Details, ReadoutTellsTheEchoUnderThePointer)
{
    frmPing &f = Pinging({{0, 5}, {kTimedOut, 0}, {0, 7}});
    f.ShowDetails();
    frmDetails &d = *f.Details;
    const chart::View &v = DetailsPeek::ChartView(d);
    ASSERT_EQ(v.columns.size(), std::size_t{3});
    const std::string clock =
        chart::ClockText(f.Record[1].SentUtcUs(),
                         toolkit::LocalTimeAt(f.Record[1].SentUtcUs() / 1000).offsetMinutes)
            .ToUtf8();
    drive::HoverAt(d.chart, v.columns[1].x, v.top + 20);
    EXPECT_EQ(d.lblReadout.Caption().ToUtf8(), clock + "  lost: ip req timed out");
    drive::HoverAt(d.chart, v.columns[2].x, v.top + 20);
    EXPECT_NE(d.lblReadout.Caption().ToUtf8().find("  7 ms"), std::string::npos)
        << d.lblReadout.Caption().ToUtf8();
}

// Without a mouse: the chart takes the focus and the arrow keys, Home and End walk its
// columns, the readout telling each one's echoes.
TEST_F(Details, KeyboardWalksTheChart)
{
    frmPing &f = Pinging({{0, 5}, {kTimedOut, 0}, {0, 7}});
    f.ShowDetails();
    frmDetails &d = *f.Details;
    auto readoutOf = [&](std::size_t echo) {
        const std::int64_t utc = f.Record[echo].SentUtcUs();
        return chart::ClockText(utc, toolkit::LocalTimeAt(utc / 1000).offsetMinutes).ToUtf8();
    };
    drive::ProcessEvents(); // the window active
    drive::Click(d.chart);
    ASSERT_TRUE(drive::HasFocus(d.chart));
    struct Step {
        toolkit::Key key;
        std::size_t echo;
        const char *says;
    };
    for (const Step &s :
         {Step{toolkit::Key::Left, 2, "  7 ms"}, // the first: the newest
          Step{toolkit::Key::Left, 1, "  lost: ip req timed out"},
          Step{toolkit::Key::Home, 0, "  5 ms"},
          Step{toolkit::Key::Left, 0, "  5 ms"}, // no further
          Step{toolkit::Key::Right, 1, "  lost: ip req timed out"},
          Step{toolkit::Key::End, 2, "  7 ms"}, Step{toolkit::Key::Right, 2, "  7 ms"}}) {
        SCOPED_TRACE(int(s.key));
        drive::PressKey(d.form, s.key);
        EXPECT_EQ(d.lblReadout.Caption().ToUtf8(), readoutOf(s.echo) + s.says);
        EXPECT_TRUE(d.IsOpen());
    }
    // The cursor stays on its echo as the session goes on.
    Tick(Reply(0, 9));
    EXPECT_EQ(d.lblReadout.Caption().ToUtf8(), readoutOf(2) + "  7 ms");
    EXPECT_TRUE(drive::HasFocus(d.chart));
}

// The cursor's echo left behind by the span: the cursor goes to the oldest column in view and
// the readout tells that one, never a time out of view; it stays there when the span widens.
TEST_F(Details, CursorLeftBehindTakesTheOldestColumnInView)
{
    frmPing &f = Pinging({{0, 5}, {0, 6}, {0, 7}});
    f.ShowDetails();
    frmDetails &d = *f.Details;
    drive::Choose(d.cboSpan, 0); // one minute: three echoes 30 s apart
    drive::ProcessEvents();
    drive::Click(d.chart);
    drive::PressKey(d.form, toolkit::Key::Home);
    const auto clockOf = [&](std::size_t echo) {
        const std::int64_t utc = f.Record[echo].SentUtcUs();
        return chart::ClockText(utc, toolkit::LocalTimeAt(utc / 1000).offsetMinutes).ToUtf8();
    };
    EXPECT_EQ(d.lblReadout.Caption().ToUtf8(), clockOf(0) + "  5 ms");
    for (int ms : {8, 9, 4}) {
        Tick(Reply(0, ms));
        const chart::View &v = DetailsPeek::ChartView(d);
        EXPECT_EQ(d.lblReadout.Caption().ToUtf8().substr(0, 8), clockOf(v.columns[0].first))
            << "the oldest in view, after " << ms;
    }
    const std::size_t oldest = DetailsPeek::ChartView(d).columns[0].first;
    ASSERT_GT(oldest, std::size_t{0});
    drive::Choose(d.cboSpan, 1); // ten minutes: every echo in view again
    EXPECT_EQ(d.lblReadout.Caption().ToUtf8().substr(0, 8), clockOf(oldest));
    drive::Click(d.chart); // the focus back from the span's box
    drive::PressKey(d.form, toolkit::Key::Right);
    EXPECT_EQ(d.lblReadout.Caption().ToUtf8().substr(0, 8), clockOf(oldest + 1));
}

// The window laid out at any size it can take: every control inside the client area, none
// over another, the chart growing with the window and taking what it gives.
TEST(DetailsArrangement, EveryControlFitsAndNoneOverlaps)
{
    struct Row {
        const char *name;
        int width, height;
        int chartWidth, chartHeight; // pixels
    };
    const int w = frmDetails::kDesignedWidth, h = frmDetails::kDesignedHeight;
    const int leastW = frmDetails::kLeastWidth, leastH = frmDetails::kLeastHeight;
    for (const Row &r :
         {Row{"as designed", w, h, w - 16, 264}, Row{"larger", 1200, 900, 1200 - 16, 264 + 900 - h},
          Row{"a little lower: the outages give way", w, h - 40, w - 16, 264},
          Row{"narrow: two columns", 520, 560, 520 - 16, -1},
          Row{"the least", leastW, leastH, leastW - 16, 100},
          Row{"below the least: the least", 200, 100, leastW - 16, 100}}) {
        SCOPED_TRACE(r.name);
        const frmDetails::Arrangement a = frmDetails::Arrange(r.width, r.height);
        const int width = std::max(r.width, leastW) * 15, height = std::max(r.height, leastH) * 15;
        const std::vector<toolkit::Twips> all = a.All();
        ASSERT_EQ(all.size(), 2 * frmDetails::FigureNames().size() + 13);
        for (std::size_t i = 0; i < all.size(); ++i) {
            const toolkit::Twips &t = all[i];
            EXPECT_GE(t.left, 0) << i;
            EXPECT_GE(t.top, 0) << i;
            EXPECT_LE(t.left + t.width, width) << i;
            EXPECT_LE(t.top + t.height, height) << i;
            for (std::size_t k = i + 1; k < all.size(); ++k) {
                const toolkit::Twips &u = all[k];
                const bool apart = t.left + t.width <= u.left || u.left + u.width <= t.left ||
                                   t.top + t.height <= u.top || u.top + u.height <= t.top;
                EXPECT_TRUE(apart) << i << " over " << k;
            }
        }
        EXPECT_EQ(a.chart.width, r.chartWidth * 15);
        if (r.chartHeight > 0) {
            EXPECT_EQ(a.chart.height, r.chartHeight * 15);
        }
    }
    // As designed: the chart where it always was.
    const toolkit::Twips designed = frmDetails::Arrange(w, h).chart;
    EXPECT_EQ(designed.left, 8 * 15);
    EXPECT_EQ(designed.top, 206 * 15);
}

// Where the window opens beside the main one: on a side with room for it, shrunk to the room of
// one with room for its least size, over the main window only when no side has that; always
// inside the screen's area.
TEST(DetailsBeside, OpensBesideTheMainWindowInsideTheArea)
{
    using Place = frmDetails::Place;
    struct Row {
        const char *name;
        Place main, area;
        Place expected;
    };
    const Place frame{0, 0, 650, 640}, least{0, 0, 440, 480};
    const std::vector<Row> rows{
        {"room on the right", {100, 100, 450, 380}, {0, 0, 1920, 1080}, {558, 100, 650, 640}},
        {"moved up to stay on the screen",
         {100, 600, 450, 380},
         {0, 0, 1920, 1080},
         {558, 440, 650, 640}},
        {"room on the left only", {1300, 50, 450, 380}, {0, 0, 1920, 1080}, {642, 50, 650, 640}},
        {"room below only", {0, 0, 900, 300}, {0, 0, 1000, 1000}, {0, 308, 650, 640}},
        {"a smaller room on the right: shrunk",
         {0, 0, 450, 380},
         {0, 0, 960, 540},
         {458, 0, 502, 540}},
        {"no room anywhere: at the right edge",
         {0, 0, 450, 380},
         {0, 0, 800, 600},
         {150, 0, 650, 600}},
        {"an area that does not start at 0",
         {1930, 30, 450, 380},
         {1920, 24, 1920, 1056},
         {2388, 30, 650, 640}},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        const Place at = frmDetails::Beside(r.main, frame, r.area, least);
        EXPECT_EQ(at.left, r.expected.left);
        EXPECT_EQ(at.top, r.expected.top);
        EXPECT_EQ(at.width, r.expected.width);
        EXPECT_EQ(at.height, r.expected.height);
        EXPECT_GE(at.left, r.area.left);
        EXPECT_GE(at.top, r.area.top);
        EXPECT_LE(at.left + at.width, r.area.left + r.area.width);
        EXPECT_LE(at.top + at.height, r.area.top + r.area.height);
    }
}

// Opened for the first time, the window stands beside the main one as the screen allows, and
// inside the screen; sized by the user, the chart grows with it.
TEST_F(Details, OpensOnTheScreenBesideTheMainWindowAndGrowsWithItsFrame)
{
    frmPing &f = Pinging({{0, 5}, {kTimedOut, 0}, {0, 7}});
    f.ShowDetails();
    frmDetails &d = *f.Details;
    drive::ProcessEvents();
    const toolkit::Form::Place area = f.Form().WorkArea(), main = f.Form().Frame();
    const toolkit::Form::Place at = d.form.Frame();
    ASSERT_GT(area.width, 0);
    // Where the screen's room puts it, with the wider of the two windows' borders.
    const int bw =
        std::max(main.width - f.Form().Placement().width, at.width - d.form.Placement().width);
    const int bh =
        std::max(main.height - f.Form().Placement().height, at.height - d.form.Placement().height);
    const toolkit::Form::Place wanted = frmDetails::Beside(
        main, {0, 0, frmDetails::kDesignedWidth + bw, frmDetails::kDesignedHeight + bh}, area,
        {0, 0, frmDetails::kLeastWidth + bw, frmDetails::kLeastHeight + bh});
    EXPECT_EQ(at.left, wanted.left);
    EXPECT_EQ(at.top, wanted.top);
    EXPECT_EQ(d.form.Placement().width, wanted.width - bw);
    EXPECT_EQ(d.form.Placement().height, wanted.height - bh);
    EXPECT_GE(at.left, area.left);
    EXPECT_GE(at.top, area.top);
    EXPECT_LE(at.left + at.width, area.left + area.width);
    EXPECT_LE(at.top + at.height, area.top + area.height);
    const bool apart = at.left >= main.left + main.width || at.left + at.width <= main.left ||
                       at.top >= main.top + main.height || at.top + at.height <= main.top;
    const bool roomBeside =
        area.left + area.width - (main.left + main.width) >= frmDetails::kLeastWidth + 16 ||
        area.top + area.height - (main.top + main.height) >= frmDetails::kLeastHeight + 40;
    if (roomBeside) {
        EXPECT_TRUE(apart);
    }
    d.form.Resize(900, 700);
    drive::ProcessEvents();
    EXPECT_EQ(d.form.Placement().width, 900);
    EXPECT_EQ(d.chart.PixelWidth(), 900 - 16);
    EXPECT_EQ(d.chart.PixelHeight(), 264 + 700 - frmDetails::kDesignedHeight);
    // The drawing follows the chart's new size: its axis reaches the new right edge.
    const chart::View &v = DetailsPeek::ChartView(d);
    EXPECT_GT(v.left + v.width, 640);
    EXPECT_EQ(DetailsPeek::ChartView(d).columns.size(), std::size_t{3});
    d.form.Resize(100, 100); // no smaller than the least
    drive::ProcessEvents();
    EXPECT_EQ(d.form.Placement().width, frmDetails::kLeastWidth);
    EXPECT_EQ(d.form.Placement().height, frmDetails::kLeastHeight);
}

struct CloseRow {
    const char *name;
    std::function<void(frmDetails &)> close;
};

void PrintTo(const CloseRow &row, std::ostream *out)
{
    *out << row.name;
}

class DetailsClose : public Details, public ::testing::WithParamInterface<CloseRow>
{
};

TEST_P(DetailsClose, HidesItAndTheSessionGoesOn)
{
    frmPing &f = Pinging({{0, 5}});
    f.ShowDetails();
    frmDetails &d = *f.Details;
    GetParam().close(d);
    EXPECT_FALSE(d.IsOpen());
    // The timer's own ticks may come while the close is processed: the figure stays as it was
    // at the close, whatever the session does meanwhile.
    const std::string atClose = Figure(u"Sent:");
    Tick(Reply(0, 6));
    EXPECT_EQ(Figure(u"Sent:"), atClose); // not followed while closed
    EXPECT_LT(std::stoul(atClose), f.Record.size());
    EXPECT_TRUE(f.Timer1.Enabled());
    f.ShowDetails(); // open again: the figures caught up
    EXPECT_TRUE(d.IsOpen());
    EXPECT_EQ(Figure(u"Sent:"), std::to_string(f.Record.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Details, DetailsClose,
    ::testing::Values(
        CloseRow{"Escape", [](frmDetails &d) { drive::PressKey(d.form, toolkit::Key::Escape); }},
        CloseRow{"the close box", [](frmDetails &d) { drive::CloseBox(d.form); }}));

TEST_F(Details, PingAgainStartsANewChart)
{
    frmPing &f = Pinging({{0, 5}, {kTimedOut, 0}});
    f.ShowDetails();
    frmDetails &d = *f.Details;
    f.Command1_Click(); // Stop
    f.Text1.SetText(u"127.0.0.1");
    f.Command1_Click(); // Ping the new host
    EXPECT_EQ(d.form.Caption(), u"Details - 127.0.0.1");
    EXPECT_EQ(Figure(u"Sent:"), "0");
    EXPECT_TRUE(DetailsPeek::ChartView(d).columns.empty());
    EXPECT_EQ(Marks(d.chart.Shown()), 0);
    Tick(Reply(0, 4));
    EXPECT_EQ(DetailsPeek::ChartView(d).columns.size(), std::size_t{1});
}

// The host text in the title is shown without controls or direction overrides, which could
// disguise it.
TEST_F(Details, TitleWithoutControlsOrOverrides)
{
    frmPing &f = Shown();
    f.Text1.SetText(u"evil\u202Etxt\x1B[0m.exe\u2066");
    f.ShowDetails();
    ASSERT_TRUE(f.Details);
    EXPECT_EQ(f.Details->form.Caption(), u"Details - eviltxt[0m.exe");
}

} // namespace

namespace {

// Looking back and zooming, from the keyboard: each step's span and right edge (from the newest
// echo; none while following), and what the window says of it.
struct LookStep {
    toolkit::Key key;
    toolkit::Modifiers held;
    std::int64_t spanUs;
    std::optional<std::int64_t> backUs; // the view's end before the newest echo; none: live
    int spanIndex;                      // the Span box's
};

class DetailsLook : public Details
{
protected:
    // Half an hour of echoes 30 s apart, the chart focused.
    frmDetails &HalfAnHour()
    {
        std::vector<std::pair<int, int>> replies;
        for (int i = 0; i < 61; ++i)
            replies.push_back({i % 10 == 9 ? kTimedOut : 0, 5 + i % 7});
        frmPing &f = Pinging(replies);
        // No tick of its own from here on: the suite's ticks only, whatever the input takes.
        f.Timer1.SetEnabled(false);
        f.ShowDetails();
        drive::ProcessEvents();
        drive::Click(*&f.Details->chart);
        return *f.Details;
    }
    std::int64_t Newest() { return window->Record[window->Record.size() - 1].SentSteadyUs(); }
    std::string Minutes(std::int64_t steadyUs, const chart::View &v)
    {
        const std::int64_t utc = steadyUs + v.utcMinusSteadyUs;
        return chart::ClockText(utc, toolkit::LocalTimeAt(utc / 1000).offsetMinutes)
            .Left(5)
            .ToUtf8();
    }
    void Expect(frmDetails &d, const LookStep &s)
    {
        const chart::View &v = DetailsPeek::ChartView(d);
        EXPECT_EQ(d.Viewpoint().spanUs, s.spanUs);
        EXPECT_EQ(d.cboSpan.ListIndex(), s.spanIndex);
        ASSERT_EQ(d.Viewpoint().toSteadyUs.has_value(), s.backUs.has_value());
        if (s.backUs) {
            EXPECT_EQ(*d.Viewpoint().toSteadyUs, Newest() - *s.backUs);
            EXPECT_EQ(v.toSteadyUs, Newest() - *s.backUs);
            EXPECT_EQ(d.lblViewing.Caption().ToUtf8(), "viewing " + Minutes(v.fromSteadyUs, v) +
                                                           "\u2013" + Minutes(v.toSteadyUs, v) +
                                                           ", live is " + Minutes(Newest(), v));
        } else {
            EXPECT_EQ(d.lblViewing.Caption().ToUtf8(), "");
            EXPECT_EQ(v.end, window->Record.size());
        }
    }
};

constexpr std::int64_t kMinUs = 60'000'000;

TEST_F(DetailsLook, KeysScrollBackAndEndComesBackToTheNewestEcho)
{
    frmDetails &d = HalfAnHour();
    using toolkit::Key;
    const toolkit::Modifiers none, ctrl{true, false};
    for (const LookStep &s : {LookStep{Key::Left, ctrl, 10 * kMinUs, kMinUs, 1},
                              LookStep{Key::PageUp, none, 10 * kMinUs, 11 * kMinUs, 1},
                              LookStep{Key::Right, ctrl, 10 * kMinUs, 10 * kMinUs, 1},
                              LookStep{Key::PageUp, none, 10 * kMinUs, 20 * kMinUs, 1},
                              LookStep{Key::PageUp, none, 10 * kMinUs, 20 * kMinUs, 1}, // the start
                              LookStep{Key::PageDown, none, 10 * kMinUs, 10 * kMinUs, 1},
                              LookStep{Key::PageDown, none, 10 * kMinUs, 0, 1}, // still back
                              LookStep{Key::Left, ctrl, 10 * kMinUs, kMinUs, 1}}) {
        SCOPED_TRACE(std::string(toolkit::KeyText(s.key).ToUtf8()) + (s.held.ctrl ? " ctrl" : ""));
        drive::PressKeyWith(d.form, s.key, s.held);
        Expect(d, s);
        EXPECT_TRUE(d.IsOpen());
    }
    // The session goes on: the view stays where it was, the present moves on.
    const chart::View before = DetailsPeek::ChartView(d);
    Tick(Reply(0, 6));
    EXPECT_EQ(DetailsPeek::ChartView(d).toSteadyUs, before.toSteadyUs);
    EXPECT_EQ(DetailsPeek::ChartView(d).end, before.end);
    EXPECT_NE(d.lblViewing.Caption().ToUtf8().find("live is " + Minutes(Newest(), before)),
              std::string::npos);
    // End: live again, the cursor on the newest echo.
    drive::PressKey(d.form, Key::End);
    Expect(d, {Key::End, none, 10 * kMinUs, std::nullopt, 1});
    const std::int64_t utc = window->Record[window->Record.size() - 1].SentUtcUs();
    EXPECT_EQ(d.lblReadout.Caption().ToUtf8(),
              chart::ClockText(utc, toolkit::LocalTimeAt(utc / 1000).offsetMinutes).ToUtf8() +
                  "  6 ms");
    // The Live button does the same.
    drive::PressKey(d.form, Key::PageUp);
    ASSERT_TRUE(d.Viewpoint().toSteadyUs);
    drive::Click(d.cmdLive);
    Expect(d, {Key::End, none, 10 * kMinUs, std::nullopt, 1});
}

TEST_F(DetailsLook, PlusMinusAndTheWheelZoomAndTheSpanBoxFollows)
{
    frmDetails &d = HalfAnHour();
    std::vector<int> chosen;
    frmDetails::Notifications hooks;
    hooks.spanChosen = [&](int span) { chosen.push_back(span); };
    d.SetNotifications(hooks);
    using toolkit::Key;
    const toolkit::Modifiers none;
    for (const LookStep &s :
         {LookStep{Key::Plus, none, 5 * kMinUs, std::nullopt, frmDetails::kCustomSpan},
          LookStep{Key::Plus, none, 2 * kMinUs, std::nullopt, frmDetails::kCustomSpan},
          LookStep{Key::Plus, none, kMinUs, std::nullopt, 0},
          LookStep{Key::Plus, none, kMinUs, std::nullopt, 0}, // no closer
          LookStep{Key::Minus, none, 2 * kMinUs, std::nullopt, frmDetails::kCustomSpan},
          LookStep{Key::Minus, none, 5 * kMinUs, std::nullopt, frmDetails::kCustomSpan},
          LookStep{Key::Minus, none, 10 * kMinUs, std::nullopt, 1},
          LookStep{Key::Minus, none, 20 * kMinUs, std::nullopt, frmDetails::kCustomSpan},
          // Half an hour of echoes: the next step, 30 min, is the whole session.
          LookStep{Key::Minus, none, 0, std::nullopt, 3},
          LookStep{Key::Minus, none, 0, std::nullopt, 3}}) {
        SCOPED_TRACE(toolkit::KeyText(s.key).ToUtf8());
        drive::PressKeyWith(d.form, s.key, s.held);
        Expect(d, s);
    }
    // Only the four choices are remembered, the last one landed on last.
    EXPECT_EQ(chosen, (std::vector<int>{0, 0, 1, 3, 3}));
    // Ctrl+wheel: a notch away from the user zooms in, a notch back out; scrolled back, the
    // time under the pointer keeps its place.
    drive::CtrlWheel(d.chart, d.chart.PixelWidth() / 2, 1);
    Expect(d, {Key::Plus, none, 20 * kMinUs, std::nullopt, frmDetails::kCustomSpan});
    drive::PressKey(d.form, Key::PageUp);
    const chart::View before = DetailsPeek::ChartView(d);
    const int x = before.left + before.width / 4;
    const std::int64_t under =
        before.fromSteadyUs + std::int64_t(x - before.left) * 20 * kMinUs / before.width;
    drive::CtrlWheel(d.chart, x, 1);
    const chart::View after = DetailsPeek::ChartView(d);
    EXPECT_EQ(after.toSteadyUs - after.fromSteadyUs, 10 * kMinUs);
    EXPECT_NEAR(
        double(after.fromSteadyUs + std::int64_t(x - after.left) * 10 * kMinUs / after.width),
        double(under), 2.0 * 20 * kMinUs / before.width);
    drive::CtrlWheel(d.chart, x, -1);
    EXPECT_EQ(d.Viewpoint().spanUs, 20 * kMinUs);
}

// The chart dragged as a sheet of paper: to the right shows what came before, as far as the
// pointer went.
TEST_F(DetailsLook, DraggingScrollsByThePixelsDragged)
{
    frmDetails &d = HalfAnHour();
    const chart::View &v = DetailsPeek::ChartView(d);
    const int width = v.width, x = v.left + v.width / 2;
    // Toward the future from the present: nothing later to show, still following.
    drive::DragAcross(d.chart, x, x - 100, {});
    EXPECT_FALSE(d.Viewpoint().toSteadyUs);
    EXPECT_EQ(d.lblViewing.Caption().ToUtf8(), "");
    drive::DragAcross(d.chart, x, x + 100, {});
    ASSERT_TRUE(d.Viewpoint().toSteadyUs);
    EXPECT_EQ(*d.Viewpoint().toSteadyUs, Newest() - std::int64_t{100} * 10 * kMinUs / width);
    drive::DragAcross(d.chart, x + 100, x + 60, {});
    EXPECT_EQ(*d.Viewpoint().toSteadyUs, Newest() - std::int64_t{60} * 10 * kMinUs / width);
    // Scrolled back, dragged past the present: there, and still looking back until End.
    drive::DragAcross(d.chart, x, x - 200, {});
    ASSERT_TRUE(d.Viewpoint().toSteadyUs);
    EXPECT_EQ(*d.Viewpoint().toSteadyUs, Newest());
    EXPECT_FALSE(d.Selection());
}

// A stretch selected with Shift and the mouse or the arrows: its figures in the readout and
// for a screen reader; Escape clears it, and only then closes the window.
TEST_F(DetailsLook, ShiftSelectsAStretchAndEscapeClearsItFirst)
{
    frmDetails &d = HalfAnHour();
    const chart::View &v = DetailsPeek::ChartView(d);
    ASSERT_GT(v.columns.size(), std::size_t{10});
    const chart::Column a = v.columns[3], b = v.columns[9];
    drive::DragAcross(d.chart, b.x, a.x, {false, true});
    ASSERT_TRUE(d.Selection());
    EXPECT_EQ(*d.Selection(), (std::pair<std::size_t, std::size_t>{a.first, b.end}));
    EXPECT_FALSE(d.Viewpoint().toSteadyUs); // the view stays
    std::size_t lost = 0;
    for (std::size_t i = a.first; i < b.end; ++i)
        lost += !window->Record[i].Answered();
    const std::string says = d.lblReadout.Caption().ToUtf8();
    EXPECT_EQ(says.rfind("Selected ", 0), 0u) << says;
    EXPECT_NE(says.find("sent " + std::to_string(b.end - a.first) + ", lost " +
                        std::to_string(lost) + " ("),
              std::string::npos)
        << says;
    for (const char *part : {"); min/avg/max/mdev ", " ms; p95 ", " ms; 0 outages"})
        EXPECT_NE(says.find(part), std::string::npos) << part << " in " << says;
    // The selection shaded behind the chart, from its first column to its last.
    const toolkit::Rgb band = chart::kSelectedBand;
    const auto &boxes = d.chart.Shown().boxes;
    EXPECT_TRUE(std::any_of(boxes.begin(), boxes.end(), [&](const toolkit::Drawing::Box &box) {
        return box.colour == band && box.left == a.x && box.width == b.x - a.x + 1;
    }));
    drive::PressKey(d.form, toolkit::Key::Escape);
    EXPECT_FALSE(d.Selection());
    EXPECT_TRUE(d.IsOpen());
    EXPECT_EQ(d.lblReadout.Caption().ToUtf8().rfind("Selected ", 0), std::string::npos);
    // From the keyboard: Shift+Left from the newest column grows it a column at a time.
    const toolkit::Modifiers shift{false, true};
    const std::size_t n = v.columns.size();
    for (const auto &[key, from] :
         {std::pair{toolkit::Key::Left, n - 2}, std::pair{toolkit::Key::Left, n - 3},
          std::pair{toolkit::Key::Left, n - 4}, std::pair{toolkit::Key::Right, n - 3}}) {
        drive::PressKeyWith(d.form, key, shift);
        ASSERT_TRUE(d.Selection());
        EXPECT_EQ(*d.Selection(),
                  (std::pair<std::size_t, std::size_t>{v.columns[from].first, v.end}));
    }
    drive::PressKey(d.form, toolkit::Key::Escape);
    EXPECT_TRUE(d.IsOpen());
    drive::PressKey(d.form, toolkit::Key::Escape);
    EXPECT_FALSE(d.IsOpen());
}

} // namespace
