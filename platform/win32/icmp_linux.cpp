#include "platform/win32/icmp_helper_protocol_linux.h"
#include "platform/win32/icmp_internal_linux.h"
#include "platform/win32/icmp_permission_linux.h"
#include "platform/win32/kernel32.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <limits>
#include <netinet/in.h>
#include <span>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace win32 {
namespace {

using namespace icmp_internal;

// IP_OPTION_INFORMATION's flag for don't-fragment, as Windows numbers it.
constexpr BYTE kIpFlagDontFragment = 0x02;

// The factory that refused a datagram socket (only ever the system's), for each family.
std::atomic<IcmpSocketFactory *> datagramRefusedBy{nullptr}, datagram6RefusedBy{nullptr};

// Where an echo goes: an IPv4 address, or an IPv6 one with its zone; and from where, when the
// caller chose a local address.
struct Target {
    bool v6 = false;
    IPAddr v4 = 0;
    icmp::Address6 v6Address{};
    std::uint32_t scope = 0;
    bool hasSource = false;
    IPAddr source4 = 0;
    icmp::Address6 source6{};
};

// The number of this thread's last echo, for LastEchoNumber.
thread_local std::uint64_t lastEchoNumber = 0;

// Whether a socket of this machine can send from the chosen source: 0, or bind's errno
// (EADDRNOTAVAIL for an address that is not this machine's).
int SourceError(const Target &target)
{
    int fd = ::socket(target.v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return errno;
    int result;
    if (target.v6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        std::memcpy(&a.sin6_addr, target.source6.data(), 16);
        a.sin6_scope_id = target.scope;
        result = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = target.source4;
        result = ::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a);
    }
    const int error = result == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

// The socket address of `target`, and its length.
socklen_t SocketAddress(const Target &target, sockaddr_storage &out)
{
    // Only the family's own address is cleared: the rest of the storage is never read.
    if (!target.v6) {
        auto &to = reinterpret_cast<sockaddr_in &>(out);
        to = {};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = target.v4;
        return sizeof to;
    }
    auto &to = reinterpret_cast<sockaddr_in6 &>(out);
    to = {};
    to.sin6_family = AF_INET6;
    std::memcpy(&to.sin6_addr, target.v6Address.data(), 16);
    to.sin6_scope_id = target.scope;
    return sizeof to;
}

void WriteStatus(void *buffer, LONG status, bool v6 = false)
{
    std::size_t at = v6 ? offsetof(ICMPV6_ECHO_REPLY, Status) : offsetof(ICMP_ECHO_REPLY, Status);
    std::memcpy(static_cast<char *>(buffer) + at, &status, sizeof status);
}

// Errors a datagram socket's send returns for earlier packets of the socket, pending since
// the network reported them: the kernel checks for one before building the packet, so nothing
// of this send left.
bool MayBePending(int error)
{
    switch (error) {
    case ENETUNREACH:
    case EHOSTUNREACH:
    case ENOPROTOOPT:
    case ECONNREFUSED:
    case EMSGSIZE:
    case EOPNOTSUPP:
    case EHOSTDOWN:
    case ENONET:
    case EPROTO:
    case EREMOTEIO: return true;
    default: return false;
    }
}

// Whether the route to `destination` itself gives `error`, as a send of ours would meet it
// before ever looking at pending errors: a connected UDP socket makes the same route lookup.
bool RouteFails(const Target &destination, int error)
{
    int fd = ::socket(destination.v6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return true; // cannot tell: take the send's word for it
    sockaddr_storage to;
    socklen_t length = SocketAddress(destination, to);
    // The port lies at the same place in both families' addresses.
    reinterpret_cast<sockaddr_in &>(to).sin_port = htons(7);
    bool fails = ::connect(fd, reinterpret_cast<sockaddr *>(&to), length) != 0 && errno == error;
    ::close(fd);
    return fails;
}

// How many times a datagram socket's pending error is cleared for one send. Errors that arrive
// faster than that (a stream of them quoting our identifier) would hold the request unsent
// until its deadline: past the bound, the socket's error reports are held off for the one send.
constexpr int kClearings = 8;

// A datagram socket's errors of the network, on or off. Off, no error arrives as pending and
// those queued are dropped: under such a stream they are stale, and the next echo's own come
// once the reports are on again.
void ReportErrors(const IcmpHandle &h, bool on)
{
    int value = on ? 1 : 0;
    SetOption(h.fd, h.v6 ? IPPROTO_IPV6 : IPPROTO_IP, h.v6 ? IPV6_RECVERR : IP_RECVERR, &value,
              sizeof value);
}

// Sends the request once. A failure of this send itself is its errno; an error the kernel kept
// for another packet is cleared and the send goes ahead (nothing left, so nothing goes twice),
// at most kClearings times before the send that no pending error can fail.
// A raw socket never holds such errors. `options`, when given, go with this packet alone: the
// socket is shared, and its own options are those of every handle served from it.
int SendToHelper(IcmpHandle &h, std::vector<std::uint8_t> &message, Waiter &me,
                 const IP_OPTION_INFORMATION *options);

int Send(IcmpHandle &h, std::vector<std::uint8_t> &packet, const Target &destination, Waiter &me,
         Clock::time_point deadline, const IP_OPTION_INFORMATION *options = nullptr)
{
    if (h.kind == IcmpSocketKind::Helper)
        return SendToHelper(h, packet, me, options);
    sockaddr_storage to;
    iovec iov{const_cast<std::uint8_t *>(packet.data()), packet.size()};
    msghdr msg{};
    msg.msg_name = &to;
    msg.msg_namelen = SocketAddress(destination, to);
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(
        cmsghdr) char control[CMSG_SPACE(sizeof(int)) * 3 + CMSG_SPACE(sizeof(in6_pktinfo))] = {};
    const bool withControl = options || destination.hasSource;
    if (withControl) {
        msg.msg_control = control;
        msg.msg_controllen = 0;
    }
    auto add = [&](int type, const void *value, std::size_t size) {
        cmsghdr *c = reinterpret_cast<cmsghdr *>(control + msg.msg_controllen);
        c->cmsg_level = destination.v6 ? IPPROTO_IPV6 : IPPROTO_IP;
        c->cmsg_type = type;
        c->cmsg_len = CMSG_LEN(size);
        std::memcpy(CMSG_DATA(c), value, size);
        msg.msg_controllen += CMSG_SPACE(size);
    };
    if (options) {
        const int ttl = options->Ttl, tos = options->Tos;
        if (ttl) // 0: the system's default, as a socket's own option takes it
            add(destination.v6 ? IPV6_HOPLIMIT : IP_TTL, &ttl, sizeof ttl);
        add(destination.v6 ? IPV6_TCLASS : IP_TOS, &tos, sizeof tos);
        // IPv6 takes don't-fragment with the packet; IPv4's is the socket's mode.
        const int dontFragment = (options->Flags & kIpFlagDontFragment) != 0;
        if (destination.v6)
            add(IPV6_DONTFRAG, &dontFragment, sizeof dontFragment);
    }
    // A chosen source goes with the packet on every kind of socket: a shared one stays as it is
    // for the other handles, and the reply comes back to it unbound.
    if (destination.hasSource) {
        if (destination.v6) {
            in6_pktinfo info{};
            std::memcpy(&info.ipi6_addr, destination.source6.data(), 16);
            add(IPV6_PKTINFO, &info, sizeof info);
        } else {
            in_pktinfo info{};
            info.ipi_spec_dst.s_addr = destination.source4;
            add(IP_PKTINFO, &info, sizeof info);
        }
    }
    bool routeChecked = false;
    for (int clearings = 0;;) {
        const bool unreported = clearings == kClearings;
        if (unreported) {
            ReportErrors(h, false);
            ClearPendingError(h);
        }
        me.sentNs = WallNs();
        // Without options, the plain call: the kernel copies no message header and no vector.
        const ssize_t sent =
            withControl ? ::sendmsg(h.fd, &msg, 0)
                        : ::sendto(h.fd, packet.data(), packet.size(), 0,
                                   static_cast<const sockaddr *>(msg.msg_name), msg.msg_namelen);
        int error = sent >= 0 ? 0 : errno;
        if (unreported)
            ReportErrors(h, true);
        if (sent >= 0)
            return 0;
        if (error == EINTR)
            continue;
        if (h.kind == IcmpSocketKind::Raw || !MayBePending(error) || unreported)
            return error;
        if (error == ENETUNREACH || error == EHOSTUNREACH) {
            if (!routeChecked && RouteFails(destination, error))
                return error;
            routeChecked = true;
        }
        // Only a datagram larger than IP carries is refused for its size before the check.
        if (error == EMSGSIZE && packet.size() + (destination.v6 ? 0 : 20) > 0xFFFF)
            return error;
        if (Clock::now() >= deadline)
            return ETIMEDOUT;
        ClearPendingError(h);
        ++clearings;
    }
}

// A socket of the first kind the factory gives, configured for it; -1 when there is none. Where
// both kinds are refused for want of permission, -1 with `kind` Helper and both errors: the
// echoes go through the ICMP helper, if one can start.
int OpenSocket(IcmpSocketFactory &factory, IcmpSocketKind &kind, std::uint16_t identifier, bool v6,
               int &datagramError, int &rawError)
{
    auto open = [&](IcmpSocketKind k) { return v6 ? factory.Open6(k) : factory.Open(k); };
    std::atomic<IcmpSocketFactory *> &refusedBy = v6 ? datagram6RefusedBy : datagramRefusedBy;
    kind = IcmpSocketKind::Datagram;
    // Once the datagram kind is refused, straight to raw: one failing socket call less per
    // echo. The permission is only read again by a process started after it changed.
    bool skipDatagram = refusedBy.load() == &factory;
    int fd = skipDatagram ? -1 : open(kind);
    if (fd < 0) {
        datagramError = skipDatagram ? EACCES : errno;
        if (!IcmpKindUnavailable(datagramError))
            return -1;
        kind = IcmpSocketKind::Raw;
        fd = open(kind);
        if (fd < 0) {
            rawError = errno;
            if (IcmpKindUnavailable(rawError))
                kind = IcmpSocketKind::Helper;
            else
                ExplainOnce(datagramError, rawError);
            return -1;
        }
        if (IsSystemFactory(&factory))
            refusedBy = &factory;
    }
    if (!Configure(fd, kind, identifier, v6)) {
        ::close(fd); // a socket that would time every echo out, or lose its errors
        return -1;
    }
    return fd;
}

// Through the helper, the request is a message on its channel: its fixed header, then the
// payload; the helper writes the echo's own header. The options' TTL and don't-fragment go
// with it (the helper takes no type of service).
void HelperRequest(IcmpHandle &sock, Waiter &me, const Target &destination,
                   std::span<const std::uint8_t> data, std::vector<std::uint8_t> &message)
{
    icmphelper::Request r;
    r.family = destination.v6 ? 6 : 4;
    r.tag = me.tag = sock.nextSequence.fetch_add(1);
    if (destination.v6)
        std::memcpy(r.destination, destination.v6Address.data(), 16);
    else
        std::memcpy(r.destination, &destination.v4, 4);
    r.scope = destination.scope;
    if (destination.hasSource) {
        if (destination.v6)
            std::memcpy(r.source, destination.source6.data(), 16);
        else
            std::memcpy(r.source, &destination.source4, 4);
    }
    r.length = std::uint16_t(data.size());
    me.awaitingSent = true;
    message.resize(sizeof r + data.size());
    std::memcpy(message.data(), &r, sizeof r);
    if (!data.empty())
        std::memcpy(message.data() + sizeof r, data.data(), data.size());
}

// Sends the request to the helper: 0, or the errno of a channel whose helper ended.
int SendToHelper(IcmpHandle &h, std::vector<std::uint8_t> &message, Waiter &me,
                 const IP_OPTION_INFORMATION *options)
{
    if (options) {
        auto *r = reinterpret_cast<icmphelper::Request *>(message.data());
        r->ttl = options->Ttl;
        r->dontFragment = (options->Flags & kIpFlagDontFragment) != 0 ? icmphelper::kDontFragment
                                                                      : icmphelper::kMayFragment;
    }
    me.sentNs = WallNs(); // until the helper tells its own time of the send
    for (;;) {
        if (::send(h.fd, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0)
            return 0;
        int error = errno;
        if (error == EINTR)
            continue;
        if (error == EPIPE || error == ECONNRESET || error == ENOTCONN) {
            std::lock_guard guard(h.lock);
            HelperGone(h, true);
        }
        return error;
    }
}

// The steps of an echo, in their order.

// Linux answers an echo to 0.0.0.0 from loopback; neither that nor the limited broadcast is a
// host that can answer.
bool CanAnswer(const Target &destination)
{
    // The unspecified address `::` is answered from loopback too, as 0.0.0.0 is.
    if (destination.v6)
        return destination.v6Address != icmp::Address6{};
    return destination.v4 != 0 && destination.v4 != 0xFFFFFFFFu;
}

// IPv4's don't-fragment is a socket's discovery mode: with options, the flag is kept (DO), or
// the packet is let be fragmented (DONT), as Windows sends it without the flag. Linux's own
// default would set the flag on every packet that fits the first link and lose the first echo
// over a smaller link to "fragmentation needed". Without options the socket is left as the
// system has it, or put back so when `restore`. Set only when it changes.
bool SetFragmentMode(IcmpHandle &sock, const IP_OPTION_INFORMATION *options, bool restore)
{
    if ((!options && !restore) || sock.v6 || sock.kind == IcmpSocketKind::Helper)
        return true;
    if (sock.systemFragmentMode < 0) {
        int mode = IP_PMTUDISC_WANT;
        socklen_t length = sizeof mode;
        if (::getsockopt(sock.fd, IPPROTO_IP, IP_MTU_DISCOVER, &mode, &length) == 0)
            sock.systemFragmentMode = mode;
    }
    const int mode = !options                                      ? sock.systemFragmentMode
                     : (options->Flags & kIpFlagDontFragment) != 0 ? IP_PMTUDISC_DO
                                                                   : IP_PMTUDISC_DONT;
    if (mode < 0 || sock.fragmentMode == mode)
        return true;
    if (!SetOption(sock.fd, IPPROTO_IP, IP_MTU_DISCOVER, &mode, sizeof mode))
        return false;
    sock.fragmentMode = mode;
    return true;
}

// The socket made ready for this echo: its own after a fork, and the caller's options set on
// a socket of the handle's own. IP_SUCCESS, or the status to give. Under the socket's lock.
LONG PrepareSocket(IcmpHandle &h, IcmpHandle &sock, const IP_OPTION_INFORMATION *options)
{
    if (sock.generation != ForkGeneration() && !Renew(sock))
        return IP_GENERAL_FAILURE;
    const bool own = &sock == &h;
    // The adopted socket's mode is every handle's on it: the program's echoes all ask the same.
    if (!SetFragmentMode(sock, options, own && h.optionsKept))
        return IP_BAD_OPTION;
    // A socket kept for the next handle carries its options to it: an echo without options on
    // one that had them puts the system's back (-1: the default TTL or hop limit).
    if (own && (options || h.optionsKept)) {
        const int ttl = options && options->Ttl ? options->Ttl : -1;
        const int tos = options ? options->Tos : 0;
        const int dontFragment = options && (options->Flags & kIpFlagDontFragment) != 0;
        const int level = h.v6 ? IPPROTO_IPV6 : IPPROTO_IP;
        h.optionsKept = options != nullptr;
        if (!SetOption(h.fd, level, h.v6 ? IPV6_UNICAST_HOPS : IP_TTL, &ttl, sizeof ttl) ||
            !SetOption(h.fd, level, h.v6 ? IPV6_TCLASS : IP_TOS, &tos, sizeof tos) ||
            (h.v6 && !SetOption(h.fd, level, IPV6_DONTFRAG, &dontFragment, sizeof dontFragment))) {
            h.optionsSet = true; // a socket that would not take them back is not kept
            return IP_BAD_OPTION;
        }
    }
    return IP_SUCCESS;
}

// What the answer must match, and the request that asks for it, built in the calling thread's
// own buffer: no allocation per echo. Under the socket's lock.
std::vector<std::uint8_t> &Request(IcmpHandle &sock, Waiter &me, const Target &destination,
                                   const void *requestData, WORD requestSize)
{
    thread_local std::vector<std::uint8_t> packet;
    me.expect.identifier = sock.identifier;
    me.expect.matchIdentifier = sock.kind != IcmpSocketKind::Datagram;
    const std::span<const std::uint8_t> data{static_cast<const std::uint8_t *>(requestData),
                                             requestSize};
    if (sock.kind == IcmpSocketKind::Helper)
        HelperRequest(sock, me, destination, data, packet);
    else
        me.expect.sequence = sock.nextSequence.fetch_add(1);
    if (destination.v6) {
        me.expect.v6 = true;
        me.expect.destination6 = destination.v6Address;
        me.expect.matchSource = !icmp::AnySourceMayAnswer6(destination.v6Address);
        if (sock.kind == IcmpSocketKind::Helper)
            return packet;
        icmp::BuildEcho6Request(me.expect.identifier, me.expect.sequence, data, packet);
        return packet;
    }
    me.expect.destination = destination.v4;
    me.expect.matchSource = !icmp::AnySourceMayAnswer(destination.v4);
    if (sock.kind == IcmpSocketKind::Helper)
        return packet;
    icmp::BuildEchoRequest(me.expect.identifier, me.expect.sequence, data, packet);
    return packet;
}

// Puts the call among those waiting on the socket, before its request leaves. True when it
// read the socket. Under the socket's lock.
bool Join(IcmpHandle &sock, Waiter &me, Clock::time_point start)
{
    // With other calls waiting on the socket, what is queued may be theirs: the one reading for
    // them hands it over, and judges each by its sequence. A socket read less than kQuietEnough
    // ago holds at most a few strays, which the wait reads past; emptying it would cost the
    // loopback echo a third system call. Unless the last read met a flood.
    bool readHere = false;
    if (!sock.waiters && (start - sock.lastRead >= kQuietEnough || sock.flooded)) {
        Discard(sock);
        sock.flooded = false;
        readHere = true;
    }
    me.latestNs = std::numeric_limits<std::int64_t>::max(); // until sent
    me.next = sock.waiters;
    sock.waiters = &me;
    if (sock.narrowed)
        Narrow(sock); // before the request leaves, so that its answer passes
    return readHere;
}

// The time the call waits from its send on; a failed send answers it at once. Under the
// socket's lock.
void Sent(Waiter &me, int sendError, DWORD timeout, bool optionsWithPacket)
{
    me.latestNs = me.sentNs + std::int64_t(timeout) * 1000000;
    if (sendError && !me.done) {
        me.done = true;
        // Options the kernel refuses with the packet are bad options, as on a socket.
        WriteStatus(me.reply,
                    sendError == ETIMEDOUT                     ? IP_REQ_TIMED_OUT
                    : sendError == EINVAL && optionsWithPacket ? IP_BAD_OPTION
                                                               : icmp::IpStatusFromErrno(sendError),
                    me.v6);
    }
}

// Waits for the answer: reads the socket itself when no other call does, or is handed its
// answer by the one reading. True when it read the socket.
bool Await(IcmpHandle &h, IcmpHandle &sock, Waiter &me, std::unique_lock<std::mutex> &guard,
           Clock::time_point deadline)
{
    bool readHere = false;
    while (!me.done && !sock.closed && !h.closed) {
        if (!sock.reading) {
            sock.reading = true;
            readHere = true;
            guard.unlock();
            ReadFor(sock, me, deadline);
            guard.lock();
            sock.reading = false;
            sock.handedOver.notify_all(); // the next waiting call reads on
            break;
        }
        // At the deadline, a last look at what is queued, unless another call reads.
        if (sock.handedOver.wait_until(guard, deadline) == std::cv_status::timeout && sock.reading)
            break;
    }
    return readHere;
}

// Takes the call out of those waiting; unanswered, it timed out, or its handle was closed.
// Under the socket's lock.
void Withdraw(IcmpHandle &h, IcmpHandle &sock, Waiter &me, bool readHere, Clock::time_point start,
              std::uint64_t number)
{
    for (Waiter **w = &sock.waiters; *w; w = &(*w)->next)
        if (*w == &me) {
            *w = me.next;
            break;
        }
    // Answered at the first look, the call's start is near enough: one clock read less.
    if (readHere)
        sock.lastRead = me.readOn ? Clock::now() : start;
    if (!me.done) {
        const bool closed = sock.closed || h.closed;
        WriteStatus(me.reply, closed ? IP_GENERAL_FAILURE : IP_REQ_TIMED_OUT, me.v6);
        // Its answer may still come, and be read by the next call on the socket. Through the
        // helper, only once it told the sequence it sent.
        if (!closed && !me.awaitingSent)
            RememberTimedOut(sock, me, number);
    }
}

// The finer time of this thread's last call, for LastFineRoundTripUs.
thread_local LONG lastFineUs = -1;

// The end of a call: the record's Data pointer, registered on the caller's thread, and its
// finer time kept for the caller to ask.
DWORD Finish(IcmpHandle *h, Waiter &me)
{
    if (me.filled && me.count && me.fineUs <= std::numeric_limits<LONG>::max())
        lastFineUs = LONG(me.fineUs);
    if (me.filled && !me.v6) { // the ICMPv6 record has no pointer
        PTR32 data = MakePtr32(static_cast<unsigned char *>(me.reply) + sizeof(ICMP_ECHO_REPLY));
        std::memcpy(static_cast<unsigned char *>(me.reply) + offsetof(ICMP_ECHO_REPLY, Data), &data,
                    sizeof data);
    }
    Leave(h);
    return me.count;
}

class LinuxIcmp final : public IcmpApi
{
public:
    HANDLE IcmpCreateFile() override { return Create(false); }
    HANDLE Icmp6CreateFile() override { return Create(true); }

    BOOL IcmpCloseHandle(HANDLE handle) override
    {
        auto *h = static_cast<IcmpHandle *>(handle);
        bool inUse = false;
        int closeFd = -1;
        if (!MarkClosed(h, inUse, closeFd))
            return 0;
        if (inUse && h->socket != h) {
            // A shared socket stays open for the other handles: the calls on this one that wait
            // for the reader are woken, the one reading ends with its answer or its time, and
            // the last one out frees it.
            {
                std::lock_guard guard(h->socket->lock);
                h->socket->handedOver.notify_all();
            }
            Leave(h);
            return 1;
        }
        if (inUse) {
            // Calls still wait on it: wake them, and the last one out frees it. A shut socket
            // is never kept.
            {
                std::lock_guard guard(h->lock);
                ::shutdown(h->fd, SHUT_RDWR);
                h->handedOver.notify_all();
            }
            Leave(h);
            return 1;
        }
        if (closeFd >= 0)
            ::close(closeFd);
        return 1;
    }

    DWORD IcmpSendEcho(HANDLE handle, IPAddr destination, const void *requestData, WORD requestSize,
                       const IP_OPTION_INFORMATION *options, void *reply, DWORD replySize,
                       DWORD timeout) override
    {
        Target target;
        target.v4 = destination;
        return Echo(handle, target, requestData, requestSize, options, reply, replySize, timeout);
    }

    DWORD IcmpSendEcho2Ex(HANDLE handle, HANDLE event, void *apcRoutine, void *apcContext,
                          IPAddr source, IPAddr destination, const void *requestData,
                          WORD requestSize, const IP_OPTION_INFORMATION *options, void *reply,
                          DWORD replySize, DWORD timeout) override
    {
        if (event || apcRoutine || apcContext) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        Target target;
        target.v4 = destination;
        target.hasSource = source != 0;
        target.source4 = source;
        return Echo(handle, target, requestData, requestSize, options, reply, replySize, timeout);
    }

    bool CanChooseSource() override { return true; }
    std::uint64_t LastEchoNumber() override { return lastEchoNumber; }
    bool TellsLateAnswers() override { return true; }
    std::int64_t LateAnswerUs(std::uint64_t number) override { return TakeLateAnswer(number); }

    DWORD Icmp6SendEcho2(HANDLE handle, HANDLE event, void *apcRoutine, void *,
                         const SOCKADDR_IN6 *source, const SOCKADDR_IN6 *destination,
                         const void *requestData, WORD requestSize,
                         const IP_OPTION_INFORMATION *options, void *reply, DWORD replySize,
                         DWORD timeout) override
    {
        if (!reply || replySize < sizeof(ICMPV6_ECHO_REPLY))
            return 0;
        // Only the synchronous call, and only between IPv6 addresses.
        if (event || apcRoutine || !destination ||
            destination->sin6_family != kAddressFamilyInet6) {
            WriteStatus(reply, IP_BAD_REQ, true);
            return 0;
        }
        Target target;
        target.v6 = true;
        std::memcpy(target.v6Address.data(), destination->sin6_addr, 16);
        target.scope = destination->sin6_scope_id;
        if (source && source->sin6_family == kAddressFamilyInet6) {
            std::memcpy(target.source6.data(), source->sin6_addr, 16);
            target.hasSource = target.source6 != icmp::Address6{};
        }
        return Echo(handle, target, requestData, requestSize, options, reply, replySize, timeout);
    }

private:
    static HANDLE Create(bool v6)
    {
        IcmpSocketFactory *factory = &CurrentFactory();
        // The start-up opened it because the datagram kind was refused, and no other raw
        // socket can be opened since.
        if (v6 ? ServedByAdopted6(factory) : ServedByAdopted(factory))
            return ServeAdopted(v6);
        // Neither kind is this process's: every echo goes through the helper, started again
        // when it ended.
        if (HelperChosen(factory, v6)) {
            HANDLE served = ServeHelper(*factory, v6);
            return served ? served : INVALID_HANDLE_VALUE;
        }
        if (IsSystemFactory(factory))
            if (HANDLE kept = TakeIdleHandle(v6))
                return kept;
        // Unpredictable, and each socket's own: other programs on the machine (in containers
        // they may share our process id) read the same raw ICMP traffic, and a sequence of
        // their own makes even a shared identifier tell their replies from ours.
        std::uint32_t random;
        if (!NextRandom(random))
            return INVALID_HANDLE_VALUE;
        IcmpSocketKind kind;
        int datagramError = 0, rawError = 0;
        int fd = OpenSocket(*factory, kind, std::uint16_t(random), v6, datagramError, rawError);
        if (fd < 0 && kind == IcmpSocketKind::Helper) {
            if (HANDLE served = ServeHelper(*factory, v6))
                return served;
            ExplainOnce(datagramError, rawError);
        }
        if (fd < 0)
            return INVALID_HANDLE_VALUE;
        HANDLE h = NewHandle(fd, kind, std::uint16_t(random), std::uint16_t(random >> 16),
                             Clock::now(), v6);
        if (!IsSystemFactory(factory))
            static_cast<IcmpHandle *>(h)->optionsSet = true; // never kept
        return h;
    }

    // One echo of either family, in the steps above.
    static DWORD Echo(HANDLE handle, const Target &destination, const void *requestData,
                      WORD requestSize, const IP_OPTION_INFORMATION *options, void *reply,
                      DWORD replySize, DWORD timeout)
    {
        const bool v6 = destination.v6;
        const std::size_t head = v6 ? sizeof(ICMPV6_ECHO_REPLY) : sizeof(ICMP_ECHO_REPLY);
        lastFineUs = -1;
        lastEchoNumber = 0;
        if (!reply || replySize < head)
            return 0; // not even room to say why
        // Room for the record, the echoed data and an ICMP error's worth of extra bytes.
        if (replySize < head + requestSize + 8 || (requestSize && !requestData)) {
            WriteStatus(reply, IP_BUF_TOO_SMALL, v6);
            return 0;
        }
        IcmpHandle *h = Enter(handle);
        if (!h) {
            WriteStatus(reply, IP_GENERAL_FAILURE, v6);
            return 0;
        }
        Waiter me;
        me.reply = reply;
        me.replySize = replySize;
        me.v6 = v6;
        // A handle answers only in its own family, as the system's handles do.
        if (h->socket->v6 != v6) {
            WriteStatus(reply, IP_BAD_REQ, v6);
            return Finish(h, me);
        }
        if (!CanAnswer(destination)) {
            WriteStatus(reply, IP_BAD_DESTINATION, v6);
            return Finish(h, me);
        }

        // The socket and its reader: the handle's own, or the one it shares.
        IcmpHandle &sock = *h->socket;
        // An address that is not this machine's reads as no route from it; the helper checks
        // its own.
        if (destination.hasSource && sock.kind != IcmpSocketKind::Helper)
            if (const int error = SourceError(destination)) {
                WriteStatus(reply,
                            error == EADDRNOTAVAIL || error == EINVAL ? IP_BAD_ROUTE
                                                                      : IP_GENERAL_FAILURE,
                            v6);
                return Finish(h, me);
            }
        const bool shared = &sock != h;
        if (shared)
            me.handleClosed = &h->closed;
        std::unique_lock guard(sock.lock);
        if (LONG status = PrepareSocket(*h, sock, options)) {
            WriteStatus(reply, status, v6);
            guard.unlock();
            return Finish(h, me);
        }
        me.timeoutNs = std::int64_t(timeout) * 1000000;
        auto &packet = Request(sock, me, destination, requestData, requestSize);
        const std::uint64_t number = lastEchoNumber = NewEchoNumber();
        const Clock::time_point start = Clock::now();
        const Clock::time_point deadline = start + std::chrono::milliseconds(timeout);
        bool readHere = Join(sock, me, start);
        guard.unlock();

        int sendError = Send(sock, packet, destination, me, deadline, shared ? options : nullptr);
        guard.lock();
        Sent(me, sendError, timeout, shared && options);
        readHere = Await(*h, sock, me, guard, deadline) || readHere;
        Withdraw(*h, sock, me, readHere, start, number);
        guard.unlock();
        return Finish(h, me);
    }

    LONG LastFineRoundTripUs() override { return lastFineUs; }
};

} // namespace

IcmpApi &SystemIcmp()
{
    static LinuxIcmp system;
    return system;
}

} // namespace win32
