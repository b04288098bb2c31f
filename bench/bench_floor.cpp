// The least a Qt Widgets window can spend doing the program's work while it pings: every 750 ms
// one real echo to 127.0.0.1, through the same ICMP calls the program makes (its own layer, so
// the same sockets and system calls), then one line appended to a QListWidget that is scrolled
// to its end, and two QLabels set. A QLineEdit is shown but does not have the focus: no caret
// blinks. The controls stand where the program's do, at the same sizes, so the same pixels are
// drawn. bench/run measures its CPU a minute under Xvfb.
//
//   bench_floor [ADDRESS]     127.0.0.1 by default; loopback only
#include "platform/win32/icmpapi.h"
#include "platform/win32/privilege.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QWidget>
#include <arpa/inet.h>
#include <array>
#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    // As the program starts: what a privileged start may keep is kept, then given up.
    const std::string unprivileged = win32::SettlePrivileges();
    if (!unprivileged.empty()) {
        std::fprintf(stderr, "bench_floor: %s\n", unprivileged.c_str());
        return 1;
    }
    win32::StartIcmpAhead();
    const char *const address = argc > 1 ? argv[1] : "127.0.0.1";
    in_addr destination{};
    if (inet_pton(AF_INET, address, &destination) != 1 ||
        (ntohl(destination.s_addr) >> 24) != 127) {
        std::fprintf(stderr, "bench_floor: %s is not a loopback address\n", address);
        return 1;
    }

    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Floor"));
    window.resize(443, 347);
    QLineEdit host(QString::fromLatin1(address), &window);
    host.setGeometry(140, 60, 185, 21);
    QListWidget list(&window);
    list.setGeometry(12, 92, 417, 225);
    // Every line is one line high: the list lays out none of them again as it grows.
    list.setUniformItemSizes(true);
    QLabel performance(QStringLiteral("Results : 0% Success & 0% Loss."), &window);
    performance.setGeometry(20, 328, 189, 17);
    QLabel average(QStringLiteral("Average Time : 0ms"), &window);
    average.setGeometry(316, 326, 117, 19);
    // The focus on the window itself, which draws nothing for it: the host box has none.
    window.setFocusPolicy(Qt::StrongFocus);
    window.show();
    // Active, as the program's window is when it starts (there may be no window manager).
    window.activateWindow();
    window.setFocus();

    static constexpr char kData[] = "Echo This";
    long sent = 0, answered = 0, totalMs = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        std::array<char, sizeof(win32::ICMP_ECHO_REPLY) + sizeof kData + 8> reply{};
        win32::HANDLE handle = win32::IcmpCreateFile();
        const win32::DWORD count = win32::IcmpSendEcho(
            handle, static_cast<win32::IPAddr>(destination.s_addr), kData, sizeof kData - 1,
            nullptr, reply.data(), static_cast<win32::DWORD>(reply.size()), 255);
        win32::IcmpCloseHandle(handle);
        win32::ICMP_ECHO_REPLY record{};
        std::memcpy(&record, reply.data(), sizeof record);
        ++sent;
        const bool ok = count != 0 && record.Status == win32::IP_SUCCESS;
        if (ok) {
            ++answered;
            totalMs += record.RoundTripTime;
        }
        list.addItem(QStringLiteral("Reply from %1\t%2 ms\t%3")
                         .arg(QString::fromLatin1(address))
                         .arg(record.RoundTripTime)
                         .arg(ok ? QStringLiteral("Success") : QStringLiteral("Failure")));
        list.scrollToBottom();
        performance.setText(QStringLiteral("Results : %1% Success & %2% Loss.")
                                .arg(answered * 100 / sent)
                                .arg((sent - answered) * 100 / sent));
        average.setText(
            QStringLiteral("Average Time : %1ms").arg(answered ? totalMs / answered : 0));
        // Once, for whoever runs it by hand: that the echoes are answered and where the focus is.
        if (sent == 4) {
            QWidget *focus = QApplication::focusWidget();
            std::fprintf(stderr, "bench_floor: %ld of %ld answered; the focus on %s\n", answered,
                         sent, focus ? focus->metaObject()->className() : "nothing");
        }
    });
    timer.start(750);
    return app.exec();
}
