#include "win32/icmp_packet.h"
#include "win32/icmpapi.h"
#include "win32/seam.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <set>
#include <span>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace win32 {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kReceiveBufferSize = 65536;

class SystemSocketFactory final : public IcmpSocketFactory
{
public:
    int Open(IcmpSocketKind kind) override
    {
        int type = kind == IcmpSocketKind::Datagram ? SOCK_DGRAM : SOCK_RAW;
        return ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    }
};

SystemSocketFactory systemFactory;
Seam<IcmpSocketFactory> socketFactory(systemFactory);
thread_local IcmpSocketKind lastKind = IcmpSocketKind::Datagram;

struct IcmpHandle {
    int fd;
    IcmpSocketKind kind;
    std::uint16_t identifier;
    bool optionsSet = false; // TTL or TOS changed: the socket is not handed on
};

// The socket of the last closed handle, kept for the next one: opening and closing a socket
// is a third of an echo's cost, and a handle is opened for every echo. Only sockets of the
// system's factory are kept, and only with their default options.
struct IdleSocket {
    int fd = -1;
    IcmpSocketKind kind = IcmpSocketKind::Datagram;
};
std::mutex idleLock;
IdleSocket idle;

IdleSocket TakeIdle()
{
    std::lock_guard lock(idleLock);
    return std::exchange(idle, IdleSocket{});
}

// False when the slot is taken; the caller closes the socket then.
bool KeepIdle(int fd, IcmpSocketKind kind)
{
    std::lock_guard lock(idleLock);
    if (idle.fd >= 0)
        return false;
    idle = {fd, kind};
    return true;
}

std::mutex handlesLock;
std::set<IcmpHandle *> liveHandles;
std::atomic<std::uint16_t> nextSequence{1};
std::atomic<std::uint16_t> nextIdentifier{0};
std::once_flag explained;
const pid_t processId = ::getpid();
// The factory that refused a datagram socket (only ever the system's).
std::atomic<IcmpSocketFactory *> datagramRefusedBy{nullptr};

bool Live(IcmpHandle *h)
{
    std::lock_guard lock(handlesLock);
    return liveHandles.count(h) != 0;
}

std::string PingGroupRange()
{
    std::ifstream in("/proc/sys/net/ipv4/ping_group_range");
    std::string low, high;
    if (in >> low >> high)
        return low + " " + high;
    return "unknown";
}

void ExplainOnce(int datagramError, int rawError)
{
    std::call_once(explained, [&] {
        std::fprintf(stderr,
                     "quintarel-ping: no ICMP socket could be opened (datagram: %s; raw: %s).\n"
                     "  Unprivileged ping needs the user's group inside "
                     "net.ipv4.ping_group_range (now \"%s\", group %u).\n"
                     "  To allow every group: sudo sysctl -w "
                     "net.ipv4.ping_group_range=\"0 2147483647\"\n",
                     std::strerror(datagramError), std::strerror(rawError),
                     PingGroupRange().c_str(), unsigned(::getgid()));
    });
}

bool Refused(int error)
{
    return error == EACCES || error == EPROTONOSUPPORT || error == EAFNOSUPPORT;
}

void ConfigureDatagram(int fd)
{
    int on = 1;
    // Errors of the network come back on the error queue; TTL and TOS with every reply.
    ::setsockopt(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_IP, IP_RECVTOS, &on, sizeof on);
}

void ConfigureRaw(int fd)
{
    // Let the kernel drop the ICMP traffic that can never concern an echo of ours.
    icmp_filter filter{};
    filter.data =
        ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) | (1u << ICMP_SOURCE_QUENCH) |
          (1u << ICMP_TIME_EXCEEDED) | (1u << ICMP_PARAMETERPROB));
    ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
}

void WriteStatus(void *buffer, LONG status)
{
    std::memcpy(static_cast<char *>(buffer) + offsetof(ICMP_ECHO_REPLY, Status), &status,
                sizeof status);
}

struct Received {
    icmp::Parsed parsed;
    std::span<const std::uint8_t> bytes; // in the thread's receive buffer
};

// Large enough for any datagram; left uninitialised, since only what arrives is read.
std::uint8_t *ReceiveBuffer()
{
    thread_local std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[kReceiveBufferSize]);
    return buffer.get();
}

// One datagram, or one entry of the error queue, read and judged. False when nothing was
// waiting.
bool ReceiveOne(const IcmpHandle &h, const icmp::Expectation &expect, bool errorQueue,
                Received &out)
{
    std::uint8_t *buffer = ReceiveBuffer();
    sockaddr_in from{};
    alignas(cmsghdr) char control[512];
    iovec iov{buffer, kReceiveBufferSize};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(h.fd, &msg, errorQueue ? MSG_ERRQUEUE : 0);
    if (n < 0)
        return false;
    out.bytes = {buffer, static_cast<std::size_t>(n)};

    if (h.kind == IcmpSocketKind::Raw) {
        out.parsed = icmp::ParseIcmpPacket(out.bytes, true, expect);
        return true;
    }

    int ttl = -1, tos = -1;
    const sock_extended_err *ee = nullptr;
    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != IPPROTO_IP)
            continue;
        if (c->cmsg_type == IP_TTL)
            std::memcpy(&ttl, CMSG_DATA(c), sizeof ttl);
        else if (c->cmsg_type == IP_TOS)
            tos = *reinterpret_cast<const unsigned char *>(CMSG_DATA(c));
        else if (c->cmsg_type == IP_RECVERR)
            ee = reinterpret_cast<const sock_extended_err *>(CMSG_DATA(c));
    }
    if (!errorQueue) {
        out.parsed = icmp::ParseIcmpPacket(out.bytes, false, expect, from.sin_addr.s_addr);
    } else {
        // The queue gives back our own request; its sequence says which echo failed.
        out.parsed = {};
        if (!ee || out.bytes.size() < 8 ||
            std::uint16_t((out.bytes[6] << 8) | out.bytes[7]) != expect.sequence)
            return true;
        out.parsed.verdict = icmp::Verdict::Error;
        if (ee->ee_origin == SO_EE_ORIGIN_ICMP)
            out.parsed.status = icmp::IpStatusFromIcmp(ee->ee_type, ee->ee_code);
        else
            out.parsed.status = icmp::IpStatusFromErrno(int(ee->ee_errno));
        sockaddr_in offender;
        std::memcpy(&offender, SO_EE_OFFENDER(ee), sizeof offender);
        out.parsed.source = offender.sin_family == AF_INET ? offender.sin_addr.s_addr : 0;
        out.bytes = {};
    }
    if (ttl >= 0 && tos >= 0) {
        out.parsed.hasIpHeader = true;
        out.parsed.ttl = BYTE(ttl);
        out.parsed.tos = BYTE(tos);
    }
    return true;
}

void FillReply(void *buffer, DWORD size, const Received &r, Clock::time_point sent)
{
    auto *base = static_cast<unsigned char *>(buffer);
    ICMP_ECHO_REPLY head{};
    head.Address = r.parsed.source;
    head.Status = r.parsed.status;
    head.RoundTripTime =
        LONG(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - sent).count());
    std::size_t room = size - sizeof head;
    std::size_t n = std::min(r.parsed.dataLength, room);
    if (r.parsed.verdict == icmp::Verdict::EchoReply) {
        std::memcpy(base + sizeof head, r.bytes.data() + r.parsed.dataOffset, n);
        head.DataSize = WORD(n);
    }
    head.Data = MakePtr32(base + sizeof head);
    head.Options.Ttl = r.parsed.ttl;
    head.Options.Tos = r.parsed.tos;
    std::memcpy(base, &head, sizeof head);
}

class LinuxIcmp final : public IcmpApi
{
    static HANDLE NewHandle(int fd, IcmpSocketKind kind)
    {
        lastKind = kind;
        std::uint16_t id = std::uint16_t(processId + nextIdentifier.fetch_add(1));
        auto *h = new IcmpHandle{fd, kind, id};
        std::lock_guard lock(handlesLock);
        liveHandles.insert(h);
        return h;
    }

public:
    HANDLE IcmpCreateFile() override
    {
        IcmpSocketFactory *factory = &*socketFactory;
        if (factory == &systemFactory) {
            IdleSocket kept = TakeIdle();
            if (kept.fd >= 0)
                return NewHandle(kept.fd, kept.kind);
        }
        IcmpSocketKind kind = IcmpSocketKind::Datagram;
        // Once the datagram kind is refused, straight to raw: one failing socket call less per
        // echo. The permission is only read again by a process started after it changed.
        bool skipDatagram = datagramRefusedBy.load() == factory;
        int fd = skipDatagram ? -1 : factory->Open(kind);
        if (fd < 0) {
            int datagramError = skipDatagram ? EACCES : errno;
            if (!Refused(datagramError))
                return INVALID_HANDLE_VALUE;
            kind = IcmpSocketKind::Raw;
            fd = factory->Open(kind);
            if (fd < 0) {
                ExplainOnce(datagramError, errno);
                return INVALID_HANDLE_VALUE;
            }
            if (factory == &systemFactory)
                datagramRefusedBy = factory;
        }
        if (kind == IcmpSocketKind::Datagram)
            ConfigureDatagram(fd);
        else
            ConfigureRaw(fd);
        HANDLE h = NewHandle(fd, kind);
        if (factory != &systemFactory)
            static_cast<IcmpHandle *>(h)->optionsSet = true; // never kept
        return h;
    }

    BOOL IcmpCloseHandle(HANDLE handle) override
    {
        auto *h = static_cast<IcmpHandle *>(handle);
        {
            std::lock_guard lock(handlesLock);
            if (!liveHandles.erase(h))
                return 0;
        }
        if (h->optionsSet || !KeepIdle(h->fd, h->kind))
            ::close(h->fd);
        delete h;
        return 1;
    }

    DWORD IcmpSendEcho(HANDLE handle, IPAddr destination, const void *requestData, WORD requestSize,
                       const IP_OPTION_INFORMATION *options, void *reply, DWORD replySize,
                       DWORD timeout) override
    {
        if (!reply || replySize < sizeof(ICMP_ECHO_REPLY))
            return 0; // not even room to say why
        // Room for the record, the echoed data and an ICMP error's worth of extra bytes.
        if (replySize < sizeof(ICMP_ECHO_REPLY) + requestSize + 8 ||
            (requestSize && !requestData)) {
            WriteStatus(reply, IP_BUF_TOO_SMALL);
            return 0;
        }
        auto *h = static_cast<IcmpHandle *>(handle);
        if (handle == INVALID_HANDLE_VALUE || !Live(h)) {
            WriteStatus(reply, IP_GENERAL_FAILURE);
            return 0;
        }
        // Linux answers an echo to 0.0.0.0 from loopback; neither that nor the limited
        // broadcast is a host that can answer.
        if (destination == 0 || destination == 0xFFFFFFFFu) {
            WriteStatus(reply, IP_BAD_DESTINATION);
            return 0;
        }
        if (options) {
            h->optionsSet = true;
            int ttl = options->Ttl, tos = options->Tos;
            if (ttl)
                ::setsockopt(h->fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl);
            ::setsockopt(h->fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos);
        }

        icmp::Expectation expect;
        expect.identifier = h->identifier;
        expect.sequence = nextSequence.fetch_add(1);
        expect.destination = destination;
        expect.matchIdentifier = expect.matchSource = h->kind == IcmpSocketKind::Raw;
        auto packet =
            icmp::BuildEchoRequest(expect.identifier, expect.sequence,
                                   {static_cast<const std::uint8_t *>(requestData), requestSize});

        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = destination;
        Clock::time_point sent = Clock::now();
        Clock::time_point deadline = sent + std::chrono::milliseconds(timeout);
        if (::sendto(h->fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to),
                     sizeof to) < 0) {
            WriteStatus(reply, icmp::IpStatusFromErrno(errno));
            return 0;
        }

        Received r;
        // Over loopback the answer is often queued before sendto returns: look before waiting.
        if (ReceiveOne(*h, expect, false, r) && r.parsed.verdict != icmp::Verdict::Ignored) {
            FillReply(reply, replySize, r, sent);
            return r.parsed.verdict == icmp::Verdict::EchoReply ? 1 : 0;
        }
        for (;;) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                break;
            pollfd p{h->fd, POLLIN, 0};
            int ready = ::poll(&p, 1, int(left.count()));
            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                break;
            if (p.revents & POLLNVAL) {
                WriteStatus(reply, IP_GENERAL_FAILURE);
                return 0;
            }
            // Only a datagram socket asks for the error queue; a raw one gets errors as packets.
            bool errorQueue = (p.revents & POLLERR) && h->kind == IcmpSocketKind::Datagram;
            if (!ReceiveOne(*h, expect, errorQueue, r)) {
                if (p.revents & POLLERR) {
                    // A pending error without a queued report would wake poll forever.
                    int pending = 0;
                    socklen_t length = sizeof pending;
                    ::getsockopt(h->fd, SOL_SOCKET, SO_ERROR, &pending, &length);
                }
                continue;
            }
            if (r.parsed.verdict == icmp::Verdict::Ignored)
                continue;
            FillReply(reply, replySize, r, sent);
            return r.parsed.verdict == icmp::Verdict::EchoReply ? 1 : 0;
        }
        WriteStatus(reply, IP_REQ_TIMED_OUT);
        return 0;
    }
};

LinuxIcmp linuxIcmp;
Seam<IcmpApi> icmpApi(linuxIcmp);

} // namespace

IcmpApi *InstallIcmpApi(IcmpApi *api)
{
    return icmpApi.Install(api);
}
IcmpSocketFactory *InstallIcmpSocketFactory(IcmpSocketFactory *f)
{
    return socketFactory.Install(f);
}
IcmpSocketKind LastIcmpSocketKind()
{
    return lastKind;
}

HANDLE IcmpCreateFile()
{
    return icmpApi->IcmpCreateFile();
}
BOOL IcmpCloseHandle(HANDLE h)
{
    return icmpApi->IcmpCloseHandle(h);
}
DWORD IcmpSendEcho(HANDLE h, IPAddr destination, const void *requestData, WORD requestSize,
                   const IP_OPTION_INFORMATION *options, void *reply, DWORD replySize,
                   DWORD timeout)
{
    return icmpApi->IcmpSendEcho(h, destination, requestData, requestSize, options, reply,
                                 replySize, timeout);
}

} // namespace win32
