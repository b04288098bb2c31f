// The start-up's privileges: which ICMP socket it opens while it may, and that it then gives up
// every capability, through the socket factory's and the capabilities' seams; and the real drop,
// in a child process, leaving nothing.
#include "platform/win32/icmp_socket_linux.h"
#include "platform/win32/icmp_testing_linux.h"
#include "platform/win32/privilege.h"
#include "platform/win32/privilege_linux.h"
#include "tests/support/fakes.h"
#include "tests/support/text.h"

#include <QFile>
#include <QTest>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace win32;

namespace {

// Opens what it is not told to refuse as a plain UDP socket (the library takes it as it is),
// and writes each step into a log shared with the capabilities' fake.
class ScriptedFactory final : public IcmpSocketFactory
{
public:
    int datagramErrno = 0, rawErrno = 0;
    QStringList *log = nullptr;
    int lastRaw = -1;

    int lastRaw6 = -1;

    int Open(IcmpSocketKind kind) override { return Scripted(kind, u""_qs, lastRaw); }
    // The same refusals for ICMPv6, as one permission governs both.
    int Open6(IcmpSocketKind kind) override { return Scripted(kind, u"6"_qs, lastRaw6); }

private:
    int Scripted(IcmpSocketKind kind, const QString &family, int &lastRawOpened)
    {
        const bool raw = kind == IcmpSocketKind::Raw;
        *log << (raw ? u"open raw"_qs : u"open datagram"_qs) + family;
        if (int refuse = raw ? rawErrno : datagramErrno) {
            errno = refuse;
            return -1;
        }
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (raw)
            lastRawOpened = fd;
        return fd;
    }
};

class FakeCapabilities final : public CapabilityApi
{
public:
    int error = 0;
    bool root = true;
    QStringList *log = nullptr;

    bool Root() override { return root; }

    int DropAll() override
    {
        *log << u"drop all"_qs;
        return error;
    }
};

using InstalledCapabilities = fakes::Installed<CapabilityApi, InstallCapabilityApi>;

// The capability sets of this process, by name ("CapEff" ...).
QMap<QString, QString> Capabilities()
{
    QMap<QString, QString> sets;
    QFile f(u"/proc/self/status"_qs);
    if (!f.open(QIODevice::ReadOnly))
        return sets;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("Cap"))
            sets[QString::fromLatin1(line.left(6))] = QString::fromLatin1(line.mid(7)).trimmed();
    return sets;
}

} // namespace

class tst_Privilege : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        AdoptIcmpSocket(-1); // what a row left adopted
        AdoptIcmp6Socket(-1);
    }

    // For root, the raw socket only where the datagram kind is refused for want of permission
    // or of support, kept by the library; for an ordinary user nothing at all, whatever its
    // file grants (its echoes go through the ICMP helper); then every capability dropped,
    // whatever was opened.
    void opensWhatItNeedsThenDrops_data()
    {
        QTest::addColumn<bool>("root");
        QTest::addColumn<int>("datagramErrno");
        QTest::addColumn<int>("rawErrno");
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<bool>("adopted");
        const QString dgram = u"open datagram"_qs, raw = u"open raw"_qs, drop = u"drop all"_qs;
        const QString dgram6 = u"open datagram6"_qs, raw6 = u"open raw6"_qs;
        QTest::newRow("the group may ping")
            << true << 0 << 0 << QStringList{dgram, dgram6, drop} << false;
        QTest::newRow("the range refuses, the capability is held")
            << true << EACCES << 0 << QStringList{dgram, raw, dgram6, raw6, drop} << true;
        QTest::newRow("no datagram kind in this kernel")
            << true << EPROTONOSUPPORT << 0 << QStringList{dgram, raw, dgram6, raw6, drop} << true;
        QTest::newRow("the range refuses, no capability")
            << true << EACCES << EPERM << QStringList{dgram, raw, dgram6, raw6, drop} << false;
        QTest::newRow("no descriptor left")
            << true << EMFILE << 0 << QStringList{dgram, dgram6, drop} << false;
        QTest::newRow("an ordinary user, the range refuses, the capability is held")
            << false << EACCES << 0 << QStringList{drop} << false;
        QTest::newRow("an ordinary user, the group may ping")
            << false << 0 << 0 << QStringList{drop} << false;
    }

    void opensWhatItNeedsThenDrops()
    {
        QFETCH(bool, root);
        QFETCH(int, datagramErrno);
        QFETCH(int, rawErrno);
        QFETCH(QStringList, steps);
        QFETCH(bool, adopted);
        QStringList log;
        ScriptedFactory factory;
        factory.datagramErrno = datagramErrno;
        factory.rawErrno = rawErrno;
        factory.log = &log;
        FakeCapabilities capabilities;
        capabilities.log = &log;
        capabilities.root = root;
        fakes::InstalledSocketFactory installedFactory(factory);
        InstalledCapabilities installedCapabilities(capabilities);

        QCOMPARE(SettlePrivilegesNow(), 0);
        QCOMPARE(log, steps);
        QCOMPARE(HoldsAdoptedIcmpSocket(), adopted);
        QCOMPARE(HoldsAdoptedIcmp6Socket(), adopted);
        if (adopted) { // the library's now, open until it lets it go
            QVERIFY(::fcntl(factory.lastRaw, F_GETFD) >= 0);
            QVERIFY(::fcntl(factory.lastRaw6, F_GETFD) >= 0);
        }
    }

    // A drop that fails stops the program: SettlePrivileges says why, and settles only once,
    // whatever is installed afterwards.
    void aDropThatFailsIsTold()
    {
        QStringList log;
        ScriptedFactory factory;
        factory.log = &log;
        FakeCapabilities capabilities;
        capabilities.error = EPERM;
        capabilities.log = &log;
        fakes::InstalledSocketFactory installedFactory(factory);
        InstalledCapabilities installedCapabilities(capabilities);
        QCOMPARE(QString::fromStdString(SettlePrivileges()),
                 u"cannot give up its privileges: "_qs + QString::fromLocal8Bit(strerror(EPERM)));
        capabilities.error = 0;
        QCOMPARE(QString::fromStdString(SettlePrivileges()),
                 u"cannot give up its privileges: "_qs + QString::fromLocal8Bit(strerror(EPERM)));
        QCOMPARE(log.count(u"drop all"_qs), 1);
    }

    // The real drop, in a child so that this process keeps what it has: no set keeps a
    // capability, root's bounding set is emptied too, and a raw socket can no longer be opened.
    void theRealDropLeavesNothing()
    {
        constexpr unsigned kSetPcap = 8; // CAP_SETPCAP, which emptying the bounding set takes
        const bool mayEmptyBounding =
            (Capabilities().value(u"CapEff"_qs).toULongLong(nullptr, 16) >> kSetPcap) & 1;
        int pipeFds[2];
        QVERIFY(::pipe(pipeFds) == 0);
        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            ::close(pipeFds[0]);
            QByteArray report;
            const int dropped = InstallCapabilityApi(nullptr)->DropAll();
            report += "drop " + QByteArray::number(dropped) + "\n";
            const QMap<QString, QString> sets = Capabilities();
            for (auto it = sets.begin(); it != sets.end(); ++it)
                report += it.key().toLatin1() + " " + it.value().toLatin1() + "\n";
            const int raw = ::socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
            report += "raw " + QByteArray(raw >= 0 ? "opened" : strerrorname_np(errno)) + "\n";
            [[maybe_unused]] ssize_t n = ::write(pipeFds[1], report.data(), size_t(report.size()));
            ::_exit(0);
        }
        ::close(pipeFds[1]);
        QByteArray report;
        char buffer[512];
        for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;)
            report.append(buffer, n);
        ::close(pipeFds[0]);
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QVERIFY2(report.contains("drop 0\n"), report.constData());
        for (const char *set : {"CapEff", "CapPrm", "CapInh", "CapAmb"})
            QVERIFY2(report.contains(QByteArray(set) + " 0000000000000000\n"), report.constData());
        if (mayEmptyBounding)
            QVERIFY2(report.contains("CapBnd 0000000000000000\n"), report.constData());
        QVERIFY2(report.contains("raw EPERM\n"), report.constData());
    }
};

QTEST_APPLESS_MAIN(tst_Privilege)

#include "tst_privilege.moc"
