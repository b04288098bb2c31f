// Every platform call on the echo and lookup paths fails in turn, the failing call stepped
// forward until a run has none left to fail. Each run must end with the messages and result
// that failure calls for, and leave no descriptor open. The real backends answer every call
// not failed: loopback and `localhost` only.
#include "net/mdlPing.h"
#include "net/mdlResolution.h"
#include "platform/win32/icmp_linux.h"
#include "platform/win32/icmpapi.h"
#include "platform/win32/resolver_linux.h"
#include "platform/win32/winsock.h"
#include "tests/support/fakes.h"
#include "tests/support/text.h"

#include <QDir>
#include <QRegularExpression>
#include <QTest>
#include <cerrno>
#include <netdb.h>

using namespace win32;

namespace {

// Counts the calls of every wrapper below and fails the one whose turn it is.
struct Sweep {
    int failAt = 0; // 0: none
    int count = 0;
    QStringList calls;
    QString failed;

    bool Fails(const char *name)
    {
        calls << QString::fromLatin1(name);
        if (++count != failAt)
            return false;
        failed = QString::fromLatin1(name);
        return true;
    }
};

// A failing call does not happen, except a release, which happens and then reports failure:
// the point is what our code does with the answer, not a leak made by the sweep.
class SweepSockets final : public SocketsApi
{
public:
    SweepSockets(Sweep &s, SocketsApi *real) : s_(s), real_(real) {}
    int WSAStartup(WORD v, WSADATA *d) override
    {
        return s_.Fails("WSAStartup") ? 10091 /* WSASYSNOTREADY */ : real_->WSAStartup(v, d);
    }
    int WSACleanup() override
    {
        int result = real_->WSACleanup();
        return s_.Fails("WSACleanup") ? SOCKET_ERROR : result;
    }
    int gethostname(char *name, int length) override
    {
        if (s_.Fails("gethostname")) {
            real_->WSASetLastError(WSAENETDOWN);
            return SOCKET_ERROR;
        }
        return real_->gethostname(name, length);
    }
    win32::hostent *gethostbyname(const char *name) override
    {
        if (s_.Fails("gethostbyname")) {
            real_->WSASetLastError(WSANO_RECOVERY);
            return nullptr;
        }
        return real_->gethostbyname(name);
    }
    int WSAGetLastError() override { return real_->WSAGetLastError(); }
    void WSASetLastError(int e) override { real_->WSASetLastError(e); }

private:
    Sweep &s_;
    SocketsApi *real_;
};

class SweepResolver final : public HostResolver
{
public:
    SweepResolver(Sweep &s, HostResolver *real) : s_(s), real_(real) {}
    int LocalHostName(std::string &name) override
    {
        return s_.Fails("LocalHostName") ? EFAULT : real_->LocalHostName(name);
    }
    LookupResult LookupIPv4(const std::string &name) override
    {
        if (s_.Fails("LookupIPv4")) {
            LookupResult r;
            r.gaiError = EAI_AGAIN;
            return r;
        }
        return real_->LookupIPv4(name);
    }

private:
    Sweep &s_;
    HostResolver *real_;
};

class SweepIcmp final : public IcmpApi
{
public:
    SweepIcmp(Sweep &s, IcmpApi *real) : s_(s), real_(real) {}
    HANDLE IcmpCreateFile() override
    {
        return s_.Fails("IcmpCreateFile") ? INVALID_HANDLE_VALUE : real_->IcmpCreateFile();
    }
    BOOL IcmpCloseHandle(HANDLE h) override
    {
        BOOL result = real_->IcmpCloseHandle(h);
        return s_.Fails("IcmpCloseHandle") ? 0 : result;
    }
    DWORD IcmpSendEcho(HANDLE h, IPAddr to, const void *data, WORD size,
                       const IP_OPTION_INFORMATION *options, void *reply, DWORD replySize,
                       DWORD timeout) override
    {
        if (s_.Fails("IcmpSendEcho")) {
            LONG status = IP_GENERAL_FAILURE;
            std::memcpy(static_cast<char *>(reply) + offsetof(ICMP_ECHO_REPLY, Status), &status,
                        sizeof status);
            return 0;
        }
        return real_->IcmpSendEcho(h, to, data, size, options, reply, replySize, timeout);
    }

private:
    Sweep &s_;
    IcmpApi *real_;
};

// Forwards to the system's sockets; a failed open says EMFILE, which has no fallback.
class SweepFactory final : public IcmpSocketFactory
{
public:
    SweepFactory(Sweep &s, IcmpSocketFactory *real) : s_(s), real_(real) {}
    int Open(IcmpSocketKind kind) override
    {
        if (s_.Fails(kind == IcmpSocketKind::Datagram ? "socket(datagram)" : "socket(raw)")) {
            errno = EMFILE;
            return -1;
        }
        return real_->Open(kind);
    }

private:
    Sweep &s_;
    IcmpSocketFactory *real_;
};

int OpenDescriptors()
{
    return int(QDir("/proc/self/fd").entryList(QDir::Files | QDir::System).size());
}

struct Box {
    int style;
    QString pattern; // a regular expression for the whole prompt
};
using Boxes = QList<Box>;

} // namespace

class tst_FaultSweep : public QObject
{
    Q_OBJECT

    // Runs `path` once per call it makes, failing each in turn, then once with none failed;
    // checks every run against `expect`, keyed by the failed call ("" for none).
    template <class Path, class Check>
    void SweepPath(Path path, const QHash<QString, Boxes> &boxesFor, Check check)
    {
        Sweep sweep;
        SweepSockets sockets(sweep, InstallSocketsApi(nullptr));
        InstallSocketsApi(&sockets);
        SweepResolver resolver(sweep, InstallHostResolver(nullptr));
        InstallHostResolver(&resolver);
        SweepIcmp icmp(sweep, InstallIcmpApi(nullptr));
        InstallIcmpApi(&icmp);
        SweepFactory factory(sweep, InstallIcmpSocketFactory(nullptr));
        InstallIcmpSocketFactory(&factory);
        auto restore = qScopeGuard([] {
            InstallSocketsApi(nullptr);
            InstallHostResolver(nullptr);
            InstallIcmpApi(nullptr);
            InstallIcmpSocketFactory(nullptr);
        });

        QStringList failedInTurn;
        for (int failAt = 1;; ++failAt) {
            sweep = Sweep{};
            sweep.failAt = failAt;
            fakes::MessageRecorder recorder;
            fakes::InstalledBoxes installed(recorder);
            const int before = OpenDescriptors();
            path();
            const int after = OpenDescriptors();
            const QString failed = sweep.failed;
            const QString context =
                QStringLiteral("failing call %1 (%2) of %3")
                    .arg(failAt)
                    .arg(failed.isEmpty() ? u"none"_qs : failed, sweep.calls.join(u", "));
            QVERIFY2(after == before, qPrintable(context + ": a descriptor was left open"));
            QVERIFY2(boxesFor.contains(failed), qPrintable(context + ": not expected to fail"));
            const Boxes &expected = boxesFor[failed];
            QVERIFY2(recorder.boxes.size() == std::size_t(expected.size()),
                     qPrintable(context + QStringLiteral(": %1 boxes").arg(recorder.boxes.size())));
            for (qsizetype i = 0; i < expected.size(); ++i) {
                const fakes::Box &box = recorder.boxes[std::size_t(i)];
                const QString prompt = toolkit::ToQt(box.prompt);
                QVERIFY2(box.style == expected[i].style, qPrintable(context + ": " + prompt));
                QRegularExpression whole(u"^"_qs + expected[i].pattern + u"$"_qs);
                QVERIFY2(whole.match(prompt).hasMatch(), qPrintable(context + ": box " + prompt));
            }
            check(failed, context);
            if (QTest::currentTestFailed())
                return;
            // A failure early on the path leaves later calls unmade: every kind must have had
            // its turn by the time a run goes through untouched.
            if (failed.isEmpty()) {
                for (const QString &call : sweep.calls)
                    QVERIFY2(failedInTurn.contains(call), qPrintable(call + " never failed"));
                break;
            }
            failedInTurn << failed;
            QVERIFY2(failAt < 50, "the sweep does not end");
        }
    }

private Q_SLOTS:
    void initTestCase() { QP_REQUIRE_ICMP(); }

    void sendEcho()
    {
        const QString notResponding =
            QRegularExpression::escape("Windows Sockets for 32 bit Windows environments is not "
                                       "successfully responding.");
        const QString cleanupFailed = u"Windows Sockets error -1 occurred in Cleanup\\."_qs;
        const QHash<QString, Boxes> boxes{
            {"", {}},
            // The echo goes out all the same; the clean-up then finds nothing started.
            {"WSAStartup", {{0, notResponding}, {48, cleanupFailed}}},
            {"socket(datagram)", {}},
            {"socket(raw)", {}},
            {"IcmpCreateFile", {}},
            {"IcmpSendEcho", {}},
            {"IcmpCloseHandle", {}},
            {"WSACleanup", {{48, cleanupFailed}}},
        };
        std::int32_t result = 0;
        mdlPing::EchoReply reply{};
        SweepPath(
            [&] {
                reply = {};
                result = mdlPing::SendEcho(u"127.0.0.1", reply);
            },
            boxes,
            [&](const QString &failed, const QString &context) {
                const bool noEcho = failed == "IcmpCreateFile" || failed == "IcmpSendEcho" ||
                                    failed.startsWith("socket(");
                if (noEcho) {
                    QVERIFY2(result == -IP_GENERAL_FAILURE, qPrintable(context));
                    QVERIFY2(reply.Status == IP_GENERAL_FAILURE, qPrintable(context));
                } else {
                    QVERIFY2(reply.Status == 0, qPrintable(context));
                    QVERIFY2(result == reply.RoundTripTime && result >= 0, qPrintable(context));
                }
                // The layer's start-ups are balanced after every run.
                QVERIFY2(WSACleanup() == SOCKET_ERROR, qPrintable(context));
            });
    }

    void resolveHostAddress()
    {
        const QString noHostName = u" Unable to successfully get Host Name\\."_qs;
        const QHash<QString, Boxes> boxes{
            {"", {}},
            {"WSAStartup", {{0, u"The 32-bit Windows Socket is not responding\\."_qs}}},
            {"gethostname", {{0, u"Windows Sockets error  10050 has occurred\\."_qs + noHostName}}},
            {"LocalHostName",
             {{0, u"Windows Sockets error  10050 has occurred\\."_qs + noHostName}}},
            {"gethostbyname", {{0, u"Windows Sockets are not responding\\."_qs + noHostName}}},
            {"LookupIPv4", {{0, u"Windows Sockets are not responding\\."_qs + noHostName}}},
            {"WSACleanup", {{0, u"Socket error occurred in Cleanup\\."_qs}}},
        };
        QString address;
        SweepPath([&] { address = toolkit::ToQt(mdlResolution::ResolveHostAddress(u"localhost")); },
                  boxes,
                  [&](const QString &failed, const QString &context) {
                      const bool found = failed.isEmpty() || failed == "WSACleanup";
                      QVERIFY2(address == (found ? u"127.0.0.1"_qs : QString()),
                               qPrintable(context + ": " + address));
                      QVERIFY2(WSACleanup() == SOCKET_ERROR, qPrintable(context));
                  });
    }
};

QTEST_GUILESS_MAIN(tst_FaultSweep)
#include "tst_faultsweep.moc"
