#include "net/mdlPing.h"
#include "net/address6.h"
#include "net/numeric.h"

#include "platform/toolkit/msgbox.h"
#include "platform/win32/ansi.h"
#include "platform/win32/icmpapi.h"
#include "platform/win32/kernel32.h"
#include "platform/win32/winsock.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mdlPing {
namespace {

using qp::Text;

constexpr std::size_t kBufferSize = sizeof(win32::ICMP_ECHO_REPLY) + kReplyDataLength;
constexpr win32::DWORD kTimeoutMs = 255;
// A status no ICMP library gives, with a word of its own in the table of statuses.
constexpr std::int32_t kPingTimeout = 255;
constexpr int kPartCount = 4;
// IP_OPTION_INFORMATION's flag for don't-fragment.
constexpr win32::BYTE kIpFlagDontFragment = 0x02;

static_assert(sizeof(win32::ICMP_ECHO_REPLY) == offsetof(EchoReply, ReplyData));
static_assert(offsetof(EchoReply, Status) == offsetof(win32::ICMP_ECHO_REPLY, Status));
static_assert(offsetof(EchoReply, RoundTripTime) ==
              offsetof(win32::ICMP_ECHO_REPLY, RoundTripTime));
static_assert(offsetof(EchoReply, Data) == offsetof(win32::ICMP_ECHO_REPLY, Data));
static_assert(offsetof(EchoReply, Options) == offsetof(win32::ICMP_ECHO_REPLY, Options));

// A part as a whole number: blanks around it and a sign are allowed, nothing else.
long long PartValue(const Text &part)
{
    Text digits = part.Trimmed();
    bool negative = false;
    if (!digits.empty() && (digits.front() == u'+' || digits.front() == u'-')) {
        negative = digits.front() == u'-';
        digits = digits.Mid(1);
    }
    if (digits.empty())
        throw numeric::Error(numeric::Failure::Type);
    long long value = 0;
    for (char16_t c : digits) {
        if (c < u'0' || c > u'9')
            throw numeric::Error(numeric::Failure::Type);
        value = value * 10 + (c - u'0');
        if (value > 2147483648LL)
            throw numeric::Error(numeric::Failure::Overflow);
    }
    return numeric::To32(negative ? -value : value);
}

// Dotted text in its plain form (four runs of digits, none longer than nine, nothing else), as
// the lookup makes it for every tick, read straight from its digits. It gives what the general
// way gives; any other text takes the general way, with its failures.
std::optional<std::int32_t> PlainDottedQuad(const Text &address)
{
    std::uint32_t result = 0, value = 0;
    int part = 0, digits = 0;
    for (char16_t c : address) {
        if (c == u'.') {
            if (digits == 0 || part == kPartCount - 1)
                return std::nullopt;
            result |= (value & 255u) << (8 * part);
            ++part;
            value = 0;
            digits = 0;
        } else if (c >= u'0' && c <= u'9' && digits < 9) {
            value = value * 10 + std::uint32_t(c - u'0');
            ++digits;
        } else {
            return std::nullopt;
        }
    }
    if (part != kPartCount - 1 || digits == 0)
        return std::nullopt;
    return static_cast<std::int32_t>(result | (value & 255u) << 24);
}

constexpr std::size_t kBuffer6Size = sizeof(win32::ICMPV6_ECHO_REPLY) + kReplyDataLength;

// What every echo carries, in the system's code page: made once, not on every tick.
const std::string &RequestData()
{
    static const std::string data = win32::ToAnsi(u"Echo This");
    return data;
}

// An echo's end, of either family: its result, the handle closed, the sockets stopped.
std::int32_t Conclude(win32::DWORD count, win32::DWORD sendError, win32::HANDLE handle,
                      EchoReply &reply)
{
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

// What an echo asks beyond its destination: the window's own echo, or a probe's.
struct Ask {
    explicit Ask(std::string_view data) : data(data) {}
    std::string_view data;
    const win32::IP_OPTION_INFORMATION *options = nullptr;
    win32::DWORD timeoutMs = kTimeoutMs;
    std::optional<win32::IPAddr> source4;                // IcmpSendEcho2Ex
    std::optional<std::array<std::uint8_t, 16>> source6; // Icmp6SendEcho2's source
};

// A reply buffer for `ask` in that family, cleared: on the stack for the window's own echo, else
// on the heap for a larger probe. (No thread_local object: on Windows its clean-up would import
// a call XP lacks.)
class ReplyBuffer
{
public:
    ReplyBuffer(bool v6, const Ask &ask) : size_(ReplyBufferSize(v6, int(ask.data.size())))
    {
        if (size_ <= small_.size()) {
            data_ = small_.data();
        } else {
            large_.resize(size_);
            data_ = large_.data();
        }
        std::memset(data_, 0, size_);
    }
    char *data() { return data_; }
    std::size_t size() const { return size_; }

private:
    std::array<char, std::max(kBufferSize, kBuffer6Size)> small_;
    std::vector<char> large_;
    std::size_t size_;
    char *data_;
};

// The echo to an IPv4 address in network order, through the record.
std::int32_t SendEcho4(std::int32_t destination, EchoReply &reply, const Ask &ask)
{
    StartSockets();
    win32::HANDLE handle = win32::IcmpCreateFile();

    ReplyBuffer reserved(false, ask);
    char *buffer = reserved.data();
    std::memcpy(buffer, &reply, sizeof(win32::ICMP_ECHO_REPLY));
    win32::ToAnsiFixed(std::u16string_view(reply.ReplyData, kReplyDataLength),
                       buffer + sizeof(win32::ICMP_ECHO_REPLY), kReplyDataLength);

    const auto size = static_cast<win32::WORD>(ask.data.size());
    const auto bufferSize = static_cast<win32::DWORD>(reserved.size());
    win32::SetLastError(win32::ERROR_SUCCESS);
    win32::DWORD count =
        ask.source4
            ? win32::IcmpSendEcho2Ex(handle, nullptr, nullptr, nullptr, *ask.source4,
                                     static_cast<win32::IPAddr>(destination), ask.data.data(), size,
                                     ask.options, buffer, bufferSize, ask.timeoutMs)
            : win32::IcmpSendEcho(handle, static_cast<win32::IPAddr>(destination), ask.data.data(),
                                  size, ask.options, buffer, bufferSize, ask.timeoutMs);
    win32::DWORD sendError = win32::GetLastError();

    std::memcpy(&reply, buffer, sizeof(win32::ICMP_ECHO_REPLY));
    win32::FromAnsiFixed(buffer + sizeof(win32::ICMP_ECHO_REPLY), kReplyDataLength,
                         reply.ReplyData);
    return Conclude(count, sendError, handle, reply);
}

std::int32_t SendEcho4(std::int32_t destination, EchoReply &reply)
{
    return SendEcho4(destination, reply, Ask(RequestData()));
}

// The same echo over ICMPv6, to an address in its text form; the same data, time-out and
// handling of a reply that was never written, read back into the same record.
std::int32_t SendEcho6(const Text &address, EchoReply &reply, const Ask &ask)
{
    const std::optional<address6::Address> parsed = address6::FromText(address);
    if (!parsed)
        throw numeric::Error(numeric::Failure::Type);
    // Decided here, not by whichever socket would carry the echo, so that every system and
    // socket kind gives the same line. An IPv4-mapped address is its IPv4 address.
    if (const std::optional<std::array<std::uint8_t, 4>> four = address6::MappedIpv4(*parsed)) {
        std::int32_t destination;
        std::memcpy(&destination, four->data(), sizeof destination);
        return SendEcho4(destination, reply, ask);
    }
    // An address that means nothing without its zone is told as a bad destination at once;
    // nothing is sent, so no interface is guessed for it.
    if (address6::MissesZone(*parsed)) {
        reply.Address = 0;
        reply.Status = win32::IP_BAD_DESTINATION;
        reply.RoundTripTime = 0;
        reply.DataSize = 0;
        return -win32::IP_BAD_DESTINATION;
    }
    win32::SOCKADDR_IN6 destination{}, source{};
    destination.sin6_family = source.sin6_family = win32::kAddressFamilyInet6;
    std::copy(parsed->bytes.begin(), parsed->bytes.end(), destination.sin6_addr);
    destination.sin6_scope_id = parsed->zone;
    if (ask.source6)
        std::copy(ask.source6->begin(), ask.source6->end(), source.sin6_addr);
    StartSockets();
    win32::HANDLE handle = win32::Icmp6CreateFile();

    ReplyBuffer reserved(true, ask);
    char *buffer = reserved.data();
    const std::string_view data = ask.data;
    win32::SetLastError(win32::ERROR_SUCCESS);
    win32::DWORD count =
        win32::Icmp6SendEcho2(handle, nullptr, nullptr, nullptr, &source, &destination, data.data(),
                              static_cast<win32::WORD>(data.size()), ask.options, buffer,
                              static_cast<win32::DWORD>(reserved.size()), ask.timeoutMs);
    win32::DWORD sendError = win32::GetLastError();

    win32::ICMPV6_ECHO_REPLY head;
    std::memcpy(&head, buffer, sizeof head);
    reply.Address = 0; // no IPv4 address; the line shows the target's own text
    reply.Status = head.Status;
    reply.RoundTripTime = static_cast<std::int32_t>(head.RoundTripTime);
    reply.DataSize = count != 0 ? static_cast<std::uint16_t>(data.size()) : 0;
    win32::FromAnsiFixed(buffer + sizeof head, kReplyDataLength, reply.ReplyData);
    // A system without the calls leaves the record unwritten too.
    return Conclude(count, sendError, handle, reply);
}

std::int32_t SendEcho6(const Text &address, EchoReply &reply)
{
    return SendEcho6(address, reply, Ask(RequestData()));
}

// A probe's payload: "Echo This" repeated and cut to `size`, in the system's code page.
std::string ProbeData(std::size_t size)
{
    const std::string &unit = RequestData();
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        data[i] = unit[i % unit.size()];
    return data;
}

// An answer that is nobody's: nothing was sent.
std::int32_t Refuse(EchoReply &reply, std::int32_t status)
{
    reply.Address = 0;
    reply.Status = status;
    reply.RoundTripTime = 0;
    reply.DataSize = 0;
    return -status;
}

Text TwoHexDigits(const Text &part)
{
    auto bits = static_cast<std::uint32_t>(PartValue(part));
    Text hex = u"00" + Text::Number(bits, 16);
    return hex.Right(2);
}

} // namespace

std::int32_t SendEcho(const Text &address, EchoReply &reply)
{
    if (address6::LooksLikeIpv6(address))
        return SendEcho6(address, reply);
    // The lookup's plain dotted text read in place, without a copy of it.
    const std::optional<std::int32_t> plain = PlainDottedQuad(address);
    return SendEcho4(plain ? *plain : DottedQuadToAddress(address), reply);
}

std::int32_t SendEchoFine(const Text &address, EchoReply &reply,
                          std::optional<std::int32_t> &fineUs)
{
    fineUs.reset();
    const std::int32_t result = SendEcho(address, reply);
    if (reply.Status == win32::IP_SUCCESS)
        if (const win32::LONG us = win32::LastFineRoundTripUs(); us >= 0)
            fineUs = us;
    return result;
}

std::size_t ReplyBufferSize(bool v6, int size)
{
    const std::size_t head = v6 ? sizeof(win32::ICMPV6_ECHO_REPLY) : sizeof(win32::ICMP_ECHO_REPLY);
    return head + std::max<std::size_t>(kReplyDataLength, std::size_t(std::max(size, 0)) + 8);
}

int LargestSize(bool v6)
{
    return v6 ? Probe::kMaxSize6 : Probe::kMaxSize4;
}

std::int32_t SendProbe(const Text &address, const Probe &probe, EchoReply &reply,
                       std::optional<std::int32_t> &fineUs)
{
    if (probe.Designed())
        return SendEchoFine(address, reply, fineUs);
    fineUs.reset();
    const bool v6 = address6::LooksLikeIpv6(address);
    // Past what an echo of the family carries (or below nothing), nothing is sent: the record
    // says so, as the system's own would for a packet IP cannot carry.
    if (probe.size < 0 || probe.size > LargestSize(v6))
        return Refuse(reply, win32::IP_PACKET_TOO_BIG);
    if (probe.ttl && (*probe.ttl < Probe::kMinTtl || *probe.ttl > Probe::kMaxTtl))
        return Refuse(reply, win32::IP_BAD_OPTION);

    const std::string data = ProbeData(std::size_t(probe.size));
    Ask ask(data);
    ask.timeoutMs = static_cast<win32::DWORD>(std::clamp(probe.timeoutMs, 1, Probe::kMaxTimeoutMs));
    // Options only where the probe asks for them: a TTL, don't-fragment, or a size that may
    // need fragments (then sent without the flag, as the system sends a large echo). TTL 0 is
    // the system's own.
    win32::IP_OPTION_INFORMATION options{};
    if (probe.ttl || probe.dontFragment || probe.size != Probe::kDefaultSize) {
        options.Ttl = static_cast<win32::BYTE>(probe.ttl.value_or(0));
        options.Flags = probe.dontFragment ? kIpFlagDontFragment : 0;
        ask.options = &options;
    }
    if (!probe.source.empty()) {
        const Text source = Text::FromUtf8(probe.source);
        if (v6) {
            const std::optional<address6::Address> from = address6::FromText(source);
            if (!from)
                return Refuse(reply, win32::IP_BAD_REQ);
            ask.source6 = from->bytes;
        } else {
            if (address6::LooksLikeIpv6(source))
                return Refuse(reply, win32::IP_BAD_REQ);
            const std::optional<std::int32_t> from = PlainDottedQuad(source);
            if (!from)
                return Refuse(reply, win32::IP_BAD_REQ);
            if (!win32::CanChooseSource())
                return Refuse(reply, win32::IP_BAD_OPTION);
            ask.source4 = static_cast<win32::IPAddr>(*from);
        }
    }
    std::int32_t result;
    if (v6) {
        result = SendEcho6(address, reply, ask);
    } else {
        const std::optional<std::int32_t> plain = PlainDottedQuad(address);
        result = SendEcho4(plain ? *plain : DottedQuadToAddress(address), reply, ask);
    }
    if (reply.Status == win32::IP_SUCCESS)
        if (const win32::LONG us = win32::LastFineRoundTripUs(); us >= 0)
            fineUs = us;
    return result;
}

bool CanChooseSource()
{
    return win32::CanChooseSource();
}

Text ProbeProblem(const Text &address, const Probe &probe, std::int32_t result)
{
    const bool v6 = address6::LooksLikeIpv6(address);
    const std::int32_t status = result < 0 ? -result : 0;
    if (status == win32::IP_PACKET_TOO_BIG && (probe.size < 0 || probe.size > LargestSize(v6)))
        return u"an echo of " + Text(v6 ? u"IPv6" : u"IPv4") + u" carries at most " +
               Text::Number(LargestSize(v6)) + u" bytes";
    if (probe.source.empty())
        return {};
    const Text source = Text::FromUtf8(probe.source);
    if (status == win32::IP_BAD_OPTION && !CanChooseSource())
        return u"this system cannot send from a chosen address";
    if (status == win32::IP_BAD_ROUTE)
        return source + u" is not an address of this machine";
    if (status == win32::IP_BAD_REQ)
        return source + u" is not an " + Text(v6 ? u"IPv6" : u"IPv4") + u" address";
    return {};
}

std::uint64_t LastEchoNumber()
{
    return win32::LastEchoNumber();
}

bool TellsLateAnswers()
{
    return win32::TellsLateAnswers();
}

std::optional<std::int64_t> LateAnswerUs(std::uint64_t number)
{
    const std::int64_t us = win32::LateAnswerUs(number);
    if (us < 0)
        return std::nullopt;
    return us;
}

std::int32_t DottedQuadToAddress(Text address)
{
    if (const std::optional<std::int32_t> plain = PlainDottedQuad(address))
        return *plain;
    std::int16_t count = 0;
    Text parts[kPartCount];
    auto store = [&](Text part) {
        count = numeric::Add16(count, 1);
        if (count > kPartCount)
            throw numeric::Error(numeric::Failure::Range);
        parts[count - 1] = std::move(part);
    };
    std::size_t dot;
    while ((dot = address.IndexOf(u'.')) != Text::npos) {
        store(address.Left(dot));
        address = address.Mid(dot + 1);
    }
    store(address);
    if (count != kPartCount)
        return 0;

    Text hex = u"&H";
    for (int i = kPartCount - 1; i >= 0; --i)
        hex += TwoHexDigits(parts[i]);
    return static_cast<std::int32_t>(hex.Mid(2).ToUInt(nullptr, 16));
}

Text EchoStatusText(const std::int32_t &status)
{
    const char16_t *words;
    switch (status) {
    case win32::IP_SUCCESS: words = u"ip success"; break;
    case kPingTimeout: words = u"ping timeout"; break;
    case win32::IP_BUF_TOO_SMALL: words = u"ip buf too_small"; break;
    case win32::IP_DEST_NET_UNREACHABLE: words = u"ip dest net unreachable"; break;
    case win32::IP_DEST_HOST_UNREACHABLE: words = u"ip dest host unreachable"; break;
    case win32::IP_DEST_PROT_UNREACHABLE: words = u"ip dest prot unreachable"; break;
    case win32::IP_DEST_PORT_UNREACHABLE: words = u"ip dest port unreachable"; break;
    case win32::IP_NO_RESOURCES: words = u"ip no resources"; break;
    case win32::IP_BAD_OPTION: words = u"ip bad option"; break;
    case win32::IP_HW_ERROR: words = u"ip hw_error"; break;
    case win32::IP_PACKET_TOO_BIG: words = u"ip packet too_big"; break;
    case win32::IP_REQ_TIMED_OUT: words = u"ip req timed out"; break;
    case win32::IP_BAD_REQ: words = u"ip bad req"; break;
    case win32::IP_BAD_ROUTE: words = u"ip bad route"; break;
    case win32::IP_TTL_EXPIRED_TRANSIT: words = u"ip ttl expired transit"; break;
    case win32::IP_TTL_EXPIRED_REASSEM: words = u"ip ttl expired reassem"; break;
    case win32::IP_PARAM_PROBLEM: words = u"ip param_problem"; break;
    case win32::IP_SOURCE_QUENCH: words = u"ip source quench"; break;
    case win32::IP_OPTION_TOO_BIG: words = u"ip option too_big"; break;
    case win32::IP_BAD_DESTINATION: words = u"ip bad destination"; break;
    case win32::IP_ADDR_DELETED: words = u"ip addr deleted"; break;
    case win32::IP_SPEC_MTU_CHANGE: words = u"ip spec mtu change"; break;
    case win32::IP_MTU_CHANGE: words = u"ip mtu_change"; break;
    case win32::IP_UNLOAD: words = u"ip unload"; break;
    case win32::IP_ADDR_ADDED: words = u"ip addr added"; break;
    case win32::IP_GENERAL_FAILURE: words = u"ip general failure"; break;
    case win32::IP_PENDING: words = u"ip pending"; break;
    default: words = u"unknown  msg returned"; break;
    }
    return u"[ " + Text(words) + u" ]";
}

bool StartSockets()
{
    win32::WSADATA data{};
    if (win32::WSAStartup(0x0101, &data) != 0) {
        toolkit::MsgBox(Text(u"Windows Sockets for 32 bit Windows ") +
                            u"environments is not successfully responding.",
                        toolkit::vbOKOnly);
        return false;
    }
    std::int32_t major = LowByte(static_cast<std::int16_t>(data.wVersion));
    std::int32_t minor = HighByte(static_cast<std::int16_t>(data.wVersion));
    if (major < 1 || (major == 1 && minor < 1)) {
        toolkit::MsgBox(u"Windows Sockets Version " + Text::Number(major) + u"." +
                            Text::Number(minor) + u" is not supported by Windows " +
                            u"Sockets for 32 bit Windows environments.",
                        toolkit::vbExclamation);
        return false;
    }
    if (static_cast<std::int16_t>(data.iMaxSockets) < 1) {
        toolkit::MsgBox(u"This application requires a minimum of " + Text::Number(1) +
                            u" supported sockets.",
                        toolkit::vbExclamation);
        return false;
    }
    return true;
}

bool StopSockets()
{
    int result = win32::WSACleanup();
    if (result == 0)
        return true;
    toolkit::MsgBox(u"Windows Sockets error " + Text::Number(result) + u" occurred in Cleanup.",
                    toolkit::vbExclamation);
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
