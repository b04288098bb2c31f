// What one timer tick of the real window costs (offscreen, shown, echoes answered at once by a
// script), with 10 lines in the list and after 100000 ticks, and the memory each line holds.
// Prints "name: value" lines.
#include "net/mdlPing.h"
#include "tests/support/fakes.h"
#include "ui/frmPing.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace {

// Answers at once and keeps no record, so that only the window's own memory grows.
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

long ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int total = argc > 1 ? std::max(100, atoi(argv[1])) : 100000;
    fakes::MessageRecorder boxes;
    InstantIcmp icmp;
    fakes::InstalledBoxes b(boxes);
    fakes::InstalledIcmp i(icmp);

    frmPing window;
    window.Form().Show();
    window.TargetAddress = u"127.0.0.1";
    window.List1.SetVisible(true);
    int ticks = 0;
    // Mixed like a real session: mostly answers of a few milliseconds, some lost.
    auto tick = [&] {
        const bool lost = ticks % 50 == 49;
        icmp.status = lost ? 11010 : 0;
        icmp.time = lost ? 0 : (ticks * 7) % 23;
        window.Timer1_Timer();
        ++ticks;
    };
    auto medianTick = [&](int samples) {
        std::vector<qint64> ns;
        for (int k = 0; k < samples; ++k) {
            QElapsedTimer clock;
            clock.start();
            tick();
            ns.push_back(clock.nsecsElapsed());
        }
        std::sort(ns.begin(), ns.end());
        return double(ns[ns.size() / 2]) / 1000.0;
    };

    while (ticks < 10)
        tick();
    // The tick that makes the 10th line, again and again from an emptied list.
    std::vector<double> runs;
    for (int r = 0; r < 200; ++r) {
        window.List1.Clear();
        window.ReplyTimes.clear();
        for (int k = 0; k < 9; ++k)
            tick();
        runs.push_back(medianTick(1));
    }
    std::sort(runs.begin(), runs.end());
    const double at10 = runs[runs.size() / 2];
    window.List1.Clear();
    window.ReplyTimes.clear();
    QCoreApplication::processEvents();
    const long residentEmpty = ResidentBytes();

    const int held = std::min(total, int(toolkit::ListBox::kMaxItems));
    ticks = 0;
    while (ticks < held)
        tick();
    QCoreApplication::processEvents();
    const long residentFull = ResidentBytes();
    while (ticks < total - 200)
        tick();
    const double atTotal = medianTick(200);

    std::printf("tick_us_10: %.1f\n", at10);
    std::printf("tick_us_%d: %.1f\n", total, atTotal);
    std::printf("tick_growth: %.2f\n", atTotal / at10);
    std::printf("bytes_per_line: %.0f\n", double(residentFull - residentEmpty) / held);
    std::printf("lines_held: %d\n", window.List1.ListCount());
    return 0;
}
