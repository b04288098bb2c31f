// The window's probe against a real host that answers slowly: a peer in a network namespace of
// the test's own answers each echo 300 ms after it came, as a satellite link would. With the
// window's own 255 ms every line times out, and the late answers are counted; with a longer
// time-out every line is an answer at about 300 ms; with echoes asked faster than the host
// answers, none in flight is counted lost and nothing is taken for a pause. On each socket kind.
#include "net/mdlPing.h"
#include "platform/toolkit/qt/toolkit_qt.h"
#include "session/SessionStats.h"
#include "tests/support/fakes.h"
#include "tests/support/netns.h"
#include "tests/support/skip.h"
#include "tests/support/text.h"
#include "ui/frmPing.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTest>

namespace {

const char kUs[] = "10.240.0.1";
const char kPeer[] = "10.240.0.2";
constexpr int kHeldMs = 300;

} // namespace

class tst_ProbeNetns : public QObject
{
    Q_OBJECT

    netns::Peer peer;
    netns::Responder slow;
    fakes::SocketKinds kinds;
    fakes::MessageRecorder boxes;
    std::unique_ptr<fakes::InstalledBoxes> installedBoxes;

    // A window pinging the slow peer with `probe` for `ms` of its own event loop, then stopped.
    std::unique_ptr<frmPing> PingFor(const Probe &probe, int ms)
    {
        auto window = std::make_unique<frmPing>();
        window->UseProbe(probe);
        window->Form().Show();
        static_cast<QLineEdit *>(Widget(window->Text1))->setText(kPeer);
        window->Command1_Click();
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        window->Command1_Click(); // Stop: an echo in flight still adds its line
        for (int i = 0; i < 200 && window->EchoesInFlight() > 0; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return window;
    }

    // Whether the row's kind of socket is the one its factory gives. The kind is told per
    // thread, and the probe's echoes go from the worker's: one echo from here asks the same
    // factory.
    static bool KindChecked()
    {
        mdlPing::EchoReply reply{};
        mdlPing::SendEcho(qp::Text(u"10.240.0.2"), reply);
        return fakes::SocketKinds::Check();
    }

    static QStringList Words(frmPing &window)
    {
        QStringList words;
        for (int i = 0; i < window.List1.ListCount(); ++i)
            words << toolkit::ToQt(window.List1.Item(i)).section(u'\t', 2);
        return words;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QString why = netns::EnterNamespace();
        if (why.isEmpty())
            why = peer.Start(kUs, kPeer);
        if (why.isEmpty() &&
            !netns::WriteFile("/proc/sys/net/ipv4/ping_group_range", "0 2147483647"))
            why = "cannot open ping_group_range inside the namespace";
        // The peer's kernel answers no echo: the slow host of the test's own does.
        if (why.isEmpty() && !peer.Shell("echo 1 > /proc/sys/net/ipv4/icmp_echo_ignore_all", &why))
            why = "cannot silence the peer's kernel: " + why;
        if (why.isEmpty()) {
            slow.delays.assign(10000, kHeldMs);
            why = slow.Start(peer, netns::Responder::Mode::Delayed, kPeer);
        }
        if (!why.isEmpty())
            QP_SKIP_OR_FAIL("no test namespace here: " + why);
        installedBoxes = std::make_unique<fakes::InstalledBoxes>(boxes);
    }
    void cleanupTestCase()
    {
        slow.Stop();
        installedBoxes.reset();
        peer.Kill();
    }
    void initTestCase_data() { fakes::SocketKinds::AddRows(); }
    void init() { kinds.Use(); }
    void cleanup() { kinds.Restore(); }

    // The window's own rhythm: every line reads the time-out, as it always has, and the answers
    // that came after it are counted late, at the peer's 300 ms.
    void theWindowsOwnTimeOutCountsLateAnswers()
    {
        const auto window = PingFor(Probe{}, 4000);
        QVERIFY(fakes::SocketKinds::Check());
        const QStringList words = Words(*window);
        QVERIFY2(words.size() >= 4, qPrintable(words.join(u'|')));
        QCOMPARE(words, QStringList(words.size(), u"[ ip req timed out ]"_qs));
        // The window's own echo opens a handle each time; the system's sockets stay open between
        // them, and the late answer is read by the next echo. A test's raw socket factory is
        // never kept from one handle to the next, so nothing is there to read it.
        QFETCH_GLOBAL(bool, raw);
        QFETCH_GLOBAL(bool, helper);
        if (raw && !helper)
            QSKIP("the test's raw sockets close with each handle: late answers through a raw "
                  "socket are shown by tst_icmp_probe_netns_linux");
        const auto &lates = window->Record.Lates();
        QVERIFY2(lates.size() >= std::size_t(words.size() - 1),
                 qPrintable(QString::number(lates.size())));
        for (const SessionLate &late : lates)
            QVERIFY2(late.roundUs >= kHeldMs * 1000 && late.roundUs < (kHeldMs + 60) * 1000,
                     qPrintable(QString::number(late.roundUs)));
        SessionStats stats;
        stats.Update(window->Record, window->Record.Now().steadyUs);
        QCOMPARE(stats.Late(), lates.size());
    }

    // A time-out longer than the host takes: every line an answer at about 300 ms.
    void aLongerTimeOutSeesEveryAnswer()
    {
        Probe probe;
        probe.timeoutMs = 1000;
        const auto window = PingFor(probe, 3000);
        QVERIFY(KindChecked());
        const QStringList words = Words(*window);
        QVERIFY2(words.size() >= 3, qPrintable(words.join(u'|')));
        QCOMPARE(words, QStringList(words.size(), u"[ ip success ]"_qs));
        for (std::size_t i = 0; i < window->Record.size(); ++i) {
            const std::int64_t us = window->Record[i].RoundTripUs();
            QVERIFY2(us >= kHeldMs * 1000 && us < (kHeldMs + 60) * 1000,
                     qPrintable(QString::number(us)));
        }
        QVERIFY(window->Record.Lates().empty());
        QCOMPARE(mdlPing::LossCount, 0);
    }

    // Echoes asked every 200 ms of a host that takes 300: one in flight at a time, the next
    // held until it ends, none of them lost and no gap taken for a pause.
    void echoesAskedFasterThanAnswersAreNeverLost()
    {
        Probe probe;
        probe.intervalMs = 200;
        probe.timeoutMs = 1000;
        const auto window = PingFor(probe, 3000);
        QVERIFY(KindChecked());
        const QStringList words = Words(*window);
        // Held back by the one in flight: one echo each 300 ms or so, not each 200.
        QVERIFY2(words.size() >= 6 && words.size() <= 11, qPrintable(words.join(u'|')));
        QCOMPARE(words, QStringList(words.size(), u"[ ip success ]"_qs));
        QCOMPARE(mdlPing::LossCount, 0);
        QCOMPARE(mdlPing::SuccessCount, mdlPing::PingCount);
        QVERIFY(window->Record.Pauses().empty());
        QVERIFY(window->Record.Lates().empty());
    }
};

QTEST_MAIN(tst_ProbeNetns)
#include "tst_probe_netns_linux.moc"
