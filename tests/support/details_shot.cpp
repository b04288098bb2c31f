// A picture's worth of session for the Details window, on either build: the program's window
// over the shared fakes (no packet is sent), six minutes of echoes at 750 ms on a clock of its
// own, answered in a few milliseconds with spikes, scattered losses of two kinds and an outage
// of twelve seconds; then the Details window open on it, shown until `seconds` have passed, for
// a script to take its picture (scripts/details-shot.sh). QP_SHOT_SCENE picks another picture:
// "back", the same a minute at a time, looked back on by two pages; "select", the six minutes
// with a stretch selected and its figures in the readout; "day", a day of echoes a second apart
// with an evening's jitter, a few bursts of loss and one outlier, the whole session in view.
// With QP_SHOT_CHART naming a file, the chart is saved there as Save Chart As saves it, the
// dialog answered with that name.
#include "tests/support/details_shot.h"

#include "platform/toolkit/savedialog.h"
#include "tests/support/fakes_shared.h"
#include "tests/support/session.h"
#include "ui/frmPing.h"

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <utility>

namespace {

class Answer final : public toolkit::SaveDialogService
{
public:
    explicit Answer(qp::Text path) : path_(std::move(path)) {}
    std::optional<toolkit::SaveAnswer> Ask(const toolkit::Form *,
                                           const toolkit::SaveRequest &) override
    {
        const std::optional<qp::Text> path = std::exchange(path_, std::nullopt);
        if (!path)
            return std::nullopt;
        return toolkit::SaveAnswer{*path, 0};
    }

private:
    std::optional<qp::Text> path_;
};

} // namespace

namespace {

// A day of echoes, a second apart, appended straight to the record: a few milliseconds by
// night, up to some thirty with wide jitter through the evening, bursts of loss now and then
// and one answer of two seconds.
void Day(SessionRecord &record, std::int64_t startUtcUs)
{
    record.Start(u"127.0.0.1", u"127.0.0.1");
    const SendTime start = record.Now();
    std::uint32_t random = 12345;
    const auto next = [&random] {
        random = random * 1103515245u + 12345u;
        return (random >> 8) % 1000;
    };
    for (std::int64_t i = 0; i < 86'400; ++i) {
        const double hour = double(i) / 3600.0;
        const double evening = std::max(0.0, std::sin((hour - 14.0) / 10.0 * 3.14159)); // 14-24 h
        const int base = 4000 + int(evening * 12'000);
        const int jitter = int(next()) * (1000 + int(evening * 20'000)) / 1000;
        const bool burst = (i % 7200) < 30 && i / 7200 % 3 == 1;
        const bool lost = burst || next() < 3;
        std::int32_t us = base + jitter;
        if (i == 50'000)
            us = 2'000'000;
        const std::int64_t at = i * 1'000'000;
        record.Append({startUtcUs + at, start.steadyUs + at}, lost ? 0 : us / 1000,
                      lost ? 11010 : 0, lost ? std::optional<std::int32_t>() : us);
    }
}

} // namespace

namespace {
int Shown(int seconds, const fakes::MessageRecorder &boxes);
}

int DetailsShot(int seconds)
{
    fakes::MessageRecorder boxes;
    fakes::FakeSockets sockets;
    sockets.addresses = std::vector<std::vector<win32::BYTE>>{{127, 0, 0, 1}};
    fakes::FakeIcmp icmp;
    fakes::InstalledBoxes b(boxes);
    fakes::InstalledSockets s(sockets);
    fakes::InstalledIcmp i(icmp);
    fakes::ManualClock clock;
    clock.utcUs = std::chrono::duration_cast<std::chrono::microseconds>(
                      std::chrono::system_clock::now().time_since_epoch())
                      .count() -
                  6LL * 60 * 1'000'000;
    clock.stepUs = 750'000;

    const char *named = std::getenv("QP_SHOT_SCENE");
    const std::string scene = named ? named : "";
    frmPing window;
    window.Record.SetClock(clock);
    window.Text1.SetText(u"127.0.0.1");
    window.Form().Show();
    if (scene == "day") {
        Day(window.Record, clock.utcUs - 86'400LL * 1'000'000);
        window.ShowDetails();
        window.Details->SetSpan(3);
        window.Details->Refresh();
        return Shown(seconds, boxes);
    }
    window.Command1_Click();
    window.Timer1.SetEnabled(false); // the ticks below only, at the clock's pace
    for (int n = 0; n < 480; ++n) {
        const bool outage = n >= 300 && n < 316;
        const int status = outage ? 11010 : n % 53 == 20 ? 11003 : n % 41 == 7 ? 11010 : 0;
        const int ms = 2 + (n * 7) % 5 + (n % 60 == 13 ? 14 : 0) + (n > 400 ? 3 : 0);
        icmp.scripts.push_back(fakes::Reply(status, status ? 0 : ms));
        window.Timer1_Timer();
    }
    window.Command1_Click(); // Stop
    window.ShowDetails();
    frmDetails &d = *window.Details;
    if (scene == "back") {
        d.SetSpan(0); // a minute, two pages back
        d.Refresh();
        d.chart.KeyPressed(toolkit::Key::PageUp, {});
        d.chart.KeyPressed(toolkit::Key::PageUp, {});
    } else if (scene == "select") {
        const int width = d.chart.PixelWidth();
        using Drag = toolkit::Chart::Drag;
        d.chart.Dragged(Drag::Press, width * 55 / 100, {false, true});
        d.chart.Dragged(Drag::Move, width * 75 / 100, {false, true});
        d.chart.Dragged(Drag::Release, width * 75 / 100, {false, true});
    }
    if (const char *chart = std::getenv("QP_SHOT_CHART")) {
        for (int k = 0; k < 20; ++k) {
            toolkit::DoEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Answer answer(qp::Text::FromUtf8(chart));
        fakes::Installed<toolkit::SaveDialogService, toolkit::InstallSaveDialogService> a(answer);
        window.Details->SaveChartAs();
    }
    return Shown(seconds, boxes);
}

namespace {
int Shown(int seconds, const fakes::MessageRecorder &boxes)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        toolkit::DoEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return boxes.boxes.empty() ? 0 : 1;
}
} // namespace
