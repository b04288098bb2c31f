#include "platform/win32/icmp_internal_linux.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstring>
#include <linux/errqueue.h>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <span>

namespace win32::icmp_internal {
namespace {

// What one read of the socket gave: a datagram, or one entry of the error queue.
struct Arrival {
    std::span<const std::uint8_t> bytes; // in the thread's receive buffer
    IPAddr from = 0;
    icmp::Address6 from6{};
    bool queuedError = false;
    icmp::QueuedError entry; // when queuedError
    int ttl = -1, tos = -1;
    std::int64_t arrivedNs = 0; // the kernel's stamp, else when it was read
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

// What came with a message read from the socket into `out`. False for an error queue entry
// without its report.
icmp::Address6 Address6Of(const sockaddr_storage &a)
{
    icmp::Address6 out{};
    if (a.ss_family == AF_INET6)
        std::memcpy(out.data(), &reinterpret_cast<const sockaddr_in6 &>(a).sin6_addr, 16);
    return out;
}

IPAddr Address4Of(const sockaddr_storage &a)
{
    return a.ss_family == AF_INET ? reinterpret_cast<const sockaddr_in &>(a).sin_addr.s_addr : 0;
}

// What an ICMPv6 socket's control messages add: the hop limit and traffic class of a reply, or
// an error queue entry with its offender.
void ParseControl6(bool errorQueue, const cmsghdr *c, const sockaddr_storage &from, Arrival &out)
{
    if (c->cmsg_type == IPV6_HOPLIMIT) {
        std::memcpy(&out.ttl, CMSG_DATA(c), sizeof out.ttl);
    } else if (c->cmsg_type == IPV6_TCLASS) {
        std::memcpy(&out.tos, CMSG_DATA(c), sizeof out.tos);
    } else if (c->cmsg_type == IPV6_RECVERR && errorQueue) {
        sock_extended_err ee;
        std::memcpy(&ee, CMSG_DATA(c), sizeof ee);
        sockaddr_storage offender{};
        std::memcpy(&offender, CMSG_DATA(c) + sizeof ee, sizeof(sockaddr_in6));
        out.queuedError = true;
        auto &e = out.entry;
        e.v6 = true;
        e.origin = ee.ee_origin == SO_EE_ORIGIN_ICMP6   ? icmp::ErrorOrigin::Icmp
                   : ee.ee_origin == SO_EE_ORIGIN_LOCAL ? icmp::ErrorOrigin::Local
                                                        : icmp::ErrorOrigin::Other;
        e.type = ee.ee_type;
        e.code = ee.ee_code;
        e.error = int(ee.ee_errno);
        e.offender6 = Address6Of(offender);
        e.originalDestination6 = Address6Of(from);
        e.quoted = out.bytes;
    }
}

bool Parse(const IcmpHandle &h, bool errorQueue, msghdr &msg, std::size_t n,
           const sockaddr_storage &fromAny, Arrival &out)
{
    out = {};
    out.bytes = {static_cast<const std::uint8_t *>(msg.msg_iov->iov_base), n};
    out.from = Address4Of(fromAny);
    out.from6 = Address6Of(fromAny);
    const sockaddr_in &from = reinterpret_cast<const sockaddr_in &>(fromAny);

    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec t;
            std::memcpy(&t, CMSG_DATA(c), sizeof t);
            out.arrivedNs = std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
        }
        if (h.v6 && c->cmsg_level == IPPROTO_IPV6)
            ParseControl6(errorQueue, c, fromAny, out);
        if (c->cmsg_level != IPPROTO_IP || h.kind == IcmpSocketKind::Raw)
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
    if (out.arrivedNs == 0)
        out.arrivedNs = WallNs();
    return !errorQueue || out.queuedError;
}

// One datagram (or with a raw socket, one packet). False when nothing was waiting.
bool ReceiveOne(const IcmpHandle &h, Arrival &out)
{
    std::uint8_t *buffer = ReceiveBuffer();
    sockaddr_storage from{};
    alignas(cmsghdr) char control[512];
    iovec iov{buffer, kReceiveBufferSize};
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(h.fd, &msg, 0);
    // A datagram socket's read gives a pending error before any reply, and clears it: a
    // stream of errors must not hide the reply behind it.
    for (int i = 0; i < 16 && n < 0 && errno != EAGAIN && errno != EWOULDBLOCK; ++i) {
        msg.msg_namelen = sizeof from;
        msg.msg_controllen = sizeof control;
        n = ::recvmsg(h.fd, &msg, 0);
    }
    if (n <= 0)
        return false; // nothing, or a socket shut down by a close
    return Parse(h, false, msg, std::size_t(n), from, out);
}

// Entries of a datagram socket's error queue, a batch in one system call: a flood of errors is
// read several times faster than one by one, and each entry needs only the start of the
// request it quotes.
struct ErrorBatch {
    static constexpr std::size_t kQuoted = 512;
    mmsghdr messages[kBatch];
    iovec iov[kBatch];
    sockaddr_storage from[kBatch];
    alignas(cmsghdr) char control[kBatch][256];
    std::uint8_t quoted[kBatch][kQuoted];

    void Prepare()
    {
        for (int i = 0; i < kBatch; ++i) {
            iov[i] = {quoted[i], kQuoted};
            msghdr &m = messages[i].msg_hdr;
            m = {};
            m.msg_name = &from[i];
            m.msg_namelen = sizeof from[i];
            m.msg_iov = &iov[i];
            m.msg_iovlen = 1;
            m.msg_control = control[i];
            m.msg_controllen = sizeof control[i];
        }
    }
};

ErrorBatch &Batch()
{
    thread_local std::unique_ptr<ErrorBatch> batch(new ErrorBatch);
    return *batch;
}

Received Judge(const IcmpHandle &h, const Arrival &a, const icmp::Expectation &expect)
{
    Received r;
    if (h.v6 && !a.queuedError) {
        // Both kinds of ICMPv6 socket give the message without the IPv6 header.
        r.parsed = icmp::ParseIcmp6Packet(a.bytes, expect, a.from6);
        r.bytes = a.bytes;
    } else if (h.v6) {
        r.parsed = icmp::ParseQueuedError(a.entry, expect);
    }
    if (h.v6) {
        if (a.ttl >= 0 && a.tos >= 0) {
            r.parsed.hasIpHeader = true;
            r.parsed.ttl = BYTE(a.ttl);
            r.parsed.tos = BYTE(a.tos);
        }
        return r;
    }
    if (h.kind != IcmpSocketKind::Datagram) {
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

// The record and the echoed data, timed by the arrival. Its Data pointer is made by the call
// itself, on its own thread: pointers are registered per thread.
// The ICMPv6 record: the sender's address, the status and the time; the echoed data after it.
void FillReply6(Waiter &w, const Received &r, std::int64_t arrivedNs)
{
    auto *base = static_cast<unsigned char *>(w.reply);
    ICMPV6_ECHO_REPLY head{};
    std::memcpy(head.Address.sin6_addr, r.parsed.source6.data(), 16);
    head.Status = r.parsed.status;
    const std::int64_t tookNs = std::max<std::int64_t>(arrivedNs - w.sentNs, 0);
    head.RoundTripTime = DWORD(tookNs / 1000000);
    w.fineUs = tookNs / 1000;
    if (r.parsed.verdict == icmp::Verdict::EchoReply) {
        std::size_t n = std::min(r.parsed.dataLength, std::size_t(w.replySize) - sizeof head);
        std::memcpy(base + sizeof head, r.bytes.data() + r.parsed.dataOffset, n);
    }
    std::memcpy(base, &head, sizeof head);
    w.filled = true;
}

void FillReply(Waiter &w, const Received &r, std::int64_t arrivedNs)
{
    if (w.v6)
        return FillReply6(w, r, arrivedNs);
    auto *base = static_cast<unsigned char *>(w.reply);
    ICMP_ECHO_REPLY head{};
    head.Address = r.parsed.source;
    head.Status = r.parsed.status;
    const std::int64_t tookNs = std::max<std::int64_t>(arrivedNs - w.sentNs, 0);
    head.RoundTripTime = LONG(tookNs / 1000000);
    w.fineUs = tookNs / 1000;
    std::size_t room = w.replySize - sizeof head;
    std::size_t n = std::min(r.parsed.dataLength, room);
    if (r.parsed.verdict == icmp::Verdict::EchoReply) {
        std::memcpy(base + sizeof head, r.bytes.data() + r.parsed.dataOffset, n);
        head.DataSize = WORD(n);
    }
    head.Options.Ttl = r.parsed.ttl;
    head.Options.Tos = r.parsed.tos;
    std::memcpy(base, &head, sizeof head);
    w.filled = true;
}

// The echoes that timed out, waiting for an answer that may still come.
struct LateEntry {
    std::uint64_t number = 0; // 0: a free entry
    // The socket it went on (its record's identifier, each socket's own random number) and
    // family; the answer must come on the same.
    std::uint16_t socketIdentifier = 0;
    bool v6 = false;
    icmp::Expectation expect;
    std::int64_t sentNs = 0;
    std::int64_t lateUs = -1; // -1 while unanswered
};

struct LateRing {
    std::mutex lock;
    std::array<LateEntry, kLateEntries> entries{};
    std::size_t next = 0;
    // Entries still unanswered: with none, a read of any socket looks no further.
    std::atomic<int> awaited{0};
};

LateRing &Late()
{
    static LateRing ring;
    return ring;
}

std::atomic<std::uint64_t> echoNumbers{0};

// An arrival that answered no call waiting: perhaps the answer to one that timed out. Entries
// past the window are let go here.
void NoteLate(const IcmpHandle &h, const Arrival &a)
{
    LateRing &ring = Late();
    if (ring.awaited.load(std::memory_order_relaxed) == 0)
        return;
    std::lock_guard guard(ring.lock);
    for (LateEntry &e : ring.entries) {
        if (e.number == 0 || e.lateUs >= 0 || e.socketIdentifier != h.identifier || e.v6 != h.v6)
            continue;
        const std::int64_t took = a.arrivedNs - e.sentNs;
        if (took > kLateWindowNs || took < 0) {
            if (WallNs() - e.sentNs > kLateWindowNs) {
                e.number = 0;
                ring.awaited.fetch_sub(1, std::memory_order_relaxed);
            }
            continue;
        }
        Received r = Judge(h, a, e.expect);
        if (r.parsed.verdict != icmp::Verdict::EchoReply)
            continue;
        e.lateUs = took / 1000;
        ring.awaited.fetch_sub(1, std::memory_order_relaxed);
        return;
    }
}

// Hands what arrived to the waiting call it answers, if any: `taken` then. True when that call
// was `me`.
bool Hand(IcmpHandle &h, const Arrival &a, const Waiter *me, bool &taken)
{
    std::lock_guard guard(h.lock);
    for (Waiter *w = h.waiters; w; w = w->next) {
        // What came after a call's time is up is no answer to it, however soon it is read.
        if (w->done || w->awaitingSent || a.arrivedNs > w->latestNs)
            continue;
        Received r = Judge(h, a, w->expect);
        if (r.parsed.verdict == icmp::Verdict::Ignored)
            continue;
        FillReply(*w, r, a.arrivedNs);
        w->done = true;
        w->count = r.parsed.verdict == icmp::Verdict::EchoReply ? 1 : 0;
        if (w != me)
            h.handedOver.notify_all();
        taken = true;
        return w == me;
    }
    return false;
}

// Hand, and what answers no call waiting may answer one that timed out.
bool Deliver(IcmpHandle &h, const Arrival &a, const Waiter *me)
{
    bool taken = false;
    const bool mine = Hand(h, a, me, taken);
    if (!taken)
        NoteLate(h, a);
    return mine;
}

enum class Drained { Empty, Mine, More };

// Reads at most a batch from one queue, handing each arrival to its call.
Drained DeliverWaiting(IcmpHandle &h, bool errorQueue, const Waiter *me)
{
    Arrival a;
    if (h.kind == IcmpSocketKind::Helper) {
        for (int i = 0; i < kBatch; ++i) {
            a = {};
            switch (ReadHelper(h, me, a.bytes, a.from, a.from6, a.ttl, a.tos, a.arrivedNs)) {
            case HelperRead::Empty: return Drained::Empty;
            case HelperRead::Mine: return Drained::Mine;
            case HelperRead::Other: continue;
            case HelperRead::Packet:
                if (Deliver(h, a, me))
                    return Drained::Mine;
            }
        }
        return Drained::More;
    }
    if (!errorQueue) {
        for (int i = 0; i < kBatch; ++i) {
            if (!ReceiveOne(h, a))
                return Drained::Empty;
            if (Deliver(h, a, me))
                return Drained::Mine;
        }
        return Drained::More;
    }
    ErrorBatch &b = Batch();
    b.Prepare();
    int n = ::recvmmsg(h.fd, b.messages, kBatch, MSG_ERRQUEUE | MSG_DONTWAIT, nullptr);
    if (n <= 0)
        return Drained::Empty;
    bool mine = false;
    // Every entry read goes to its call, also after ours: it is not queued any more.
    for (int i = 0; i < n; ++i)
        if (Parse(h, true, b.messages[i].msg_hdr, b.messages[i].msg_len, b.from[i], a))
            mine = Deliver(h, a, me) || mine;
    return mine ? Drained::Mine : n == kBatch ? Drained::More : Drained::Empty;
}

} // namespace

std::uint64_t NewEchoNumber()
{
    return echoNumbers.fetch_add(1, std::memory_order_relaxed) + 1;
}

void RememberTimedOut(const IcmpHandle &sock, const Waiter &me, std::uint64_t number)
{
    LateRing &ring = Late();
    std::lock_guard guard(ring.lock);
    // The oldest entry makes room: answered and never asked for, or waiting longest.
    LateEntry &e = ring.entries[ring.next];
    ring.next = (ring.next + 1) % kLateEntries;
    if (e.number != 0 && e.lateUs < 0)
        ring.awaited.fetch_sub(1, std::memory_order_relaxed);
    e.number = number;
    e.socketIdentifier = sock.identifier;
    e.v6 = sock.v6;
    e.expect = me.expect;
    e.sentNs = me.sentNs;
    e.lateUs = -1;
    ring.awaited.fetch_add(1, std::memory_order_relaxed);
}

bool LateAwaited(const IcmpHandle &sock)
{
    LateRing &ring = Late();
    if (ring.awaited.load(std::memory_order_relaxed) == 0)
        return false;
    std::lock_guard guard(ring.lock);
    for (const LateEntry &e : ring.entries)
        if (e.number != 0 && e.lateUs < 0 && e.socketIdentifier == sock.identifier &&
            e.v6 == sock.v6)
            return true;
    return false;
}

std::int64_t TakeLateAnswer(std::uint64_t number)
{
    if (number == 0)
        return -1;
    LateRing &ring = Late();
    std::lock_guard guard(ring.lock);
    for (LateEntry &e : ring.entries)
        if (e.number == number) {
            if (e.lateUs < 0)
                return -1;
            e.number = 0;
            return e.lateUs;
        }
    return -1;
}

// A pending error without a queued report would wake poll forever, and fail the next send.
void ClearPendingError(const IcmpHandle &h)
{
    int pending = 0;
    socklen_t length = sizeof pending;
    ::getsockopt(h.fd, SOL_SOCKET, SO_ERROR, &pending, &length);
}

// A socket handed from an earlier handle, or idle between echoes, carries nothing into this
// echo: replies and errors that came late, and ICMP traffic of others (a full receive queue
// would drop our reply). In the usual case of nothing that is one failing read for a raw
// socket; a datagram socket asks poll about both of its queues. A flood is not read to its
// end: what is left is read past while waiting.
void Discard(IcmpHandle &h)
{
    // An echo that timed out here may have its answer queued: read as a wait reads, each
    // arrival judged, nothing waiting but the late ones.
    if (LateAwaited(h)) {
        Arrival a;
        for (int i = 0; i < kBatch * 4; ++i) {
            a = {};
            if (h.kind == IcmpSocketKind::Helper) {
                const HelperRead r = ReadHelper(h, nullptr, a.bytes, a.from, a.from6, a.ttl, a.tos,
                                                a.arrivedNs, true);
                if (r == HelperRead::Empty)
                    break;
                if (r == HelperRead::Packet)
                    NoteLate(h, a);
            } else {
                if (!ReceiveOne(h, a))
                    break;
                NoteLate(h, a);
            }
        }
    }
    std::uint8_t *buffer = ReceiveBuffer();
    auto drop = [&] {
        for (int i = 0; i < kBatch * 4; ++i)
            if (::recv(h.fd, buffer, kReceiveBufferSize, 0) < 0)
                return;
    };
    if (h.kind == IcmpSocketKind::Raw) {
        drop();
        return;
    }
    if (h.kind == IcmpSocketKind::Helper) {
        // Answers to calls gone, read past; a channel that ended says so.
        for (int i = 0; i < kBatch * 4; ++i) {
            ssize_t n = ::recv(h.fd, buffer, kReceiveBufferSize, MSG_DONTWAIT | MSG_TRUNC);
            if (n == 0)
                HelperGone(h, true);
            if (n <= 0)
                return;
        }
        return;
    }
    pollfd p{h.fd, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0)
        return;
    if (p.revents & POLLERR) {
        // A full queue of errors would leave no room for the one about this echo.
        ErrorBatch &b = Batch();
        b.Prepare();
        for (int i = 0; i < 8; ++i)
            if (::recvmmsg(h.fd, b.messages, kBatch, MSG_ERRQUEUE | MSG_DONTWAIT, nullptr) < kBatch)
                break;
        ClearPendingError(h);
    }
    if (p.revents & POLLIN)
        drop();
}

// Reads the socket for all waiting calls until `me` is answered or its time is up. Both
// queues are read in turns, a batch at a time, replies first: a long error queue never hides
// our reply, and the clock is read between batches. At the deadline, what is still queued is
// read once more, since it is judged by when it arrived, not when it is read.
void ReadFor(IcmpHandle &h, Waiter &me, Clock::time_point deadline)
{
    // Over loopback the answer is often queued before sendto returns: look before waiting.
    bool replies = true;
    bool errors = false; // a raw socket gets errors as packets
    bool last = false;
    bool spun = false;
    for (;;) {
        if (h.closed || (me.handleClosed && *me.handleClosed))
            return;
        if (replies) {
            Drained d = DeliverWaiting(h, false, &me);
            if (d == Drained::Mine)
                return;
            replies = d == Drained::More;
            if (replies) {
                std::lock_guard guard(h.lock);
                h.flooded = true;
                if (h.kind == IcmpSocketKind::Raw && !h.narrowed)
                    Narrow(h);
            }
        }
        if (errors) {
            Drained d = DeliverWaiting(h, true, &me);
            if (d == Drained::Mine)
                return;
            errors = d == Drained::More;
            if (errors) {
                std::lock_guard guard(h.lock);
                h.flooded = true;
            } else if (d == Drained::Empty) {
                ClearPendingError(h);
            }
        }
        if (last)
            return;
        me.readOn = true;
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            last = replies = true;
            errors = h.kind == IcmpSocketKind::Datagram;
            continue;
        }
        if (replies || errors) {
            replies = true; // more is queued: no need to ask poll, but our reply comes first
            continue;
        }
        // The helper answers a loopback echo within some microseconds: looked for a moment
        // before sleeping, the answer costs no wake-up of this thread.
        if (h.kind == IcmpSocketKind::Helper && !spun) {
            spun = true;
            const Clock::time_point until = Clock::now() + kHelperSpin;
            while (Clock::now() < until) {
                Drained d = DeliverWaiting(h, false, &me);
                if (d == Drained::Mine || h.closed)
                    return;
                if (d == Drained::More)
                    break;
            }
            replies = true;
            continue;
        }
        pollfd p{h.fd, POLLIN, 0};
        std::int64_t sleep = std::min<std::int64_t>(left.count(), INT_MAX);
        if (me.handleClosed)
            sleep = std::min<std::int64_t>(sleep, kSharedSliceMs);
        int ready = ::poll(&p, 1, int(sleep));
        if (ready < 0 && errno != EINTR)
            return;
        if (ready <= 0)
            continue; // the deadline's last look, or a signal
        if (p.revents & POLLNVAL)
            return;
        replies = p.revents & POLLIN;
        if (p.revents & POLLERR) {
            if (h.kind == IcmpSocketKind::Datagram)
                errors = true;
            else
                ClearPendingError(h);
        }
    }
}

} // namespace win32::icmp_internal
