// What one timer tick of the real window costs with its painting, on a real X server, while the
// list grows (at 1000 and 30000 lines) and once it is full (32767 lines): from the tick's start
// until what it changed has been drawn. Echoes are answered at once by a script. Prints
// "name: value" lines.
#include "platform/toolkit/qt/toolkit_qt.h"
#include "tests/support/fakes.h"
#include "ui/frmPing.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// Counts the paints of the list's lines, to know that a tick's own paint has been done.
class PaintCounter final : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY")) {
        std::fprintf(stderr, "bench_painted: needs an X display (bench/run starts Xvfb)\n");
        return 1;
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    // As the program does: no session bus is started for the theme where none runs.
    const std::string bus = toolkit::SessionBusOverride(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                                                        std::getenv("XDG_RUNTIME_DIR"));
    if (!bus.empty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str());
    QApplication app(argc, argv);
    fakes::MessageRecorder boxes;
    InstantIcmp icmp;
    fakes::InstalledBoxes b(boxes);
    fakes::InstalledIcmp i(icmp);

    frmPing window;
    window.Form().Show();
    window.TargetAddress = u"127.0.0.1";
    window.List1.SetVisible(true);
    auto *list = static_cast<QAbstractScrollArea *>(static_cast<QWidget *>(window.List1.Native()));
    PaintCounter counter;
    list->viewport()->installEventFilter(&counter);
    // The window's first paint, and the X server's answer to it, out of the way.
    for (int k = 0; k < 50; ++k) {
        QCoreApplication::processEvents();
        QApplication::sync();
    }

    int ticks = 0;
    // A tick, then the events until its paint is done: Qt paints a window's changes once its
    // update request comes round.
    auto tick = [&] {
        const bool lost = ticks % 50 == 49;
        icmp.status = lost ? 11010 : 0;
        icmp.time = lost ? 0 : (ticks * 7) % 23;
        const int before = counter.paints;
        window.Timer1_Timer();
        for (int k = 0; k < 100 && counter.paints == before; ++k)
            QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        ++ticks;
    };
    auto medianTick = [&](int samples) {
        std::vector<qint64> ns;
        for (int k = 0; k < samples; ++k) {
            QElapsedTimer clock;
            clock.start();
            tick();
            ns.push_back(clock.nsecsElapsed());
            // What the X server has still to do is its own cost, not the next tick's.
            QApplication::sync();
        }
        std::sort(ns.begin(), ns.end());
        return double(ns[ns.size() / 2]) / 1000.0;
    };
    auto measureAt = [&](int lines) {
        while (window.List1.ListCount() < lines - 100)
            tick();
        return medianTick(200);
    };

    const double at1000 = measureAt(1000);
    const double at30000 = measureAt(30000);
    const int full = toolkit::ListBox::kMaxItems;
    while (window.List1.ListCount() < full)
        tick();
    const double atFull = medianTick(300);

    std::printf("tick_painted_us_1000: %.1f\n", at1000);
    std::printf("tick_painted_us_30000: %.1f\n", at30000);
    std::printf("tick_painted_us_full: %.1f\n", atFull);
    std::printf("tick_painted_ratio: %.2f\n", at30000 / atFull);
    std::printf("lines_held: %d\n", window.List1.ListCount());
    return 0;
}
