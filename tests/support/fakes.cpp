/*
 * Stands in for the Linux services the tests touch: name lookups, ICMP sockets and `xdg-open`.
 * FakeResolver logs each request and answers from what the test has set, while the socket
 * factories refuse a kind with a chosen errno, open it, or start the helper process. SocketKinds
 * picks a factory by the global test row: AddRows comes first, then Use before and Restore after
 * each test, with Check in between. StandInOpener puts a shell script first on PATH and learns of
 * its starts through record files, which Starts reads back.
 */
#include "tests/support/fakes.h"
#include "platform/toolkit/qt/text_qt.h"
#include "platform/win32/icmp_socket_linux.h"
#include "platform/win32/icmp_testing_linux.h"
#include "platform/win32/kernel32.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QtGlobal>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <unistd.h>

namespace fakes {

QStringList QtCallLog()
{
    QStringList log;
    for (const std::string &line : CallLog())
        log << QString::fromStdString(line);
    return log;
}

// The process id and the counter keep this directory apart from those of other test processes and
// earlier openers. Openers whose lives overlap must end in reverse order, since each destructor
// puts back the PATH its own constructor saw.
StandInOpener::StandInOpener(bool lingers) : savedPath_(qgetenv("PATH"))
{
    static int made = 0;
    directory_ = QDir::temp().filePath(
        QStringLiteral("qp-opener-%1-%2").arg(QCoreApplication::applicationPid()).arg(++made));
    QDir().mkpath(directory_ + "/records");
    QFile script(directory_ + "/xdg-open");
    script.open(QIODevice::WriteOnly);
    // Written under a temporary name and renamed, so a record is never seen half done.
    QString body =
        QStringLiteral("#!/bin/sh\n"
                       "r='%1/records'/$$\n"
                       "printf '%s\\0' \"$(pwd)\" \"$@\" > \"$r.tmp\" && mv \"$r.tmp\" \"$r\"\n")
            .arg(directory_);
    // exec keeps the shell's process id, so the number that names the record is also the process
    // to kill.
    if (lingers)
        body += QStringLiteral("exec sleep 600\n");
    script.write(body.toUtf8());
    script.close();
    // The search along PATH takes only an executable file, and a newly written one is not.
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("PATH", directory_.toLocal8Bit() + ":" + savedPath_);
}

StandInOpener::~StandInOpener()
{
    qputenv("PATH", savedPath_);
    QDir(directory_).removeRecursively();
}

// Gives one Start per finished record, in the text order of the process ids and not in the order
// of starting: 1000 comes before 999.
std::vector<StandInOpener::Start> StandInOpener::Starts() const
{
    std::vector<Start> starts;
    QDir records(directory_ + "/records");
    for (const QString &name : records.entryList({"[0-9]*"}, QDir::Files, QDir::Name)) {
        if (name.endsWith(".tmp"))
            continue;
        QFile f(records.filePath(name));
        f.open(QIODevice::ReadOnly);
        // A start in /tmp with the one argument a is recorded as /tmp, NUL, a, NUL. That splits
        // into three fields, the last of them empty.
        QList<QByteArray> fields = f.readAll().split('\0');
        fields.removeLast(); // after the last terminator
        Start s{QString::fromLocal8Bit(fields.value(0)), {}, name.toInt()};
        for (qsizetype i = 1; i < fields.size(); ++i)
            s.arguments << QString::fromLocal8Bit(fields[i]);
        starts.push_back(s);
    }
    return starts;
}

int ZombieChildren()
{
    int zombies = 0;
    const QString self = QString::number(getpid());
    for (const QString &pid : QDir("/proc").entryList({"[0-9]*"}, QDir::Dirs)) {
        QFile f("/proc/" + pid + "/stat");
        // A process may end between the listing and the open; it is then passed over.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...; comm may hold blanks and parentheses.
        QByteArray stat = f.readAll();
        // From "12 (a b) Z 7 ..." this leaves "Z 7 ...", so the state is field 0 and the parent's
        // id field 1.
        QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1] == self.toLatin1() && rest[0] == "Z")
            ++zombies;
    }
    return zombies;
}

int FakeResolver::LocalHostName(std::string &name)
{
    CallLog().push_back("LocalHostName");
    // On a scripted failure `name` stays as the caller passed it.
    if (hostNameErrno)
        return hostNameErrno;
    name = hostName;
    return 0;
}

win32::LookupResult KnownNames(const std::string &name)
{
    win32::LookupResult r;
    if (name == "localhost")
        r.addresses.push_back({127, 0, 0, 1});
    else if (name == "far.example")
        r.addresses.push_back({192, 0, 2, 7});
    else
        r.gaiError = EAI_NONAME;
    return r;
}

win32::LookupResult FakeResolver::LookupIPv4(const std::string &name)
{
    queries.push_back(name);
    CallLog().push_back("LookupIPv4 [" + name + "]");
    if (lookup)
        return lookup(name);
    // Without a `lookup` the answer is a default result, unlike LookupIPv6, which then reports
    // EAI_NONAME.
    return {};
}

win32::LookupResult FakeResolver::LookupIPv6(const std::string &name)
{
    queries6.push_back(name);
    CallLog().push_back("LookupIPv6 [" + name + "]");
    if (lookup6)
        return lookup6(name);
    win32::LookupResult r;
    r.gaiError = EAI_NONAME;
    return r;
}

void SocketKinds::AddRows()
{
    QTest::addColumn<bool>("raw");
    QTest::addColumn<bool>("helper");
    QTest::newRow("datagram") << false << false;
    QTest::newRow("raw") << true << false;
    QTest::newRow("helper") << true << true;
}

void SocketKinds::Use()
{
    QFETCH_GLOBAL(bool, raw);
    QFETCH_GLOBAL(bool, helper);
    win32::IcmpSocketFactory *chosen = nullptr;
    // The helper's row has `raw` set too, so `helper` must be tested first.
    if (helper)
        chosen = &helper_;
    else if (raw)
        chosen = &refuseDatagram_;
    previous_ = win32::InstallIcmpSocketFactory(chosen);
}

void SocketKinds::Restore()
{
    win32::InstallIcmpSocketFactory(previous_);
    win32::EndIcmpHelpers();
}

bool SocketKinds::Check()
{
    QFETCH_GLOBAL(bool, raw);
    QFETCH_GLOBAL(bool, helper);
    // QCOMPARE leaves the enclosing function with a plain return when it fails. The lambda takes
    // that return, so Check can still give a bool.
    [&] {
        QCOMPARE(win32::LastIcmpSocketKind(), helper ? win32::IcmpSocketKind::Helper
                                              : raw  ? win32::IcmpSocketKind::Raw
                                                     : win32::IcmpSocketKind::Datagram);
    }();
    return !QTest::currentTestFailed();
}

bool SocketKinds::Helper()
{
    QFETCH_GLOBAL(bool, helper);
    return helper;
}

int HelperSocketFactory::Open(win32::IcmpSocketKind kind)
{
    errno = kind == win32::IcmpSocketKind::Datagram ? EACCES : EPERM;
    return -1;
}

int HelperSocketFactory::Open6(win32::IcmpSocketKind kind)
{
    return Open(kind);
}

int HelperSocketFactory::StartHelper(bool v6, int &pid)
{
    int fd = win32::SpawnIcmpHelper(QP_ICMP_HELPER, v6, pid);
    lastPid = pid;
    // Counts attempts: a helper that failed to start is included.
    ++starts;
    return fd;
}

int RefusingSocketFactory::Open(win32::IcmpSocketKind kind)
{
    return OpenReal(kind, false);
}

int RefusingSocketFactory::Open6(win32::IcmpSocketKind kind)
{
    return OpenReal(kind, true);
}

int RefusingSocketFactory::OpenReal(win32::IcmpSocketKind kind, bool v6)
{
    int refuse = kind == win32::IcmpSocketKind::Datagram ? datagramErrno : rawErrno;
    if (refuse) {
        errno = refuse;
        return -1;
    }
    win32::IcmpSocketFactory *real = win32::InstallIcmpSocketFactory(nullptr);
    int fd = v6 ? real->Open6(kind) : real->Open(kind);
    // Installing the factory again may change errno, and the caller needs the one the open left.
    int saved = errno;
    win32::InstallIcmpSocketFactory(this);
    errno = saved;
    if (fd >= 0)
        ++opened;
    return fd;
}

} // namespace fakes
