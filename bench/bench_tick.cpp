// What one timer tick costs as a session grows, since the average is recomputed over every
// line. Echoes are faked, so this measures the window's own work. Prints one row per size.
#include "frmPing.h"
#include "mdlPing.h"
#include "support/fakes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    fakes::MessageRecorder boxes;
    fakes::FakeSockets sockets;
    fakes::FakeIcmp icmp;
    fakes::InstalledBoxes b(boxes);
    fakes::InstalledSockets s(sockets);
    fakes::InstalledIcmp i(icmp);
    fakes::EchoScript reply;
    reply.roundTripTime = 3;

    std::printf("%8s %12s %12s\n", "lines", "median us", "max us");
    for (int lines : {10, 1000, 10000, 32000}) {
        frmPing window;
        window.TargetAddress = "127.0.0.1";
        mdlPing::PingCount = mdlPing::SuccessCount = mdlPing::LossCount = 0;
        for (int k = 0; k < lines; ++k) {
            icmp.scripts.push_back(reply);
            window.Timer1_Timer();
        }
        std::vector<qint64> samples;
        for (int k = 0; k < 50; ++k) {
            icmp.scripts.push_back(reply);
            QElapsedTimer clock;
            clock.start();
            window.Timer1_Timer();
            samples.push_back(clock.nsecsElapsed() / 1000);
        }
        std::sort(samples.begin(), samples.end());
        std::printf("%8d %12lld %12lld\n", lines, samples[samples.size() / 2], samples.back());
    }
    return 0;
}
