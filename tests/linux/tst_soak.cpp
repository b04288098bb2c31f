// A long session: 100000 ticks through the real window (offscreen), answered at once with a
// mix of statuses and times. At the end the counters, the percentages and the average are
// exactly what the rules give (every echo counted), and memory has grown only with the lines.
#include "net/mdlPing.h"
#include "net/numeric.h"
#include "platform/toolkit/qt/toolkit_qt.h"
#include "tests/support/fakes.h"
#include "tests/support/text.h"
#include "ui/frmPing.h"

#include <QApplication>
#include <QTest>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <unistd.h>

using namespace win32;

namespace {

// Answers at once from a fixed rhythm and records nothing, so the test's own memory is flat.
class Rhythm final : public IcmpApi
{
public:
    long long sent = 0;
    static LONG StatusOf(long long k) { return k % 7 == 3 ? 11010 : (k % 97 == 5 ? 11003 : 0); }
    static LONG TimeOf(long long k) { return StatusOf(k) ? 0 : LONG(k % 37 == 0 ? 0 : k % 251); }

    HANDLE IcmpCreateFile() override { return reinterpret_cast<HANDLE>(7); }
    BOOL IcmpCloseHandle(HANDLE) override { return 1; }
    DWORD IcmpSendEcho(HANDLE, IPAddr to, const void *, WORD, const IP_OPTION_INFORMATION *,
                       void *reply, DWORD, DWORD) override
    {
        ICMP_ECHO_REPLY head{};
        head.Address = to;
        head.Status = StatusOf(sent);
        head.RoundTripTime = TimeOf(sent);
        ++sent;
        std::memcpy(reply, &head, sizeof head);
        return head.Status == 0 ? 1 : 0;
    }
};

long ResidentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

QString Percent(long long part, long long whole)
{
    return QString::number(static_cast<long long>(std::trunc(double(part) / double(whole) * 100)));
}

} // namespace

class tst_Soak : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hundredThousandTicks()
    {
        const long long ticks = 100000;
        fakes::MessageRecorder boxes;
        fakes::InstalledBoxes installedBoxes(boxes);
        Rhythm rhythm;
        InstallIcmpApi(&rhythm);
        auto restore = qScopeGuard([] { InstallIcmpApi(nullptr); });
        mdlPing::PingCount = mdlPing::SuccessCount = mdlPing::LossCount = 0;

        frmPing f;
        f.Form().Show();
        QVERIFY(QTest::qWaitForWindowExposed(Widget(f.Form())));
        f.TargetAddress = u"127.0.0.1";
        f.List1.SetVisible(true);
        long resident = 0;
        for (long long k = 0; k < ticks; ++k) {
            f.Timer1_Timer();
            if (k == ticks / 2)
                resident = ResidentBytes();
        }
        const long grown = ResidentBytes() - resident;

        // The model: counters that count every echo, the average over every answered echo
        // of the session, and the list holding the newest 32767 lines.
        long long success = 0, loss = 0, total = 0;
        for (long long k = 0; k < ticks; ++k) {
            (Rhythm::StatusOf(k) == 0 ? success : loss) += 1;
            if (Rhythm::StatusOf(k) == 0)
                total += Rhythm::TimeOf(k);
        }
        const long long held = toolkit::ListBox::kMaxItems;
        QCOMPARE(mdlPing::PingCount, std::int32_t(ticks));
        QCOMPARE(mdlPing::SuccessCount, std::int32_t(success));
        QCOMPARE(mdlPing::LossCount, std::int32_t(loss));
        QVERIFY(success > 32767 && loss > 10000); // past where 16 bits would have stopped
        QCOMPARE(f.lblPerformance.Caption(), u"Results : "_qs + Percent(success, ticks) +
                                                 u"% Success && "_qs + Percent(loss, ticks) +
                                                 u"% Loss."_qs);
        const auto average = numeric::RoundHalfEven(double(total) / double(success));
        QCOMPARE(f.lblAverage.Caption(),
                 u"Average Time : "_qs + QString::number(average) + u"ms"_qs);
        QCOMPARE(f.List1.ListCount(), std::int16_t(held));
        QCOMPARE(f.List1.Item(0),
                 QStringLiteral("Reply from 127.0.0.1\t%1 ms\t%2")
                     .arg(Rhythm::TimeOf(ticks - held))
                     .arg(mdlPing::EchoStatusText(Rhythm::StatusOf(ticks - held))));
        QCOMPARE(f.ReplyTimes.size(), std::size_t(success));
        QVERIFY(boxes.boxes.empty());
#if !defined(__SANITIZE_ADDRESS__)
        // The list was full for the second half: nothing may have grown with the ticks.
        QVERIFY2(grown < 2 * 1024 * 1024, qPrintable(QString::number(grown)));
#else
        Q_UNUSED(grown); // the sanitizer's quarantine keeps freed memory; it checks leaks itself
#endif
    }
};

QTEST_MAIN(tst_Soak)
#include "tst_soak.moc"
