// The real ICMP library over ICMPv6 inside a network namespace that this test makes for itself,
// with unique local addresses (fd00::/8, no duplicate detection): a veth pair to a peer that
// routes and answers no echo itself, a target behind it that does, an "unreachable" route here
// and one there, a link behind the peer where nobody answers neighbour solicitation; a responder
// of the test's own answers on the peer as each test needs. Both socket kinds. Nothing leaves
// the namespaces, which vanish with the process.
#include "net/mdlPing.h"
#include "platform/win32/icmp_socket_linux.h"
#include "platform/win32/icmpapi.h"
#include "tests/support/fakes.h"
#include "tests/support/netns.h"
#include "tests/support/text.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThread>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

using namespace win32;

namespace {

const char kUs[] = "fd00:1::1";
const char kPeer[] = "fd00:1::2";             // routes; its kernel answers no echo
const char kOtherPeer[] = "fd00:1::3";        // a second address of the peer
const char kTarget[] = "fd00:2::2";           // behind the peer, answers as a host does
const char kUnreachableHere[] = "fd00:8::1";  // an "unreachable" route of our own
const char kUnreachableThere[] = "fd00:9::1"; // the peer's "unreachable" route
const char kNoNeighbour[] = "fd00:3::7";      // behind the peer, on a link without that host

struct Outcome {
    DWORD count;
    ICMPV6_ECHO_REPLY head;
    QByteArray echoed;
    qint64 elapsedMs;
};

SOCKADDR_IN6 Address(const char *text)
{
    SOCKADDR_IN6 a{};
    a.sin6_family = kAddressFamilyInet6;
    ::inet_pton(AF_INET6, text, a.sin6_addr);
    return a;
}

Outcome EchoOn(HANDLE h, const char *to, const QByteArray &data = "Echo This", BYTE hopLimit = 0)
{
    std::vector<unsigned char> buffer(sizeof(ICMPV6_ECHO_REPLY) + 64 + 8, 0);
    const SOCKADDR_IN6 source = Address("::"), destination = Address(to);
    IP_OPTION_INFORMATION options{};
    options.Ttl = hopLimit;
    QElapsedTimer clock;
    clock.start();
    DWORD n = Icmp6SendEcho2(h, nullptr, nullptr, nullptr, &source, &destination, data.constData(),
                             WORD(data.size()), hopLimit ? &options : nullptr, buffer.data(),
                             DWORD(buffer.size()), 255);
    Outcome o{n, {}, {}, clock.elapsed()};
    std::memcpy(&o.head, buffer.data(), sizeof o.head);
    if (n)
        o.echoed = QByteArray(reinterpret_cast<const char *>(buffer.data()) + sizeof o.head,
                              int(data.size()));
    return o;
}

Outcome Echo(const char *to, BYTE hopLimit = 0)
{
    HANDLE h = Icmp6CreateFile();
    Outcome o = EchoOn(h, to, "Echo This", hopLimit);
    IcmpCloseHandle(h);
    return o;
}

QString From(const Outcome &o)
{
    char text[INET6_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET6, o.head.Address.sin6_addr, text, sizeof text);
    return text;
}

QString Describe(const Outcome &o)
{
    return QString("status %1, count %2, from %3, %4 ms round trip, %5 ms elapsed")
        .arg(o.head.Status)
        .arg(o.count)
        .arg(From(o))
        .arg(o.head.RoundTripTime)
        .arg(o.elapsedMs);
}

} // namespace

class tst_Icmp6Netns : public QObject
{
    Q_OBJECT

private:
    netns::Peer peer;
    netns::Peer target;
    fakes::SocketKinds kinds;

    QString Build()
    {
        QString why = netns::EnterNamespace();
        if (!why.isEmpty())
            return why;
        if (why = peer.Start("10.210.0.1", "10.210.0.2"); !why.isEmpty())
            return why;
        if (why = target.Spawn(); !why.isEmpty())
            return why;
        const QStringList steps[] = {
            {"ip", "-6", "addr", "add", QString(kUs) + "/64", "dev", "qpA", "nodad"},
            {"ip", "-6", "route", "add", "unreachable", "fd00:8::/64"},
            {"ip", "-6", "route", "add", "fd00:2::/64", "via", kPeer},
            {"ip", "-6", "route", "add", "fd00:3::/64", "via", kPeer},
            {"ip", "-6", "route", "add", "fd00:9::/64", "via", kPeer},
            {"ip", "link", "add", "qpT", "type", "veth", "peer", "name", "qpU"},
            {"ip", "link", "set", "qpT", "netns", peer.Pid()},
            {"ip", "link", "set", "qpU", "netns", target.Pid()},
        };
        for (auto const &step : steps)
            if (!netns::Run(step, &why))
                return why;
        // The peer forwards, answers no echo itself and limits none of its errors; qpC's link
        // has no other host, so solicitation for fd00:3::7 fails after three tries 200 ms
        // apart, and the peer's "address unreachable" comes that late.
        if (!peer.Shell("ip -6 addr add fd00:1::2/64 dev qpB nodad"
                        " && ip -6 addr add fd00:1::3/64 dev qpB nodad"
                        " && ip -6 route add unreachable fd00:9::/64"
                        " && ip -6 addr add fd00:2::1/64 dev qpT nodad && ip link set qpT up"
                        " && ip link add qpC type veth peer name qpD"
                        " && ip -6 addr add fd00:3::1/64 dev qpC nodad"
                        " && ip link set qpC up && ip link set qpD up"
                        " && echo 200 > /proc/sys/net/ipv6/neigh/qpC/retrans_time_ms"
                        " && echo 1 > /proc/sys/net/ipv6/conf/all/forwarding"
                        " && echo 1 > /proc/sys/net/ipv6/icmp/echo_ignore_all"
                        " && echo 0 > /proc/sys/net/ipv6/icmp/ratelimit",
                        &why) ||
            !target.Shell("ip -6 addr add fd00:2::2/64 dev qpU nodad && ip link set qpU up"
                          " && ip -6 route add default via fd00:2::1",
                          &why))
            return why;
        // The one sysctl admits a group to both datagram kinds, in this namespace only.
        if (!netns::WriteFile("/proc/sys/net/ipv4/ping_group_range", "0 2147483647"))
            return "cannot open ping_group_range inside the namespace";
        // Until both links have their neighbours, an echo meets only silence.
        QElapsedTimer waited;
        waited.start();
        while (Echo(kTarget).head.Status != IP_SUCCESS)
            if (waited.elapsed() > 5000)
                return "the target never answered";
        return {};
    }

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

    // The program's own echo, as a line gets it: the same data, an answer with its time.
    void answeredThroughSendEcho_data()
    {
        QTest::addColumn<QString>("address");
        QTest::newRow("loopback") << "::1";
        QTest::newRow("target in its own namespace") << kTarget;
    }

    void answeredThroughSendEcho()
    {
        QFETCH(QString, address);
        fakes::MessageRecorder boxes;
        fakes::InstalledBoxes b(boxes);
        mdlPing::EchoReply reply{};
        const std::int32_t result =
            mdlPing::SendEcho(qp::Text::FromUtf8(address.toStdString()), reply);
        QVERIFY(fakes::SocketKinds::Check());
        QCOMPARE(reply.Status, 0);
        QVERIFY(result >= 0 && result == reply.RoundTripTime && result < 255);
        QCOMPARE(QString::fromUtf16(reply.ReplyData, 9), QString("Echo This"));
        QVERIFY(boxes.boxes.empty());
    }

    void answerNamesItsSender()
    {
        Outcome o = Echo(kTarget);
        QVERIFY(fakes::SocketKinds::Check());
        QVERIFY2(o.count == 1 && o.head.Status == IP_SUCCESS, qPrintable(Describe(o)));
        QCOMPARE(From(o), QString(kTarget));
        QCOMPARE(o.echoed, QByteArray("Echo This"));
        QVERIFY(o.head.RoundTripTime <= o.elapsedMs);
    }

    void silentPeerTimesOut()
    {
        Outcome o = Echo(kPeer);
        QVERIFY(fakes::SocketKinds::Check());
        QVERIFY2(o.count == 0 && o.head.Status == IP_REQ_TIMED_OUT, qPrintable(Describe(o)));
        QVERIFY2(o.elapsedMs >= 250 && o.elapsedMs < 1000, qPrintable(Describe(o)));
    }

    // Each failure as the line shows it, through the program's own echo where it can go.
    void failures_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("hopLimit");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("fromRouter"); // from one of the peer's addresses, as it chose
        QTest::addColumn<QString>("words");
        QTest::newRow("unreachable route here")
            << kUnreachableHere << 0 << int(IP_DEST_ADDR_UNREACHABLE) << false
            << "[ ip dest host unreachable ]";
        QTest::newRow("the router's unreachable route")
            << kUnreachableThere << 0 << int(IP_DEST_NO_ROUTE) << true
            << "[ ip dest net unreachable ]";
        QTest::newRow("hop limit spent at the router")
            << kTarget << 1 << int(IP_HOP_LIMIT_EXCEEDED) << true << "[ ip ttl expired transit ]";
        QTest::newRow("unspecified address")
            << "::" << 0 << int(IP_BAD_DESTINATION) << false << "[ ip bad destination ]";
    }

    void failures()
    {
        QFETCH(QString, address);
        QFETCH(int, hopLimit);
        QFETCH(int, status);
        QFETCH(bool, fromRouter);
        QFETCH(QString, words);
        const long echoes = netns::Icmp6Counter("Icmp6OutEchos");
        Outcome o = Echo(qPrintable(address), BYTE(hopLimit));
        QVERIFY2(o.count == 0 && int(o.head.Status) == status, qPrintable(Describe(o)));
        if (fromRouter)
            QVERIFY2(From(o) == kPeer || From(o) == kOtherPeer, qPrintable(Describe(o)));
        QVERIFY2(o.elapsedMs < 250, qPrintable(Describe(o)));
        QCOMPARE(qp::Text(mdlPing::EchoStatusText(LONG(o.head.Status))).ToUtf8(),
                 words.toStdString());
        if (hopLimit == 0) {
            fakes::MessageRecorder boxes;
            fakes::InstalledBoxes b(boxes);
            mdlPing::EchoReply reply{};
            QCOMPARE(mdlPing::SendEcho(qp::Text::FromUtf8(address.toStdString()), reply), -status);
            QCOMPARE(int(reply.Status), status);
        }
        if (status == IP_BAD_DESTINATION)
            QCOMPARE(netns::Icmp6Counter("Icmp6OutEchos"), echoes); // nothing was sent
    }

    // The scope of an address is judged above the socket, so both kinds give one line: an
    // IPv4-mapped address is answered as its IPv4 address is, and an address that needs a zone
    // and has none is a bad destination, with no echo sent.
    void mappedAndZoneless_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("status");
        QTest::newRow("mapped loopback") << "::ffff:127.0.0.1" << int(IP_SUCCESS);
        QTest::newRow("link-local, no zone") << "fe80::1" << int(IP_BAD_DESTINATION);
        QTest::newRow("all nodes, no zone") << "ff02::1" << int(IP_BAD_DESTINATION);
        QTest::newRow("interface-local, no zone") << "ff01::1" << int(IP_BAD_DESTINATION);
    }

    void mappedAndZoneless()
    {
        QFETCH(QString, address);
        QFETCH(int, status);
        const long echoes6 = netns::Icmp6Counter("Icmp6OutEchos");
        fakes::MessageRecorder boxes;
        fakes::InstalledBoxes b(boxes);
        mdlPing::EchoReply reply{};
        const std::int32_t result =
            mdlPing::SendEcho(qp::Text::FromUtf8(address.toStdString()), reply);
        QCOMPARE(int(reply.Status), status);
        if (status == IP_SUCCESS) {
            QVERIFY(fakes::SocketKinds::Check());
            QVERIFY(result >= 0 && result == reply.RoundTripTime && result < 255);
            QCOMPARE(QString::fromUtf16(reply.ReplyData, 9), QString("Echo This"));
        } else {
            QCOMPARE(result, -status);
        }
        QCOMPARE(netns::Icmp6Counter("Icmp6OutEchos"), echoes6); // nothing went over ICMPv6
        QVERIFY(boxes.boxes.empty());
    }

    // A responder on the peer answers each echo in its own way; every outcome must be the true
    // one: advice and neighbour discovery before the reply do not end the echo, a reply or
    // error that is not about our packet is not taken for one, a flood of both before the
    // reply does not hide it, and each error reads as its status.
    void judgedAnswers_data()
    {
        using Mode = netns::Responder6::Mode;
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("status");
        QTest::newRow("reply") << int(Mode::Reply) << 0 << 0 << int(IP_SUCCESS);
        QTest::newRow("redirect, then the reply")
            << int(Mode::RedirectThenReply) << 0 << 0 << int(IP_SUCCESS);
        QTest::newRow("neighbour advertisement, then the reply")
            << int(Mode::NeighbourAdvertThenReply) << 0 << 0 << int(IP_SUCCESS);
        QTest::newRow("router advertisement, then the reply")
            << int(Mode::RouterAdvertThenReply) << 0 << 0 << int(IP_SUCCESS);
        QTest::newRow("a flood, then the reply")
            << int(Mode::FloodThenReply) << 0 << 0 << int(IP_SUCCESS);
        QTest::newRow("reply from another host")
            << int(Mode::ReplyFromOther) << 0 << 0 << int(IP_REQ_TIMED_OUT);
        QTest::newRow("error about another destination")
            << int(Mode::ErrorAboutOther) << 0 << 0 << int(IP_REQ_TIMED_OUT);
        QTest::newRow("error about an older sequence")
            << int(Mode::ErrorAboutOlder) << 0 << 0 << int(IP_REQ_TIMED_OUT);
        QTest::newRow("no route") << int(Mode::Error) << 1 << 0 << int(IP_DEST_NO_ROUTE);
        QTest::newRow("administratively prohibited")
            << int(Mode::Error) << 1 << 1 << int(IP_DEST_PROHIBITED);
        QTest::newRow("address unreachable")
            << int(Mode::Error) << 1 << 3 << int(IP_DEST_ADDR_UNREACHABLE);
        QTest::newRow("port unreachable")
            << int(Mode::Error) << 1 << 4 << int(IP_DEST_PORT_UNREACHABLE);
        QTest::newRow("packet too big") << int(Mode::Error) << 2 << 0 << int(IP_PACKET_TOO_BIG);
        QTest::newRow("hop limit exceeded")
            << int(Mode::Error) << 3 << 0 << int(IP_HOP_LIMIT_EXCEEDED);
        QTest::newRow("parameter problem")
            << int(Mode::Error) << 4 << 0 << int(IP_PARAMETER_PROBLEM);
    }

    void judgedAnswers()
    {
        QFETCH(int, mode);
        QFETCH(int, type);
        QFETCH(int, code);
        QFETCH(int, status);
        netns::Responder6 responder;
        responder.errorType = type;
        responder.errorCode = code;
        QString why = responder.Start(peer, netns::Responder6::Mode(mode), kPeer, kOtherPeer);
        if (!why.isEmpty())
            QP_SKIP_OR_FAIL("no responder: " + why);
        for (int i = 0; i < 3; ++i) {
            Outcome o = Echo(kPeer);
            QVERIFY(fakes::SocketKinds::Check());
            QVERIFY2(int(o.head.Status) == status && o.count == DWORD(status == IP_SUCCESS),
                     qPrintable(Describe(o)));
            if (status == IP_REQ_TIMED_OUT) {
                QVERIFY2(o.elapsedMs >= 250, qPrintable(Describe(o)));
            } else {
                QCOMPARE(From(o), QString(kPeer));
                QVERIFY2(o.head.RoundTripTime <= o.elapsedMs && o.elapsedMs < 250,
                         qPrintable(Describe(o)));
            }
            if (status == IP_SUCCESS)
                QCOMPARE(o.echoed, QByteArray("Echo This"));
        }
        QCOMPARE(responder.Requests(), 3);
    }

    // The peer's "address unreachable" for an echo arrives long after that echo timed out, on
    // the socket kept for the next handle; the next echo, to a host that answers, is still
    // answered.
    void lateErrorDoesNotFailTheNextEcho()
    {
        const long unreachables = netns::Icmp6Counter("Icmp6InDestUnreachs");
        QVERIFY(unreachables >= 0);
        Outcome first = Echo(kNoNeighbour);
        QVERIFY2(first.count == 0 && first.head.Status == IP_REQ_TIMED_OUT,
                 qPrintable(Describe(first)));
        QElapsedTimer waited;
        waited.start();
        while (netns::Icmp6Counter("Icmp6InDestUnreachs") == unreachables &&
               waited.elapsed() < 5000)
            QThread::msleep(20);
        QVERIFY2(netns::Icmp6Counter("Icmp6InDestUnreachs") > unreachables,
                 "the peer never reported the address unreachable");
        QThread::msleep(20);
        for (const char *to : {"::1", kTarget}) {
            Outcome next = Echo(to);
            QVERIFY2(next.count == 1 && next.head.Status == IP_SUCCESS, qPrintable(Describe(next)));
            QCOMPARE(From(next), QString(to));
        }
    }

    // Errors quoting our identifier with dead sequences, from four threads as fast as they go:
    // each arrives as a pending error that fails a datagram socket's next send, so that sends
    // are refused time after time. Every echo is still sent, and answered, within its time-out. An
    // answer is judged only where the kernel dropped nothing meanwhile: a flood can overflow a
    // buffer before any read sees it.
    void errorStreamHoldsNoEcho()
    {
        netns::Responder6 responder;
        if (QString why = responder.Start(peer, netns::Responder6::Mode::Reply, kPeer);
            !why.isEmpty())
            QP_SKIP_OR_FAIL("no responder: " + why);
        netns::StaleErrors6 errors;
        if (QString why = errors.Start(peer, kPeer, 4); !why.isEmpty())
            QP_SKIP_OR_FAIL(why);
        HANDLE h = Icmp6CreateFile();
        QVERIFY(h != INVALID_HANDLE_VALUE);
        // The first echoes show the stream our identifier.
        QElapsedTimer waited;
        waited.start();
        while (errors.Sent() < 10000 && waited.elapsed() < 5000)
            EchoOn(h, kPeer);
        QStringList faults;
        int judged = 0, drowned = 0;
        const long sentBefore = netns::Icmp6Counter("Icmp6OutEchos");
        constexpr int kEchoes = 40;
        for (int i = 0; i < kEchoes; ++i) {
            const long long dropsBefore = netns::KernelDrops();
            Outcome o = EchoOn(h, kPeer);
            if (o.count == 1 && o.head.Status == IP_SUCCESS) {
                ++judged;
            } else if (netns::KernelDrops() != dropsBefore) {
                ++drowned;
            } else {
                ++judged;
                faults << QString("echo %1: %2").arg(i).arg(Describe(o));
            }
        }
        const long sent = netns::Icmp6Counter("Icmp6OutEchos") - sentBefore;
        const int stream = errors.Stop();
        IcmpCloseHandle(h);
        QVERIFY(fakes::SocketKinds::Check());
        QVERIFY2(stream > 5000, qPrintable(QString("%1 errors sent").arg(stream)));
        QCOMPARE(sent, long(kEchoes));
        // The helper reads its socket in another process, a hop further from the kernel than the
        // caller: under the stream its socket overflows more often, so only the deadline and the
        // lines that could be judged are held against it there.
        if (!fakes::SocketKinds::Helper())
            QVERIFY2(judged >= kEchoes / 2,
                     qPrintable(QString("%1 of %2 drowned").arg(drowned).arg(kEchoes)));
        QVERIFY2(faults.isEmpty(), qPrintable(faults.mid(0, 5).join("; ")));
    }

    // Four threads at once on one handle: each gets the reply to its own echo.
    void threadsShareAHandle_data()
    {
        QTest::addColumn<QString>("to");
        QTest::newRow("loopback") << "::1";
        QTest::newRow("target") << kTarget;
    }

    void threadsShareAHandle()
    {
        QFETCH(QString, to);
        HANDLE h = Icmp6CreateFile();
        QVERIFY(h != INVALID_HANDLE_VALUE);
        const QByteArray address = to.toLatin1();
        const QString faults = netns::FaultsOfThreads(4, 25, [&](int t, int k) {
            QByteArray data =
                QByteArray("thread ") + char('0' + t) + " echo " + QByteArray::number(k);
            Outcome o = EchoOn(h, address.constData(), data);
            if (o.count == 1 && o.head.Status == IP_SUCCESS && o.echoed == data)
                return QString();
            return QString("%1, data \"%2\"").arg(Describe(o), QString::fromLatin1(o.echoed));
        });
        IcmpCloseHandle(h);
        QVERIFY2(faults.isEmpty(), qPrintable(faults));
    }

    // A handle answers in its own family only: an IPv4 echo on an ICMPv6 handle, and the
    // reverse, are refused without a packet.
    void familiesDoNotMix()
    {
        HANDLE h6 = Icmp6CreateFile();
        unsigned char buffer[sizeof(ICMPV6_ECHO_REPLY) + 64] = {};
        char data[] = "Echo This";
        QCOMPARE(
            IcmpSendEcho(h6, inet_addr("127.0.0.1"), data, 9, nullptr, buffer, sizeof buffer, 255),
            DWORD{0});
        ICMP_ECHO_REPLY head;
        std::memcpy(&head, buffer, sizeof head);
        QCOMPARE(head.Status, IP_BAD_REQ);
        IcmpCloseHandle(h6);
        HANDLE h4 = IcmpCreateFile();
        const SOCKADDR_IN6 source = Address("::"), destination = Address("::1");
        QCOMPARE(Icmp6SendEcho2(h4, nullptr, nullptr, nullptr, &source, &destination, data, 9,
                                nullptr, buffer, sizeof buffer, 255),
                 DWORD{0});
        ICMPV6_ECHO_REPLY head6;
        std::memcpy(&head6, buffer, sizeof head6);
        QCOMPARE(head6.Status, IP_BAD_REQ);
        IcmpCloseHandle(h4);
    }
};

QTEST_GUILESS_MAIN(tst_Icmp6Netns)
#include "tst_icmp6_netns_linux.moc"
