// The real ICMP library inside a network namespace that this test makes for itself: a veth pair
// to a peer namespace whose host ignores echoes and routes one subnet to nowhere. Nothing leaves
// the namespaces, which vanish with the process.
#include "mdlPing.h"
#include "support/fakes.h"
#include "support/netns.h"
#include "win32/icmpapi.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

using namespace win32;

namespace {

const char kUs[] = "10.200.0.1";
const char kSilentPeer[] = "10.200.0.2";       // answers ARP, ignores echoes
const char kUnreachableHere[] = "10.201.0.1";  // an "unreachable" route of our own
const char kUnreachableThere[] = "10.202.0.1"; // the peer's "unreachable" route

// Echo requests sent so far, by the kernel's own count. The counter is found by its column name,
// because its position in the line is not relied on. Gives -1 when the file, the pair of lines or
// the column is missing, so callers check for that before comparing.
long OutEchos()
{
    QFile f("/proc/net/snmp");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i) {
        // A line of names is followed by a line of values with the same label. The colon and blank
        // in the prefix keep "IcmpMsg:" lines out.
        if (!lines[i].startsWith("Icmp: ") || !lines[i + 1].startsWith("Icmp: "))
            continue;
        QList<QByteArray> names = lines[i].simplified().split(' ');
        QList<QByteArray> values = lines[i + 1].simplified().split(' ');
        // Both lists still hold the label as element 0, so one index serves names and values
        // alike.
        int at = int(names.indexOf("OutEchos"));
        return at >= 0 && at < values.size() ? values[at].toLong() : -1;
    }
    return -1;
}

struct Outcome {
    DWORD count;
    ICMP_ECHO_REPLY head;
    qint64 elapsedMs;
};

// Goes straight to the library, past mdlPing, so the tests see its bare count and status. The
// payload, the 278-byte buffer and the 255 ms timeout are those that mdlPing::SendEcho passes.
// Only the send itself is timed.
Outcome Echo(const char *to)
{
    std::vector<unsigned char> buffer(278, 0);
    QElapsedTimer clock;
    HANDLE h = IcmpCreateFile();
    clock.start();
    DWORD n = IcmpSendEcho(h, inet_addr(to), "Echo This", 9, nullptr, buffer.data(), 278, 255);
    qint64 ms = clock.elapsed();
    IcmpCloseHandle(h);
    Outcome o{n, {}, ms};
    std::memcpy(&o.head, buffer.data(), sizeof o.head);
    return o;
}

} // namespace

// Every test runs twice, once for each global row: over a datagram socket, then over a raw one.
// The namespace is built once and serves both rounds.
class tst_IcmpNetns : public QObject
{
    Q_OBJECT

private:
    netns::Peer peer;
    fakes::RefusingSocketFactory refuseDatagram;
    IcmpSocketFactory *previousFactory = nullptr;

    // Gives an empty string on success, otherwise the reason. Entering the namespace comes first,
    // so that the routes and /proc settings land there and not on the host; the peer must be up
    // before a route can go through it.
    QString Build()
    {
        QString why = netns::EnterNamespace();
        if (!why.isEmpty())
            return why;
        if (why = peer.Start(kUs, kSilentPeer); !why.isEmpty())
            return why;
        const QStringList steps[] = {
            {"ip", "route", "add", "unreachable", "10.201.0.0/24"},
            {"ip", "route", "add", "10.202.0.0/24", "via", kSilentPeer},
        };
        for (auto const &step : steps)
            if (!netns::Run(step, &why))
                return why;
        if (!peer.Shell("ip route add unreachable 10.202.0.0/24"
                        " && echo 1 > /proc/sys/net/ipv4/icmp_echo_ignore_all"
                        " && echo 1 > /proc/sys/net/ipv4/ip_forward"
                        " && echo 0 > /proc/sys/net/ipv4/icmp_ratelimit",
                        &why))
            return why;
        // Datagram ping sockets for everyone, in this namespace only.
        if (!netns::WriteFile("/proc/sys/net/ipv4/ping_group_range", "0 2147483647"))
            return "cannot open ping_group_range inside the namespace";
        return {};
    }

    void UseKind()
    {
        QFETCH_GLOBAL(bool, raw);
        previousFactory = InstallIcmpSocketFactory(raw ? &refuseDatagram : nullptr);
    }

    // Call it after an echo, since it asks which kind was used last. Without it the "raw" row
    // could pass over a datagram socket, or the other way round.
    void CheckKind()
    {
        QFETCH_GLOBAL(bool, raw);
        QCOMPARE(LastIcmpSocketKind(), raw ? IcmpSocketKind::Raw : IcmpSocketKind::Datagram);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // This refusal makes the library fall back to a raw socket, which is how the "raw" row
        // gets its kind.
        refuseDatagram.datagramErrno = EACCES;
        if (QString why = Build(); !why.isEmpty())
            QP_SKIP_OR_FAIL("no test namespace here: " + why);
    }

    void cleanupTestCase() { peer.Kill(); }

    void initTestCase_data()
    {
        QTest::addColumn<bool>("raw");
        QTest::newRow("datagram") << false;
        QTest::newRow("raw") << true;
    }

    void init() { UseKind(); }
    // QTest runs this after a failed test too, so the refusing factory never outlives its row.
    void cleanup() { InstallIcmpSocketFactory(previousFactory); }

    void loopbackThroughSendEcho()
    {
        fakes::MessageRecorder boxes;
        fakes::InstalledBoxes b(boxes);
        mdlPing::EchoReply reply{};
        mdlPing::SendEcho("127.0.0.1", reply);
        CheckKind();
        QCOMPARE(reply.Status, 0);
        QCOMPARE(QString::fromUtf16(reply.ReplyData, 9), QString("Echo This"));
        QVERIFY(boxes.boxes.empty());
        // Whole milliseconds, truncated: loopback answers in well under one, so reads 0. A
        // busy machine may stretch one echo past a millisecond, not five in a row.
        bool zero = reply.RoundTripTime == 0;
        for (int i = 0; i < 5 && !zero; ++i) {
            mdlPing::EchoReply again{};
            mdlPing::SendEcho("127.0.0.1", again);
            zero = again.Status == 0 && again.RoundTripTime == 0;
        }
        QVERIFY(zero);
    }

    void silentPeerTimesOut()
    {
        Outcome o = Echo(kSilentPeer);
        CheckKind();
        QCOMPARE(o.count, DWORD{0});
        QCOMPARE(o.head.Status, IP_REQ_TIMED_OUT);
        // The timeout is 255 ms; the lower bound leaves a little room for clock rounding, the
        // upper one for a busy machine.
        QVERIFY2(o.elapsedMs >= 250 && o.elapsedMs < 1000,
                 qPrintable(QString::number(o.elapsedMs)));
    }

    // Our own kernel refuses the destination at the send, so no answer from the peer is involved.
    void unreachableRouteHere()
    {
        Outcome o = Echo(kUnreachableHere);
        QCOMPARE(o.count, DWORD{0});
        QCOMPARE(o.head.Status, IP_DEST_HOST_UNREACHABLE);
    }

    void unreachableReportedByTheRouter()
    {
        Outcome o = Echo(kUnreachableThere);
        QCOMPARE(o.count, DWORD{0});
        QCOMPARE(o.head.Status, IP_DEST_HOST_UNREACHABLE);
        // The address is the router's that complained, not the destination's. Ending before 250 ms
        // shows that the ICMP error cut the wait short, not the 255 ms timeout.
        QCOMPARE(o.head.Address, inet_addr(kSilentPeer));
        QVERIFY(o.elapsedMs < 250);
    }

    void zeroDestinationSendsNothing()
    {
        // The counter belongs to this namespace, so pings elsewhere on the machine cannot disturb
        // the exact comparisons below.
        long before = OutEchos();
        QVERIFY(before >= 0);
        fakes::MessageRecorder boxes;
        fakes::InstalledBoxes b(boxes);
        mdlPing::EchoReply reply{};
        QCOMPARE(mdlPing::SendEcho("", reply), -IP_BAD_DESTINATION);
        QCOMPARE(reply.Status, IP_BAD_DESTINATION);
        QCOMPARE(OutEchos(), before);
        Echo("127.0.0.1");
        QCOMPARE(OutEchos(), before + 1); // the counter does see a real echo
    }
};

QTEST_GUILESS_MAIN(tst_IcmpNetns)
#include "tst_icmp_netns.moc"
