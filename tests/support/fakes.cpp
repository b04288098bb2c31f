#include "fakes.h"

#include <QtGlobal>
#include <cerrno>
#include <cstring>

namespace fakes {

QStringList &CallLog()
{
    static QStringList log;
    return log;
}

bool MustNotSkip()
{
    return qEnvironmentVariable("CI") == QLatin1String("true");
}

void MessageRecorder::Show(const QString &prompt, int style, const QString &title)
{
    boxes.push_back({prompt, style, title});
    CallLog() << QStringLiteral("MsgBox %1: %2").arg(style).arg(prompt);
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
