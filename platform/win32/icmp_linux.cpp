#include "platform/win32/icmp_linux.h"
#include "platform/win32/icmp_packet.h"
#include "platform/win32/icmpapi.h"
#include "platform/win32/seam.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <set>
#include <span>
#include <string>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace win32 {
namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kReceiveBufferSize = 65536;
// What can reach a socket in less time than this neither fills its receive queue nor, being
// judged like any other arrival, passes for an answer.
constexpr auto kQuietEnough = std::chrono::milliseconds(1);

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

struct Waiter;

struct IcmpHandle {
    IcmpHandle(int fd, IcmpSocketKind kind, std::uint16_t identifier, std::uint16_t sequence)
        : fd(fd), kind(kind), identifier(identifier), nextSequence(sequence)
    {
    }

    int fd;
    IcmpSocketKind kind;
    std::uint16_t identifier;
    std::atomic<std::uint16_t> nextSequence;
    std::atomic<bool> optionsSet{false}; // TTL or TOS changed: the socket is not handed on
    // Calls of IcmpSendEcho on this handle at once: one of them reads the socket and hands
    // each answer to the call it belongs to.
    std::mutex lock;
    std::condition_variable handedOver;
    bool reading = false;
    std::vector<Waiter *> waiters;
    Clock::time_point lastRead; // when a call last stopped reading the socket
};

// One call waiting for its answer, which whoever reads the socket writes into its buffer.
struct Waiter {
    icmp::Expectation expect;
    void *reply;
    DWORD replySize;
    Clock::time_point sent;
    bool done = false;
    DWORD count = 0;
};

// The socket of the last closed handle, kept for the next one: opening and closing a socket
// is a third of an echo's cost, and a handle is opened for every echo. Only sockets of the
// system's factory are kept, and only with their default options.
struct IdleSocket {
    int fd = -1;
    IcmpSocketKind kind = IcmpSocketKind::Datagram;
    Clock::time_point lastRead;
};
std::mutex idleLock;
IdleSocket idle;

IdleSocket TakeIdle()
{
    std::lock_guard lock(idleLock);
    return std::exchange(idle, IdleSocket{});
}

// False when the slot is taken; the caller closes the socket then.
bool KeepIdle(int fd, IcmpSocketKind kind, Clock::time_point lastRead)
{
    std::lock_guard lock(idleLock);
    if (idle.fd >= 0)
        return false;
    idle = {fd, kind, lastRead};
    return true;
}

std::mutex handlesLock;
std::set<IcmpHandle *> liveHandles;
std::once_flag explained;
// The factory that refused a datagram socket (only ever the system's).
std::atomic<IcmpSocketFactory *> datagramRefusedBy{nullptr};

// The kernel's random numbers, fetched a few hundred bytes at a time: one system call for many
// handles. A forked child starts afresh, so that it never repeats its parent's numbers.
class KernelRandom
{
public:
    KernelRandom()
    {
        ::pthread_atfork([] { instance->lock_.lock(); }, [] { instance->lock_.unlock(); },
                         [] {
                             instance->left_ = 0;
                             instance->lock_.unlock();
                         });
    }

    std::uint32_t Next()
    {
        std::lock_guard guard(lock_);
        if (left_ < sizeof(std::uint32_t))
            Refill();
        left_ -= sizeof(std::uint32_t);
        std::uint32_t v;
        std::memcpy(&v, pool_ + left_, sizeof v);
        return v;
    }

    static KernelRandom *instance;

private:
    void Refill()
    {
        std::size_t got = 0;
        while (got < sizeof pool_) {
            ssize_t n = ::getrandom(pool_ + got, sizeof pool_ - got, 0);
            if (n > 0)
                got += std::size_t(n);
            else if (n < 0 && errno != EINTR)
                break;
        }
        if (got < sizeof pool_) {
            // No getrandom (a kernel before 3.17): the same source through its device.
            std::ifstream in("/dev/urandom", std::ios::binary);
            in.read(reinterpret_cast<char *>(pool_ + got), std::streamsize(sizeof pool_ - got));
        }
        left_ = sizeof pool_;
    }

    std::mutex lock_;
    std::uint8_t pool_[256];
    std::size_t left_ = 0;
};
KernelRandom kernelRandom;
KernelRandom *KernelRandom::instance = &kernelRandom;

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

// What one read of the socket gave: a datagram, or one entry of the error queue.
struct Arrival {
    std::span<const std::uint8_t> bytes; // in the thread's receive buffer
    IPAddr from = 0;
    bool queuedError = false;
    icmp::QueuedError entry; // when queuedError
    int ttl = -1, tos = -1;
};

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

// One datagram, or one entry of the error queue. False when nothing was waiting.
bool ReceiveOne(const IcmpHandle &h, bool errorQueue, Arrival &out)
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
    out = {};
    out.bytes = {buffer, static_cast<std::size_t>(n)};
    out.from = from.sin_addr.s_addr;
    if (h.kind == IcmpSocketKind::Raw)
        return true;

    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level != IPPROTO_IP)
            continue;
        if (c->cmsg_type == IP_TTL) {
            std::memcpy(&out.ttl, CMSG_DATA(c), sizeof out.ttl);
        } else if (c->cmsg_type == IP_TOS) {
            out.tos = *reinterpret_cast<const unsigned char *>(CMSG_DATA(c));
        } else if (c->cmsg_type == IP_RECVERR && errorQueue) {
            sock_extended_err ee;
            std::memcpy(&ee, CMSG_DATA(c), sizeof ee);
            sockaddr_in offender;
            std::memcpy(&offender, CMSG_DATA(c) + sizeof ee, sizeof offender);
            out.queuedError = true;
            auto &e = out.entry;
            e.origin = ee.ee_origin == SO_EE_ORIGIN_ICMP    ? icmp::ErrorOrigin::Icmp
                       : ee.ee_origin == SO_EE_ORIGIN_LOCAL ? icmp::ErrorOrigin::Local
                                                            : icmp::ErrorOrigin::Other;
            e.type = ee.ee_type;
            e.code = ee.ee_code;
            e.error = int(ee.ee_errno);
            e.offender = offender.sin_family == AF_INET ? offender.sin_addr.s_addr : 0;
            // The queue gives back our own request, and the address it was sent to.
            e.originalDestination = from.sin_addr.s_addr;
            e.quoted = out.bytes;
        }
    }
    return !errorQueue || out.queuedError;
}

Received Judge(const IcmpHandle &h, const Arrival &a, const icmp::Expectation &expect)
{
    Received r;
    if (h.kind == IcmpSocketKind::Raw) {
        r.parsed = icmp::ParseIcmpPacket(a.bytes, true, expect);
        r.bytes = a.bytes;
        return r;
    }
    if (a.queuedError) {
        r.parsed = icmp::ParseQueuedError(a.entry, expect);
    } else {
        r.parsed = icmp::ParseIcmpPacket(a.bytes, false, expect, a.from);
        r.bytes = a.bytes;
    }
    if (a.ttl >= 0 && a.tos >= 0) {
        r.parsed.hasIpHeader = true;
        r.parsed.ttl = BYTE(a.ttl);
        r.parsed.tos = BYTE(a.tos);
    }
    return r;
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

// Hands what arrived to the waiting call it answers, if any. True when that call was `me`.
bool Deliver(IcmpHandle &h, const Arrival &a, const Waiter *me)
{
    std::lock_guard guard(h.lock);
    for (Waiter *w : h.waiters) {
        if (w->done)
            continue;
        Received r = Judge(h, a, w->expect);
        if (r.parsed.verdict == icmp::Verdict::Ignored)
            continue;
        FillReply(w->reply, w->replySize, r, w->sent);
        w->done = true;
        w->count = r.parsed.verdict == icmp::Verdict::EchoReply ? 1 : 0;
        if (w != me)
            h.handedOver.notify_all();
        return w == me;
    }
    return false;
}

// Reads what is waiting, handing each to its call, until `me` is answered (true) or nothing
// is left.
bool DeliverWaiting(IcmpHandle &h, bool errorQueue, const Waiter *me)
{
    Arrival a;
    while (ReceiveOne(h, errorQueue, a))
        if (Deliver(h, a, me))
            return true;
    return false;
}

// A socket handed from an earlier handle, or idle between echoes, carries nothing into this
// echo: replies and errors that came late, and ICMP traffic of others (a raw socket sees all of
// it, and a full receive queue would drop our reply). In the usual case of nothing that is one
// failing read for a raw socket; a datagram socket asks poll about both of its queues.
void Discard(IcmpHandle &h)
{
    std::uint8_t *buffer = ReceiveBuffer();
    if (h.kind == IcmpSocketKind::Raw) {
        while (::recv(h.fd, buffer, kReceiveBufferSize, 0) >= 0) {
        }
        return;
    }
    pollfd p{h.fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return;
    if (p.revents & POLLERR) {
        Arrival a;
        while (ReceiveOne(h, true, a)) {
        }
        int pending = 0;
        socklen_t length = sizeof pending;
        ::getsockopt(h.fd, SOL_SOCKET, SO_ERROR, &pending, &length);
    }
    if (p.revents & POLLIN)
        while (::recv(h.fd, buffer, kReceiveBufferSize, 0) >= 0) {
        }
}

// Reads the socket for all waiting calls until `me` is answered or its time is up.
void ReadFor(IcmpHandle &h, Waiter &me, Clock::time_point deadline)
{
    // Over loopback the answer is often queued before sendto returns: look before waiting.
    if (DeliverWaiting(h, false, &me))
        return;
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return;
        pollfd p{h.fd, POLLIN, 0};
        int ready = ::poll(&p, 1, int(left.count()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return;
        if (p.revents & POLLNVAL) {
            std::lock_guard guard(h.lock);
            if (!me.done) {
                WriteStatus(me.reply, IP_GENERAL_FAILURE);
                me.done = true;
            }
            return;
        }
        bool mine = false;
        // Only a datagram socket asks for the error queue; a raw one gets errors as packets.
        if ((p.revents & POLLERR) && h.kind == IcmpSocketKind::Datagram)
            mine = DeliverWaiting(h, true, &me);
        if (p.revents & POLLERR) {
            // A pending error without a queued report would wake poll forever.
            int pending = 0;
            socklen_t length = sizeof pending;
            ::getsockopt(h.fd, SOL_SOCKET, SO_ERROR, &pending, &length);
        }
        if (!mine && (p.revents & POLLIN))
            mine = DeliverWaiting(h, false, &me);
        if (mine)
            return;
    }
}
class LinuxIcmp final : public IcmpApi
{
    static HANDLE NewHandle(int fd, IcmpSocketKind kind, Clock::time_point lastRead)
    {
        lastKind = kind;
        // Unpredictable, and each handle's own: other programs on the machine (in containers
        // they may share our process id) read the same raw ICMP traffic, and a sequence of
        // their own makes even a shared identifier tell their replies from ours.
        std::uint32_t random = KernelRandom::instance->Next();
        auto *h = new IcmpHandle{fd, kind, std::uint16_t(random), std::uint16_t(random >> 16)};
        h->lastRead = lastRead;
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
                return NewHandle(kept.fd, kept.kind, kept.lastRead);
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
        HANDLE h = NewHandle(fd, kind, Clock::now());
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
        if (h->optionsSet || !KeepIdle(h->fd, h->kind, h->lastRead))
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

        Waiter me;
        me.expect.identifier = h->identifier;
        me.expect.sequence = h->nextSequence.fetch_add(1);
        me.expect.destination = destination;
        me.expect.matchIdentifier = h->kind == IcmpSocketKind::Raw;
        me.expect.matchSource = !icmp::AnySourceMayAnswer(destination);
        me.reply = reply;
        me.replySize = replySize;
        auto packet =
            icmp::BuildEchoRequest(me.expect.identifier, me.expect.sequence,
                                   {static_cast<const std::uint8_t *>(requestData), requestSize});

        std::unique_lock guard(h->lock);
        // With other calls waiting on the handle, what is queued may be theirs: the one reading
        // for them hands it over, and judges each by its sequence. A socket read less than
        // kQuietEnough ago holds at most a few strays, which the wait reads past; emptying it
        // would cost the loopback echo a third system call.
        me.sent = Clock::now();
        if (h->waiters.empty() && me.sent - h->lastRead >= kQuietEnough) {
            Discard(*h);
            me.sent = Clock::now();
        }
        h->waiters.push_back(&me);
        guard.unlock();

        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = destination;
        auto send = [&] {
            return ::sendto(h->fd, packet.data(), packet.size(), 0,
                            reinterpret_cast<sockaddr *>(&to), sizeof to);
        };
        // A failed send may be an older echo's error, pending on the socket until a call
        // collects it: that call (this one) clears it. A failure of this send itself repeats.
        ssize_t sentBytes = send();
        if (sentBytes < 0)
            sentBytes = send();
        int sendError = errno;
        Clock::time_point deadline = me.sent + std::chrono::milliseconds(timeout);

        guard.lock();
        if (sentBytes < 0) {
            me.done = true;
            WriteStatus(reply, icmp::IpStatusFromErrno(sendError));
        }
        while (!me.done) {
            if (!h->reading) {
                h->reading = true;
                guard.unlock();
                ReadFor(*h, me, deadline);
                guard.lock();
                h->reading = false;
                h->handedOver.notify_all(); // the next waiting call reads on
                break;
            }
            if (h->handedOver.wait_until(guard, deadline) == std::cv_status::timeout)
                break;
        }
        std::erase(h->waiters, &me);
        h->lastRead = Clock::now();
        if (!me.done)
            WriteStatus(reply, IP_REQ_TIMED_OUT);
        return me.count;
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
