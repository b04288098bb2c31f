// Faults that arrive in the middle of a session, on the real window (offscreen) with real
// echoes, inside a network namespace of the test's own: a route to the target that turns
// unreachable and back, a flood of stale errors and others' replies, then the peer that
// disappears. The lines change status with each (and only with each), and the session goes on.
#include "net/mdlPing.h"
#include "platform/toolkit/qt/toolkit_qt.h"
#include "tests/support/fakes.h"
#include "tests/support/netns.h"
#include "tests/support/text.h"
#include "ui/frmPing.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QTest>
#include <QThread>

namespace {

const char kUs[] = "10.200.0.1";
const char kPeer[] = "10.200.0.2";

// From this process's own namespace (/sys may show another's).
bool LinkExists(const char *name)
{
    QFile f("/proc/self/net/dev");
    return f.open(QIODevice::ReadOnly) && f.readAll().contains(QByteArray(name) + ":");
}

} // namespace

class tst_LiveFaults : public QObject
{
    Q_OBJECT

    netns::Peer peer;
    fakes::MessageRecorder boxes;
    std::unique_ptr<fakes::InstalledBoxes> installedBoxes;
    std::unique_ptr<frmPing> window;

    // Ticks `n` times and gives the status words of the lines they added.
    QStringList Ticks(int n)
    {
        QStringList words;
        for (int i = 0; i < n; ++i) {
            window->Timer1_Timer();
            const QString line = toolkit::ToQt(window->List1.Item(window->List1.ListCount() - 1));
            words << line.section(u'\t', 2);
        }
        return words;
    }

    static QStringList Times(int n, const char *words) { return QStringList(n, words); }

private Q_SLOTS:
    void initTestCase()
    {
        QString why = netns::EnterNamespace();
        if (why.isEmpty())
            why = peer.Start(kUs, kPeer);
        if (why.isEmpty() &&
            !netns::WriteFile("/proc/sys/net/ipv4/ping_group_range", "0 2147483647"))
            why = "cannot open ping_group_range inside the namespace";
        if (!why.isEmpty())
            QP_SKIP_OR_FAIL("no test namespace here: " + why);
        installedBoxes = std::make_unique<fakes::InstalledBoxes>(boxes);
        window = std::make_unique<frmPing>();
        window->Form().Show();
        static_cast<QLineEdit *>(Widget(window->Text1))->setText(kPeer);
        window->Command1_Click();
        QCOMPARE(window->TargetAddress, QString(kPeer));
        // The peer answers once its neighbour entry is made: wait for the first answer.
        for (int i = 0; i < 20 && !Ticks(1).endsWith("[ ip success ]"); ++i) {
        }
        QCOMPARE(Ticks(3), Times(3, "[ ip success ]"));
    }

    void cleanupTestCase()
    {
        window.reset();
        installedBoxes.reset();
        peer.Kill();
    }

    void routeTurnsUnreachableAndBack()
    {
        QString why;
        QVERIFY2(netns::Run({"ip", "route", "add", "unreachable", QString(kPeer) + "/32"}, &why),
                 qPrintable(why));
        QCOMPARE(Ticks(3), Times(3, "[ ip dest host unreachable ]"));
        QVERIFY2(netns::Run({"ip", "route", "del", "unreachable", QString(kPeer) + "/32"}, &why),
                 qPrintable(why));
        QCOMPARE(Ticks(3), Times(3, "[ ip success ]"));
        QVERIFY(window->Timer1.Enabled());
    }

    // Stale errors about our own echoes and others' echo replies, from several threads, faster
    // than any reader: each tick still lists the peer's true answer, and ends in its time.
    void floodNeitherFalsifiesNorStalls()
    {
        netns::StaleErrors errors;
        if (QString why = errors.Start(peer.Pid(), 2, 0); !why.isEmpty())
            QP_SKIP_OR_FAIL(why);
        netns::Flooder replies[2];
        for (auto &f : replies)
            if (QString why = f.Start(0, 1 << 30); !why.isEmpty())
                QP_SKIP_OR_FAIL(why);
        Ticks(1); // shows the flood our identifier
        QThread::msleep(200);
        QStringList faults;
        for (int k = 0; k < 6; ++k) {
            QElapsedTimer tick;
            tick.start();
            const QString words = Ticks(1).first();
            // The echo's time-out and a loaded machine's scheduling; never a read of the flood.
            if (words != "[ ip success ]" || tick.elapsed() > 255 + 100)
                faults << QString("tick %1: %2 after %3 ms").arg(k).arg(words).arg(tick.elapsed());
        }
        int sent = errors.Stop();
        for (auto &f : replies)
            sent += f.Stop();
        QVERIFY2(faults.isEmpty(),
                 qPrintable(faults.join("; ") + QString(" (%1 flood packets)").arg(sent)));
        QVERIFY(window->Timer1.Enabled());
    }

    void peerDisappears()
    {
        const std::int16_t before = mdlPing::PingCount;
        const std::int16_t lost = mdlPing::LossCount;
        QVERIFY(LinkExists("qpA"));
        peer.Kill();
        // Its end of the veth pair goes with its namespace, and ours with it: no route is left.
        // Namespaces are torn down a moment after their last process: wait for ours to lose it.
        QTRY_VERIFY_WITH_TIMEOUT(!LinkExists("qpA"), 10000);
        QCOMPARE(Ticks(3), Times(3, "[ ip dest net unreachable ]"));
        QVERIFY(window->Timer1.Enabled());
        QCOMPARE(window->Command1.Caption(), QString("&Stop"));
        QCOMPARE(mdlPing::PingCount, std::int16_t(before + 3));
        QCOMPARE(mdlPing::LossCount, std::int16_t(lost + 3));
        QVERIFY(toolkit::ToQt(window->lblPerformance.Caption()).contains("% Loss."));
        QVERIFY(boxes.boxes.empty());
    }
};

QTEST_MAIN(tst_LiveFaults)
#include "tst_livefaults.moc"
