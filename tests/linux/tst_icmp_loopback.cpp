// The real ICMP library against loopback, in the machine's own namespace: 127.0.0.1 only.
#include "net/mdlPing.h"
#include "platform/win32/icmp_socket_linux.h"
#include "platform/win32/icmp_testing_linux.h"
#include "platform/win32/icmpapi.h"
#include "tests/support/fakes.h"
#include "tests/support/text.h"

#include <QDir>
#include <QTest>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace win32;

namespace {

// Checks the echo library through its calling interface: open a handle, send an echo into a
// caller's byte buffer, close the handle, then compare the count returned with the record copied
// out of the buffer. Failures that a healthy machine doesn't produce are arranged from outside, by
// installing a socket factory that refuses or hands out a wrong descriptor, or by a forked child
// stripped of its random sources. Resource rules are checked by counting this process's open
// descriptors before and after. The installed fakes are scoped objects, so each must outlive the
// calls it is meant to affect.
const IPAddr kLoopback = inet_addr("127.0.0.1");

// Standard error of the code run by `f`.
template <class F> QByteArray CaptureStderr(F f)
{
    // Nobody reads the pipe until `f` returns, so the write end must not block: output beyond what
    // the pipe holds is lost instead of hanging the test. If the pipe cannot be made, `f` is not
    // run at all.
    int pipes[2];
    if (::pipe2(pipes, O_NONBLOCK) != 0)
        return {};
    // Keeps the real standard error so it can be put back. Restoring it also drops descriptor 2's
    // hold on the pipe; once pipes[1] is closed too, the read loop meets end of file.
    int saved = ::dup(2);
    ::dup2(pipes[1], 2);
    f();
    ::dup2(saved, 2);
    ::close(saved);
    ::close(pipes[1]);
    QByteArray out;
    char buf[1024];
    ssize_t n;
    while ((n = ::read(pipes[0], buf, sizeof buf)) > 0)
        out.append(buf, n);
    ::close(pipes[0]);
    return out;
}

// Counts the entries of /proc/self/fd, with System included for descriptors that are not regular
// files, such as sockets. The listing itself has a descriptor open while it runs, so compare two
// counts rather than rely on one.
int OpenDescriptors()
{
    return int(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
}

// Hands out a descriptor that is no socket: every option the library sets on it fails.
class NotASocketFactory final : public IcmpSocketFactory
{
public:
    // The descriptor is valid, so opening succeeds for either kind and the failure comes one step
    // later, when options are set. The library then owns it and has to close it.
    int Open(IcmpSocketKind) override { return ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }
};

// In a forked child: no getrandom (a filter answers ENOSYS) and no /dev/urandom (an empty /dev
// in a mount namespace of its own). 0 when it holds, else why not.
const char *WithoutRandomNumbers()
{
    // The order matters: first a mount namespace of our own, then private propagation for the
    // whole tree, so that the tmpfs put over /dev does not spread back to the namespace we came
    // from.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("none", "/dev", "tmpfs", 0, nullptr) != 0)
        return "no mount namespace with an empty /dev";
    // Loads the system call number and compares it with getrandom. A match goes on to the next
    // instruction, which fails the call with ENOSYS; anything else skips one instruction and is
    // allowed.
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_getrandom, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | ENOSYS),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{std::uint16_t(std::size(code)), code};
    // The kernel takes a filter from an unprivileged process only after no_new_privs is set.
    // Neither step can be undone, which is why this must run in a child.
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return "no seccomp filter";
    return nullptr;
}

} // namespace

class tst_IcmpLoopback : public QObject
{
    Q_OBJECT

private:
    fakes::MessageRecorder boxes;

private Q_SLOTS:
    // Qt runs this before the tests, and a skip or failure here keeps them from running.
    void initTestCase() { QP_REQUIRE_ICMP(); }

    void sendEchoToLoopback()
    {
        fakes::InstalledBoxes b(boxes);
        mdlPing::EchoReply reply{};
        std::int32_t result = mdlPing::SendEcho(u"127.0.0.1", reply);
        QCOMPARE(reply.Status, 0);
        QCOMPARE(result, reply.RoundTripTime);
        QVERIFY(reply.RoundTripTime >= 0 && reply.RoundTripTime < 255);
        QCOMPARE(reply.Address, kLoopback);
        QCOMPARE(int(reply.DataSize), 9);
        // The reply text is held as 16-bit units, so 9 is a count of characters, not of bytes.
        QCOMPARE(QString::fromUtf16(reply.ReplyData, 9), QString("Echo This"));
        QVERIFY(reply.Options.Ttl > 0);
        QVERIFY(boxes.boxes.empty());
    }

    // An answered echo is timed to the microsecond, within the time the call took and in the
    // same millisecond as the record's; the next echo, refused or unanswered, has no such time.
    void fineRoundTripOfTheLastEcho()
    {
        std::vector<unsigned char> buffer(278, 0);
        HANDLE h = IcmpCreateFile();
        // The two clock readings enclose the whole call, so their difference is an upper bound for
        // the round trip.
        const auto before = std::chrono::steady_clock::now();
        QCOMPARE(IcmpSendEcho(h, kLoopback, "Echo This", 9, nullptr, buffer.data(), 278, 255),
                 DWORD{1});
        const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
                              std::chrono::steady_clock::now() - before)
                              .count();
        const LONG fine = LastFineRoundTripUs();
        ICMP_ECHO_REPLY head;
        std::memcpy(&head, buffer.data(), sizeof head);
        QVERIFY2(fine >= 0, "no finer time for an answered echo");
        // `took` is cut to whole microseconds: a call of 80.9 us reads as 80, and the extra 1
        // still admits a fine time of 81.
        QVERIFY2(fine <= took + 1, qPrintable(QString("%1 us of %2").arg(fine).arg(took)));
        // Both sides are truncated, not rounded: 1999 us must go with 1 ms.
        QCOMPARE(fine / 1000, head.RoundTripTime);

        // Destination 0 is refused, and the time left by the answered echo above must give way to
        // -1.
        QCOMPARE(IcmpSendEcho(h, 0, "Echo This", 9, nullptr, buffer.data(), 278, 255), DWORD{0});
        QCOMPARE(LastFineRoundTripUs(), LONG{-1});
        IcmpCloseHandle(h);
    }

    void replyFillsTheBufferAndNoMore()
    {
        // Exactly room for the record, the data and 8 spare bytes, in a fenced area.
        const DWORD size = sizeof(ICMP_ECHO_REPLY) + 9 + 8;
        // The last 64 bytes lie beyond the size given to the call; any write there changes the
        // 0xAB pattern.
        std::vector<unsigned char> area(size + 64, 0xAB);
        HANDLE h = IcmpCreateFile();
        QCOMPARE(IcmpSendEcho(h, kLoopback, "Echo This", 9, nullptr, area.data(), size, 255),
                 DWORD{1});
        IcmpCloseHandle(h);
        ICMP_ECHO_REPLY head;
        std::memcpy(&head, area.data(), sizeof head);
        QCOMPARE(head.Status, 0);
        QCOMPARE(head.Address, kLoopback);
        // `head` is a copy, yet its Data must still lead to the byte right after the record in
        // `area`.
        QCOMPARE(ResolvePtr32(head.Data), static_cast<void *>(area.data() + sizeof head));
        QCOMPARE(QByteArray(reinterpret_cast<char *>(area.data() + sizeof head), 9),
                 QByteArray("Echo This"));
        for (std::size_t i = size; i < area.size(); ++i)
            QCOMPARE(int(area[i]), 0xAB);
    }

    void refusedRequests_data()
    {
        QTest::addColumn<quint32>("destination");
        QTest::addColumn<int>("replySize");
        QTest::addColumn<int>("status");
        QTest::newRow("0.0.0.0") << quint32(0) << 278 << int(IP_BAD_DESTINATION);
        QTest::newRow("limited broadcast") << quint32(0xFFFFFFFF) << 278 << int(IP_BAD_DESTINATION);
        QTest::newRow("buffer without room for the data")
            << quint32(kLoopback) << 40 << int(IP_BUF_TOO_SMALL);
    }

    void refusedRequests()
    {
        QFETCH(quint32, destination);
        QFETCH(int, replySize);
        QFETCH(int, status);
        // The buffer really has 278 bytes even in the row that declares 40, so copying the record
        // out below stays in bounds.
        std::vector<unsigned char> buffer(278, 0);
        HANDLE h = IcmpCreateFile();
        QCOMPARE(IcmpSendEcho(h, destination, "Echo This", 9, nullptr, buffer.data(),
                              DWORD(replySize), 255),
                 DWORD{0});
        IcmpCloseHandle(h);
        ICMP_ECHO_REPLY head;
        std::memcpy(&head, buffer.data(), sizeof head);
        // A count of 0 does not mean an untouched buffer: the reason for the refusal is written
        // into the record's Status.
        QCOMPARE(int(head.Status), status);
    }

    void bufferTooSmallForARecordIsLeftAlone()
    {
        // With 16 bytes there is no room even for a record to carry a status, so the return value
        // alone reports the failure.
        unsigned char tiny[16];
        std::memset(tiny, 0xAB, sizeof tiny);
        HANDLE h = IcmpCreateFile();
        QCOMPARE(IcmpSendEcho(h, kLoopback, "Echo This", 9, nullptr, tiny, sizeof tiny, 255),
                 DWORD{0});
        IcmpCloseHandle(h);
        for (unsigned char c : tiny)
            QCOMPARE(int(c), 0xAB);
    }

    void closedHandle()
    {
        HANDLE h = IcmpCreateFile();
        QCOMPARE(IcmpCloseHandle(h), BOOL{1});
        QCOMPARE(IcmpCloseHandle(h), BOOL{0});
        std::vector<unsigned char> buffer(278, 0);
        QCOMPARE(IcmpSendEcho(h, kLoopback, "Echo This", 9, nullptr, buffer.data(), 278, 255),
                 DWORD{0});
        LONG status;
        // Status follows the 4-byte address, hence offset 4. A closed handle still gets its
        // failure written into the buffer.
        std::memcpy(&status, buffer.data() + 4, 4);
        QCOMPARE(status, IP_GENERAL_FAILURE);
    }

    void rawWhenDatagramIsRefused_data()
    {
        QTest::addColumn<int>("error");
        QTest::newRow("EACCES") << EACCES;
        QTest::newRow("EPERM, from a security module") << EPERM;
        QTest::newRow("EPROTONOSUPPORT") << EPROTONOSUPPORT;
        QTest::newRow("EAFNOSUPPORT") << EAFNOSUPPORT;
    }

    // Only the datagram kind is refused here, so a handle can come about only through a raw
    // socket, which needs a privilege the process may lack.
    void rawWhenDatagramIsRefused()
    {
        QFETCH(int, error);
        fakes::RefusingSocketFactory factory;
        factory.datagramErrno = error;
        fakes::InstalledSocketFactory f(factory);
        HANDLE h = IcmpCreateFile();
        if (h == INVALID_HANDLE_VALUE)
            QP_SKIP_OR_FAIL("raw ICMP sockets are not allowed to this process");
        QCOMPARE(LastIcmpSocketKind(), IcmpSocketKind::Raw);
        std::vector<unsigned char> buffer(278, 0);
        QCOMPARE(IcmpSendEcho(h, kLoopback, "Echo This", 9, nullptr, buffer.data(), 278, 255),
                 DWORD{1});
        IcmpCloseHandle(h);
    }

    void otherDatagramErrorsDoNotFallBack()
    {
        fakes::RefusingSocketFactory factory;
        // EMFILE means the process is out of descriptors, not that datagram sockets are forbidden,
        // so it must not lead to a raw one.
        factory.datagramErrno = EMFILE;
        fakes::InstalledSocketFactory f(factory);
        QCOMPARE(IcmpCreateFile(), INVALID_HANDLE_VALUE);
        QCOMPARE(factory.opened, 0);
    }

    void noSocketAtAll()
    {
        fakes::RefusingSocketFactory factory;
        factory.datagramErrno = EACCES;
        factory.rawErrno = EPERM;
        fakes::InstalledSocketFactory f(factory);
        fakes::InstalledBoxes b(boxes);
        mdlPing::EchoReply first{}, second{};
        // Both echoes share one capture so that a repeated explanation would show: printed twice,
        // it would give a count of 4 instead of 2.
        QByteArray said = CaptureStderr([&] {
            mdlPing::SendEcho(u"127.0.0.1", first);
            mdlPing::SendEcho(u"127.0.0.1", second);
        });
        QCOMPARE(first.Status, IP_GENERAL_FAILURE);
        QCOMPARE(second.Status, IP_GENERAL_FAILURE);
        QCOMPARE(mdlPing::EchoStatusText(first.Status), QString("[ ip general failure ]"));
        QCOMPARE(said.count("ping_group_range"), 2); // one explanation, naming it twice
        QVERIFY(said.contains("sysctl -w net.ipv4.ping_group_range=\"0 2147483647\""));
    }

    // A socket on which the options cannot be set would lose its errors or its times: no
    // handle, and no descriptor left open.
    void unconfigurableSocketGivesNoHandle()
    {
        NotASocketFactory factory;
        fakes::InstalledSocketFactory f(factory);
        const int before = OpenDescriptors();
        QCOMPARE(IcmpCreateFile(), INVALID_HANDLE_VALUE);
        QCOMPARE(OpenDescriptors(), before);
    }

    // Without any source of random numbers the identifier could be guessed: no handle.
    void noRandomNumbersGivesNoHandle()
    {
        // The child reports through this pipe: 's' and a reason when the conditions could not be
        // set up, 'r' when the handle was refused, 'h' when one was given.
        int pipes[2];
        QVERIFY(::pipe(pipes) == 0);
        pid_t child = ::fork();
        QVERIFY(child >= 0);
        // The child leaves by _exit, so it neither returns into the test runner nor runs the
        // parent's exit handlers.
        if (child == 0) {
            ::close(pipes[0]);
            const char *why = WithoutRandomNumbers();
            char verdict = why ? 's' : IcmpCreateFile() == INVALID_HANDLE_VALUE ? 'r' : 'h';
            [[maybe_unused]] ssize_t n = ::write(pipes[1], &verdict, 1);
            if (why)
                n = ::write(pipes[1], why, std::strlen(why));
            ::_exit(0);
        }
        ::close(pipes[1]);
        QByteArray said;
        char buffer[256];
        ssize_t n;
        // Ends only when no write end is left open, so the parent has to close its own copy first.
        while ((n = ::read(pipes[0], buffer, sizeof buffer)) > 0)
            said.append(buffer, n);
        ::close(pipes[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Nothing at all in the pipe means that the child died before reaching a verdict.
        QVERIFY(!said.isEmpty());
        if (said[0] == 's')
            QP_SKIP_OR_FAIL(QString::fromLatin1(said.mid(1)));
        QCOMPARE(said, QByteArray("r"));
    }

    void handlesShareNoState()
    {
        // Closed handles hand their socket on to the next one; each handle must still see only
        // its own replies.
        std::vector<unsigned char> a(sizeof(ICMP_ECHO_REPLY) + 64), b(a.size());
        HANDLE h1 = IcmpCreateFile();
        HANDLE h2 = IcmpCreateFile();
        QVERIFY(h1 != h2);
        // Options go with h1's echo only; the one on h2 passes none.
        IP_OPTION_INFORMATION ttl{};
        ttl.Ttl = 7;
        QCOMPARE(IcmpSendEcho(h1, kLoopback, "one", 3, &ttl, a.data(), DWORD(a.size()), 255),
                 DWORD{1});
        QCOMPARE(IcmpSendEcho(h2, kLoopback, "two", 3, nullptr, b.data(), DWORD(b.size()), 255),
                 DWORD{1});
        QCOMPARE(QByteArray(reinterpret_cast<char *>(b.data()) + sizeof(ICMP_ECHO_REPLY), 3),
                 QByteArray("two"));
        QCOMPARE(IcmpCloseHandle(h1), BOOL{1});
        QCOMPARE(IcmpCloseHandle(h2), BOOL{1});
        QCOMPARE(IcmpCloseHandle(h2), BOOL{0}); // closed once only
        // Opened after both closes, so it may be given a socket used before; `a` also still holds
        // "one" from the first echo, which the new reply must replace.
        HANDLE h3 = IcmpCreateFile();
        QCOMPARE(IcmpSendEcho(h3, kLoopback, "three", 5, nullptr, a.data(), DWORD(a.size()), 255),
                 DWORD{1});
        QCOMPARE(QByteArray(reinterpret_cast<char *>(a.data()) + sizeof(ICMP_ECHO_REPLY), 5),
                 QByteArray("three"));
        IcmpCloseHandle(h3);
    }

    void manyHandlesKeepAtMostOneSocket()
    {
        auto openDescriptors = OpenDescriptors;
        // A closed handle may leave one socket behind for reuse. Opening and closing one first
        // puts that socket into the baseline; otherwise the loop would seem to leak it.
        HANDLE warm = IcmpCreateFile();
        IcmpCloseHandle(warm);
        const auto before = openDescriptors();
        mdlPing::EchoReply reply{};
        for (int i = 0; i < 200; ++i) {
            // Cleared each time so that an earlier reply cannot pass for this one.
            reply = {};
            mdlPing::SendEcho(u"127.0.0.1", reply);
            QCOMPARE(reply.Status, 0);
        }
        QCOMPARE(openDescriptors(), before);
    }
};

QTEST_GUILESS_MAIN(tst_IcmpLoopback)
#include "tst_icmp_loopback.moc"
