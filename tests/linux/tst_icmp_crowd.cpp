// The real ICMP library among others' ICMP traffic, in a network namespace of the test's own
// where unprivileged datagram sockets are refused, so that the library itself opens raw sockets
// and keeps one idle between echoes, as it does for a program with CAP_NET_RAW: a flood of
// unrelated echo replies on loopback, and two instances of the program in PID namespaces of
// their own, both process 1, pinging one peer; and every handle served from one adopted raw
// socket, as the program with the capability given up serves them. Nothing leaves the
// namespaces.
#include "platform/win32/icmp_socket_linux.h"
#include "platform/win32/icmp_testing_linux.h"
#include "platform/win32/icmpapi.h"
#include "tests/support/fakes.h"
#include "tests/support/netns.h"
#include "tests/support/text.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTest>
#include <QThread>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace win32;

namespace {

const char kUs[] = "10.210.0.1";
const char kPeer[] = "10.210.0.2";
const QByteArray kClosedRange = "1 0";
const QByteArray kOpenRange = "0 2147483647";

bool AnsweredOn(HANDLE h, const char *to)
{
    std::vector<unsigned char> buffer(278, 0);
    DWORD n = IcmpSendEcho(h, inet_addr(to), "Echo This", 9, nullptr, buffer.data(), 278, 100);
    LONG status;
    std::memcpy(&status, buffer.data() + offsetof(ICMP_ECHO_REPLY, Status), sizeof status);
    return n == 1 && status == IP_SUCCESS;
}

bool Answered(const char *to)
{
    HANDLE h = IcmpCreateFile();
    bool answered = AnsweredOn(h, to);
    IcmpCloseHandle(h);
    return answered;
}

std::int64_t WallMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// One instance of the program: `count` echoes to `to`, the k-th at `start` + k * 150 ms (wall
// clock, shared with the other instance), a handle each, as the window sends them. Prints what
// it counted.
int RunInstance(const char *to, std::int64_t start, int count)
{
    int answered = 0;
    for (int k = 0; k < count; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(start + k * 150 - WallMs()));
        answered += Answered(to);
    }
    std::printf("pid %d kind %s answered %d\n", int(::getpid()),
                LastIcmpSocketKind() == IcmpSocketKind::Raw ? "raw" : "datagram", answered);
    return 0;
}

} // namespace

class tst_IcmpCrowd : public QObject
{
    Q_OBJECT

private:
    netns::Peer peer;

    QString Build()
    {
        QString why = netns::EnterNamespace();
        if (!why.isEmpty())
            return why;
        if (why = peer.Start(kUs, kPeer); !why.isEmpty())
            return why;
        if (!peer.Shell("echo 1 > /proc/sys/net/ipv4/icmp_echo_ignore_all", &why))
            return why;
        if (!netns::WriteFile("/proc/sys/net/ipv4/ping_group_range", kClosedRange))
            return "cannot close ping_group_range inside the namespace";
        return {};
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QString why = Build(); !why.isEmpty())
            QP_SKIP_OR_FAIL("no test namespace here: " + why);
        HANDLE h = IcmpCreateFile();
        if (h == INVALID_HANDLE_VALUE)
            QP_SKIP_OR_FAIL("no raw ICMP socket inside the namespace");
        IcmpCloseHandle(h);
        QCOMPARE(LastIcmpSocketKind(), IcmpSocketKind::Raw);
    }

    void cleanupTestCase() { peer.Kill(); }

    // Unrelated echo replies at 2000 a second fill an idle raw socket's receive queue between
    // two echoes; each echo is still answered.
    void floodDropsNoReply()
    {
        netns::Flooder flood;
        if (QString why = flood.Start(2000, 6000); !why.isEmpty())
            QP_SKIP_OR_FAIL(why);
        int lost = 0;
        for (int k = 0; k < 8; ++k) {
            QThread::msleep(350); // the socket idles, as between two of the window's echoes
            lost += !Answered("127.0.0.1");
        }
        int sent = flood.Stop();
        QCOMPARE(LastIcmpSocketKind(), IcmpSocketKind::Raw);
        QVERIFY2(sent > 2000, qPrintable(QString::number(sent)));
        QCOMPARE(lost, 0);
    }

    // A process forks with the socket of a closed handle kept for the next one, or with a
    // handle open, and parent and child each send 200 echoes at once: each gets every answer,
    // and no (identifier, sequence) pair goes out twice.
    void forkedProcessesKeepTheirAnswers_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<bool>("handleOpen");
        QTest::newRow("raw, idle socket") << kClosedRange << false;
        QTest::newRow("raw, open handle") << kClosedRange << true;
        QTest::newRow("datagram, idle socket") << kOpenRange << false;
        QTest::newRow("datagram, open handle") << kOpenRange << true;
    }

    void forkedProcessesKeepTheirAnswers()
    {
        QFETCH(QByteArray, range);
        QFETCH(bool, handleOpen);
        QVERIFY(netns::WriteFile("/proc/sys/net/ipv4/ping_group_range", range));
        netns::Responder responder;
        if (QString why = responder.Start(peer, netns::Responder::Mode::Reply, kPeer);
            !why.isEmpty())
            QP_SKIP_OR_FAIL("no responder: " + why);
        constexpr int kEchoes = 200;
        QVERIFY(Answered(kPeer)); // its socket is now kept
        HANDLE shared = handleOpen ? IcmpCreateFile() : INVALID_HANDLE_VALUE;
        QVERIFY(!handleOpen || shared != INVALID_HANDLE_VALUE);
        auto run = [&] {
            int answered = 0;
            for (int k = 0; k < kEchoes; ++k)
                answered += handleOpen ? AnsweredOn(shared, kPeer) : Answered(kPeer);
            return answered;
        };
        int pipes[2];
        QVERIFY(::pipe(pipes) == 0);
        pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(pipes[0]);
            int answered = run();
            [[maybe_unused]] ssize_t n = ::write(pipes[1], &answered, sizeof answered);
            ::_exit(0);
        }
        ::close(pipes[1]);
        const int parentAnswered = run();
        int childAnswered = -1;
        [[maybe_unused]] ssize_t n = ::read(pipes[0], &childAnswered, sizeof childAnswered);
        ::close(pipes[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (handleOpen)
            IcmpCloseHandle(shared);
        responder.Stop();
        QCOMPARE(parentAnswered, kEchoes);
        QCOMPARE(childAnswered, kEchoes);
        QCOMPARE(responder.Requests(), 2 * kEchoes + 1);
        QCOMPARE(responder.Repeated(), 0);
    }

    // As the program runs with the capability given up: every handle is served from the one
    // raw socket its start-up adopted. Four threads, three on a handle each and one with a
    // handle per echo as the window opens them, ping the peer and loopback at once among a flood
    // of others' replies: every echo gets its own answer (its own data back), none goes out
    // twice, and no other socket is opened.
    void handlesShareTheAdoptedSocket()
    {
        QVERIFY(netns::WriteFile("/proc/sys/net/ipv4/ping_group_range", kClosedRange));
        IcmpSocketFactory *system = InstallIcmpSocketFactory(nullptr);
        const int fd = system->Open(IcmpSocketKind::Raw);
        QVERIFY(fd >= 0);
        AdoptIcmpSocket(fd);
        auto release = qScopeGuard([] { AdoptIcmpSocket(-1); });
        QVERIFY(HoldsAdoptedIcmpSocket());
        const int descriptors = int(QDir(u"/proc/self/fd"_qs).count());
        netns::Responder responder;
        if (QString why = responder.Start(peer, netns::Responder::Mode::Reply, kPeer);
            !why.isEmpty())
            QP_SKIP_OR_FAIL("no responder: " + why);
        netns::Flooder flood;
        if (QString why = flood.Start(2000, 4000); !why.isEmpty())
            QP_SKIP_OR_FAIL(why);

        constexpr int kThreads = 4, kEchoes = 100;
        std::atomic<int> answered{0}, crossed{0}, peerEchoes{0};
        auto run = [&](int thread) {
            HANDLE own = thread < 3 ? IcmpCreateFile() : INVALID_HANDLE_VALUE;
            for (int k = 0; k < kEchoes; ++k) {
                const bool toPeer = (k + thread) % 2 == 0;
                peerEchoes += toPeer;
                const QByteArray data =
                    "thread " + QByteArray::number(thread) + " echo " + QByteArray::number(k);
                HANDLE h = own != INVALID_HANDLE_VALUE ? own : IcmpCreateFile();
                std::vector<unsigned char> buffer(sizeof(ICMP_ECHO_REPLY) + 64, 0);
                DWORD n = IcmpSendEcho(h, inet_addr(toPeer ? kPeer : "127.0.0.1"), data.data(),
                                       WORD(data.size()), nullptr, buffer.data(),
                                       DWORD(buffer.size()), 1000);
                ICMP_ECHO_REPLY head;
                std::memcpy(&head, buffer.data(), sizeof head);
                if (n == 1 && head.Status == IP_SUCCESS) {
                    ++answered;
                    if (QByteArray(reinterpret_cast<const char *>(buffer.data()) + sizeof head,
                                   head.DataSize) != data)
                        ++crossed;
                }
                if (own == INVALID_HANDLE_VALUE)
                    IcmpCloseHandle(h);
            }
            if (own != INVALID_HANDLE_VALUE)
                IcmpCloseHandle(own);
        };
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back(run, t);
        for (auto &t : threads)
            t.join();
        flood.Stop();
        responder.Stop();
        QCOMPARE(LastIcmpSocketKind(), IcmpSocketKind::Raw);
        QCOMPARE(crossed.load(), 0);
        QCOMPARE(answered.load(), kThreads * kEchoes);
        QCOMPARE(responder.Requests(), peerEchoes.load());
        QCOMPARE(responder.Repeated(), 0);
        QCOMPARE(int(QDir(u"/proc/self/fd"_qs).count()), descriptors);
        QVERIFY(::fcntl(fd, F_GETFD) >= 0); // still open, for the handles to come

        // A handle's options go with its own packets, not into the socket every handle shares.
        int ttlBefore = 0, tosBefore = 0;
        socklen_t size = sizeof(int);
        QVERIFY(::getsockopt(fd, IPPROTO_IP, IP_TTL, &ttlBefore, &size) == 0);
        QVERIFY(::getsockopt(fd, IPPROTO_IP, IP_TOS, &tosBefore, &size) == 0);
        HANDLE h = IcmpCreateFile();
        IP_OPTION_INFORMATION options{};
        options.Ttl = 7;
        options.Tos = 0x10;
        std::vector<unsigned char> buffer(278, 0);
        QCOMPARE(IcmpSendEcho(h, inet_addr("127.0.0.1"), "Echo This", 9, &options, buffer.data(),
                              278, 1000),
                 DWORD(1));
        IcmpCloseHandle(h);
        int ttlAfter = 0, tosAfter = 0;
        QVERIFY(::getsockopt(fd, IPPROTO_IP, IP_TTL, &ttlAfter, &size) == 0);
        QVERIFY(::getsockopt(fd, IPPROTO_IP, IP_TOS, &tosAfter, &size) == 0);
        QCOMPARE(ttlAfter, ttlBefore);
        QCOMPARE(tosAfter, tosBefore);
        QVERIFY(Answered("127.0.0.1"));

        // Closing one handle while its call waits for the other's reading (the peer is silent
        // now) ends that call at once with a general failure; the reading call runs to its time,
        // and the socket serves on.
        auto wait = [](HANDLE h, LONG &status, std::int64_t &took) {
            std::vector<unsigned char> reply(278, 0);
            const std::int64_t start = WallMs();
            IcmpSendEcho(h, inet_addr(kPeer), "Echo This", 9, nullptr, reply.data(), 278, 1500);
            took = WallMs() - start;
            std::memcpy(&status, reply.data() + offsetof(ICMP_ECHO_REPLY, Status), sizeof status);
        };
        HANDLE reader = IcmpCreateFile(), closed = IcmpCreateFile();
        LONG readerStatus = 0, closedStatus = 0;
        std::int64_t readerTook = 0, closedTook = 0;
        std::thread first(wait, reader, std::ref(readerStatus), std::ref(readerTook));
        QThread::msleep(100);
        std::thread second(wait, closed, std::ref(closedStatus), std::ref(closedTook));
        QThread::msleep(200);
        QCOMPARE(IcmpCloseHandle(closed), BOOL(1));
        second.join();
        first.join();
        IcmpCloseHandle(reader);
        QCOMPARE(closedStatus, LONG(IP_GENERAL_FAILURE));
        QVERIFY2(closedTook < 1000, qPrintable(QString::number(closedTook)));
        QCOMPARE(readerStatus, LONG(IP_REQ_TIMED_OUT));
        QVERIFY(Answered("127.0.0.1"));
    }

    // Two instances of the program, each process 1 of a PID namespace of its own, ping the same
    // peer at the same moments; the peer answers every second request. Between them they count
    // exactly the replies the peer sent.
    void instancesCountOnlyTheirOwn_data()
    {
        QTest::addColumn<QByteArray>("range");
        QTest::addColumn<QString>("kind");
        QTest::newRow("raw") << kClosedRange << "raw";
        QTest::newRow("datagram") << kOpenRange << "datagram";
    }

    void instancesCountOnlyTheirOwn()
    {
        QFETCH(QByteArray, range);
        QFETCH(QString, kind);
        QVERIFY(netns::WriteFile("/proc/sys/net/ipv4/ping_group_range", range));
        netns::Responder responder;
        if (QString why = responder.Start(peer, netns::Responder::Mode::EveryOther, kPeer);
            !why.isEmpty())
            QP_SKIP_OR_FAIL("no responder: " + why);
        constexpr int kEchoes = 6;
        const QString start = QString::number(WallMs() + 800);
        QProcess instances[2];
        for (auto &p : instances)
            p.start("unshare",
                    {"--pid", "--fork", "--kill-child", QCoreApplication::applicationFilePath(),
                     "--instance", kPeer, start, QString::number(kEchoes)});
        int answered = 0;
        for (auto &p : instances) {
            QVERIFY2(p.waitForFinished(20000), qPrintable(p.errorString()));
            const QString said = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
            const QString errors = QString::fromLocal8Bit(p.readAllStandardError());
            if (p.exitCode() != 0 && answered == 0 && &p == &instances[0])
                QP_SKIP_OR_FAIL("no PID namespace for the instances: " + errors);
            const QStringList words = said.split(' ');
            QVERIFY2(words.size() == 6, qPrintable(said + errors));
            QCOMPARE(words[1], QString("1")); // the same process id in both
            QCOMPARE(words[3], kind);
            answered += words[5].toInt();
        }
        responder.Stop();
        QCOMPARE(responder.Requests(), 2 * kEchoes);
        QCOMPARE(responder.Replies(), kEchoes);
        QCOMPARE(answered, responder.Replies());
    }
};

int main(int argc, char **argv)
{
    if (argc == 5 && std::strcmp(argv[1], "--instance") == 0)
        return RunInstance(argv[2], std::atoll(argv[3]), std::atoi(argv[4]));
    QCoreApplication app(argc, argv);
    tst_IcmpCrowd test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_icmp_crowd.moc"
