#include "platform/seam.h"
#include "platform/win32/icmp_filter_linux.h"
#include "platform/win32/icmp_internal_linux.h"
#include "platform/win32/icmp_testing_linux.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <new>
#include <poll.h>
#include <pthread.h>
#include <sys/random.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace win32::icmp_internal {
namespace {

class LinuxSocketFactory final : public IcmpSocketFactory
{
public:
    int Open(IcmpSocketKind kind) override
    {
        int type = kind == IcmpSocketKind::Datagram ? SOCK_DGRAM : SOCK_RAW;
        return ::socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
    }
    // The same ping_group_range admits a group to both datagram kinds.
    int Open6(IcmpSocketKind kind) override
    {
        int type = kind == IcmpSocketKind::Datagram ? SOCK_DGRAM : SOCK_RAW;
        return ::socket(AF_INET6, type | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMPV6);
    }
    int StartHelper(bool v6, int &pid) override
    {
        return SpawnIcmpHelper(IcmpHelperPath().c_str(), v6, pid);
    }
};

// Constant: the program's start-up reaches the factory before any constructor has run.
constinit LinuxSocketFactory systemFactory;
constinit Seam<IcmpSocketFactory> socketFactory(systemFactory);
thread_local IcmpSocketKind lastKind = IcmpSocketKind::Datagram;

std::mutex handlesLock;
// Few at a time (the window has one open at most): a list searched in turn, with no allocation
// per handle.
std::vector<IcmpHandle *> liveHandles;

// Records of closed handles, kept for the next ones: a handle is opened and closed for every
// echo, and a kept record spares an allocation and a free each time.
// A plain array: it outlives every static destructor, and so do the records it keeps.
constexpr std::size_t kSpareHandles = 8;
IcmpHandle *spareHandles[kSpareHandles];
std::size_t spareCount = 0;
// The last closed handle with its socket, kept whole for the next one: opening and closing a
// socket is a third of an echo's cost, and a handle is opened for every echo. Only sockets of
// the system's factory are kept, and only with their default options. The identifier goes
// with it (a raw socket's filter knows it) and the sequence goes on from where it stopped.
// Under handlesLock.
IcmpHandle *idle = nullptr;

// Keeps a closed record for the next handle, or frees it. Under handlesLock.
void Recycle(IcmpHandle *h)
{
    if (spareCount < kSpareHandles)
        spareHandles[spareCount++] = h;
    else
        delete h;
}

// A fresh record, a kept one when there is one. Under handlesLock.
IcmpHandle *MakeHandle(int fd, IcmpSocketKind kind, std::uint16_t identifier,
                       std::uint16_t sequence)
{
    if (spareCount == 0)
        return new IcmpHandle{fd, kind, identifier, sequence};
    IcmpHandle *h = spareHandles[--spareCount];
    h->~IcmpHandle();
    return new (h) IcmpHandle{fd, kind, identifier, sequence};
}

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
// The same for ICMPv6, which needs a raw socket of its own.
constinit std::atomic<int> adoptedFd6{-1};
IcmpHandle *adopted6 = nullptr;
// The ICMP helper of each family, for the factory that started it; a record whose helper ended
// stays for the handles still on it, and a new one serves from then on. Under adoptedLock.
IcmpHandle *helpers[2] = {};
IcmpSocketFactory *helperFactory[2] = {};
// Records of helpers that ended, kept while handles may still be on them (a few bytes each),
// in a list through the records that no static destructor frees.
IcmpHandle *retiredHelpers = nullptr;

void Retire(IcmpHandle *h)
{
    h->nextRetired = std::exchange(retiredHelpers, h);
}
// The factory whose helper held no socket for want of permission: not started again.
IcmpSocketFactory *helperRefusedBy[2] = {};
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
                if (adopted6)
                    adopted6->lock.lock();
                for (IcmpHandle *h : helpers)
                    if (h)
                        h->lock.lock();
                for (IcmpHandle *h : liveHandles)
                    h->lock.lock();
            },
            [] {
                for (IcmpHandle *h : liveHandles)
                    h->lock.unlock();
                for (IcmpHandle *h : helpers)
                    if (h)
                        h->lock.unlock();
                if (adopted6)
                    adopted6->lock.unlock();
                if (adopted)
                    adopted->lock.unlock();
                handlesLock.unlock();
                adoptedLock.unlock();
            },
            [] {
                if (idle) {
                    ::close(idle->fd);
                    Recycle(std::exchange(idle, nullptr));
                }
                ++forkGeneration;
                for (IcmpHandle *h : liveHandles) {
                    // Only the forking thread lives on, and it was in no call.
                    h->calls = 0;
                    h->reading = false;
                    h->waiters = nullptr;
                    h->lock.unlock();
                }
                for (IcmpHandle *shared : {helpers[0], helpers[1], adopted6, adopted})
                    if (shared) {
                        shared->reading = false;
                        shared->waiters = nullptr;
                        shared->lock.unlock();
                    }
                handlesLock.unlock();
                adoptedLock.unlock();
            });
    }
};
ForkGuard forkGuard;

bool ConfigureDatagram6(int fd)
{
    int on = 1, room = 1 << 20;
    return SetOption(fd, IPPROTO_IPV6, IPV6_RECVERR, &on, sizeof on) &&
           SetOption(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room) &&
           SetOption(fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on) &&
           SetOption(fd, IPPROTO_IPV6, IPV6_RECVTCLASS, &on, sizeof on) &&
           SetOption(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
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

bool ConfigureRaw6(int fd, std::uint16_t identifier)
{
    // The kernel's filter lets only echo replies and the four errors through: neighbour
    // discovery, router adverts and redirects never reach the queue. The kernel computes and
    // checks ICMPv6 checksums on its own for this protocol.
    icmp6_filter types;
    ICMP6_FILTER_SETBLOCKALL(&types);
    for (int type : {ICMP6_ECHO_REPLY, ICMP6_DST_UNREACH, ICMP6_PACKET_TOO_BIG, ICMP6_TIME_EXCEEDED,
                     ICMP6_PARAM_PROB})
        ICMP6_FILTER_SETPASS(type, &types);
    // Errors quoting us get past both filters until the socket narrows: room for a burst of
    // them ahead of the reply, as a datagram socket has.
    int on = 1, room = 1 << 20;
    return SetOption(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &types, sizeof types) &&
           icmp::AttachRawFilter(fd, identifier, false, 0, 0, true) &&
           SetOption(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room) &&
           SetOption(fd, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on) &&
           SetOption(fd, IPPROTO_IPV6, IPV6_RECVTCLASS, &on, sizeof on) &&
           SetOption(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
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
           icmp::AttachRawFilter(fd, identifier, false) &&
           SetOption(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
}

} // namespace

IcmpSocketFactory &CurrentFactory()
{
    return *socketFactory;
}

bool IsSystemFactory(const IcmpSocketFactory *factory)
{
    return factory == &systemFactory;
}

bool NextRandom(std::uint32_t &v)
{
    return KernelRandom::instance->Next(v);
}

unsigned ForkGeneration()
{
    return forkGeneration;
}

bool SetOption(int fd, int level, int name, const void *value, socklen_t size)
{
    return ::setsockopt(fd, level, name, value, size) == 0;
}

bool Configure(int fd, IcmpSocketKind kind, std::uint16_t identifier, bool v6)
{
    if (kind == IcmpSocketKind::Helper)
        return true; // the helper configures its own socket
    if (v6)
        return kind == IcmpSocketKind::Datagram ? ConfigureDatagram6(fd)
                                                : ConfigureRaw6(fd, identifier);
    return kind == IcmpSocketKind::Datagram ? ConfigureDatagram(fd) : ConfigureRaw(fd, identifier);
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
    icmp::AttachRawFilter(h.fd, h.identifier, true, std::uint16_t(reference + lowest),
                          std::uint16_t(highest - lowest), h.v6);
}

HANDLE NewHandle(int fd, IcmpSocketKind kind, std::uint16_t identifier, std::uint16_t sequence,
                 Clock::time_point lastRead, bool v6)
{
    lastKind = kind;
    std::lock_guard lock(handlesLock);
    IcmpHandle *h = MakeHandle(fd, kind, identifier, sequence);
    h->v6 = v6;
    h->lastRead = lastRead;
    h->generation = forkGeneration;
    liveHandles.push_back(h);
    return h;
}

// A handle of its own on a socket record that several share (the adopted raw socket, a helper's
// channel): no descriptor of its own, the record's reader hands it its answers.
HANDLE HandleOnShared(IcmpHandle *shared, IcmpSocketKind kind, bool v6)
{
    lastKind = kind;
    std::lock_guard lock(handlesLock);
    IcmpHandle *h = MakeHandle(-1, kind, 0, 0);
    h->socket = shared;
    h->v6 = v6;
    h->generation = forkGeneration;
    liveHandles.push_back(h);
    return h;
}

bool ServedByAdopted(const IcmpSocketFactory *factory)
{
    return factory == &systemFactory && adoptedFd.load() >= 0;
}

bool ServedByAdopted6(const IcmpSocketFactory *factory)
{
    return factory == &systemFactory && adoptedFd6.load() >= 0;
}

// A handle of its own on the adopted socket, or none when it cannot be configured.
HANDLE ServeAdopted(bool v6)
{
    std::lock_guard lock(adoptedLock);
    IcmpHandle *&shared = v6 ? adopted6 : adopted;
    if (!shared) {
        std::uint32_t random;
        int fd = (v6 ? adoptedFd6 : adoptedFd).load();
        if (!NextRandom(random) || !Configure(fd, IcmpSocketKind::Raw, std::uint16_t(random), v6))
            return INVALID_HANDLE_VALUE;
        shared = new IcmpHandle{fd, IcmpSocketKind::Raw, std::uint16_t(random),
                                std::uint16_t(random >> 16)};
        shared->v6 = v6;
        shared->generation = forkGeneration;
    }
    return HandleOnShared(shared, IcmpSocketKind::Raw, v6);
}

bool HelperChosen(const IcmpSocketFactory *factory, bool v6)
{
    std::lock_guard lock(adoptedLock);
    return helperFactory[v6] == factory;
}

HANDLE ServeHelper(IcmpSocketFactory &factory, bool v6)
{
    std::lock_guard lock(adoptedLock);
    IcmpHandle *&shared = helpers[v6];
    if (shared && helperFactory[v6] == &factory) {
        // A helper that ended between two echoes is started again; nothing was waiting on it.
        std::unique_lock guard(shared->lock);
        pollfd p{shared->fd, POLLIN, 0};
        if (!shared->closed && ::poll(&p, 1, 0) == 1 && (p.revents & (POLLHUP | POLLERR)) &&
            !shared->waiters)
            HelperGone(*shared, true);
        if (shared->closed) {
            EndHelper(std::exchange(shared->fd, -1), std::exchange(shared->helperPid, -1));
            guard.unlock();
            Retire(std::exchange(shared, nullptr)); // handles may be on it
        }
    }
    if (!shared) {
        int pid = -1;
        std::uint16_t identifier = 0;
        std::uint32_t random;
        if (!NextRandom(random))
            return nullptr;
        if (helperRefusedBy[v6] == &factory) {
            errno = EPERM;
            return nullptr;
        }
        int fd = StartHelper(factory, v6, pid, identifier);
        if (fd < 0) {
            if (errno == EPERM || errno == EACCES)
                helperRefusedBy[v6] = &factory;
            return nullptr;
        }
        helperFactory[v6] = &factory;
        // Its sequence counter numbers the requests on the channel.
        shared = new IcmpHandle{fd, IcmpSocketKind::Helper, identifier, std::uint16_t(random)};
        shared->v6 = v6;
        shared->helperPid = pid;
        shared->generation = forkGeneration;
    }
    return HandleOnShared(shared, IcmpSocketKind::Helper, v6);
}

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
    int closeFd = -1;
    {
        std::lock_guard lock(handlesLock);
        if (--h->calls != 0 || !h->closed)
            return;
        if (h->socket == h)
            closeFd = h->fd;
        Recycle(h);
    }
    if (closeFd >= 0)
        ::close(closeFd);
}

bool MarkClosed(IcmpHandle *h, bool &inUse, int &closeFd)
{
    closeFd = -1;
    std::lock_guard lock(handlesLock);
    if (!Forget(h))
        return false;
    h->closed = true;
    inUse = h->calls > 0;
    if (inUse) {
        ++h->calls;
        return true;
    }
    if (h->socket != h)
        Recycle(h);
    else if (!idle && !h->optionsSet && h->generation == forkGeneration)
        idle = h; // with its socket, for the next handle
    else {
        closeFd = h->fd;
        Recycle(h);
    }
    return true;
}

HANDLE TakeIdleHandle(bool v6)
{
    // One slot: a socket of the other family stays there for its own next handle.
    std::lock_guard lock(handlesLock);
    if (!idle || idle->v6 != v6)
        return nullptr;
    IcmpHandle *h = std::exchange(idle, nullptr);
    h->closed = false; // no call is in it, nor was when it closed
    lastKind = h->kind;
    liveHandles.push_back(h);
    return h;
}

// An inherited handle in a forked child: a socket of its own, and a fresh identifier, so that
// parent and child never read each other's answers. Under the handle's lock.
bool Renew(IcmpHandle &h)
{
    std::uint32_t random;
    if (!NextRandom(random))
        return false;
    if (h.kind == IcmpSocketKind::Helper) {
        // A helper of the child's own; the parent's goes on serving the parent.
        int pid = -1;
        std::uint16_t identifier = 0;
        IcmpSocketFactory *factory = helperFactory[h.v6] ? helperFactory[h.v6] : &*socketFactory;
        int fd = StartHelper(*factory, h.v6, pid, identifier);
        if (fd < 0)
            return false;
        ::close(h.fd);
        h.fd = fd;
        h.helperPid = pid;
        h.identifier = identifier;
        h.generation = forkGeneration;
        h.lastRead = {};
        return true;
    }
    int fd = h.v6 ? socketFactory->Open6(h.kind) : socketFactory->Open(h.kind);
    if (fd < 0)
        return false;
    if (!Configure(fd, h.kind, std::uint16_t(random), h.v6)) {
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

} // namespace win32::icmp_internal

namespace win32 {

using namespace icmp_internal;

int IcmpSocketFactory::Open6(IcmpSocketKind)
{
    errno = EAFNOSUPPORT;
    return -1;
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

void AdoptIcmp6Socket(int fd)
{
    if (fd >= 0) {
        adoptedFd6 = fd;
        return;
    }
    std::lock_guard lock(adoptedLock);
    int old = adoptedFd6.exchange(-1);
    if (old >= 0)
        ::close(old);
    delete adopted6;
    adopted6 = nullptr;
}

bool HoldsAdoptedIcmp6Socket()
{
    return adoptedFd6.load() >= 0;
}

void EndIcmpHelpers()
{
    std::lock_guard lock(adoptedLock);
    for (bool v6 : {false, true}) {
        if (IcmpHandle *h = helpers[v6]) {
            std::lock_guard guard(h->lock);
            EndHelper(std::exchange(h->fd, -1), std::exchange(h->helperPid, -1));
            h->closed = true;
            Retire(h); // kept for any handle still on it
        }
        helpers[v6] = nullptr;
        helperFactory[v6] = nullptr;
        helperRefusedBy[v6] = nullptr;
    }
}

} // namespace win32
