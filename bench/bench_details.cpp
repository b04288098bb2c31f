// What the Details window costs (offscreen, shown): the chart's redraw over the whole session at
// 1000 echoes and at 1000000 (the figures, the layout, the drawing data and the paint) as a tick
// causes it, with one echo more, as a repaint with nothing new, and from scratch; and one
// tick of the main window with the Details window open against one with it closed (echoes
// answered at once by a script, some lost). Prints "name: value" lines.
#include "platform/toolkit/qt/toolkit_qt.h"
#include "tests/support/fakes.h"
#include "ui/frmPing.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

class InstantIcmp final : public win32::IcmpApi
{
public:
    win32::LONG status = 0;
    win32::LONG time = 0;

    win32::HANDLE IcmpCreateFile() override { return reinterpret_cast<win32::HANDLE>(1); }
    win32::BOOL IcmpCloseHandle(win32::HANDLE) override { return 1; }
    win32::DWORD IcmpSendEcho(win32::HANDLE, win32::IPAddr destination, const void *, win32::WORD,
                              const win32::IP_OPTION_INFORMATION *, void *reply, win32::DWORD,
                              win32::DWORD) override
    {
        win32::ICMP_ECHO_REPLY head{};
        head.Address = destination;
        head.Status = status;
        head.RoundTripTime = time;
        std::memcpy(reply, &head, sizeof head);
        return status == 0 ? 1 : 0;
    }
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Echo `i` of a session that began at `start`: 750 ms apart, one in fifty lost, the others a
// few ms.
void Append(SessionRecord &record, const SendTime &start, std::size_t i)
{
    const bool lost = i % 50 == 49;
    const std::int64_t at = std::int64_t(i) * 750'000;
    record.Append({start.utcUs + at, start.steadyUs + at}, lost ? 0 : std::int32_t(i * 7 % 23),
                  lost ? 11010 : 0,
                  lost ? std::optional<std::int32_t>() : std::int32_t(i % 23'000));
}

// The chart's redraws over the whole session of `count` echoes, painted, in milliseconds.
struct Redraws {
    double tick = 0;      // one echo appended, then Refresh and paint: what a tick costs (median)
    double worst = 0;     // the longest of those
    double repaint = 0;   // Refresh and paint with nothing new (median)
    double relayout = 0;  // the same right after another span was shown: a layout from scratch
    double scroll = 0;    // Ctrl+Left, a tenth of an hour's view back, laid out and painted
    double scrollDay = 0; // the same with a day in view
};

Redraws Redraw(frmPing &window, std::size_t count, bool scrolling = false)
{
    window.Record.Start(u"127.0.0.1", u"127.0.0.1");
    const SendTime start = window.Record.Now();
    std::size_t next = 0;
    for (; next < count; ++next)
        Append(window.Record, start, next);
    window.ShowDetails();
    frmDetails &details = *window.Details;
    details.SetSpan(3); // the whole session: every column filled
    details.Refresh();  // takes the record in once
    QWidget *chart = toolkit::Widget(details.chart);
    // Painted into an image of its own, as the window's backing store would be.
    QImage image(chart->size(), QImage::Format_ARGB32_Premultiplied);
    chart->render(&image);
    const bool paint = !qEnvironmentVariableIsSet("NORENDER");
    auto timed = [&](auto &&before) {
        before();
        QElapsedTimer clock;
        clock.start();
        details.Refresh();
        if (paint)
            chart->render(&image);
        return double(clock.nsecsElapsed()) / 1e6;
    };
    Redraws r;
    std::vector<double> ms;
    // Ticks: the record one echo longer each time, as the window's timer makes it.
    for (int k = 0; k < 301; ++k)
        ms.push_back(timed([&] { Append(window.Record, start, next++); }));
    r.worst = *std::max_element(ms.begin(), ms.end());
    r.tick = Median(ms);
    ms.clear();
    for (int k = 0; k < 301; ++k)
        ms.push_back(timed([] {}));
    r.repaint = Median(ms);
    ms.clear();
    for (int k = 0; k < 31; ++k)
        ms.push_back(timed([&] {
            details.SetSpan(2);
            details.Refresh();
            details.SetSpan(3);
        }));
    r.relayout = Median(ms);
    // Scroll steps from the present back, each laid out anew and painted.
    const auto scrolls = [&] {
        std::vector<double> steps;
        for (int k = 0; k < 101; ++k) {
            QElapsedTimer clock;
            clock.start();
            details.chart.KeyPressed(toolkit::Key::Left, {true, false});
            if (paint)
                chart->render(&image);
            steps.push_back(double(clock.nsecsElapsed()) / 1e6);
        }
        return Median(steps);
    };
    if (!scrolling) {
        details.form.Close();
        QCoreApplication::processEvents();
        return r;
    }
    details.SetSpan(2); // an hour
    details.Refresh();
    r.scroll = scrolls();
    for (int k = 0; k < 5; ++k) // 2 h, 3 h, 6 h, 12 h, a day
        details.chart.KeyPressed(toolkit::Key::Minus, {});
    details.chart.KeyPressed(toolkit::Key::End, {});
    r.scrollDay = scrolls();
    details.form.Close();
    QCoreApplication::processEvents();
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    fakes::MessageRecorder boxes;
    InstantIcmp icmp;
    fakes::InstalledBoxes b(boxes);
    fakes::InstalledIcmp i(icmp);

    frmPing window;
    window.Form().Show();
    QCoreApplication::processEvents();

    auto median = [](const std::vector<Redraws> &runs, double Redraws::*figure) {
        std::vector<double> values;
        for (const Redraws &r : runs)
            values.push_back(r.*figure);
        return Median(values);
    };
    // "smoke": the chart at a million echoes with each column's spread drawn (the whole
    // session, some 1700 echoes a column), a tick's redraw and one from scratch, and a scroll
    // step of a tenth of the view, an hour's and a day's.
    if (argc > 1 && std::strcmp(argv[1], "smoke") == 0) {
        std::vector<Redraws> runs, tenth;
        for (int round = 0; round < 3; ++round) {
            tenth.push_back(Redraw(window, 100'000));
            runs.push_back(Redraw(window, 1'000'000, true));
        }
        std::printf("smoke_redraw_ms_1000000: %.3f\n", median(runs, &Redraws::tick));
        std::printf("smoke_relayout_ms_1000000: %.3f\n", median(runs, &Redraws::relayout));
        // Against a tenth of the echoes, some 170 a column, drawn the same way: the growth
        // with the session alone.
        std::printf("smoke_redraw_ms_100000: %.3f\n", median(tenth, &Redraws::tick));
        std::printf("smoke_growth: %.2f\n",
                    median(runs, &Redraws::tick) / median(tenth, &Redraws::tick));
        std::printf("chart_scroll_ms_1000000: %.3f\n", median(runs, &Redraws::scroll));
        std::printf("chart_scroll_day_ms_1000000: %.3f\n", median(runs, &Redraws::scrollDay));
        return 0;
    }

    // Redraws, each size three times, interleaved; the median of each figure.
    std::vector<Redraws> small, large;
    for (int round = 0; round < 3; ++round) {
        small.push_back(Redraw(window, 1000));
        large.push_back(Redraw(window, 1'000'000));
    }
    const double smallMs = median(small, &Redraws::tick), largeMs = median(large, &Redraws::tick);

    // Ticks of the real window, a session of a few thousand echoes going, rounds with the
    // Details window closed and open interleaved.
    window.Record.Start(u"127.0.0.1", u"127.0.0.1");
    window.TargetAddress = u"127.0.0.1";
    window.List1.SetVisible(true);
    int ticks = 0;
    auto tick = [&] {
        const bool lost = ticks % 50 == 49;
        icmp.status = lost ? 11010 : 0;
        icmp.time = lost ? 0 : (ticks * 7) % 23;
        window.Timer1_Timer();
        ++ticks;
    };
    auto medianTick = [&](int samples) {
        std::vector<double> us;
        for (int k = 0; k < samples; ++k) {
            QElapsedTimer clock;
            clock.start();
            tick();
            us.push_back(double(clock.nsecsElapsed()) / 1000.0);
        }
        return Median(us);
    };
    while (ticks < 2000)
        tick();
    window.Details->SetSpan(frmDetails::kFirstSpan);
    std::vector<double> closed, open;
    for (int round = 0; round < 5; ++round) {
        closed.push_back(medianTick(401));
        window.ShowDetails();
        QCoreApplication::processEvents();
        tick(); // the first after opening draws the window whole
        open.push_back(medianTick(401));
        window.Details->form.Close();
        QCoreApplication::processEvents();
        tick();
    }
    const double closedUs = Median(closed), openUs = Median(open);

    std::printf("chart_redraw_ms_1000: %.3f\n", smallMs);
    std::printf("chart_redraw_ms_1000000: %.3f\n", largeMs);
    std::printf("chart_growth: %.2f\n", largeMs / smallMs);
    std::printf("chart_redraw_worst_ms_1000000: %.3f\n", median(large, &Redraws::worst));
    std::printf("chart_repaint_ms_1000: %.3f\n", median(small, &Redraws::repaint));
    std::printf("chart_repaint_ms_1000000: %.3f\n", median(large, &Redraws::repaint));
    std::printf("chart_relayout_ms_1000: %.3f\n", median(small, &Redraws::relayout));
    std::printf("chart_relayout_ms_1000000: %.3f\n", median(large, &Redraws::relayout));
    std::printf("details_tick_us_closed: %.1f\n", closedUs);
    std::printf("details_tick_us_open: %.1f\n", openUs);
    std::printf("details_tick_ratio: %.2f\n", openUs / closedUs);
    return 0;
}
