#include "mdlPing.h"
#include "numeric.h"

#include "win32/ansi.h"
#include "win32/icmpapi.h"
#include "win32/kernel32.h"
#include "win32/msgbox.h"
#include "win32/winsock.h"

#include <array>
#include <cstring>
#include <string>

namespace mdlPing {
namespace {

constexpr std::size_t kBufferSize = sizeof(win32::ICMP_ECHO_REPLY) + kReplyDataLength;
constexpr win32::DWORD kTimeoutMs = 255;
constexpr int kPartCount = 4;

static_assert(sizeof(win32::ICMP_ECHO_REPLY) == offsetof(EchoReply, ReplyData));
static_assert(offsetof(EchoReply, Status) == offsetof(win32::ICMP_ECHO_REPLY, Status));
static_assert(offsetof(EchoReply, RoundTripTime) ==
              offsetof(win32::ICMP_ECHO_REPLY, RoundTripTime));
static_assert(offsetof(EchoReply, Data) == offsetof(win32::ICMP_ECHO_REPLY, Data));
static_assert(offsetof(EchoReply, Options) == offsetof(win32::ICMP_ECHO_REPLY, Options));

// A part as a whole number: blanks around it and a sign are allowed, nothing else.
long long PartValue(const QString &part)
{
    QStringView digits = QStringView(part).trimmed();
    bool negative = false;
    if (!digits.isEmpty() && (digits.front() == u'+' || digits.front() == u'-')) {
        negative = digits.front() == u'-';
        digits = digits.mid(1);
    }
    if (digits.isEmpty())
        throw numeric::Error(numeric::Failure::Type);
    long long value = 0;
    for (QChar c : digits) {
        if (c < u'0' || c > u'9')
            throw numeric::Error(numeric::Failure::Type);
        value = value * 10 + (c.unicode() - u'0');
        if (value > 2147483648LL)
            throw numeric::Error(numeric::Failure::Overflow);
    }
    return numeric::To32(negative ? -value : value);
}

QString TwoHexDigits(const QString &part)
{
    auto bits = static_cast<std::uint32_t>(PartValue(part));
    QString hex = u"00"_qs + QString::number(bits, 16).toUpper();
    return hex.right(2);
}

} // namespace

std::int32_t SendEcho(const QString &address, EchoReply &reply)
{
    const QString request = u"Echo This"_qs;
    std::int32_t destination = DottedQuadToAddress(address);
    StartSockets();
    win32::HANDLE handle = win32::IcmpCreateFile();

    std::array<char, kBufferSize> buffer{};
    std::memcpy(buffer.data(), &reply, sizeof(win32::ICMP_ECHO_REPLY));
    win32::ToAnsiFixed(QStringView(reply.ReplyData, kReplyDataLength),
                       buffer.data() + sizeof(win32::ICMP_ECHO_REPLY), kReplyDataLength);

    std::string data = win32::ToAnsi(request);
    win32::SetLastError(win32::ERROR_SUCCESS);
    win32::DWORD count = win32::IcmpSendEcho(handle, static_cast<win32::IPAddr>(destination),
                                             data.data(), static_cast<win32::WORD>(data.size()),
                                             nullptr, buffer.data(), kBufferSize, kTimeoutMs);
    win32::DWORD sendError = win32::GetLastError();

    std::memcpy(&reply, buffer.data(), sizeof(win32::ICMP_ECHO_REPLY));
    QString text =
        win32::FromAnsiFixed(buffer.data() + sizeof(win32::ICMP_ECHO_REPLY), kReplyDataLength);
    std::memcpy(reply.ReplyData, text.utf16(), kReplyDataLength * sizeof(char16_t));
    // Some failures (no host at 0.0.0.0, no permission to send ICMP) leave the record unwritten
    // and say why only in the last error; a status 0 without a reply would list as success.
    if (count == 0 && reply.Status == win32::IP_SUCCESS)
        reply.Status = sendError == win32::ERROR_INVALID_NETNAME ? win32::IP_BAD_DESTINATION
                                                                 : win32::IP_GENERAL_FAILURE;

    long long result = count != 0 ? reply.RoundTripTime : -static_cast<long long>(reply.Status);
    win32::IcmpCloseHandle(handle);
    StopSockets();
    return numeric::To32(result); // only a status of -2^31 fails, after the clean-up
}

std::int32_t DottedQuadToAddress(QString address)
{
    std::int16_t count = 0;
    QString parts[kPartCount];
    auto store = [&](QString part) {
        count = numeric::Add16(count, 1);
        if (count > kPartCount)
            throw numeric::Error(numeric::Failure::Range);
        parts[count - 1] = std::move(part);
    };
    qsizetype dot;
    while ((dot = address.indexOf(u'.')) >= 0) {
        store(address.left(dot));
        address = address.mid(dot + 1);
    }
    store(address);
    if (count != kPartCount)
        return 0;

    QString hex = u"&H"_qs;
    for (int i = kPartCount - 1; i >= 0; --i)
        hex += TwoHexDigits(parts[i]);
    return static_cast<std::int32_t>(hex.mid(2).toUInt(nullptr, 16));
}

QString EchoStatusText(const std::int32_t &status)
{
    const char16_t *words;
    switch (status) {
    case 0: words = u"ip success"; break;
    case 255: words = u"ping timeout"; break;
    case 11001: words = u"ip buf too_small"; break;
    case 11002: words = u"ip dest net unreachable"; break;
    case 11003: words = u"ip dest host unreachable"; break;
    case 11004: words = u"ip dest prot unreachable"; break;
    case 11005: words = u"ip dest port unreachable"; break;
    case 11006: words = u"ip no resources"; break;
    case 11007: words = u"ip bad option"; break;
    case 11008: words = u"ip hw_error"; break;
    case 11009: words = u"ip packet too_big"; break;
    case 11010: words = u"ip req timed out"; break;
    case 11011: words = u"ip bad req"; break;
    case 11012: words = u"ip bad route"; break;
    case 11013: words = u"ip ttl expired transit"; break;
    case 11014: words = u"ip ttl expired reassem"; break;
    case 11015: words = u"ip param_problem"; break;
    case 11016: words = u"ip source quench"; break;
    case 11017: words = u"ip option too_big"; break;
    case 11018: words = u"ip bad destination"; break;
    case 11019: words = u"ip addr deleted"; break;
    case 11020: words = u"ip spec mtu change"; break;
    case 11021: words = u"ip mtu_change"; break;
    case 11022: words = u"ip unload"; break;
    case 11023: words = u"ip addr added"; break;
    case 11050: words = u"ip general failure"; break;
    case 11255: words = u"ip pending"; break;
    default: words = u"unknown  msg returned"; break;
    }
    return u"[ "_qs + QString::fromUtf16(words) + u" ]"_qs;
}

bool StartSockets()
{
    win32::WSADATA data{};
    if (win32::WSAStartup(0x0101, &data) != 0) {
        win32::MsgBox(u"Windows Sockets for 32 bit Windows "_qs +
                          u"environments is not successfully responding."_qs,
                      win32::vbOKOnly);
        return false;
    }
    std::int32_t major = LowByte(static_cast<std::int16_t>(data.wVersion));
    std::int32_t minor = HighByte(static_cast<std::int16_t>(data.wVersion));
    if (major < 1 || (major == 1 && minor < 1)) {
        win32::MsgBox(u"Windows Sockets Version "_qs + QString::number(major) + u"."_qs +
                          QString::number(minor) + u" is not supported by Windows "_qs +
                          u"Sockets for 32 bit Windows environments."_qs,
                      win32::vbExclamation);
        return false;
    }
    if (static_cast<std::int16_t>(data.iMaxSockets) < 1) {
        win32::MsgBox(u"This application requires a minimum of "_qs + QString::number(1) +
                          u" supported sockets."_qs,
                      win32::vbExclamation);
        return false;
    }
    return true;
}

bool StopSockets()
{
    int result = win32::WSACleanup();
    if (result == 0)
        return true;
    win32::MsgBox(u"Windows Sockets error "_qs + QString::number(result) +
                      u" occurred in Cleanup."_qs,
                  win32::vbExclamation);
    return false;
}

std::int32_t HighByte(std::int16_t word)
{
    return (word / 256) & 255; // int arithmetic: the quotient truncates toward zero
}

std::int32_t LowByte(std::int16_t word)
{
    return word & 255;
}

} // namespace mdlPing
