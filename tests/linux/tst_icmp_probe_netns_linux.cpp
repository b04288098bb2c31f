// A probe's options over the real ICMP library, inside namespaces this test makes for itself:
// a peer next to us that answers as slowly as a satellite link (a responder of the test's own,
// its kernel ignoring echoes), and behind it, as our router, a target on a link whose MTU is
// 1000. Nothing leaves the namespaces, which vanish with the process.
#include "net/mdlPing.h"
#include "platform/win32/icmpapi.h"
#include "tests/support/fakes.h"
#include "tests/support/netns.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <arpa/inet.h>
#include <cstdlib>
#include <vector>

using namespace win32;

namespace {

const char kUs[] = "10.230.0.1";
const char kUsToo[] = "10.230.0.5";  // a second address of ours, whose answers the router drops
const char kPeer[] = "10.230.0.2";   // the router too; a responder answers its echoes
const char kTarget[] = "10.231.0.2"; // behind the router, over a link of MTU 1000
constexpr BYTE kDontFragment = 0x02;

struct Outcome {
    DWORD count;
    ICMP_ECHO_REPLY head;
    qint64 elapsedMs;
};

Outcome EchoOn(HANDLE h, const char *to, DWORD timeout, int size = 9,
               const IP_OPTION_INFORMATION *options = nullptr)
{
    QByteArray data(size, 'x');
    std::vector<unsigned char> buffer(sizeof(ICMP_ECHO_REPLY) + std::max(250, size + 8), 0);
    QElapsedTimer clock;
    clock.start();
    DWORD n = IcmpSendEcho(h, inet_addr(to), data.constData(), WORD(data.size()), options,
                           buffer.data(), DWORD(buffer.size()), timeout);
    Outcome o{n, {}, clock.elapsed()};
    std::memcpy(&o.head, buffer.data(), sizeof o.head);
    return o;
}

QString Describe(const Outcome &o)
{
    return QString("status %1, count %2, %3 ms round trip, %4 ms elapsed")
        .arg(o.head.Status)
        .arg(o.count)
        .arg(o.head.RoundTripTime)
        .arg(o.elapsedMs);
}

} // namespace

class tst_IcmpProbeNetns : public QObject
{
    Q_OBJECT

private:
    netns::Peer peer;   // next to us, and our router to the target
    netns::Peer target; // behind it
    fakes::SocketKinds kinds;

    QString Build()
    {
        QString why = netns::EnterNamespace();
        if (!why.isEmpty())
            return why;
        if (why = peer.Start(kUs, kPeer); !why.isEmpty())
            return why;
        if (why = target.Spawn(); !why.isEmpty())
            return why;
        if (!netns::Run({"ip", "route", "add", "10.231.0.0/24", "via", kPeer}, &why) ||
            !netns::Run({"ip", "addr", "add", QString(kUsToo) + "/24", "dev", "qpA"}, &why))
            return why;
        if (!peer.Shell(QString("echo 1 > /proc/sys/net/ipv4/icmp_echo_ignore_all"
                                " && echo 1 > /proc/sys/net/ipv4/ip_forward"
                                " && echo 0 > /proc/sys/net/ipv4/icmp_ratelimit"
                                " && ip route add blackhole 10.230.0.5/32"
                                " && ip link add qpC type veth peer name qpD"
                                " && ip link set qpD netns %1"
                                " && ip link set qpC mtu 1000"
                                " && ip addr add 10.231.0.1/24 dev qpC && ip link set qpC up")
                            .arg(target.Pid()),
                        &why) ||
            !target.Shell("ip link set qpD mtu 1000 && ip addr add 10.231.0.2/24 dev qpD"
                          " && ip link set qpD up && ip route add default via 10.231.0.1",
                          &why))
            return why;
        if (!netns::WriteFile("/proc/sys/net/ipv4/ping_group_range", "0 2147483647"))
            return "cannot open ping_group_range inside the namespace";
        // A new link takes a moment: until then an echo meets only silence.
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            HANDLE h = IcmpCreateFile();
            const Outcome o = EchoOn(h, kTarget, 255);
            IcmpCloseHandle(h);
            if (o.head.Status == IP_SUCCESS)
                break;
            if (waited.elapsed() > 5000)
                return "the target never answered: " + Describe(o);
        }
        return {};
    }

    // Forgets the path MTU our namespace learned, so that a router's "fragmentation needed"
    // is met again rather than the kernel's own refusal.
    static void ForgetPathMtu() { netns::Run({"ip", "route", "flush", "cache"}, nullptr); }

private Q_SLOTS:
    void initTestCase()
    {
        if (QString why = Build(); !why.isEmpty())
            QP_SKIP_OR_FAIL("no test namespace here: " + why);
    }

    void cleanupTestCase()
    {
        target.Kill();
        peer.Kill();
    }

    void initTestCase_data() { fakes::SocketKinds::AddRows(); }
    void init() { kinds.Use(); }
    void cleanup() { kinds.Restore(); }

    // A peer that answers after 300 ms: with the window's 255 ms the echo times out, and its
    // answer is told as late (once) after the next echo read the socket; with 1000 ms it is a
    // success at its time.
    void lateAnswerIsTold()
    {
        netns::Responder responder;
        responder.delays = {300, 0};
        if (QString why = responder.Start(peer, netns::Responder::Mode::Delayed, kPeer);
            !why.isEmpty())
            QP_SKIP_OR_FAIL("no responder: " + why);
        HANDLE h = IcmpCreateFile();
        const Outcome late = EchoOn(h, kPeer, 255);
        const std::uint64_t number = LastEchoNumber();
        QVERIFY(fakes::SocketKinds::Check());
        QVERIFY2(late.head.Status == IP_REQ_TIMED_OUT, qPrintable(Describe(late)));
        QVERIFY(TellsLateAnswers());
        QVERIFY(number != 0);
        QCOMPARE(LateAnswerUs(number), std::int64_t{-1}); // not come yet, not read yet
        QThread::msleep(150);                             // it comes meanwhile
        const Outcome next = EchoOn(h, kPeer, 255);
        IcmpCloseHandle(h);
        responder.Stop();
        QVERIFY2(next.head.Status == IP_SUCCESS, qPrintable(Describe(next)));
        QVERIFY(LastEchoNumber() != number);
        const auto held = responder.Held();
        QCOMPARE(held.size(), std::size_t{2});
        const std::int64_t us = LateAnswerUs(number);
        QVERIFY2(us >= 255000 && std::abs(us - held[0]) <= 2000,
                 qPrintable(QString("late %1 us, held %2 us").arg(us).arg(held[0])));
        QCOMPARE(LateAnswerUs(number), std::int64_t{-1}); // told once
    }

    void slowAnswerWithinALongerTimeOut()
    {
        netns::Responder responder;
        responder.delays = {300};
        if (QString why = responder.Start(peer, netns::Responder::Mode::Delayed, kPeer);
            !why.isEmpty())
            QP_SKIP_OR_FAIL("no responder: " + why);
        HANDLE h = IcmpCreateFile();
        const Outcome o = EchoOn(h, kPeer, 1000);
        const std::uint64_t number = LastEchoNumber();
        IcmpCloseHandle(h);
        responder.Stop();
        const auto held = responder.Held();
        QCOMPARE(held.size(), std::size_t{1});
        QVERIFY2(o.head.Status == IP_SUCCESS && o.count == 1, qPrintable(Describe(o)));
        QVERIFY2(std::abs(o.head.RoundTripTime * 1000 - held[0]) <= 1000 && o.elapsedMs < 1000,
                 qPrintable(Describe(o)));
        QCOMPARE(LateAnswerUs(number), std::int64_t{-1}); // in time: not late
    }

    // The window's way: each echo a handle of its own, the socket kept between them (or shared
    // through the helper), with a probe's options on it.
    void lateAnswerThroughSendProbe()
    {
        QFETCH_GLOBAL(bool, raw);
        QFETCH_GLOBAL(bool, helper);
        if (raw && !helper)
            QSKIP("a test's factory keeps no socket between handles: the raw kind's late answer "
                  "is shown on one handle above");
        netns::Responder responder;
        responder.delays = {300, 0};
        if (QString why = responder.Start(peer, netns::Responder::Mode::Delayed, kPeer);
            !why.isEmpty())
            QP_SKIP_OR_FAIL("no responder: " + why);
        fakes::MessageRecorder boxes;
        fakes::InstalledBoxes b(boxes);
        Probe probe;
        probe.size = 100;
        probe.ttl = 64;
        mdlPing::EchoReply reply{};
        std::optional<std::int32_t> fine;
        const std::int32_t first =
            mdlPing::SendProbe(QString(kPeer).toStdU16String(), probe, reply, fine);
        const std::uint64_t number = mdlPing::LastEchoNumber();
        QCOMPARE(first, -IP_REQ_TIMED_OUT);
        QThread::msleep(150);
        const std::int32_t second =
            mdlPing::SendProbe(QString(kPeer).toStdU16String(), probe, reply, fine);
        responder.Stop();
        QVERIFY2(second >= 0, qPrintable(QString::number(second)));
        const auto held = responder.Held();
        QCOMPARE(held.size(), std::size_t{2});
        const std::optional<std::int64_t> us = mdlPing::LateAnswerUs(number);
        QVERIFY(us.has_value());
        QVERIFY2(std::abs(*us - held[0]) <= 2000,
                 qPrintable(QString("late %1 us, held %2 us").arg(*us).arg(held[0])));
        QVERIFY(boxes.boxes.empty());
    }

    // A chosen source goes out with the packet: from our first address the target's answer
    // comes back; from the second, which the router drops answers to, the target gets the
    // echo and no answer comes. One that is not this machine's reads "bad route", nothing
    // sent.
    void chosenSource_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("status");
        QTest::newRow("ours") << QString(kUs) << 0;
        QTest::newRow("our second address") << QString(kUsToo) << int(IP_REQ_TIMED_OUT);
        QTest::newRow("not ours") << QString("10.230.0.77") << int(IP_BAD_ROUTE);
    }

    void chosenSource()
    {
        QFETCH(QString, source);
        QFETCH(int, status);
        QVERIFY(CanChooseSource());
        const long before = target.IcmpCounter("InEchos");
        std::vector<unsigned char> buffer(sizeof(ICMP_ECHO_REPLY) + 250, 0);
        HANDLE h = IcmpCreateFile();
        const DWORD n = IcmpSendEcho2Ex(h, nullptr, nullptr, nullptr, inet_addr(qPrintable(source)),
                                        inet_addr(kTarget), "Echo This", 9, nullptr, buffer.data(),
                                        DWORD(buffer.size()), 300);
        IcmpCloseHandle(h);
        ICMP_ECHO_REPLY head;
        std::memcpy(&head, buffer.data(), sizeof head);
        QCOMPARE(int(head.Status), status);
        QCOMPARE(n, DWORD(status == 0 ? 1 : 0));
        QCOMPARE(target.IcmpCounter("InEchos") - before, long(status == IP_BAD_ROUTE ? 0 : 1));
    }

    // Sizes past the target's link: without don't-fragment the router fragments them and the
    // target reassembles them, as its counters show; with it, the router's "fragmentation
    // needed" (or the path MTU our kernel learned from it) reads "packet too big". A TTL of 1
    // ends at the router.
    void throughTheRouter_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("ttl");
        QTest::addColumn<bool>("dontFragment");
        QTest::addColumn<bool>("forgetPathMtu");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("fragmented");
        QTest::newRow("1400") << 1400 << 0 << false << true << 0 << true;
        QTest::newRow("2000") << 2000 << 0 << false << true << 0 << true;
        QTest::newRow("900 with don't-fragment fits") << 900 << 0 << true << true << 0 << false;
        QTest::newRow("1400 with don't-fragment, the router's answer")
            << 1400 << 0 << true << true << int(IP_PACKET_TOO_BIG) << false;
        QTest::newRow("1400 with don't-fragment, the path MTU learned")
            << 1400 << 0 << true << false << int(IP_PACKET_TOO_BIG) << false;
        QTest::newRow("2000 with don't-fragment")
            << 2000 << 0 << true << true << int(IP_PACKET_TOO_BIG) << false;
        QTest::newRow("2000 after don't-fragment, fragmented again")
            << 2000 << 0 << false << false << 0 << true;
        QTest::newRow("ttl 1") << 9 << 1 << false << true << int(IP_TTL_EXPIRED_TRANSIT) << false;
        QTest::newRow("ttl 2 reaches it") << 9 << 2 << false << true << 0 << false;
    }

    void throughTheRouter()
    {
        QFETCH(int, size);
        QFETCH(int, ttl);
        QFETCH(bool, dontFragment);
        QFETCH(bool, forgetPathMtu);
        QFETCH(int, status);
        QFETCH(bool, fragmented);
        if (forgetPathMtu)
            ForgetPathMtu();
        const long createdBefore = peer.IpCounter("FragCreates");
        const long reassembledBefore = target.IpCounter("ReasmOKs");
        IP_OPTION_INFORMATION options{};
        options.Ttl = BYTE(ttl);
        options.Flags = dontFragment ? kDontFragment : 0;
        HANDLE h = IcmpCreateFile();
        const Outcome o = EchoOn(h, kTarget, 1000, size, &options);
        IcmpCloseHandle(h);
        QVERIFY(fakes::SocketKinds::Check());
        QVERIFY2(o.head.Status == status, qPrintable(Describe(o)));
        QCOMPARE(o.count, DWORD(status == 0 ? 1 : 0));
        const long created = peer.IpCounter("FragCreates") - createdBefore;
        const long reassembled = target.IpCounter("ReasmOKs") - reassembledBefore;
        if (fragmented) {
            // 1428 or 2028 bytes over a 1000-byte link: two or three pieces of the request.
            QVERIFY2(created >= 2 && reassembled == 1,
                     qPrintable(QString("the router made %1 fragments, the target reassembled %2")
                                    .arg(created)
                                    .arg(reassembled)));
        } else {
            QCOMPARE(reassembled, 0L);
        }
    }
};

QTEST_GUILESS_MAIN(tst_IcmpProbeNetns)
#include "tst_icmp_probe_netns_linux.moc"
