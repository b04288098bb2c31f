#pragma once
// The Linux build's stand-ins beside the shared ones, for the QtTest suites: the resolver, the
// socket factory and the opener, all writing to the shared call log.
#include "platform/win32/icmp_socket_linux.h"
#include "platform/win32/resolver_linux.h"
#include "tests/support/fakes_shared.h"
#include "tests/support/skip.h"

#include <QString>
#include <QStringList>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace fakes {

// The call log as Qt's list, for the QtTest suites to compare.
QStringList QtCallLog();

class FakeResolver final : public win32::HostResolver
{
public:
    int hostNameErrno = 0;
    std::string hostName = "workstation";
    std::function<win32::LookupResult(const std::string &)> lookup;
    std::function<win32::LookupResult(const std::string &)> lookup6; // unset: no such name
    std::vector<std::string> queries;                                // the IPv4 lookups
    std::vector<std::string> queries6;                               // the IPv6 ones

    int LocalHostName(std::string &name) override;
    win32::LookupResult LookupIPv4(const std::string &name) override;
    win32::LookupResult LookupIPv6(const std::string &name) override;
};

// What the window's host tables expect of the names: localhost is 127.0.0.1, far.example a
// documentation address that is never pinged for real, every other name unknown.
win32::LookupResult KnownNames(const std::string &name);

// Refuses the socket kinds it is told to, with the errno it is told; opens the rest for real.
class RefusingSocketFactory final : public win32::IcmpSocketFactory
{
public:
    int datagramErrno = 0;
    int rawErrno = 0;
    int opened = 0;

    int Open(win32::IcmpSocketKind kind) override;
    int Open6(win32::IcmpSocketKind kind) override;

private:
    int OpenReal(win32::IcmpSocketKind kind, bool v6);
};

// Both kinds of the real library's socket in turn, and the ICMP helper, as a QtTest suite's
// global columns "raw" and "helper" choose (AddRows in its initTestCase_data): the raw kind by
// refusing the datagram one, the helper by refusing both (the helper's row is raw too: its
// answers are a raw socket's).
class HelperSocketFactory final : public win32::IcmpSocketFactory
{
public:
    int lastPid = -1; // the last helper's process
    int starts = 0;
    int Open(win32::IcmpSocketKind kind) override;
    int Open6(win32::IcmpSocketKind kind) override;
    int StartHelper(bool v6, int &pid) override;
};

class SocketKinds
{
public:
    SocketKinds() { refuseDatagram_.datagramErrno = EACCES; }
    static void AddRows();
    void Use();     // in init()
    void Restore(); // in cleanup()
    // Whether the last handle opened has the row's kind; a failure report otherwise.
    static bool Check();
    // Whether the row's echoes go through the ICMP helper.
    static bool Helper();

private:
    RefusingSocketFactory refuseDatagram_;
    HelperSocketFactory helper_;
    win32::IcmpSocketFactory *previous_ = nullptr;
};

using InstalledResolver = Installed<win32::HostResolver, win32::InstallHostResolver>;
using InstalledSocketFactory = Installed<win32::IcmpSocketFactory, win32::InstallIcmpSocketFactory>;

// An `xdg-open` of the test's own, first on PATH while it lives. Each start leaves a record of
// its working directory and its arguments, and its process id. With `lingers` it stays until
// killed, as an opener that waits for the browser would.
class StandInOpener
{
public:
    explicit StandInOpener(bool lingers = false);
    ~StandInOpener();
    StandInOpener(const StandInOpener &) = delete;
    StandInOpener &operator=(const StandInOpener &) = delete;

    struct Start {
        QString directory;
        QStringList arguments;
        int pid;
    };
    std::vector<Start> Starts() const;
    QString Directory() const { return directory_; }

private:
    QString directory_;
    QByteArray savedPath_;
};

// Children of this process that have ended and not been collected.
int ZombieChildren();

} // namespace fakes

#define QP_REQUIRE_ICMP()                                                                          \
    do {                                                                                           \
        if (!fakes::IcmpAvailable())                                                               \
            QP_SKIP_OR_FAIL("this machine lets the process open no ICMP socket");                  \
    } while (0)

// How a QtTest case fails and skips, for QP_SKIP_OR_FAIL.
#define QP_TEST_FAIL(reason, suffix) QFAIL(qPrintable(QString(reason) + QLatin1String(suffix)))
#define QP_TEST_SKIP(reason) QSKIP(qPrintable(QString(reason)))
