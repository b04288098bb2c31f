// How long the window's thread is kept from its events while an echo's long time-out runs out.
// In a network namespace of the benchmark's own, whose loopback ignores echoes, the window
// (offscreen) pings 127.0.0.1 with a 5 s time-out; a thread posts an event every 5 ms, and the
// longest delay from a post to its handling is the figure. Root only (the namespace).
#include "platform/toolkit/qt/toolkit_qt.h"
#include "ui/frmPing.h"

#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sched.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

bool Write(const char *path, const char *text)
{
    std::ofstream f(path);
    return bool(f << text);
}

} // namespace

int main(int argc, char **argv)
{
    if (::unshare(CLONE_NEWNET) != 0) {
        std::printf("long_timeout_ui_wait_ms: skipped (no network namespace of its own: root "
                    "only)\n");
        return 0;
    }
    // Loopback up, and silent: every echo waits out its whole time-out.
    if (std::system("ip link set lo up") != 0 ||
        !Write("/proc/sys/net/ipv4/icmp_echo_ignore_all", "1")) {
        std::printf("long_timeout_ui_wait_ms: skipped (loopback could not be set up)\n");
        return 0;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int timeoutMs = 5000;
    frmPing window;
    Probe probe;
    probe.timeoutMs = timeoutMs;
    window.UseProbe(probe);
    window.Form().Show();
    static_cast<QLineEdit *>(Widget(window.Text1))->setText(QStringLiteral("127.0.0.1"));
    window.Command1_Click();

    std::atomic<bool> running{true};
    std::atomic<long long> worstUs{0};
    std::atomic<int> handled{0};
    std::thread poster([&] {
        while (running) {
            const Clock::time_point posted = Clock::now();
            QMetaObject::invokeMethod(
                &app,
                [&, posted] {
                    const long long us =
                        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - posted)
                            .count();
                    if (us > worstUs)
                        worstUs = us;
                    ++handled;
                },
                Qt::QueuedConnection);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // Past one whole time-out and into the next echo's.
    QTimer::singleShot(timeoutMs + 1500, &app, [&] { app.quit(); });
    app.exec();
    running = false;
    poster.join();
    std::printf("long_timeout_ui_wait_ms: %.1f\n", double(worstUs) / 1000.0);
    std::printf("long_timeout_ui_events: %d\n", handled.load());
    std::printf("long_timeout_lines: %d\n", int(window.List1.ListCount()));
    return 0;
}
