// The ICMP helper (quintarel-ping-icmp), started as the library starts it, on the loopback of a
// network namespace of the test's own: what it
// refuses and goes on after, what ends it, what reaches the wire (a raw socket of the test's
// own sees every ICMP packet on loopback), what it holds; and the ICMP library's echoes through
// it, with the helper killed during one of them and in a forked child.
#include "platform/win32/icmp_helper_protocol_linux.h"
#include "platform/win32/icmp_permission.h"
#include "platform/win32/icmp_socket_linux.h"
#include "platform/win32/icmp_testing_linux.h"
#include "platform/win32/icmpapi.h"
#include "tests/support/fakes.h"
#include "tests/support/netns.h"
#include "tests/support/text.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QTest>
#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace win32;
using icmphelper::Answer;
using icmphelper::Request;

namespace {

constexpr char kHelper[] = QP_ICMP_HELPER;

// A helper of the test's own, and its channel.
struct Started {
    int fd = -1;
    int pid = -1;
    Answer hello;

    bool Start(bool v6 = false)
    {
        fd = SpawnIcmpHelper(kHelper, v6, pid);
        return fd >= 0 && Read(hello, 5000);
    }

    ~Started()
    {
        if (fd >= 0)
            ::close(fd);
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    bool Read(Answer &a, int timeoutMs, std::vector<std::uint8_t> *bytes = nullptr)
    {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, timeoutMs) != 1)
            return false;
        std::vector<std::uint8_t> buffer(sizeof a + 65536);
        ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
        if (n < ssize_t(sizeof a))
            return false;
        std::memcpy(&a, buffer.data(), sizeof a);
        if (bytes)
            bytes->assign(buffer.begin() + sizeof a, buffer.begin() + n);
        return true;
    }

    bool Write(const Request &r, const std::vector<std::uint8_t> &payload)
    {
        std::vector<std::uint8_t> m(sizeof r + payload.size());
        std::memcpy(m.data(), &r, sizeof r);
        std::copy(payload.begin(), payload.end(), m.begin() + sizeof r);
        return ::send(fd, m.data(), m.size(), MSG_NOSIGNAL) == ssize_t(m.size());
    }

    // Whether the helper ended (its end of the channel closed), and how.
    bool Ended(int &status, int timeoutMs = 5000)
    {
        pollfd p{fd, POLLIN, 0};
        for (;;) {
            if (::poll(&p, 1, timeoutMs) != 1)
                return false;
            char c[1];
            if (::recv(fd, c, 1, MSG_DONTWAIT | MSG_TRUNC) == 0)
                break; // read past any answer still queued
        }
        bool reaped = ::waitpid(pid, &status, 0) == pid;
        pid = -1;
        return reaped;
    }
};

Request EchoTo(const char *address, std::uint16_t length = 8)
{
    Request r;
    const in_addr_t to = inet_addr(address);
    std::memcpy(r.destination, &to, 4);
    r.length = length;
    return r;
}

// An IPv4 header from 10.66.66.66 and an ICMP header of `type`, as a caller might forge them.
std::vector<std::uint8_t> ForgedHeader(std::uint8_t type)
{
    std::vector<std::uint8_t> p(28, 0);
    p[0] = 0x45;
    p[3] = 28;
    p[8] = 64;
    p[9] = IPPROTO_ICMP;
    const in_addr_t from = inet_addr("10.66.66.66"), to = inet_addr("127.0.0.1");
    std::memcpy(&p[12], &from, 4);
    std::memcpy(&p[16], &to, 4);
    p[20] = type;
    return p;
}

// Every ICMP packet on loopback, as a raw socket of the test's own reads it.
class Wire
{
public:
    Wire() { fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP); }
    ~Wire()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Open() const { return fd_ >= 0; }

    // The packets that arrive within `ms`, each with its IP header.
    std::vector<std::vector<std::uint8_t>> Read(int ms)
    {
        std::vector<std::vector<std::uint8_t>> packets;
        pollfd p{fd_, POLLIN, 0};
        while (::poll(&p, 1, ms) == 1) {
            std::vector<std::uint8_t> b(70000);
            ssize_t n = ::recv(fd_, b.data(), b.size(), 0);
            if (n > 0) {
                b.resize(std::size_t(n));
                packets.push_back(std::move(b));
            }
        }
        return packets;
    }

private:
    int fd_;
};

std::uint16_t Word(const std::vector<std::uint8_t> &p, std::size_t at)
{
    return std::uint16_t(p[at] << 8 | p[at + 1]);
}

// Refuses both kinds of socket for want of permission, and starts the real helper.
class HelperFactory final : public IcmpSocketFactory
{
public:
    int lastPid = -1;
    int starts = 0;
    int Open(IcmpSocketKind kind) override { return Refuse(kind); }
    int Open6(IcmpSocketKind kind) override { return Refuse(kind); }
    int StartHelper(bool v6, int &pid) override
    {
        int fd = SpawnIcmpHelper(kHelper, v6, pid);
        lastPid = pid;
        ++starts;
        return fd;
    }

private:
    static int Refuse(IcmpSocketKind kind)
    {
        errno = kind == IcmpSocketKind::Datagram ? EACCES : EPERM;
        return -1;
    }
};

struct Echo {
    LONG status = -1;
    DWORD count = 0;
    QByteArray data;
};

Echo SendEcho(const char *address, DWORD timeoutMs = 1000, const QByteArray &data = "helper")
{
    Echo e;
    HANDLE h = IcmpCreateFile();
    if (h == INVALID_HANDLE_VALUE)
        return e;
    std::vector<unsigned char> reply(sizeof(ICMP_ECHO_REPLY) + data.size() + 64);
    e.count = IcmpSendEcho(h, inet_addr(address), data.constData(), WORD(data.size()), nullptr,
                           reply.data(), DWORD(reply.size()), timeoutMs);
    ICMP_ECHO_REPLY r;
    std::memcpy(&r, reply.data(), sizeof r);
    e.status = r.Status;
    if (e.count)
        e.data = QByteArray(reinterpret_cast<const char *>(reply.data() + sizeof r), r.DataSize);
    IcmpCloseHandle(h);
    return e;
}

// Standard error, read back: what the library tells there while it is held.
class CapturedStderr
{
public:
    CapturedStderr()
    {
        file_.open();
        saved_ = ::dup(2);
        ::dup2(file_.handle(), 2);
    }
    ~CapturedStderr() { Restore(); }
    QString Restore()
    {
        if (saved_ >= 0) {
            ::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
        }
        QFile f(file_.fileName());
        f.open(QIODevice::ReadOnly);
        return QString::fromLocal8Bit(f.readAll());
    }

private:
    QTemporaryFile file_;
    int saved_ = -1;
};

} // namespace

class tst_IcmpHelper : public QObject
{
    Q_OBJECT

    QString skip_;

private Q_SLOTS:
    void initTestCase()
    {
        // A namespace of its own: its loopback carries only this test's ICMP.
        if (QString why = netns::EnterNamespace(); !why.isEmpty()) {
            skip_ = u"no network namespace: "_qs + why;
            return;
        }
        QString why;
        if (!netns::Run({u"ip"_qs, u"link"_qs, u"set"_qs, u"lo"_qs, u"up"_qs}, &why)) {
            skip_ = why;
            return;
        }
        Wire wire;
        if (!wire.Open())
            skip_ = u"the test opens a raw socket of its own and starts the helper with the "
                    "capability: it must run as root"_qs;
    }

    void cleanup() { EndIcmpHelpers(); }

    // Each request it will not serve gets its reason and the helper goes on (another request
    // is then served); a request that is not one ends it. A payload given as a header of the
    // caller's own, or as another ICMP type, leaves only as the data of an echo request of the
    // helper's identifier, from this machine.
    void refusesAndGoesOn_data()
    {
        QTest::addColumn<QString>("request");
        QTest::addColumn<QString>("answer"); // "sent", a refusal's text, or "ends"
        QTest::newRow("another ICMP type") << u"timestamp"_qs << u"sent"_qs;
        QTest::newRow("a header of the caller's own") << u"header"_qs << u"sent"_qs;
        QTest::newRow("a source not of this machine")
            << u"source"_qs << u"refused: source not local"_qs;
        QTest::newRow("a payload over its cap")
            << u"over cap"_qs << u"refused: payload over cap"_qs;
        QTest::newRow("an IPv6 payload over its cap")
            << u"over cap 6"_qs << u"refused: payload over cap"_qs;
        QTest::newRow("past the rate cap") << u"rate"_qs << u"refused: rate"_qs;
        QTest::newRow("a truncated request") << u"truncated"_qs << u"ends"_qs;
        QTest::newRow("a wrong version") << u"version"_qs << u"ends"_qs;
        QTest::newRow("a length that is not the message's") << u"length"_qs << u"ends"_qs;
        QTest::newRow("a wrong type") << u"type"_qs << u"ends"_qs;
    }

    void refusesAndGoesOn()
    {
        if (!skip_.isEmpty())
            QP_SKIP_OR_FAIL(skip_);
        QFETCH(QString, request);
        QFETCH(QString, answer);
        const bool v6 = request.endsWith(u" 6"_qs);
        Started helper;
        QVERIFY(helper.Start(v6));
        QCOMPARE(helper.hello.error, 0);
        Wire wire;
        QVERIFY(wire.Open());
        wire.Read(50); // what came before

        std::vector<std::uint8_t> payload;
        Request r = EchoTo("127.0.0.1");
        r.tag = 7;
        if (request == u"timestamp"_qs) {
            payload = ForgedHeader(13);
            payload.erase(payload.begin(), payload.begin() + 20);
        } else if (request == u"header"_qs) {
            payload = ForgedHeader(8);
        } else if (request == u"source"_qs) {
            const in_addr_t forged = inet_addr("10.66.66.66");
            std::memcpy(r.source, &forged, 4);
            payload.assign(8, 'x');
        } else if (request.startsWith(u"over cap"_qs)) {
            payload.assign(v6 ? icmphelper::kMaxPayload6 + 1 : icmphelper::kMaxPayload4 + 1, 'x');
            if (v6) {
                r = Request{};
                r.family = 6;
                r.destination[15] = 1;
                r.tag = 7;
            }
        } else if (request == u"version"_qs) {
            r.version = icmphelper::kVersion + 1;
        } else if (request == u"type"_qs) {
            r.type = icmphelper::Type::Refused;
        } else {
            payload.assign(8, 'x');
        }
        r.length = std::uint16_t(payload.size());

        if (request == u"rate"_qs) {
            // Far more at once than its burst: some are sent, the rest refused.
            int sent = 0, refused = 0;
            for (unsigned i = 0; i < icmphelper::kSendBurst * 2; ++i)
                QVERIFY(helper.Write(r, payload));
            Answer a;
            for (unsigned i = 0; i < icmphelper::kSendBurst * 2; ++i) {
                std::vector<std::uint8_t> bytes;
                QVERIFY(helper.Read(a, 2000, &bytes));
                if (a.type == icmphelper::Type::Packet) {
                    --i;
                    continue;
                }
                sent += a.type == icmphelper::Type::Sent;
                if (a.type == icmphelper::Type::Refused) {
                    ++refused;
                    QCOMPARE(QString::fromLatin1(a.reason), answer);
                }
            }
            QVERIFY2(sent >= int(icmphelper::kSendBurst) && sent < int(icmphelper::kSendBurst) + 20,
                     qPrintable(QString::number(sent)));
            QVERIFY(refused > 0);
            QTest::qWait(100); // the bucket fills again
        } else if (request == u"truncated"_qs) {
            QCOMPARE(::send(helper.fd, &r, 10, 0), 10);
        } else if (request == u"length"_qs) {
            r.length = 100;
            QVERIFY(helper.Write(r, {1, 2, 3}));
        } else {
            QVERIFY(helper.Write(r, payload));
        }

        if (answer == u"ends"_qs) {
            int status = 0;
            QVERIFY(helper.Ended(status));
            QVERIFY(WIFEXITED(status));
            QCOMPARE(WEXITSTATUS(status), 2);
            QVERIFY(wire.Read(200).empty()); // nothing left for it
            return;
        }
        Answer a;
        std::vector<std::uint8_t> bytes;
        if (request != u"rate"_qs) {
            QVERIFY(helper.Read(a, 2000, &bytes));
            if (answer == u"sent"_qs) {
                QCOMPARE(int(a.type), int(icmphelper::Type::Sent));
                QCOMPARE(a.tag, 7u);
                QCOMPARE(a.error, 0);
                QVERIFY(a.ns > 0);
            } else {
                QCOMPARE(int(a.type), int(icmphelper::Type::Refused));
                QCOMPARE(a.tag, 7u);
                QCOMPARE(QString::fromLatin1(a.reason), answer);
            }
        }
        // On the wire: only echo requests of the helper's identifier from 127.0.0.1 and their
        // replies; the caller's bytes only as an echo request's data.
        const auto packets = wire.Read(200);
        if (answer == u"sent"_qs) {
            QCOMPARE(packets.size(), std::size_t(2));
            const auto &p = packets[0];
            QCOMPARE(p[20], std::uint8_t(8));
            QCOMPARE(Word(p, 24), helper.hello.identifier);
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(&p[12]), 4),
                     QByteArray("\x7f\x00\x00\x01", 4));
            QCOMPARE(std::vector<std::uint8_t>(p.begin() + 28, p.end()), payload);
        }
        for (const auto &p : packets)
            QVERIFY2(p[20] == 8 || p[20] == 0, qPrintable(QString::number(p[20])));
        if (request != u"rate"_qs && answer != u"sent"_qs)
            QVERIFY(packets.empty());

        // It goes on: an ordinary request is served, and its reply given back.
        Request next = v6 ? Request{} : EchoTo("127.0.0.1");
        if (v6) {
            next.family = 6;
            next.destination[15] = 1;
            next.length = 8;
        }
        next.tag = 8;
        QVERIFY(helper.Write(next, std::vector<std::uint8_t>(8, 'n')));
        bool sent = false, replied = false;
        while (!(sent && replied) && helper.Read(a, 2000, &bytes)) {
            if (a.type == icmphelper::Type::Sent && a.tag == 8)
                sent = true;
            if (a.type == icmphelper::Type::Packet) {
                const std::size_t at = v6 ? 0 : 20;
                QCOMPARE(bytes[at], std::uint8_t(v6 ? 129 : 0));
                QCOMPARE(Word(bytes, at + 4), helper.hello.identifier);
                QVERIFY(a.ns > 0);
                replied = true;
            }
        }
        QVERIFY(sent);
        QVERIFY(replied);
    }

    // Once its socket is open it holds no capability and no file but the socket and its
    // channel; it ends when its peer closes the channel.
    void holdsNothingElseAndEndsWithItsPeer()
    {
        if (!skip_.isEmpty())
            QP_SKIP_OR_FAIL(skip_);
        // A file of this process's open without close-on-exec, which it must not keep.
        const int stray = ::open("/dev/null", O_RDONLY);
        Started helper;
        QVERIFY(helper.Start());
        ::close(stray);
        QFile status(u"/proc/"_qs + QString::number(helper.pid) + u"/status"_qs);
        QVERIFY(status.open(QIODevice::ReadOnly));
        const QByteArray sets = status.readAll();
        for (const char *set : {"CapEff", "CapPrm", "CapInh", "CapAmb"})
            QVERIFY2(sets.contains(QByteArray(set) + ":\t0000000000000000"), sets.constData());
        QVERIFY2(sets.contains("NoNewPrivs:\t1"), sets.constData());
        const QString fds = u"/proc/"_qs + QString::number(helper.pid) + u"/fd"_qs;
        const QStringList files = QDir(fds).entryList(QDir::NoDotAndDotDot | QDir::AllEntries);
        QCOMPARE(files.size(), 2);
        for (const QString &fd : files)
            QVERIFY(QFile::symLinkTarget(fds + u'/' + fd).contains(u"socket:["_qs));

        ::shutdown(helper.fd, SHUT_WR);
        int end = 0;
        QVERIFY(helper.Ended(end));
        QVERIFY(WIFEXITED(end));
        QCOMPARE(WEXITSTATUS(end), 0);
    }

    // The library through the helper, where neither kind of socket is the process's: the
    // same answers, with their data, over both families.
    void theLibraryEchoesThroughIt()
    {
        if (!skip_.isEmpty())
            QP_SKIP_OR_FAIL(skip_);
        HelperFactory factory;
        fakes::InstalledSocketFactory installed(factory);
        for (int i = 0; i < 3; ++i) {
            const Echo e = SendEcho("127.0.0.1");
            QCOMPARE(e.status, LONG(IP_SUCCESS));
            QCOMPARE(e.count, DWORD(1));
            QCOMPARE(e.data, QByteArray("helper"));
            QCOMPARE(LastIcmpSocketKind(), IcmpSocketKind::Helper);
        }
        QCOMPARE(factory.starts, 1); // one helper serves every handle
        QVERIFY(LastFineRoundTripUs() >= 0);

        HANDLE h6 = Icmp6CreateFile();
        QVERIFY(h6 != INVALID_HANDLE_VALUE);
        SOCKADDR_IN6 to{};
        to.sin6_family = kAddressFamilyInet6;
        to.sin6_addr[15] = 1;
        std::vector<unsigned char> reply(sizeof(ICMPV6_ECHO_REPLY) + 64);
        const DWORD count = Icmp6SendEcho2(h6, nullptr, nullptr, nullptr, nullptr, &to, "six", 3,
                                           nullptr, reply.data(), DWORD(reply.size()), 1000);
        ICMPV6_ECHO_REPLY r6;
        std::memcpy(&r6, reply.data(), sizeof r6);
        IcmpCloseHandle(h6);
        QCOMPARE(count, DWORD(1));
        QCOMPARE(r6.Status, LONG(IP_SUCCESS));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(reply.data() + sizeof r6), 3),
                 QByteArray("six"));
        QCOMPARE(factory.starts, 2); // one a family
    }

    // A helper killed while an echo waits on it: the echo reads the general failure (not a
    // time-out), why is told once, on standard error and in the hint, and the next echo
    // starts it again and is answered.
    void aHelperKilledDuringAnEcho()
    {
        if (!skip_.isEmpty())
            QP_SKIP_OR_FAIL(skip_);
        HelperFactory factory;
        fakes::InstalledSocketFactory installed(factory);
        QCOMPARE(SendEcho("127.0.0.1").status, LONG(IP_SUCCESS));
        const int first = factory.lastPid;
        CapturedStderr errors;
        ::kill(first, SIGSTOP); // it takes the request, and serves nothing
        auto waiting = std::async(std::launch::async, [] { return SendEcho("127.0.0.1", 20000); });
        QTest::qWait(300);
        ::kill(first, SIGKILL);
        QCOMPARE(waiting.wait_for(std::chrono::seconds(15)), std::future_status::ready);
        const Echo failed = waiting.get();
        QCOMPARE(failed.status, LONG(IP_GENERAL_FAILURE));
        QCOMPARE(failed.count, DWORD(0));

        const Echo next = SendEcho("127.0.0.1");
        QCOMPARE(next.status, LONG(IP_SUCCESS));
        QCOMPARE(factory.starts, 2);
        QVERIFY(factory.lastPid != first);
        QCOMPARE(SendEcho("127.0.0.1").status, LONG(IP_SUCCESS));

        const QString told = errors.Restore();
        QCOMPARE(told.count(u"the ICMP helper"_qs), 1);
        QVERIFY2(told.contains(u"killed by signal 9"_qs), qPrintable(told));
        const QString hint = QString::fromStdString(IcmpPermissionHint());
        QVERIFY2(hint.contains(u"ICMP helper"_qs) && hint.contains(u"ended"_qs) &&
                     hint.contains(u"next echo starts it again"_qs),
                 qPrintable(hint));
    }

    // A forked child gets a helper of its own, and both processes go on being answered.
    void aForkedChildGetsItsOwnHelper()
    {
        if (!skip_.isEmpty())
            QP_SKIP_OR_FAIL(skip_);
        HelperFactory factory;
        fakes::InstalledSocketFactory installed(factory);
        HANDLE kept = IcmpCreateFile();
        QVERIFY(kept != INVALID_HANDLE_VALUE);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            std::vector<unsigned char> reply(sizeof(ICMP_ECHO_REPLY) + 64);
            DWORD n = IcmpSendEcho(kept, inet_addr("127.0.0.1"), "child", 5, nullptr, reply.data(),
                                   DWORD(reply.size()), 2000);
            ::_exit(n == 1 && factory.starts == 2 ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
        std::vector<unsigned char> reply(sizeof(ICMP_ECHO_REPLY) + 64);
        QCOMPARE(IcmpSendEcho(kept, inet_addr("127.0.0.1"), "parent", 6, nullptr, reply.data(),
                              DWORD(reply.size()), 2000),
                 DWORD(1));
        IcmpCloseHandle(kept);
        QCOMPARE(factory.starts, 1);
    }
};

QTEST_GUILESS_MAIN(tst_IcmpHelper)

#include "tst_icmphelper.moc"
