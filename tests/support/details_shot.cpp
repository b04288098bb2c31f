// A picture's worth of session for the Details window, on either build: the program's window
// over the shared fakes (no packet is sent), six minutes of echoes at 750 ms on a clock of its
// own, answered in a few milliseconds with spikes, scattered losses of two kinds and an outage
// of twelve seconds; then the Details window open on it, shown until `seconds` have passed, for
// a script to take its picture (scripts/details-shot.sh). With QP_SHOT_CHART naming a file, the
// chart is saved there as Save Chart As saves it, the dialog answered with that name.
#include "tests/support/details_shot.h"

#include "platform/toolkit/savedialog.h"
#include "tests/support/fakes_shared.h"
#include "tests/support/session.h"
#include "ui/frmPing.h"

#include <chrono>
#include <cstdlib>
#include <optional>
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

    frmPing window;
    window.Record.SetClock(clock);
    window.Text1.SetText(u"127.0.0.1");
    window.Form().Show();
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
    if (const char *chart = std::getenv("QP_SHOT_CHART")) {
        for (int k = 0; k < 20; ++k) {
            toolkit::DoEvents();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Answer answer(qp::Text::FromUtf8(chart));
        fakes::Installed<toolkit::SaveDialogService, toolkit::InstallSaveDialogService> a(answer);
        window.Details->SaveChartAs();
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
        toolkit::DoEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return boxes.boxes.empty() ? 0 : 1;
}
