// quintarel-ping-icmp: the one process of the program that holds a raw ICMP socket, where an
// ordinary user's system refuses the unprivileged datagram kind. The package gives this file,
// not the window's program, the raw-socket capability. It opens its socket, gives up every
// capability, and serves echo requests from the window's process over the socket pair it was
// started with: it sends only echo requests of its own identifier, at a rate no request can
// raise, and gives back only echo replies of that identifier and errors quoting its requests.
// It reads none of its environment and loads no code of anyone's choosing.
//
//   quintarel-ping-icmp 4|6     (its channel at descriptor 3)
#include "platform/win32/icmp_filter_linux.h"
#include "platform/win32/icmp_helper_protocol_linux.h"
#include "platform/win32/icmp_packet.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <linux/capability.h>
#include <linux/close_range.h>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <span>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace icmphelper;

std::int64_t Now(clockid_t clock)
{
    timespec t;
    ::clock_gettime(clock, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Every capability gone, the bounding set too where it may (root), and none to be gained again.
bool DropAll()
{
    ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct held[2]{};
    if (::syscall(SYS_capget, &header, held) != 0)
        return false;
    if (held[0].effective & (1u << CAP_SETPCAP))
        for (int cap = 0; ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap)
            ::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
    const __user_cap_data_struct none[2]{};
    if (::syscall(SYS_capset, &header, none) != 0)
        return false;
    __user_cap_data_struct left[2]{};
    if (::syscall(SYS_capget, &header, left) != 0)
        return false;
    for (const auto &d : left)
        if (d.effective || d.permitted || d.inheritable)
            return false;
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0;
}

// IPV6_PKTINFO's record, as the kernel reads it.
struct PacketInfo6 {
    in6_addr address;
    unsigned interface;
};

class Helper
{
public:
    explicit Helper(bool v6) : v6_(v6) {}

    // The socket, its filters for our identifier, and then no capability. The errno of the
    // socket, 0 when held; -1 when the capabilities could not be dropped.
    int Open()
    {
        std::uint32_t random = 0;
        if (::getrandom(&random, sizeof random, 0) != sizeof random)
            return EIO;
        identifier_ = std::uint16_t(random);
        sequence_ = std::uint16_t(random >> 16);
        fd_ = v6_ ? ::socket(AF_INET6, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMPV6)
                  : ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
        int error = fd_ < 0 ? errno : 0;
        if (!DropAll())
            return -1;
        if (fd_ >= 0 && !Configure()) {
            error = errno ? errno : EINVAL;
            ::close(fd_);
            fd_ = -1;
        }
        return error;
    }

    // Serves the channel until it ends: 0 at its end of file, 2 on a request it cannot read.
    int Serve(int error)
    {
        Answer hello;
        hello.type = Type::Hello;
        hello.family = v6_ ? 6 : 4;
        hello.identifier = identifier_;
        hello.error = error;
        // Room for a burst of answers while the window is busy elsewhere.
        int room = 1 << 20;
        ::setsockopt(kChannelFd, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
        Write(hello, {});
        tokens_ = kSendBurst * kNsPerToken;
        refilled_ = Now(CLOCK_MONOTONIC);
        std::vector<std::uint8_t> message(sizeof(Request) + 65536);
        std::int64_t busy = 0; // when it last had something to do
        for (;;) {
            // A moment after serving, it looks again without sleeping: the next request of a
            // burst (a Hosts window's round) finds it awake.
            const bool spin = Now(CLOCK_MONOTONIC) - busy < kSpinNs;
            pollfd p[2] = {{kChannelFd, POLLIN, 0}, {fd_, POLLIN, 0}};
            int ready = ::poll(p, fd_ >= 0 ? 2 : 1, spin ? 0 : -1);
            if (ready < 0 && errno != EINTR)
                return 2;
            if (ready <= 0)
                continue;
            busy = Now(CLOCK_MONOTONIC);
            if (fd_ >= 0 && (p[1].revents & POLLIN))
                ForwardArrivals();
            if (p[0].revents & (POLLIN | POLLHUP | POLLERR)) {
                ssize_t n = ::recv(kChannelFd, message.data(), message.size(), MSG_TRUNC);
                if (n == 0)
                    return 0; // the window's process ended, or closed its end
                if (n < 0) {
                    if (errno == EINTR || errno == EAGAIN)
                        continue;
                    return 0;
                }
                if (!Handle(message.data(), std::size_t(n), message.size()))
                    return 2;
            }
        }
    }

private:
    static constexpr std::int64_t kNsPerToken = 1000000000 / kSendsPerSecond;
    static constexpr std::int64_t kSpinNs = 50000;

    bool Configure()
    {
        int on = 1, room = 1 << 20;
        if (v6_) {
            icmp6_filter types;
            ICMP6_FILTER_SETBLOCKALL(&types);
            for (int type : {ICMP6_ECHO_REPLY, ICMP6_DST_UNREACH, ICMP6_PACKET_TOO_BIG,
                             ICMP6_TIME_EXCEEDED, ICMP6_PARAM_PROB})
                ICMP6_FILTER_SETPASS(type, &types);
            return ::setsockopt(fd_, IPPROTO_ICMPV6, ICMP6_FILTER, &types, sizeof types) == 0 &&
                   win32::icmp::AttachRawFilter(fd_, identifier_, true, 0, 0xFFFF, true) &&
                   ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &room, sizeof room) == 0 &&
                   ::setsockopt(fd_, IPPROTO_IPV6, IPV6_RECVHOPLIMIT, &on, sizeof on) == 0 &&
                   ::setsockopt(fd_, IPPROTO_IPV6, IPV6_RECVTCLASS, &on, sizeof on) == 0 &&
                   ::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0;
        }
        icmp_filter types{};
        types.data =
            ~((1u << ICMP_ECHOREPLY) | (1u << ICMP_DEST_UNREACH) | (1u << ICMP_SOURCE_QUENCH) |
              (1u << ICMP_TIME_EXCEEDED) | (1u << ICMP_PARAMETERPROB));
        // Narrowed over every sequence: the kernel queues only replies of our identifier and
        // errors quoting it.
        return ::setsockopt(fd_, SOL_RAW, ICMP_FILTER, &types, sizeof types) == 0 &&
               win32::icmp::AttachRawFilter(fd_, identifier_, true, 0, 0xFFFF, false) &&
               ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &room, sizeof room) == 0 &&
               ::setsockopt(fd_, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) == 0;
    }

    // An answer to a request waits for room on the channel: the window counts on it. A packet
    // that finds none is dropped, as a full socket drops it.
    void Write(const Answer &a, std::span<const std::uint8_t> bytes)
    {
        iovec iov[2] = {{const_cast<Answer *>(&a), sizeof a},
                        {const_cast<std::uint8_t *>(bytes.data()), bytes.size()}};
        msghdr msg{};
        msg.msg_iov = iov;
        msg.msg_iovlen = bytes.empty() ? 1 : 2;
        const int flags = MSG_NOSIGNAL | (a.type == Type::Packet ? MSG_DONTWAIT : 0);
        while (::sendmsg(kChannelFd, &msg, flags) < 0 && errno == EINTR) {
        }
    }

    void Refuse(const Request &r, Refusal why, const char *text)
    {
        Answer a;
        a.type = Type::Refused;
        a.family = r.family;
        a.tag = r.tag;
        a.refusal = why;
        std::strncpy(a.reason, text, sizeof a.reason - 1);
        Write(a, {});
    }

    // False for a request that is not one: the channel is not the window's any more.
    bool Handle(const std::uint8_t *bytes, std::size_t n, std::size_t room)
    {
        if (n < sizeof(Request) || n > room)
            return false;
        Request r;
        std::memcpy(&r, bytes, sizeof r);
        if (r.version != kVersion || r.type != Type::Echo || (r.family != 4 && r.family != 6) ||
            n != sizeof r + r.length)
            return false;
        if ((r.family == 6) != v6_ || fd_ < 0)
            return Refuse(r, Refusal::Family, "refused: family"), true;
        if (r.length > (v6_ ? kMaxPayload6 : kMaxPayload4))
            return Refuse(r, Refusal::Payload, "refused: payload over cap"), true;
        if (!SourceIsLocal(r))
            return Refuse(r, Refusal::Source, "refused: source not local"), true;
        if (!TakeToken())
            return Refuse(r, Refusal::Rate, "refused: rate"), true;
        Send(r, {bytes + sizeof r, r.length});
        return true;
    }

    bool TakeToken()
    {
        const std::int64_t now = Now(CLOCK_MONOTONIC);
        tokens_ = std::min<std::int64_t>(tokens_ + (now - refilled_), kSendBurst * kNsPerToken);
        refilled_ = now;
        if (tokens_ < kNsPerToken)
            return false;
        tokens_ -= kNsPerToken;
        return true;
    }

    bool HasSource(const Request &r) const
    {
        for (std::size_t i = 0; i < (v6_ ? 16u : 4u); ++i)
            if (r.source[i])
                return true;
        return false;
    }

    // A source is served only when a socket of this machine can be bound to it.
    bool SourceIsLocal(const Request &r) const
    {
        if (!HasSource(r))
            return true;
        int probe = ::socket(v6_ ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        if (probe < 0)
            return false;
        bool local;
        if (v6_) {
            sockaddr_in6 a{};
            a.sin6_family = AF_INET6;
            std::memcpy(&a.sin6_addr, r.source, 16);
            a.sin6_scope_id = r.scope;
            local = ::bind(probe, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        } else {
            sockaddr_in a{};
            a.sin_family = AF_INET;
            std::memcpy(&a.sin_addr, r.source, 4);
            local = ::bind(probe, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0;
        }
        ::close(probe);
        return local;
    }

    void Send(const Request &r, std::span<const std::uint8_t> payload)
    {
        const std::uint16_t sequence = sequence_++;
        if (v6_)
            win32::icmp::BuildEcho6Request(identifier_, sequence, payload, packet_);
        else
            win32::icmp::BuildEchoRequest(identifier_, sequence, payload, packet_);
        sockaddr_storage to{};
        socklen_t toLength;
        if (v6_) {
            auto &a = reinterpret_cast<sockaddr_in6 &>(to);
            a.sin6_family = AF_INET6;
            std::memcpy(&a.sin6_addr, r.destination, 16);
            a.sin6_scope_id = r.scope;
            toLength = sizeof a;
        } else {
            auto &a = reinterpret_cast<sockaddr_in &>(to);
            a.sin_family = AF_INET;
            std::memcpy(&a.sin_addr, r.destination, 4);
            toLength = sizeof a;
        }
        // Don't-fragment: per packet for IPv6; for IPv4 the socket's discovery mode, set only
        // when it changes: kept (DO), or never set so that a router may fragment (DONT), or as
        // the system has it (WANT) for requests that ask neither.
        if (!v6_) {
            const int mode = r.dontFragment == kDontFragment  ? IP_PMTUDISC_DO
                             : r.dontFragment == kMayFragment ? IP_PMTUDISC_DONT
                                                              : IP_PMTUDISC_WANT;
            if (mode != fragmentMode_) {
                ::setsockopt(fd_, IPPROTO_IP, IP_MTU_DISCOVER, &mode, sizeof mode);
                fragmentMode_ = mode;
            }
        }
        iovec iov{packet_.data(), packet_.size()};
        msghdr msg{};
        msg.msg_name = &to;
        msg.msg_namelen = toLength;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        alignas(cmsghdr) char
            control[CMSG_SPACE(sizeof(int)) * 2 + CMSG_SPACE(sizeof(PacketInfo6))] = {};
        msg.msg_control = control;
        auto add = [&](int level, int type, const void *value, std::size_t size) {
            cmsghdr *c = reinterpret_cast<cmsghdr *>(control + msg.msg_controllen);
            c->cmsg_level = level;
            c->cmsg_type = type;
            c->cmsg_len = CMSG_LEN(size);
            std::memcpy(CMSG_DATA(c), value, size);
            msg.msg_controllen += CMSG_SPACE(size);
        };
        const int ttl = r.ttl, on = 1;
        if (ttl)
            add(v6_ ? IPPROTO_IPV6 : IPPROTO_IP, v6_ ? IPV6_HOPLIMIT : IP_TTL, &ttl, sizeof ttl);
        if (v6_ && r.dontFragment == kDontFragment)
            add(IPPROTO_IPV6, IPV6_DONTFRAG, &on, sizeof on);
        if (HasSource(r)) {
            if (v6_) {
                PacketInfo6 info{};
                std::memcpy(&info.address, r.source, 16);
                add(IPPROTO_IPV6, IPV6_PKTINFO, &info, sizeof info);
            } else {
                in_pktinfo info{};
                std::memcpy(&info.ipi_spec_dst, r.source, 4);
                add(IPPROTO_IP, IP_PKTINFO, &info, sizeof info);
            }
        }
        if (msg.msg_controllen == 0)
            msg.msg_control = nullptr;
        Answer a;
        a.type = Type::Sent;
        a.family = r.family;
        a.tag = r.tag;
        a.sequence = sequence;
        for (;;) {
            // The time of the send, stamped as near it as the caller's own path stamps it:
            // nothing of the channel between the two processes enters the round trip.
            a.ns = Now(CLOCK_REALTIME);
            if (::sendmsg(fd_, &msg, 0) >= 0)
                break;
            if (errno != EINTR) {
                a.error = errno;
                break;
            }
        }
        Write(a, {});
        // Over loopback the reply is queued before the send returns: handed on at once, with
        // no wait in poll between.
        if (!a.error)
            ForwardArrivals();
    }

    // Whether the packet is an echo reply of our identifier, or an error quoting an echo
    // request of it; the filters let nothing else through, and this says so once more.
    bool Ours(std::span<const std::uint8_t> p) const
    {
        auto word = [&](std::size_t at) { return std::uint16_t(p[at] << 8 | p[at + 1]); };
        std::size_t at = 0;
        if (!v6_) {
            if (p.size() < 20)
                return false;
            at = std::size_t(p[0] & 0x0F) * 4;
        }
        if (p.size() < at + 8)
            return false;
        const std::uint8_t type = p[at];
        if (type == (v6_ ? ICMP6_ECHO_REPLY : ICMP_ECHOREPLY))
            return word(at + 4) == identifier_;
        std::size_t quoted = at + 8;
        if (v6_) {
            if (p.size() < quoted + 40 + 8 || p[quoted + 6] != IPPROTO_ICMPV6)
                return false;
            quoted += 40;
            return p[quoted] == ICMP6_ECHO_REQUEST && word(quoted + 4) == identifier_;
        }
        if (p.size() < quoted + 20 || p[quoted + 9] != IPPROTO_ICMP)
            return false;
        quoted += std::size_t(p[quoted] & 0x0F) * 4;
        return p.size() >= quoted + 8 && p[quoted] == ICMP_ECHO && word(quoted + 4) == identifier_;
    }

    void ForwardArrivals()
    {
        for (int i = 0; i < 64; ++i) {
            sockaddr_storage from{};
            alignas(cmsghdr) char control[256];
            iovec iov{buffer_, sizeof buffer_};
            msghdr msg{};
            msg.msg_name = &from;
            msg.msg_namelen = sizeof from;
            msg.msg_iov = &iov;
            msg.msg_iovlen = 1;
            msg.msg_control = control;
            msg.msg_controllen = sizeof control;
            ssize_t n = ::recvmsg(fd_, &msg, 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return;
            const std::span<const std::uint8_t> bytes{buffer_, std::size_t(n)};
            if (!Ours(bytes))
                continue;
            Answer a;
            a.type = Type::Packet;
            a.family = v6_ ? 6 : 4;
            a.length = std::uint16_t(n);
            for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
                int value = 0;
                if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                    timespec t;
                    std::memcpy(&t, CMSG_DATA(c), sizeof t);
                    a.ns = std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
                } else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_HOPLIMIT) {
                    std::memcpy(&value, CMSG_DATA(c), sizeof value);
                    a.hopLimit = std::int16_t(value);
                } else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_TCLASS) {
                    std::memcpy(&value, CMSG_DATA(c), sizeof value);
                    a.trafficClass = std::int16_t(value);
                }
            }
            if (a.ns == 0)
                a.ns = Now(CLOCK_REALTIME);
            if (v6_)
                std::memcpy(a.from, &reinterpret_cast<sockaddr_in6 &>(from).sin6_addr, 16);
            else
                std::memcpy(a.from, &reinterpret_cast<sockaddr_in &>(from).sin_addr, 4);
            Write(a, bytes);
        }
    }

    bool v6_;
    int fd_ = -1;
    std::uint16_t identifier_ = 0;
    std::uint16_t sequence_ = 0;
    int fragmentMode_ = IP_PMTUDISC_WANT; // the system's default for a new socket
    std::int64_t tokens_ = 0, refilled_ = 0;
    std::vector<std::uint8_t> packet_;
    std::uint8_t buffer_[65536];
};

// Whether descriptor 3 is the channel it must be: a socket pair's end, of messages.
bool IsChannel()
{
    int type = 0, domain = 0;
    socklen_t length = sizeof type;
    if (::getsockopt(kChannelFd, SOL_SOCKET, SO_TYPE, &type, &length) != 0)
        return false;
    length = sizeof domain;
    return ::getsockopt(kChannelFd, SOL_SOCKET, SO_DOMAIN, &domain, &length) == 0 &&
           domain == AF_UNIX && type == SOCK_SEQPACKET;
}

// Every descriptor but `kept`: close_range where the kernel has it (5.9 on), else one by one up
// to the process's limit, so that an older kernel leaves nothing open either.
void CloseAllBut(int kept)
{
    const bool below = kept == 0 || ::syscall(SYS_close_range, 0u, unsigned(kept - 1), 0u) == 0;
    const bool above = ::syscall(SYS_close_range, unsigned(kept + 1), ~0u, 0u) == 0;
    if (below && above)
        return;
    const long limit = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 0; fd < (limit > 0 ? limit : 1024); ++fd)
        if (fd != kept)
            ::close(fd);
}

} // namespace

int main(int argc, char **argv)
{
    // No file but its channel and, soon, its socket: whatever else it was started with is
    // closed, standard streams included.
    CloseAllBut(kChannelFd);
    std::signal(SIGPIPE, SIG_IGN);
    if (argc != 2 || (std::strcmp(argv[1], "4") != 0 && std::strcmp(argv[1], "6") != 0) ||
        !IsChannel())
        return 2;
    static Helper helper(argv[1][0] == '6');
    const int error = helper.Open();
    if (error < 0)
        return 3; // a capability it could not give up: not one request served
    return helper.Serve(error);
}
