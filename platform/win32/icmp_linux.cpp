#include "platform/win32/icmp_linux.h"
#include "platform/win32/icmp_packet.h"
#include "platform/win32/icmpapi.h"
#include "platform/win32/seam.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <linux/errqueue.h>
#include <linux/filter.h>
#include <linux/icmp.h>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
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
// Reads between two looks at the clock: a flood never keeps a call past its time by more than
// one batch, and never keeps it from the other queue.
constexpr int kBatch = 64;

class SystemSocketFactory final : public IcmpSocketFactory
{
public:
    int Open(IcmpSocketKind kind) override
    {
        int type = kind == IcmpSocketKind::Datagram ? SOCK_DGRAM : SOCK_RAW;
        return ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    }
};

// Constant: the program's start-up reaches the factory before any constructor has run.
constinit SystemSocketFactory systemFactory;
constinit Seam<IcmpSocketFactory> socketFactory(systemFactory);
thread_local IcmpSocketKind lastKind = IcmpSocketKind::Datagram;

// Nanoseconds of the wall clock, the one the kernel stamps arrivals with.
std::int64_t WallNs()
{
    timespec t;
    ::clock_gettime(CLOCK_REALTIME, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Waiter;

struct IcmpHandle {
    IcmpHandle(int fd, IcmpSocketKind kind, std::uint16_t identifier, std::uint16_t sequence)
        : fd(fd), kind(kind), identifier(identifier), nextSequence(sequence)
    {
    }

    // Whose socket, identifier, sequence and reader this handle uses: its own, or the adopted
    // socket's, which every handle served from it shares (one receive queue, one reader handing
    // each answer to its call, sequences that never repeat among them). Only `calls`, `closed`
    // and `optionsSet` are then the handle's own.
    IcmpHandle *socket = this;
    int fd;
    IcmpSocketKind kind;
    std::uint16_t identifier;
    std::atomic<std::uint16_t> nextSequence;
    std::atomic<bool> optionsSet{false}; // TTL or TOS changed: the socket is not handed on
    unsigned generation = 0;             // the process's fork generation that opened fd
    // A raw socket that met a flood quoting us: from then on its filter lets only the sequences
    // of the calls waiting pass, and is set again for each call. Under the lock.
    bool narrowed = false;
    // The last read met more than a batch: the socket is not emptied by waiting a moment, and
    // the next call empties it first. Under the lock.
    bool flooded = false;
    // Under handlesLock: the calls inside IcmpSendEcho, and whether the handle was closed; the
    // last call out frees a closed handle.
    int calls = 0;
    std::atomic<bool> closed{false};
    // Calls of IcmpSendEcho on this handle at once: one of them reads the socket and hands
    // each answer to the call it belongs to.
    std::mutex lock;
    std::condition_variable handedOver;
    bool reading = false;
    Waiter *waiters = nullptr;  // a list through Waiter::next: no allocation per call
    Clock::time_point lastRead; // when a call last stopped reading the socket
};

// One call waiting for its answer, which whoever reads the socket writes into its buffer.
struct Waiter {
    icmp::Expectation expect;
    void *reply;
    DWORD replySize;
    std::int64_t sentNs = 0;   // wall clock, just before the request left
    std::int64_t latestNs = 0; // the last arrival that still counts
    bool done = false;
    bool filled = false; // the reply record was written from an answer
    DWORD count = 0;
    Waiter *next = nullptr;
};

// The socket of the last closed handle, kept for the next one: opening and closing a socket
// is a third of an echo's cost, and a handle is opened for every echo. Only sockets of the
// system's factory are kept, and only with their default options. The identifier goes with
// it (a raw socket's filter knows it) and the sequence goes on from where it stopped.
struct IdleSocket {
    int fd = -1;
    IcmpSocketKind kind = IcmpSocketKind::Datagram;
    std::uint16_t identifier = 0, sequence = 0;
    Clock::time_point lastRead;
    bool narrowed = false, flooded = false;
};
std::mutex idleLock;
IdleSocket idle;

IdleSocket TakeIdle()
{
    std::lock_guard lock(idleLock);
    return std::exchange(idle, IdleSocket{});
}

// False when the slot is taken; the caller closes the socket then.
bool KeepIdle(const IdleSocket &socket)
{
    std::lock_guard lock(idleLock);
    if (idle.fd >= 0)
        return false;
    idle = socket;
    return true;
}

std::mutex handlesLock;
// Few at a time (the window has one open at most): a list searched in turn, with no allocation
// per handle.
std::vector<IcmpHandle *> liveHandles;

bool Forget(IcmpHandle *h)
{
    auto at = std::find(liveHandles.begin(), liveHandles.end(), h);
    if (at == liveHandles.end())
        return false;
    *at = liveHandles.back();
    liveHandles.pop_back();
    return true;
}
// The raw socket the start-up opened and gave up the capability after (-1: none). Stored
// before any constructor runs, so only this constant atomic; its shared state, which serves
// every handle from then on, is made by the first handle, under adoptedLock, and never freed
// while the program runs.
constinit std::atomic<int> adoptedFd{-1};
std::mutex adoptedLock;
IcmpHandle *adopted = nullptr;
std::once_flag explained;
// The factory that refused a datagram socket (only ever the system's).
std::atomic<IcmpSocketFactory *> datagramRefusedBy{nullptr};
// Counts the forks this process came through: a handle of an earlier generation shares its
// socket with the parent, and gets one of its own before its first echo here.
std::atomic<unsigned> forkGeneration{0};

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

    // False when the kernel gives no random numbers at all.
    bool Next(std::uint32_t &v)
    {
        std::lock_guard guard(lock_);
        if (left_ < sizeof(std::uint32_t) && !Refill())
            return false;
        left_ -= sizeof(std::uint32_t);
        std::memcpy(&v, pool_ + left_, sizeof v);
        return true;
    }

    static KernelRandom *instance;

private:
    bool Refill()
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
            got += std::size_t(std::max<std::streamsize>(in.gcount(), 0));
        }
        if (got < sizeof pool_)
            return false; // guessable numbers would let others pass for our replies
        left_ = sizeof pool_;
        return true;
    }

    std::mutex lock_;
    std::uint8_t pool_[256];
    std::size_t left_ = 0;
};
KernelRandom kernelRandom;
KernelRandom *KernelRandom::instance = &kernelRandom;

// A forked child must not read its parent's answers: the idle socket is closed there (the
// child opens its own), and open handles are marked for a socket of their own. The locks are
// held across the fork, so that the child finds none of them taken by a thread it lacks;
// registered after the random pool's, so taken before it (a handle's lock is held while
// drawing numbers).
struct ForkGuard {
    ForkGuard()
    {
        ::pthread_atfork(
            [] {
                adoptedLock.lock();
                handlesLock.lock();
                if (adopted)
                    adopted->lock.lock();
                for (IcmpHandle *h : liveHandles)
                    h->lock.lock();
                idleLock.lock();
            },
            [] {
                idleLock.unlock();
                for (IcmpHandle *h : liveHandles)
                    h->lock.unlock();
                if (adopted)
                    adopted->lock.unlock();
                handlesLock.unlock();
                adoptedLock.unlock();
            },
            [] {
                if (idle.fd >= 0)
                    ::close(idle.fd);
                idle = {};
                idleLock.unlock();
                ++forkGeneration;
                for (IcmpHandle *h : liveHandles) {
                    // Only the forking thread lives on, and it was in no call.
                    h->calls = 0;
                    h->reading = false;
                    h->waiters = nullptr;
                    h->lock.unlock();
                }
                if (adopted) {
                    adopted->reading = false;
                    adopted->waiters = nullptr;
                    adopted->lock.unlock();
                }
                handlesLock.unlock();
                adoptedLock.unlock();
            });
    }
};
ForkGuard forkGuard;

// Counts a call in; null when the handle is not open.
IcmpHandle *Enter(HANDLE handle)
{
    auto *h = static_cast<IcmpHandle *>(handle);
    std::lock_guard lock(handlesLock);
    if (handle == INVALID_HANDLE_VALUE ||
        std::find(liveHandles.begin(), liveHandles.end(), h) == liveHandles.end())
        return nullptr;
    ++h->calls;
    return h;
}

// Counts a call out; the last one out of a closed handle frees it.
void Leave(IcmpHandle *h)
{
    bool last;
    {
        std::lock_guard lock(handlesLock);
        last = --h->calls == 0 && h->closed;
    }
    if (last) {
        if (h->socket == h)
            ::close(h->fd);
        delete h;
    }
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

bool SetOption(int fd, int level, int name, const void *value, socklen_t size)
{
    return ::setsockopt(fd, level, name, value, size) == 0;
}

bool ConfigureDatagram(int fd)
{
    int on = 1;
    // Errors of the network come back on the error queue; TTL and TOS with every reply; the
    // kernel's time of arrival with every reply and error.
    // Errors take room in the receive buffer as replies do: the largest one we may have (the
    // kernel caps it) leaves room for the answer behind a flood of them.
    int room = 1 << 20;
    return SetOption(fd, IPPROTO_IP, IP_RECVERR, &on, sizeof on) &&
           SetOption(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room) &&
           SetOption(fd, IPPROTO_IP, IP_RECVTTL, &on, sizeof on) &&
           SetOption(fd, IPPROTO_IP, IP_RECVTOS, &on, sizeof on) &&
           SetOption(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
}

// The kernel's filter of a raw socket, run on each packet before it is queued: our echo
// replies and every error pass. Narrowed, only replies and errors about our identifier and the
// sequences from `low` to `low` + `span` pass: a socket under a flood of errors or replies
// quoting us, more than it can read, keeps room for its answer.
bool AttachRawFilter(int fd, std::uint16_t identifier, bool narrow, std::uint16_t low = 0,
                     std::uint16_t span = 0)
{
    using Code = std::vector<sock_filter>;
    Code code;
    std::vector<std::size_t> toAccept, toDrop; // jumps to patch: their false branch
    auto op = [&](std::uint16_t c, std::uint32_t k) { code.push_back(BPF_STMT(c, k)); };
    auto unless = [&](std::uint32_t k, std::vector<std::size_t> &to) {
        to.push_back(code.size());
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, k, 0, 0));
    };
    // The sequence in A, as a distance from `low`: drop it when beyond `span`.
    auto inWindow = [&] {
        op(BPF_ALU | BPF_SUB | BPF_K, low);
        op(BPF_ALU | BPF_AND | BPF_K, 0xFFFF);
        toDrop.push_back(code.size());
        code.push_back(BPF_JUMP(BPF_JMP | BPF_JGT | BPF_K, span, 0, 0));
    };
    op(BPF_LDX | BPF_B | BPF_MSH, 0); // x: the IP header's length
    op(BPF_LD | BPF_B | BPF_IND, 0);  // the ICMP type
    const std::size_t isReply = code.size();
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ICMP_ECHOREPLY, 0, 0));
    op(BPF_LD | BPF_H | BPF_IND, 4); // the reply's identifier
    unless(identifier, toDrop);
    if (narrow) {
        op(BPF_LD | BPF_H | BPF_IND, 6); // its sequence
        inWindow();
    }
    toAccept.push_back(code.size());
    code.push_back(BPF_JUMP(BPF_JMP | BPF_JA, 0, 0, 0));
    const std::size_t error = code.size();
    if (narrow) {
        // x: past both IP headers, the error's own and the one of the request it quotes.
        op(BPF_LD | BPF_B | BPF_IND, 8);
        op(BPF_ALU | BPF_AND | BPF_K, 0x0F);
        op(BPF_ALU | BPF_LSH | BPF_K, 2);
        op(BPF_ALU | BPF_ADD | BPF_X, 0);
        op(BPF_MISC | BPF_TAX, 0);
        op(BPF_LD | BPF_H | BPF_IND, 8 + 4); // the quoted request's identifier
        unless(identifier, toDrop);
        op(BPF_LD | BPF_H | BPF_IND, 8 + 6); // and sequence
        inWindow();
    }
    const std::size_t accept = code.size();
    op(BPF_RET | BPF_K, 0xFFFFFFFFu);
    const std::size_t drop = code.size();
    op(BPF_RET | BPF_K, 0);
    code[isReply].jf = std::uint8_t(error - isReply - 1);
    for (std::size_t at : toDrop) {
        if (BPF_OP(code[at].code) == BPF_JGT)
            code[at].jt = std::uint8_t(drop - at - 1);
        else
            code[at].jf = std::uint8_t(drop - at - 1);
    }
    for (std::size_t at : toAccept)
        code[at].k = std::uint32_t(accept - at - 1);
    sock_fprog program{std::uint16_t(code.size()), code.data()};
    return SetOption(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program);
}

bool ConfigureRaw(int fd, std::uint16_t identifier)
{
    // Let the kernel drop the ICMP traffic that can never concern an echo of ours: other types
    // in its own filter, others' echo replies in ours (a busy machine's replies would otherwise
    // fill the receive queue faster than it is read).
    icmp_filter types{};
    types.data = ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) | (1u << ICMP_SOURCE_QUENCH) |
                   (1u << ICMP_TIME_EXCEEDED) | (1u << ICMP_PARAMETERPROB));
    int on = 1;
    return SetOption(fd, SOL_RAW, ICMP_FILTER, &types, sizeof types) &&
           AttachRawFilter(fd, identifier, false) &&
           SetOption(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
}

bool Configure(int fd, IcmpSocketKind kind, std::uint16_t identifier)
{
    return kind == IcmpSocketKind::Datagram ? ConfigureDatagram(fd) : ConfigureRaw(fd, identifier);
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

// One datagram, or one entry of the error queue. False when nothing was waiting.
// What came with a message read from the socket into `out`. False for an error queue entry
// without its report.
bool Parse(const IcmpHandle &h, bool errorQueue, msghdr &msg, std::size_t n,
           const sockaddr_in &from, Arrival &out)
{
    out = {};
    out.bytes = {static_cast<const std::uint8_t *>(msg.msg_iov->iov_base), n};
    out.from = from.sin_addr.s_addr;

    for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
            timespec t;
            std::memcpy(&t, CMSG_DATA(c), sizeof t);
            out.arrivedNs = std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
        }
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
    sockaddr_in from[kBatch];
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

// The record and the echoed data, timed by the arrival. Its Data pointer is made by the call
// itself, on its own thread: pointers are registered per thread.
void FillReply(Waiter &w, const Received &r, std::int64_t arrivedNs)
{
    auto *base = static_cast<unsigned char *>(w.reply);
    ICMP_ECHO_REPLY head{};
    head.Address = r.parsed.source;
    head.Status = r.parsed.status;
    head.RoundTripTime = LONG(std::max<std::int64_t>(arrivedNs - w.sentNs, 0) / 1000000);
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

// Hands what arrived to the waiting call it answers, if any. True when that call was `me`.
bool Deliver(IcmpHandle &h, const Arrival &a, const Waiter *me)
{
    std::lock_guard guard(h.lock);
    for (Waiter *w = h.waiters; w; w = w->next) {
        // What came after a call's time is up is no answer to it, however soon it is read.
        if (w->done || a.arrivedNs > w->latestNs)
            continue;
        Received r = Judge(h, a, w->expect);
        if (r.parsed.verdict == icmp::Verdict::Ignored)
            continue;
        FillReply(*w, r, a.arrivedNs);
        w->done = true;
        w->count = r.parsed.verdict == icmp::Verdict::EchoReply ? 1 : 0;
        if (w != me)
            h.handedOver.notify_all();
        return w == me;
    }
    return false;
}

enum class Drained { Empty, Mine, More };

// Reads at most a batch from one queue, handing each arrival to its call.
Drained DeliverWaiting(IcmpHandle &h, bool errorQueue, const Waiter *me)
{
    Arrival a;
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

// Narrows a raw socket's filter to the sequences of the calls now waiting. Under the lock.
void Narrow(IcmpHandle &h)
{
    if (!h.waiters)
        return;
    const std::uint16_t reference = h.waiters->expect.sequence;
    int lowest = 0, highest = 0;
    for (Waiter *w = h.waiters; w; w = w->next) {
        int d = std::int16_t(std::uint16_t(w->expect.sequence - reference));
        lowest = std::min(lowest, d);
        highest = std::max(highest, d);
    }
    h.narrowed = true;
    AttachRawFilter(h.fd, h.identifier, true, std::uint16_t(reference + lowest),
                    std::uint16_t(highest - lowest));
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
    for (;;) {
        if (h.closed)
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
        pollfd p{h.fd, POLLIN, 0};
        int ready = ::poll(&p, 1, int(std::min<std::int64_t>(left.count(), INT_MAX)));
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
bool RouteFails(IPAddr destination, int error)
{
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0)
        return true; // cannot tell: take the send's word for it
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(7);
    to.sin_addr.s_addr = destination;
    bool fails = ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0 && errno == error;
    ::close(fd);
    return fails;
}

// Sends the request once. A failure of this send itself is its errno; an error the kernel kept
// for another packet is cleared and the send goes ahead (nothing left, so nothing goes twice).
// A raw socket never holds such errors. `options`, when given, go with this packet alone: the
// socket is shared, and its own options are those of every handle served from it.
int Send(IcmpHandle &h, const std::vector<std::uint8_t> &packet, IPAddr destination, Waiter &me,
         Clock::time_point deadline, const IP_OPTION_INFORMATION *options = nullptr)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    iovec iov{const_cast<std::uint8_t *>(packet.data()), packet.size()};
    msghdr msg{};
    msg.msg_name = &to;
    msg.msg_namelen = sizeof to;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int)) * 2] = {};
    if (options) {
        msg.msg_control = control;
        msg.msg_controllen = 0;
        auto add = [&](int type, int value) {
            cmsghdr *c = reinterpret_cast<cmsghdr *>(control + msg.msg_controllen);
            c->cmsg_level = IPPROTO_IP;
            c->cmsg_type = type;
            c->cmsg_len = CMSG_LEN(sizeof value);
            std::memcpy(CMSG_DATA(c), &value, sizeof value);
            msg.msg_controllen += CMSG_SPACE(sizeof value);
        };
        if (options->Ttl) // 0: the system's default, as a socket's own option takes it
            add(IP_TTL, options->Ttl);
        add(IP_TOS, options->Tos);
    }
    bool routeChecked = false;
    for (;;) {
        me.sentNs = WallNs();
        if (::sendmsg(h.fd, &msg, 0) >= 0)
            return 0;
        int error = errno;
        if (error == EINTR)
            continue;
        if (h.kind == IcmpSocketKind::Raw || !MayBePending(error))
            return error;
        if (error == ENETUNREACH || error == EHOSTUNREACH) {
            if (!routeChecked && RouteFails(destination, error))
                return error;
            routeChecked = true;
        }
        // Only a datagram larger than IP carries is refused for its size before the check.
        if (error == EMSGSIZE && packet.size() + 20 > 0xFFFF)
            return error;
        if (Clock::now() >= deadline)
            return ETIMEDOUT;
        ClearPendingError(h);
    }
}

// An inherited handle in a forked child: a socket of its own, and a fresh identifier, so that
// parent and child never read each other's answers. Under the handle's lock.
bool Renew(IcmpHandle &h)
{
    std::uint32_t random;
    if (!KernelRandom::instance->Next(random))
        return false;
    int fd = socketFactory->Open(h.kind);
    if (fd < 0)
        return false;
    if (!Configure(fd, h.kind, std::uint16_t(random))) {
        ::close(fd);
        return false;
    }
    ::close(h.fd); // this process's copy only
    h.fd = fd;
    h.identifier = std::uint16_t(random);
    h.nextSequence = std::uint16_t(random >> 16);
    h.optionsSet = true; // a socket of unknown origin: never kept
    h.generation = forkGeneration;
    h.lastRead = {};
    return true;
}

class LinuxIcmp final : public IcmpApi
{
    static HANDLE NewHandle(int fd, IcmpSocketKind kind, std::uint16_t identifier,
                            std::uint16_t sequence, Clock::time_point lastRead)
    {
        lastKind = kind;
        auto *h = new IcmpHandle{fd, kind, identifier, sequence};
        h->lastRead = lastRead;
        h->generation = forkGeneration;
        std::lock_guard lock(handlesLock);
        liveHandles.push_back(h);
        return h;
    }

    // The end of a call: the record's Data pointer, registered on the caller's thread.
    static DWORD Finish(IcmpHandle *h, Waiter &me)
    {
        if (me.filled) {
            PTR32 data =
                MakePtr32(static_cast<unsigned char *>(me.reply) + sizeof(ICMP_ECHO_REPLY));
            std::memcpy(static_cast<unsigned char *>(me.reply) + offsetof(ICMP_ECHO_REPLY, Data),
                        &data, sizeof data);
        }
        Leave(h);
        return me.count;
    }

    // A handle of its own on the adopted socket, or none when it cannot be configured.
    static HANDLE ServeAdopted()
    {
        std::lock_guard lock(adoptedLock);
        if (!adopted) {
            std::uint32_t random;
            int fd = adoptedFd.load();
            if (!KernelRandom::instance->Next(random) ||
                !Configure(fd, IcmpSocketKind::Raw, std::uint16_t(random)))
                return INVALID_HANDLE_VALUE;
            adopted = new IcmpHandle{fd, IcmpSocketKind::Raw, std::uint16_t(random),
                                     std::uint16_t(random >> 16)};
            adopted->generation = forkGeneration;
        }
        lastKind = IcmpSocketKind::Raw;
        auto *h = new IcmpHandle{-1, IcmpSocketKind::Raw, 0, 0};
        h->socket = adopted;
        h->generation = forkGeneration;
        std::lock_guard handles(handlesLock);
        liveHandles.push_back(h);
        return h;
    }

public:
    HANDLE IcmpCreateFile() override
    {
        IcmpSocketFactory *factory = &*socketFactory;
        // The start-up opened it because the datagram kind was refused, and no other raw
        // socket can be opened since.
        if (factory == &systemFactory && adoptedFd.load() >= 0)
            return ServeAdopted();
        if (factory == &systemFactory) {
            IdleSocket kept = TakeIdle();
            if (kept.fd >= 0) {
                HANDLE h =
                    NewHandle(kept.fd, kept.kind, kept.identifier, kept.sequence, kept.lastRead);
                static_cast<IcmpHandle *>(h)->narrowed = kept.narrowed;
                static_cast<IcmpHandle *>(h)->flooded = kept.flooded;
                return h;
            }
        }
        // Unpredictable, and each socket's own: other programs on the machine (in containers
        // they may share our process id) read the same raw ICMP traffic, and a sequence of
        // their own makes even a shared identifier tell their replies from ours.
        std::uint32_t random;
        if (!KernelRandom::instance->Next(random))
            return INVALID_HANDLE_VALUE;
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
        if (!Configure(fd, kind, std::uint16_t(random))) {
            ::close(fd); // a socket that would time every echo out, or lose its errors
            return INVALID_HANDLE_VALUE;
        }
        HANDLE h =
            NewHandle(fd, kind, std::uint16_t(random), std::uint16_t(random >> 16), Clock::now());
        if (factory != &systemFactory)
            static_cast<IcmpHandle *>(h)->optionsSet = true; // never kept
        return h;
    }

    BOOL IcmpCloseHandle(HANDLE handle) override
    {
        auto *h = static_cast<IcmpHandle *>(handle);
        bool inUse;
        {
            std::lock_guard lock(handlesLock);
            if (!Forget(h))
                return 0;
            h->closed = true;
            inUse = h->calls > 0;
            if (inUse)
                ++h->calls; // this close too, until it has woken them
        }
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
        if (h->socket == h && (h->optionsSet || h->generation != forkGeneration ||
                               !KeepIdle({h->fd, h->kind, h->identifier, h->nextSequence,
                                          h->lastRead, h->narrowed, h->flooded})))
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
        IcmpHandle *h = Enter(handle);
        if (!h) {
            WriteStatus(reply, IP_GENERAL_FAILURE);
            return 0;
        }
        Waiter me;
        me.reply = reply;
        me.replySize = replySize;
        // Linux answers an echo to 0.0.0.0 from loopback; neither that nor the limited
        // broadcast is a host that can answer.
        if (destination == 0 || destination == 0xFFFFFFFFu) {
            WriteStatus(reply, IP_BAD_DESTINATION);
            return Finish(h, me);
        }

        // The socket and its reader: the handle's own, or the one it shares.
        IcmpHandle *sock = h->socket;
        const bool shared = sock != h;
        std::unique_lock guard(sock->lock);
        if (sock->generation != forkGeneration && !Renew(*sock)) {
            WriteStatus(reply, IP_GENERAL_FAILURE);
            guard.unlock();
            return Finish(h, me);
        }
        if (options && !shared) {
            h->optionsSet = true;
            int ttl = options->Ttl, tos = options->Tos;
            if ((ttl && !SetOption(h->fd, IPPROTO_IP, IP_TTL, &ttl, sizeof ttl)) ||
                !SetOption(h->fd, IPPROTO_IP, IP_TOS, &tos, sizeof tos)) {
                WriteStatus(reply, IP_BAD_OPTION);
                guard.unlock();
                return Finish(h, me);
            }
        }
        me.expect.identifier = sock->identifier;
        me.expect.sequence = sock->nextSequence.fetch_add(1);
        me.expect.destination = destination;
        me.expect.matchIdentifier = sock->kind == IcmpSocketKind::Raw;
        me.expect.matchSource = !icmp::AnySourceMayAnswer(destination);
        auto packet =
            icmp::BuildEchoRequest(me.expect.identifier, me.expect.sequence,
                                   {static_cast<const std::uint8_t *>(requestData), requestSize});

        // With other calls waiting on the socket, what is queued may be theirs: the one reading
        // for them hands it over, and judges each by its sequence. A socket read less than
        // kQuietEnough ago holds at most a few strays, which the wait reads past; emptying it
        // would cost the loopback echo a third system call. Unless the last read met a flood.
        const Clock::time_point start = Clock::now();
        const Clock::time_point deadline = start + std::chrono::milliseconds(timeout);
        bool readHere = false;
        if (!sock->waiters && (start - sock->lastRead >= kQuietEnough || sock->flooded)) {
            Discard(*sock);
            sock->flooded = false;
            readHere = true;
        }
        me.latestNs = std::numeric_limits<std::int64_t>::max(); // until sent
        me.next = sock->waiters;
        sock->waiters = &me;
        if (sock->narrowed)
            Narrow(*sock); // before the request leaves, so that its answer passes
        guard.unlock();

        int sendError = Send(*sock, packet, destination, me, deadline, shared ? options : nullptr);
        guard.lock();
        me.latestNs = me.sentNs + std::int64_t(timeout) * 1000000;
        if (sendError && !me.done) {
            me.done = true;
            // Options the kernel refuses with the packet are bad options, as on a socket.
            WriteStatus(reply, sendError == ETIMEDOUT ? IP_REQ_TIMED_OUT
                               : sendError == EINVAL && shared && options
                                   ? IP_BAD_OPTION
                                   : icmp::IpStatusFromErrno(sendError));
        }
        while (!me.done && !sock->closed && !h->closed) {
            if (!sock->reading) {
                sock->reading = true;
                readHere = true;
                guard.unlock();
                ReadFor(*sock, me, deadline);
                guard.lock();
                sock->reading = false;
                sock->handedOver.notify_all(); // the next waiting call reads on
                break;
            }
            // At the deadline, a last look at what is queued, unless another call reads.
            if (sock->handedOver.wait_until(guard, deadline) == std::cv_status::timeout &&
                sock->reading)
                break;
        }
        for (Waiter **w = &sock->waiters; *w; w = &(*w)->next)
            if (*w == &me) {
                *w = me.next;
                break;
            }
        if (readHere)
            sock->lastRead = Clock::now();
        if (!me.done)
            WriteStatus(reply, sock->closed || h->closed ? IP_GENERAL_FAILURE : IP_REQ_TIMED_OUT);
        guard.unlock();
        return Finish(h, me);
    }
};

} // namespace

IcmpApi &SystemIcmp()
{
    static LinuxIcmp system;
    return system;
}

IcmpSocketFactory *InstallIcmpSocketFactory(IcmpSocketFactory *f)
{
    return socketFactory.Install(f);
}
IcmpSocketKind LastIcmpSocketKind()
{
    return lastKind;
}

void AdoptIcmpSocket(int fd)
{
    // Only the start-up adopts, before anything else runs; -1 lets go of it again (a test's
    // end, with no handle left on it).
    if (fd >= 0) {
        adoptedFd = fd;
        return;
    }
    std::lock_guard lock(adoptedLock);
    int old = adoptedFd.exchange(-1);
    if (old >= 0)
        ::close(old);
    delete adopted;
    adopted = nullptr;
}

bool HoldsAdoptedIcmpSocket()
{
    return adoptedFd.load() >= 0;
}

} // namespace win32
