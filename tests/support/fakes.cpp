#include "tests/support/fakes.h"
#include "platform/toolkit/qt/text_qt.h"
#include "platform/win32/icmp_linux.h"
#include "platform/win32/kernel32.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtGlobal>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace fakes {

QStringList &CallLog()
{
    static QStringList log;
    return log;
}

namespace {
std::optional<std::string> Text(const char *p)
{
    return p ? std::optional<std::string>(p) : std::nullopt;
}
QString Shown(const char *p)
{
    return p ? QStringLiteral("\"%1\"").arg(QString::fromLocal8Bit(p)) : QStringLiteral("null");
}
} // namespace

win32::HINSTANCE FakeShell::ShellExecuteA(win32::HWND hwnd, win32::LPCSTR lpOperation,
                                          win32::LPCSTR lpFile, win32::LPCSTR lpParameters,
                                          win32::LPCSTR lpDirectory, win32::INT nShowCmd)
{
    requests.push_back(
        {hwnd, Text(lpOperation), Text(lpFile), Text(lpParameters), Text(lpDirectory), nShowCmd});
    CallLog() << QStringLiteral("ShellExecuteA %1 %2 %3 %4 %5")
                     .arg(Shown(lpOperation), Shown(lpFile), Shown(lpParameters),
                          Shown(lpDirectory))
                     .arg(nShowCmd);
    int result = win32::kShellExecuteStarted;
    if (!results.empty()) {
        result = results.front();
        results.pop_front();
    }
    return reinterpret_cast<win32::HINSTANCE>(std::intptr_t{result});
}

FakeDesktop::FakeDesktop() : real_(win32::InstallUser32Api(this)) {}

FakeDesktop::~FakeDesktop()
{
    win32::InstallUser32Api(real_);
}

win32::LRESULT FakeDesktop::SendMessageA(win32::HWND h, win32::UINT m, win32::WPARAM w,
                                         win32::LPARAM l)
{
    return real_->SendMessageA(h, m, w, l);
}

win32::HWND FakeDesktop::GetDesktopWindow()
{
    CallLog() << QStringLiteral("GetDesktopWindow");
    return desktop;
}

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
    if (lingers)
        body += QStringLiteral("exec sleep 600\n");
    script.write(body.toUtf8());
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("PATH", directory_.toLocal8Bit() + ":" + savedPath_);
}

StandInOpener::~StandInOpener()
{
    qputenv("PATH", savedPath_);
    QDir(directory_).removeRecursively();
}

std::vector<StandInOpener::Start> StandInOpener::Starts() const
{
    std::vector<Start> starts;
    QDir records(directory_ + "/records");
    for (const QString &name : records.entryList({"[0-9]*"}, QDir::Files, QDir::Name)) {
        if (name.endsWith(".tmp"))
            continue;
        QFile f(records.filePath(name));
        f.open(QIODevice::ReadOnly);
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
        if (!f.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...; comm may hold blanks and parentheses.
        QByteArray stat = f.readAll();
        QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (rest.size() > 1 && rest[1] == self.toLatin1() && rest[0] == "Z")
            ++zombies;
    }
    return zombies;
}

EchoScript Reply(int status, int ms)
{
    EchoScript s;
    s.count = status == 0 ? 1 : 0;
    s.status = status;
    s.roundTripTime = ms;
    return s;
}

bool IcmpAvailable()
{
    win32::HANDLE h = win32::IcmpCreateFile();
    if (h == win32::INVALID_HANDLE_VALUE)
        return false;
    win32::IcmpCloseHandle(h);
    return true;
}

bool MustNotSkip()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

void MessageRecorder::Show(const qp::Text &prompt, int style, const qp::Text &title)
{
    boxes.push_back({toolkit::ToQt(prompt), style, toolkit::ToQt(title)});
    CallLog() << QStringLiteral("MsgBox %1: %2").arg(style).arg(toolkit::ToQt(prompt));
}

int FakeSockets::WSAStartup(win32::WORD version, win32::WSADATA *data)
{
    CallLog() << QStringLiteral("WSAStartup 0x%1").arg(version, 4, 16, QChar(u'0'));
    if (startupResult != 0)
        return startupResult;
    data->wVersion = grantedVersion;
    data->wHighVersion = grantedVersion;
    data->iMaxSockets = maxSockets;
    return 0;
}

int FakeSockets::WSACleanup()
{
    CallLog() << QStringLiteral("WSACleanup");
    if (cleanupResults.empty())
        return 0;
    int r = cleanupResults.front();
    cleanupResults.pop_front();
    return r;
}

int FakeSockets::gethostname(char *name, int namelen)
{
    CallLog() << QStringLiteral("gethostname %1").arg(namelen);
    if (hostNameResult != 0) {
        lastError_ = hostNameError;
        return hostNameResult;
    }
    std::strncpy(name, "workstation", static_cast<std::size_t>(namelen));
    return 0;
}

win32::hostent *FakeSockets::gethostbyname(const char *name)
{
    lookedUp.emplace_back(name);
    CallLog() << QStringLiteral("gethostbyname [%1]").arg(QString::fromUtf8(name));
    if (!addresses) {
        lastError_ = win32::WSAHOST_NOT_FOUND;
        return nullptr;
    }
    stored_ = *addresses;
    list_.clear();
    for (auto &a : stored_)
        list_.push_back(win32::MakePtr32(a.data()));
    list_.push_back(0);
    entry_ = {};
    entry_.h_addrtype = win32::kAddressFamilyInet;
    entry_.h_length = stored_.empty() ? 4 : static_cast<short>(stored_.front().size());
    entry_.h_addr_list = win32::MakePtr32(list_.data());
    return &entry_;
}

int FakeSockets::WSAGetLastError()
{
    CallLog() << QStringLiteral("WSAGetLastError");
    return lastError_;
}

win32::HANDLE FakeIcmp::IcmpCreateFile()
{
    CallLog() << QStringLiteral("IcmpCreateFile");
    return handle;
}

win32::BOOL FakeIcmp::IcmpCloseHandle(win32::HANDLE h)
{
    CallLog() << QStringLiteral("IcmpCloseHandle %1").arg(h == handle ? "ok" : "other");
    return 1;
}

win32::DWORD FakeIcmp::IcmpSendEcho(win32::HANDLE h, win32::IPAddr destination, const void *data,
                                    win32::WORD size, const win32::IP_OPTION_INFORMATION *options,
                                    void *reply, win32::DWORD replySize, win32::DWORD timeout)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    destinations.push_back(destination);
    requestData.emplace_back(reinterpret_cast<const char *>(bytes), size);
    CallLog() << QStringLiteral("IcmpSendEcho %1 %2 size=%3 options=%4 reply=%5 timeout=%6")
                     .arg(h == handle ? "ok" : "other")
                     .arg(destination, 8, 16, QChar(u'0'))
                     .arg(size)
                     .arg(options ? "set" : "null")
                     .arg(replySize)
                     .arg(timeout);
    if (onSend)
        onSend();
    EchoScript s;
    if (!scripts.empty()) {
        s = scripts.front();
        scripts.pop_front();
    }
    if (s.lastError)
        win32::SetLastError(*s.lastError);
    if (!s.writes)
        return s.count;
    auto *out = static_cast<unsigned char *>(reply);
    if (s.statusOnly) {
        std::memcpy(out + offsetof(win32::ICMP_ECHO_REPLY, Status), &s.status, 4);
        return s.count;
    }
    win32::ICMP_ECHO_REPLY head{};
    head.Address = destination;
    head.Status = s.status;
    head.RoundTripTime = s.roundTripTime;
    if (s.echoData) {
        std::memcpy(out + sizeof head, data, size);
        head.DataSize = size;
        head.Data = win32::MakePtr32(out + sizeof head);
    }
    head.Options.Ttl = 64;
    std::memcpy(out, &head, sizeof head);
    return s.count;
}

int FakeResolver::LocalHostName(std::string &name)
{
    CallLog() << QStringLiteral("LocalHostName");
    if (hostNameErrno)
        return hostNameErrno;
    name = hostName;
    return 0;
}

win32::LookupResult FakeResolver::LookupIPv4(const std::string &name)
{
    queries.push_back(name);
    CallLog() << QStringLiteral("LookupIPv4 [%1]").arg(QString::fromStdString(name));
    if (lookup)
        return lookup(name);
    return {};
}

int RefusingSocketFactory::Open(win32::IcmpSocketKind kind)
{
    int refuse = kind == win32::IcmpSocketKind::Datagram ? datagramErrno : rawErrno;
    if (refuse) {
        errno = refuse;
        return -1;
    }
    win32::IcmpSocketFactory *real = win32::InstallIcmpSocketFactory(nullptr);
    int fd = real->Open(kind);
    int saved = errno;
    win32::InstallIcmpSocketFactory(this);
    errno = saved;
    if (fd >= 0)
        ++opened;
    return fd;
}

} // namespace fakes
