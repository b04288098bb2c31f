// The timer's rhythm in a real session: the window (offscreen) pings 127.0.0.1 for real, and
// the moment of each echo is taken as it leaves. Prints "name: value" lines.
//   bench_interval [TICKS [INTERVAL_MS]]   the window's own rhythm, or a probe's interval
//   bench_interval --long-timeout          the window's thread while a 5 s time-out runs out
#include "platform/toolkit/qt/toolkit_qt.h"
#include "platform/win32/icmpapi.h"
#include "platform/win32/kernel32.h"
#include "ui/frmPing.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Notes when each echo goes out, and hands it on to the real library.
class Stopwatch final : public win32::IcmpApi
{
public:
    // InstallIcmpApi returns the API that was in place; it is kept both to forward the calls to
    // and to put back at the end.
    Stopwatch() : real_(win32::InstallIcmpApi(this)) {}
    ~Stopwatch() override { win32::InstallIcmpApi(real_); }

    // A probe's echoes leave from the worker's thread.
    std::mutex mutex;
    std::vector<Clock::time_point> sent;
    // Each echo waits this long and times out instead of going out: the host that never
    // answers, without sending anything.
    int silentMs = 0;

    std::size_t Sent()
    {
        std::lock_guard lock(mutex);
        return sent.size();
    }

    win32::HANDLE IcmpCreateFile() override { return real_->IcmpCreateFile(); }
    win32::BOOL IcmpCloseHandle(win32::HANDLE h) override { return real_->IcmpCloseHandle(h); }
    win32::DWORD IcmpSendEcho(win32::HANDLE h, win32::IPAddr to, const void *data, win32::WORD size,
                              const win32::IP_OPTION_INFORMATION *options, void *reply,
                              win32::DWORD replySize, win32::DWORD timeout) override
    {
        {
            std::lock_guard lock(mutex);
            sent.push_back(Clock::now());
        }
        if (silentMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(silentMs));
            win32::ICMP_ECHO_REPLY head{};
            head.Status = win32::IP_REQ_TIMED_OUT;
            std::memcpy(reply, &head, sizeof head);
            win32::SetLastError(win32::IP_REQ_TIMED_OUT);
            return 0;
        }
        return real_->IcmpSendEcho(h, to, data, size, options, reply, replySize, timeout);
    }
    win32::LONG LastFineRoundTripUs() override { return real_->LastFineRoundTripUs(); }

private:
    win32::IcmpApi *real_;
};

// The longest delay from a timer event due every 5 ms to its handling on the window's thread,
// while an echo with a 5 s time-out waits.
int LongTimeout(QApplication &app, Stopwatch &watch)
{
    Probe probe;
    probe.timeoutMs = 5000;
    probe.intervalMs = 6000;
    watch.silentMs = 5000;
    frmPing window;
    window.UseProbe(probe);
    window.Form().Show();
    static_cast<QLineEdit *>(Widget(window.Text1))->setText(QStringLiteral("127.0.0.1"));
    window.Command1_Click();
    window.Timer1_Timer(); // the first echo now, not an interval from now
    QTimer beat;
    beat.setTimerType(Qt::PreciseTimer);
    Clock::time_point last = Clock::now();
    double longest = 0;
    int beats = 0;
    QObject::connect(&beat, &QTimer::timeout, &app, [&] {
        const Clock::time_point now = Clock::now();
        if (window.EchoesInFlight() > 0) {
            longest = std::max(longest,
                               std::chrono::duration<double, std::milli>(now - last).count() - 5.0);
            ++beats;
        } else if (beats > 0) {
            app.quit();
        }
        last = now;
    });
    beat.start(5);
    app.exec();
    window.Command1_Click();
    std::printf("long_timeout_ui_wait_ms: %.3f\n", std::max(0.0, longest));
    std::printf("long_timeout_beats: %d\n", beats);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    Stopwatch watch;
    if (argc > 1 && std::strcmp(argv[1], "--long-timeout") == 0)
        return LongTimeout(app, watch);
    const int ticks = argc > 1 ? std::max(2, atoi(argv[1])) : 40;
    const int asked = argc > 2 ? std::max(Probe::kMinIntervalMs, atoi(argv[2])) : 0;
    const int intervalMs = asked > 0 ? asked : Probe::kDefaultIntervalMs;
    // The window's own figures keep their names; a probe's carry its interval.
    const std::string name = asked > 0 ? "interval_" + std::to_string(asked) : "interval";
    frmPing window;
    if (asked > 0) {
        Probe probe;
        probe.intervalMs = asked;
        window.UseProbe(probe);
    }
    window.Form().Show();
    static_cast<QLineEdit *>(Widget(window.Text1))->setText(QStringLiteral("127.0.0.1"));
    window.Command1_Click();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        if (int(watch.Sent()) > ticks)
            app.quit();
    });
    poll.start(50);
    app.exec();
    window.Command1_Click();
    QTimer settle; // the echo still in flight, if any, is written
    settle.setSingleShot(true);
    QObject::connect(&settle, &QTimer::timeout, &app, [&] { app.quit(); });
    settle.start(100);
    app.exec();

    std::vector<Clock::time_point> sent;
    {
        std::lock_guard lock(watch.mutex);
        sent = watch.sent;
    }
    std::vector<double> intervals, deviations;
    for (std::size_t i = 1; i < sent.size(); ++i) {
        double ms = std::chrono::duration<double, std::milli>(sent[i] - sent[i - 1]).count();
        intervals.push_back(ms);
        deviations.push_back(std::abs(ms - double(intervalMs)));
    }
    double mean = 0;
    for (double ms : intervals)
        mean += ms;
    mean /= double(intervals.size());
    std::sort(deviations.begin(), deviations.end());
    std::size_t p95 = std::min(deviations.size() - 1,
                               std::size_t(std::ceil(0.95 * double(deviations.size()))) - 1);
    std::printf("%s_mean_ms: %.3f\n", name.c_str(), mean);
    std::printf("%s_p95_dev_ms: %.3f\n", name.c_str(), deviations[p95]);
    std::printf("%s_max_dev_ms: %.3f\n", name.c_str(), deviations.back());
    std::printf("%s_lines: %d\n", name.c_str(), int(window.List1.ListCount()));
    return 0;
}
