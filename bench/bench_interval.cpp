// The timer's rhythm in a real session: the window (offscreen) pings 127.0.0.1 for real, and
// the moment of each echo is taken as it leaves. Prints "name: value" lines. `bench_interval
// TICKS [MS]`: with MS the window's probe asks that interval (its echoes then go from the
// worker), and the names carry it: interval_200_mean_ms.
#include "platform/toolkit/qt/toolkit_qt.h"
#include "platform/win32/icmpapi.h"
#include "ui/frmPing.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Notes when each echo goes out, and hands it on to the real library.
class Stopwatch final : public win32::IcmpApi
{
public:
    Stopwatch() : real_(win32::InstallIcmpApi(this)) {}
    ~Stopwatch() override { win32::InstallIcmpApi(real_); }

    std::mutex lock;
    std::vector<Clock::time_point> sent;
    std::size_t Count()
    {
        std::lock_guard guard(lock);
        return sent.size();
    }

    win32::HANDLE IcmpCreateFile() override { return real_->IcmpCreateFile(); }
    win32::BOOL IcmpCloseHandle(win32::HANDLE h) override { return real_->IcmpCloseHandle(h); }
    win32::DWORD IcmpSendEcho(win32::HANDLE h, win32::IPAddr to, const void *data, win32::WORD size,
                              const win32::IP_OPTION_INFORMATION *options, void *reply,
                              win32::DWORD replySize, win32::DWORD timeout) override
    {
        {
            std::lock_guard guard(lock); // the worker's echoes go from its own thread
            sent.push_back(Clock::now());
        }
        return real_->IcmpSendEcho(h, to, data, size, options, reply, replySize, timeout);
    }
    win32::LONG LastFineRoundTripUs() override { return real_->LastFineRoundTripUs(); }

private:
    win32::IcmpApi *real_;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int ticks = argc > 1 ? std::max(2, atoi(argv[1])) : 40;
    const int askedMs = argc > 2 ? std::max(1, atoi(argv[2])) : Probe::kDefaultIntervalMs;
    Stopwatch watch;
    frmPing window;
    if (askedMs != Probe::kDefaultIntervalMs) {
        Probe probe;
        probe.intervalMs = askedMs;
        window.UseProbe(probe);
    }
    window.Form().Show();
    static_cast<QLineEdit *>(Widget(window.Text1))->setText(QStringLiteral("127.0.0.1"));
    window.Command1_Click();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (int(watch.Count()) > ticks)
            app.quit();
    });
    poll.start(50);
    app.exec();

    std::vector<double> intervals, deviations;
    for (std::size_t i = 1; i < watch.sent.size(); ++i) {
        double ms =
            std::chrono::duration<double, std::milli>(watch.sent[i] - watch.sent[i - 1]).count();
        intervals.push_back(ms);
        deviations.push_back(std::abs(ms - askedMs));
    }
    double mean = 0;
    for (double ms : intervals)
        mean += ms;
    mean /= double(intervals.size());
    std::sort(deviations.begin(), deviations.end());
    std::size_t p95 = std::min(deviations.size() - 1,
                               std::size_t(std::ceil(0.95 * double(deviations.size()))) - 1);
    const std::string name = askedMs == Probe::kDefaultIntervalMs
                                 ? std::string("interval")
                                 : "interval_" + std::to_string(askedMs);
    std::printf("%s_mean_ms: %.3f\n", name.c_str(), mean);
    std::printf("%s_p95_dev_ms: %.3f\n", name.c_str(), deviations[p95]);
    std::printf("%s_max_dev_ms: %.3f\n", name.c_str(), deviations.back());
    std::printf("%s_lines: %d\n", name.c_str(), int(window.List1.ListCount()));
    return 0;
}
