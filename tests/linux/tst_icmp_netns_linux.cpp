// The real ICMP library inside a network namespace that this test makes for itself: a veth pair
// to a peer namespace whose host ignores echoes, routes one subnet to nowhere and another to a
// link where nobody answers ARP; a responder of the test's own answers there as each test needs.
// Nothing leaves the namespaces, which vanish with the process.
#include "net/mdlPing.h"
#include "platform/win32/icmp_helper_protocol_linux.h"
#include "platform/win32/icmp_socket_linux.h"
#include "platform/win32/icmpapi.h"
#include "tests/support/fakes.h"
#include "tests/support/netns.h"
#include "tests/support/text.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <thread>
#include <unistd.h>

using namespace win32;

namespace {

const char kUs[] = "10.200.0.1";
const char kSilentPeer[] = "10.200.0.2";       // answers ARP, ignores echoes
const char kUnreachableHere[] = "10.201.0.1";  // an "unreachable" route of our own
const char kUnreachableThere[] = "10.202.0.1"; // the peer's "unreachable" route
const char kOtherPeer[] = "10.200.0.3";        // a second address of the peer
const char kNoArpAnswer[] = "10.203.0.7";      // behind the peer, on a link without that host
const char kGroup[] = "224.0.0.1";             // all hosts on the link
// A link shared with a router and a target, where our route to the target goes through the
// router: it forwards each echo back onto the link and sends us a redirect.
const char kRouterOnLink[] = "10.220.0.9";
const char kTargetOnLink[] = "10.220.0.2";

long OutEchos()
{
    return netns::IcmpCounter("OutEchos");
}

struct Outcome {
    DWORD count;
    ICMP_ECHO_REPLY head;
    qint64 elapsedMs;
};

Outcome EchoOn(HANDLE h, const char *to, const QByteArray &data = "Echo This",
               QByteArray *echoed = nullptr, DWORD timeout = 255, bool *dataResolves = nullptr)
{
    std::vector<unsigned char> buffer(sizeof(ICMP_ECHO_REPLY) + 64, 0);
    QElapsedTimer clock;
    clock.start();
    DWORD n = IcmpSendEcho(h, inet_addr(to), data.constData(), WORD(data.size()), nullptr,
                           buffer.data(), DWORD(buffer.size()), timeout);
    Outcome o{n, {}, clock.elapsed()};
    std::memcpy(&o.head, buffer.data(), sizeof o.head);
    if (echoed)
        *echoed = QByteArray(reinterpret_cast<const char *>(buffer.data()) + sizeof o.head,
                             o.head.DataSize);
    if (dataResolves)
        *dataResolves = ResolvePtr32(o.head.Data) == buffer.data() + sizeof o.head;
    return o;
}

Outcome Echo(const char *to, DWORD timeout = 255)
{
    HANDLE h = IcmpCreateFile();
    Outcome o = EchoOn(h, to, "Echo This", nullptr, timeout);
    IcmpCloseHandle(h);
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

// A reader that is late: a signal whose handler keeps the calling thread for a while, as a busy
// machine keeps a thread from running, after the reply has arrived.
std::atomic<int> holdMs{0};

void Hold(int)
{
    timespec t{0, long(holdMs.load()) * 1000000};
    while (::nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

struct LateReader {
    explicit LateReader(int ms) : caller(::pthread_self())
    {
        holdMs = ms;
        struct sigaction a {
        };
        a.sa_handler = Hold;
        ::sigaction(SIGUSR1, &a, &previous);
    }
    ~LateReader() { ::sigaction(SIGUSR1, &previous, nullptr); }
    void Now() const { ::pthread_kill(caller, SIGUSR1); }

    pthread_t caller;
    struct sigaction previous {
    };
};

} // namespace

class tst_IcmpNetns : public QObject
{
    Q_OBJECT

private:
    netns::Peer peer;
    netns::Peer target;        // on the shared link with the peer as its router
    QString sharedLinkMissing; // why the shared link could not be built
    fakes::SocketKinds kinds;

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
            {"ip", "route", "add", "10.203.0.0/24", "via", kSilentPeer},
            {"ip", "route", "add", "224.0.0.0/4", "dev", "qpA"},
        };
        for (auto const &step : steps)
            if (!netns::Run(step, &why))
                return why;
        // qpC's link has no other host: ARP for 10.203.0.7 fails after three tries 200 ms
        // apart, and the peer's "host unreachable" comes that late.
        if (!peer.Shell("ip route add unreachable 10.202.0.0/24"
                        " && ip addr add 10.200.0.3/24 dev qpB"
                        " && ip link add qpC type veth peer name qpD"
                        " && ip addr add 10.203.0.1/24 dev qpC"
                        " && ip link set qpC up && ip link set qpD up"
                        " && echo 200 > /proc/sys/net/ipv4/neigh/qpC/retrans_time_ms"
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

    QString BuildSharedLink()
    {
        QString why = target.Spawn();
        if (!why.isEmpty())
            return why;
        const QStringList steps[] = {
            {"ip", "link", "add", "qpR", "type", "veth", "peer", "name", "qpS"},
            {"ip", "link", "set", "qpS", "netns", peer.Pid()},
            {"ip", "link", "add", "qpT", "type", "veth", "peer", "name", "qpU"},
            {"ip", "link", "set", "qpT", "netns", peer.Pid()},
            {"ip", "link", "set", "qpU", "netns", target.Pid()},
            {"ip", "addr", "add", "10.220.0.1/24", "dev", "qpR"},
            {"ip", "link", "set", "qpR", "up"},
            {"ip", "route", "add", QString(kTargetOnLink) + "/32", "via", kRouterOnLink},
        };
        for (auto const &step : steps)
            if (!netns::Run(step, &why))
                return why;
        // Every echo draws a redirect: we never act on one, so the route stays as it is.
        for (const char *conf : {"all", "qpR"})
            if (!netns::WriteFile(QString("/proc/sys/net/ipv4/conf/%1/accept_redirects").arg(conf),
                                  "0"))
                return "cannot refuse redirects";
        if (!peer.Shell("ip link add br0 type bridge && ip link set qpS master br0"
                        " && ip link set qpT master br0 && ip addr add 10.220.0.9/24 dev br0"
                        " && ip link set qpS up && ip link set qpT up && ip link set br0 up",
                        &why) ||
            !target.Shell("ip addr add 10.220.0.2/24 dev qpU && ip link set qpU up", &why))
            return why;
        // A new bridge takes a moment to forward: until then an echo meets only silence.
        QElapsedTimer waited;
        waited.start();
        while (Echo(kTargetOnLink).head.Status == IP_REQ_TIMED_OUT)
            if (waited.elapsed() > 5000)
                return "the shared link never carried an echo";
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QString why = Build(); !why.isEmpty())
            QP_SKIP_OR_FAIL("no test namespace here: " + why);
        sharedLinkMissing = BuildSharedLink();
    }

    void cleanupTestCase()
    {
        target.Kill();
        peer.Kill();
    }

    void initTestCase_data() { fakes::SocketKinds::AddRows(); }

    void init() { kinds.Use(); }
    void cleanup() { kinds.Restore(); }

    void loopbackThroughSendEcho()
    {
        fakes::MessageRecorder boxes;
        fakes::InstalledBoxes b(boxes);
        mdlPing::EchoReply reply{};
        mdlPing::SendEcho(u"127.0.0.1", reply);
        QVERIFY(fakes::SocketKinds::Check());
        QCOMPARE(reply.Status, 0);
        QCOMPARE(QString::fromUtf16(reply.ReplyData, 9), QString("Echo This"));
        QVERIFY(boxes.boxes.empty());
        // Whole milliseconds, truncated: loopback answers in well under one, so reads 0. A
        // busy machine may stretch one echo past a millisecond, not five in a row.
        bool zero = reply.RoundTripTime == 0;
        for (int i = 0; i < 5 && !zero; ++i) {
            mdlPing::EchoReply again{};
            mdlPing::SendEcho(u"127.0.0.1", again);
            zero = again.Status == 0 && again.RoundTripTime == 0;
        }
        QVERIFY(zero);
    }

    void silentPeerTimesOut()
    {
        Outcome o = Echo(kSilentPeer);
        QVERIFY(fakes::SocketKinds::Check());
        QCOMPARE(o.count, DWORD{0});
        QCOMPARE(o.head.Status, IP_REQ_TIMED_OUT);
        QVERIFY2(o.elapsedMs >= 250 && o.elapsedMs < 1000,
                 qPrintable(QString::number(o.elapsedMs)));
    }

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
        QCOMPARE(o.head.Address, inet_addr(kSilentPeer));
        QVERIFY(o.elapsedMs < 250);
    }

    // A responder on the peer answers each echo in its own way; every outcome must be the true
    // one: advice before the reply does not end the echo, a reply or error that is not about our
    // packet is not taken for one.
    void judgedAnswers_data()
    {
        using Mode = netns::Responder::Mode;
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("answered");
        QTest::newRow("reply") << int(Mode::Reply) << kSilentPeer << true;
        QTest::newRow("source quench, then the reply")
            << int(Mode::QuenchThenReply) << kSilentPeer << true;
        QTest::newRow("redirect, then the reply")
            << int(Mode::RedirectThenReply) << kSilentPeer << true;
        QTest::newRow("group member's reply") << int(Mode::Reply) << kGroup << true;
        QTest::newRow("reply from another host")
            << int(Mode::ReplyFromOther) << kSilentPeer << false;
        QTest::newRow("error about another destination")
            << int(Mode::ErrorAboutOther) << kSilentPeer << false;
        QTest::newRow("error about an older sequence")
            << int(Mode::ErrorAboutOlder) << kSilentPeer << false;
        // Datagram sockets never see it: the kernel keeps it from them.
        QTest::newRow("reassembly time-out")
            << int(Mode::ReassemblyTimeout) << kSilentPeer << false;
    }

    void judgedAnswers()
    {
        QFETCH(int, mode);
        QFETCH(QString, to);
        QFETCH(bool, answered);
        netns::Responder responder;
        QString why = responder.Start(peer, netns::Responder::Mode(mode), to, kOtherPeer);
        if (!why.isEmpty())
            QP_SKIP_OR_FAIL("no responder: " + why);
        for (int i = 0; i < 3; ++i) {
            Outcome o = Echo(qPrintable(to));
            QVERIFY(fakes::SocketKinds::Check());
            QCOMPARE(int(o.head.Status), answered ? int(IP_SUCCESS) : int(IP_REQ_TIMED_OUT));
            QCOMPARE(o.count, DWORD(answered));
            if (answered) {
                QCOMPARE(o.head.Address, inet_addr(kSilentPeer));
                // Its real time: the advice rows answer 2 ms after the request.
                QVERIFY2(o.head.RoundTripTime <= o.elapsedMs && o.elapsedMs < 250,
                         qPrintable(QString("%1 ms, %2 ms elapsed")
                                        .arg(o.head.RoundTripTime)
                                        .arg(o.elapsedMs)));
            } else {
                QVERIFY2(o.elapsedMs >= 250, qPrintable(QString::number(o.elapsedMs)));
            }
        }
        QCOMPARE(responder.Requests(), 3);
    }

    // A real router's redirect arrives just before the target's own reply: the echo is
    // answered, with the target's address and its real time.
    void redirectFromARouter()
    {
        if (!sharedLinkMissing.isEmpty())
            QP_SKIP_OR_FAIL("no shared link: " + sharedLinkMissing);
        const long redirects = netns::IcmpCounter("InRedirects");
        QVERIFY(redirects >= 0);
        for (int i = 0; i < 3; ++i) {
            QThread::msleep(250); // the router spaces its redirects out
            Outcome o = Echo(kTargetOnLink);
            QVERIFY(fakes::SocketKinds::Check());
            QCOMPARE(o.head.Status, IP_SUCCESS);
            QCOMPARE(o.count, DWORD{1});
            QCOMPARE(o.head.Address, inet_addr(kTargetOnLink));
            QVERIFY(o.head.RoundTripTime <= o.elapsedMs && o.elapsedMs < 250);
        }
        // The router backs off between redirects to one host: the first row draws three, the
        // second fewer.
        QVERIFY2(netns::IcmpCounter("InRedirects") > redirects, "the router sent no redirect");
    }

    // The peer's "host unreachable" for an echo arrives long after that echo timed out, on the
    // socket kept for the next handle; the next echo, to a host that answers, is still sent
    // and answered.
    void lateErrorDoesNotFailTheNextEcho()
    {
        const long unreachables = netns::IcmpCounter("InDestUnreachs");
        QVERIFY(unreachables >= 0);
        Outcome first = Echo(kNoArpAnswer);
        QCOMPARE(first.count, DWORD{0});
        QCOMPARE(first.head.Status, IP_REQ_TIMED_OUT);
        QElapsedTimer waited;
        waited.start();
        while (netns::IcmpCounter("InDestUnreachs") == unreachables && waited.elapsed() < 5000)
            QThread::msleep(20);
        QVERIFY2(netns::IcmpCounter("InDestUnreachs") > unreachables,
                 "the peer never reported the host unreachable");
        QThread::msleep(20);
        Outcome next = Echo("127.0.0.1");
        QCOMPARE(next.head.Status, IP_SUCCESS);
        QCOMPARE(next.count, DWORD{1});
        QCOMPARE(next.head.Address, inet_addr("127.0.0.1"));
    }

    // Four threads at once on one handle: each gets the reply to its own echo.
    void threadsShareAHandle_data()
    {
        QTest::addColumn<QString>("to");
        QTest::newRow("loopback") << "127.0.0.1";
        QTest::newRow("peer") << kSilentPeer;
    }

    void threadsShareAHandle()
    {
        QFETCH(QString, to);
        netns::Responder responder;
        if (QString why = responder.Start(peer, netns::Responder::Mode::Reply, kSilentPeer);
            !why.isEmpty())
            QP_SKIP_OR_FAIL("no responder: " + why);
        HANDLE h = IcmpCreateFile();
        QVERIFY(h != INVALID_HANDLE_VALUE);
        const QByteArray target = to.toLatin1();
        const QString faults = netns::FaultsOfThreads(4, 25, [&](int t, int k) {
            QByteArray data =
                QByteArray("thread ") + char('0' + t) + " echo " + QByteArray::number(k);
            QByteArray echoed;
            Outcome o = EchoOn(h, target.constData(), data, &echoed);
            if (o.count == 1 && o.head.Status == IP_SUCCESS && echoed == data)
                return QString();
            return QString("count %1, status %2, data \"%3\"")
                .arg(o.count)
                .arg(o.head.Status)
                .arg(QString::fromLatin1(echoed));
        });
        IcmpCloseHandle(h);
        QVERIFY2(faults.isEmpty(), qPrintable(faults));
    }

    // Errors quoting our identifier with dead sequences, at a rate this machine sustains, while
    // echoes go out back to back: each is still sent, and none reads an error. A pending error
    // of another packet, collected by a send, is no result of the echo being sent. (A loaded
    // machine may lose a reply now and then, to either kind and to the code before this too: a
    // time-out in a thousand is the machine's, an error status is ours.)
    void staleErrorsFailNoEcho_data()
    {
        QTest::addColumn<QString>("to");
        QTest::newRow("loopback") << "127.0.0.1";
        QTest::newRow("peer") << kSilentPeer;
    }

    void staleErrorsFailNoEcho()
    {
        QFETCH(QString, to);
        const bool toPeer = to == kSilentPeer;
        netns::Responder responder;
        if (QString why = responder.Start(peer, netns::Responder::Mode::Reply, kSilentPeer);
            !why.isEmpty())
            QP_SKIP_OR_FAIL("no responder: " + why);
        netns::StaleErrors errors;
        if (QString why = errors.Start(toPeer ? peer.Pid() : QString(), 1, 50000); !why.isEmpty())
            QP_SKIP_OR_FAIL(why);
        const QByteArray target = to.toLatin1();
        // The first echoes show the flood our identifier.
        QElapsedTimer waited;
        waited.start();
        while (errors.Sent() < 1000 && waited.elapsed() < 5000)
            Echo(target.constData());
        QStringList falses;
        int lost = 0, echoes = 0;
        const long sentBefore = OutEchos();
        const int errorsBefore = errors.Sent();
        QElapsedTimer clock;
        clock.start();
        // Through the helper, at its send rate cap: past it, echoes are refused for the rate.
        const bool paced = fakes::SocketKinds::Helper();
        for (; clock.elapsed() < 1500; ++echoes) {
            if (paced)
                QThread::usleep(1000000 / icmphelper::kSendsPerSecond + 100);
            Outcome o = Echo(target.constData());
            if (o.head.Status == IP_REQ_TIMED_OUT)
                ++lost;
            else if (o.head.Status != IP_SUCCESS || o.count != 1)
                falses << QString("echo %1: %2").arg(echoes).arg(Describe(o));
        }
        const long requests = OutEchos() - sentBefore;
        const int flood = errors.Stop() - errorsBefore;
        QVERIFY(fakes::SocketKinds::Check());
        QVERIFY2(flood > 20000, qPrintable(QString("%1 errors sent").arg(flood)));
        QVERIFY2(falses.isEmpty(),
                 qPrintable(QString("%1 of %2 false: ").arg(falses.size()).arg(echoes) +
                            falses.mid(0, 5).join("; ")));
        QCOMPARE(requests, long(echoes));
        QVERIFY2(lost <= 2 + echoes / 1000,
                 qPrintable(QString("%1 of %2 lost").arg(lost).arg(echoes)));
    }

    // A flood faster than any reader, from several threads: the call ends by its deadline and a
    // little more, and the genuine reply, 30 ms after the request, still counts.
    void floodKeepsTheDeadline_data()
    {
        QTest::addColumn<bool>("staleErrors");
        QTest::newRow("stale errors") << true;
        QTest::newRow("others' echo replies") << false;
    }

    void floodKeepsTheDeadline()
    {
        QFETCH(bool, staleErrors);
        constexpr DWORD kTimeout = 255;
        constexpr qint64 kGrace = 100; // a loaded machine's scheduling, not a read of the flood
        netns::Responder responder;
        responder.delays = {30};
        if (QString why = responder.Start(peer, netns::Responder::Mode::Delayed, kSilentPeer);
            !why.isEmpty())
            QP_SKIP_OR_FAIL("no responder: " + why);
        netns::StaleErrors errors;
        netns::Flooder replies[3];
        if (staleErrors) {
            if (QString why = errors.Start(peer.Pid(), 3, 0); !why.isEmpty())
                QP_SKIP_OR_FAIL(why);
        } else {
            for (auto &f : replies)
                if (QString why = f.Start(0, 1 << 30); !why.isEmpty())
                    QP_SKIP_OR_FAIL(why);
        }
        HANDLE h = IcmpCreateFile();
        QVERIFY(h != INVALID_HANDLE_VALUE);
        EchoOn(h, kSilentPeer); // shows the flood our identifier
        QThread::msleep(200);
        // The deadline holds on every echo. Its answer is judged only where the kernel kept
        // every packet meanwhile: on a machine busy beside the flood, the socket's buffer or a
        // processor's backlog can overflow and drop the answer before any read could see it.
        QStringList faults;
        int judged = 0, drowned = 0;
        auto judge = [&](const char *to, LONG status, const QString &what) {
            const long long dropsBefore = netns::KernelDrops();
            Outcome o = EchoOn(h, to, "Echo This", nullptr, kTimeout);
            if (o.elapsedMs > qint64(kTimeout) + kGrace)
                faults << QString("%1: past the deadline, %2").arg(what, Describe(o));
            const bool right = o.head.Status == status && (status != IP_SUCCESS || o.count == 1);
            if (!right && netns::KernelDrops() != dropsBefore) {
                ++drowned;
                return false;
            }
            ++judged;
            if (!right)
                faults << QString("%1: %2").arg(what, Describe(o));
            return true;
        };
        constexpr int kAttempts = 16;
        int attempts = 0, echoes = 0;
        for (; echoes < 4 && attempts < kAttempts; ++attempts)
            echoes += judge(kSilentPeer, IP_SUCCESS, QString("echo %1").arg(attempts));
        // A router's error wins over the noise as well, where the kernel can tell the noise
        // from it before queuing (a raw socket's filter). A datagram socket's error queue takes
        // every error quoting its port: a flood of them faster than it is read leaves no room.
        // Nor can the helper's filter tell them apart: it knows its identifier, not which of
        // its sequences the window still waits for.
        QFETCH_GLOBAL(bool, raw);
        bool errorSeen = !raw || fakes::SocketKinds::Helper();
        for (int k = 0; !errorSeen && k < kAttempts; ++k)
            errorSeen =
                judge(kUnreachableThere, IP_DEST_HOST_UNREACHABLE, QString("error %1").arg(k));
        if (drowned)
            qInfo("%d of the echoes lost to the kernel's drops, not judged", drowned);
        IcmpCloseHandle(h);
        int sent = errors.Stop();
        for (auto &f : replies)
            sent += f.Stop();
        QVERIFY2(faults.isEmpty(),
                 qPrintable(faults.join("; ") + QString(" (%1 flood packets)").arg(sent)));
        // The helper reads its socket a process away from the caller: on a loaded machine a
        // flood that quotes its identifier overflows that socket more often than an in-process
        // reader's, so there the echoes the kernel let through are judged (above) and the
        // deadline held on all, but not four of them required.
        const bool enoughJudged = echoes == 4 || (fakes::SocketKinds::Helper() && drowned > 0);
        QVERIFY2(enoughJudged && errorSeen,
                 qPrintable(QString("%1 echoes judged; the kernel dropped the answer of %2")
                                .arg(judged)
                                .arg(drowned)));
        QVERIFY2(sent > 10000, qPrintable(QString("%1 flood packets").arg(sent)));
    }

    // Round-trip times are the kernel's arrival stamps less the departure, whenever the reply is
    // read: the responder answers after known delays, and the caller is kept from running for
    // 10 ms after each reply arrives.
    void timesFromArrival_data()
    {
        QTest::addColumn<int>("delayMs");
        for (int ms : {0, 5, 20, 60})
            QTest::newRow(qPrintable(QString("%1 ms").arg(ms))) << ms;
    }

    void timesFromArrival()
    {
        QFETCH(int, delayMs);
        LateReader late(10);
        netns::Responder responder;
        responder.delays = {delayMs};
        responder.afterReply = [&late] { late.Now(); };
        if (QString why = responder.Start(peer, netns::Responder::Mode::Delayed, kSilentPeer);
            !why.isEmpty())
            QP_SKIP_OR_FAIL("no responder: " + why);
        std::vector<Outcome> outcomes;
        for (int k = 0; k < 3; ++k)
            outcomes.push_back(Echo(kSilentPeer));
        responder.Stop();
        QVERIFY(fakes::SocketKinds::Check());
        const auto held = responder.Held();
        QCOMPARE(held.size(), outcomes.size());
        for (std::size_t k = 0; k < outcomes.size(); ++k) {
            const Outcome &o = outcomes[k];
            const QString what = Describe(o) + QString(", answered after %1 us").arg(held[k]);
            QVERIFY2(o.head.Status == IP_SUCCESS && o.count == 1, qPrintable(what));
            QVERIFY2(std::abs(o.head.RoundTripTime * 1000 - held[k]) <= 1000, qPrintable(what));
        }
    }

    // The time-out is judged by when the reply arrived: one that came in time counts though it
    // is read after the deadline, one that came after it does not, though a reader was there.
    void timeOutJudgedByArrival_data()
    {
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("lateReaderMs");
        QTest::newRow("5 ms before, read 10 ms after") << 95 << 15;
        QTest::newRow("5 ms after") << 105 << 0;
        QTest::newRow("2 ms after, read 10 ms after") << 102 << 12;
    }

    void timeOutJudgedByArrival()
    {
        QFETCH(int, delayMs);
        QFETCH(int, lateReaderMs);
        constexpr DWORD kTimeout = 100;
        LateReader late(lateReaderMs);
        netns::Responder responder;
        responder.delays = {delayMs};
        if (lateReaderMs)
            responder.afterReply = [&late] { late.Now(); };
        if (QString why = responder.Start(peer, netns::Responder::Mode::Delayed, kSilentPeer);
            !why.isEmpty())
            QP_SKIP_OR_FAIL("no responder: " + why);
        std::vector<Outcome> outcomes;
        for (int k = 0; k < 3; ++k) {
            outcomes.push_back(Echo(kSilentPeer, kTimeout));
            QThread::msleep(30); // a late hold lands here, not in the next echo
        }
        responder.Stop();
        const auto held = responder.Held();
        QCOMPARE(held.size(), outcomes.size());
        for (std::size_t k = 0; k < outcomes.size(); ++k) {
            const Outcome &o = outcomes[k];
            const QString what = Describe(o) + QString(", answered after %1 us").arg(held[k]);
            // A loaded responder may answer later than asked: judged by what it did.
            if (held[k] < (kTimeout - 1) * 1000) {
                QVERIFY2(o.head.Status == IP_SUCCESS && o.count == 1, qPrintable(what));
                QVERIFY2(std::abs(o.head.RoundTripTime * 1000 - held[k]) <= 1000, qPrintable(what));
            } else if (held[k] > (kTimeout + 1) * 1000) {
                QVERIFY2(o.head.Status == IP_REQ_TIMED_OUT && o.count == 0, qPrintable(what));
            }
        }
    }

    // A filter copies each request to the peer, then refuses it: the send fails after a copy
    // left. One request reaches the wire per call, as the peer counts them. (The copy passes
    // the filter again, marked, and is let through.)
    void refusedSendIsNotRepeated()
    {
        if (QStandardPaths::findExecutable("nft").isEmpty())
            QP_SKIP_OR_FAIL("nft is missing (package nftables)");
        QString why;
        const QByteArray rules = QByteArray("table ip qp_dup {\n"
                                            "  chain out {\n"
                                            "    type filter hook output priority 0;\n"
                                            "    ip daddr ") +
                                 kSilentPeer +
                                 " icmp type echo-request meta mark 0 meta mark set 1 dup to " +
                                 kSilentPeer +
                                 " device \"qpA\" drop\n"
                                 "  }\n"
                                 "}\n";
        QProcess nft;
        nft.start("nft", {"-f", "-"});
        nft.write(rules);
        nft.closeWriteChannel();
        if (!nft.waitForFinished(10000) || nft.exitCode() != 0)
            QP_SKIP_OR_FAIL("nft refused the rules: " +
                            QString::fromLocal8Bit(nft.readAllStandardError()));
        struct Drop {
            ~Drop()
            {
                QString why;
                netns::Run({"nft", "delete", "table", "ip", "qp_dup"}, &why);
            }
        } drop;
        const long before = peer.IcmpCounter("InEchos");
        QVERIFY(before >= 0);
        constexpr int kCalls = 3;
        for (int k = 0; k < kCalls; ++k) {
            Outcome o = Echo(kSilentPeer);
            QVERIFY(fakes::SocketKinds::Check());
            QVERIFY2(o.count == 0 && o.head.Status != IP_SUCCESS, qPrintable(Describe(o)));
        }
        QThread::msleep(50);
        QCOMPARE(peer.IcmpCounter("InEchos") - before, long(kCalls));
    }

    // Closing a handle while calls wait on it ends them at once with a failure; the handle
    // lives until the last of them is out (the sanitizer build catches a use after free).
    void closeWhileCallsWait()
    {
        HANDLE h = IcmpCreateFile();
        QVERIFY(h != INVALID_HANDLE_VALUE);
        constexpr int kThreads = 2;
        Outcome outcomes[kThreads];
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back(
                [&, t] { outcomes[t] = EchoOn(h, kSilentPeer, "Echo This", nullptr, 3000); });
        QThread::msleep(200);
        QCOMPARE(IcmpCloseHandle(h), BOOL{1});
        for (auto &t : threads)
            t.join();
        for (const Outcome &o : outcomes) {
            QVERIFY2(o.count == 0 && o.head.Status == IP_GENERAL_FAILURE, qPrintable(Describe(o)));
            QVERIFY2(o.elapsedMs < 1500, qPrintable(Describe(o)));
        }
        QCOMPARE(IcmpCloseHandle(h), BOOL{0});
    }

    // The reply one call reads for another, on a shared handle, carries a Data pointer that its
    // own caller resolves.
    void handedReplyResolvesForItsCaller()
    {
        HANDLE h = IcmpCreateFile();
        QVERIFY(h != INVALID_HANDLE_VALUE);
        std::thread reader([&] { EchoOn(h, kSilentPeer, "Echo This", nullptr, 600); });
        QThread::msleep(100); // the first call now reads the socket for both
        QStringList faults;
        for (int k = 0; k < 5; ++k) {
            bool resolves = false;
            QByteArray echoed;
            Outcome o = EchoOn(h, "127.0.0.1", "handed over", &echoed, 255, &resolves);
            if (o.count != 1 || echoed != "handed over" || !resolves)
                faults << QString("echo %1: %2, Data %3").arg(k).arg(Describe(o)).arg(resolves);
        }
        reader.join();
        IcmpCloseHandle(h);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("; ")));
    }

    // The kernel refuses a directed broadcast to a socket without SO_BROADCAST: only a
    // multicast group ever answers from addresses other than the destination.
    void directedBroadcastIsNotSent()
    {
        const long before = OutEchos();
        Outcome o = Echo("10.200.0.255");
        QVERIFY(fakes::SocketKinds::Check());
        QCOMPARE(o.count, DWORD{0});
        QCOMPARE(o.head.Status, IP_DEST_HOST_UNREACHABLE);
        QCOMPARE(OutEchos(), before);
    }

    void zeroDestinationSendsNothing()
    {
        long before = OutEchos();
        QVERIFY(before >= 0);
        fakes::MessageRecorder boxes;
        fakes::InstalledBoxes b(boxes);
        mdlPing::EchoReply reply{};
        QCOMPARE(mdlPing::SendEcho(u"", reply), -IP_BAD_DESTINATION);
        QCOMPARE(reply.Status, IP_BAD_DESTINATION);
        QCOMPARE(OutEchos(), before);
        Echo("127.0.0.1");
        QCOMPARE(OutEchos(), before + 1); // the counter does see a real echo
    }
};

QTEST_GUILESS_MAIN(tst_IcmpNetns)
#include "tst_icmp_netns_linux.moc"
