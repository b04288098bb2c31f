#include "tests/support/netns.h"

#include <QFile>
#include <QThread>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <linux/icmp.h>
#include <netinet/icmp6.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace netns {

bool WriteFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size();
}

// Tries a network namespace alone, which needs privilege. Without it, a user namespace is created
// along with it, in which this process becomes root and may configure the network and open raw
// sockets.
QString EnterNamespace()
{
    if (::unshare(CLONE_NEWNET) == 0)
        return {};
    // Read before unshare: inside a new user namespace without a mapping both would come back as
    // the overflow id.
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
        return QString("unshare: %1").arg(strerror(errno));
    // The kernel lets an unprivileged process write gid_map only after setgroups has been denied.
    WriteFile("/proc/self/setgroups", "deny");
    // Each map has the form inside, outside, count: user 1000 writes "0 1000 1", which makes that
    // one user root inside.
    if (!WriteFile("/proc/self/uid_map",
                   QByteArray::number(0) + " " + QByteArray::number(uid) + " 1") ||
        !WriteFile("/proc/self/gid_map",
                   QByteArray::number(0) + " " + QByteArray::number(gid) + " 1"))
        return "cannot map the user namespace";
    return {};
}

// Runs a command to its end, for at most 10 seconds. A failure to start, a timeout, a crash and a
// nonzero exit code all count as failure, and `why` is written only then.
bool Run(const QStringList &command, QString *why)
{
    QProcess p;
    p.start(command.first(), command.mid(1));
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = command.join(' ') + ": " +
               QString::fromLocal8Bit(p.readAllStandardError()).trimmed() + p.errorString();
        return false;
    }
    return true;
}

// Like Run, but gives the standard output. Empty means either failure or a command that printed
// nothing; only `why` tells which.
QByteArray Output(const QStringList &command, QString *why)
{
    QProcess p;
    p.start(command.first(), command.mid(1));
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *why = command.join(' ') + ": " +
               QString::fromLocal8Bit(p.readAllStandardError()).trimmed() + p.errorString();
        return {};
    }
    return p.readAllStandardOutput();
}

namespace {

long CounterIn(const QByteArray &snmp, const char *name, const QByteArray &section = "Icmp: ")
{
    QList<QByteArray> lines = snmp.split('\n');
    for (int i = 0; i + 1 < lines.size(); ++i) {
        if (!lines[i].startsWith(section) || !lines[i + 1].startsWith(section))
            continue;
        QList<QByteArray> names = lines[i].simplified().split(' ');
        QList<QByteArray> values = lines[i + 1].simplified().split(' ');
        int at = int(names.indexOf(name));
        return at >= 0 && at < values.size() ? values[at].toLong() : -1;
    }
    return -1;
}

} // namespace

Peer::~Peer()
{
    Kill();
}

// Starts a sleeping process whose only job is to keep a network namespace alive. unshare replaces
// itself with sleep, so the process id stays that of the namespace's holder.
QString Peer::Spawn()
{
    process_.start("unshare", {"-n", "sleep", "600"});
    if (!process_.waitForStarted(5000))
        return "cannot start the peer namespace: " + process_.errorString();
    pid_ = QString::number(process_.processId());
    // Wait until the peer has left our namespace.
    const QString ours = QFile::symLinkTarget("/proc/self/ns/net");
    // At first the child still shows our namespace; entering it then would configure our own side.
    // Waits at most 200 times 10 ms, about 2 seconds.
    for (int i = 0; i < 200 && QFile::symLinkTarget("/proc/" + pid_ + "/ns/net") == ours; ++i)
        QThread::msleep(10);
    if (QFile::symLinkTarget("/proc/" + pid_ + "/ns/net") == ours)
        return "the peer did not enter its namespace";
    QString why;
    // A new namespace starts with its loopback interface down.
    if (!Shell("ip link set lo up", &why))
        return why;
    return {};
}

// Connects both namespaces by a cable of two virtual interfaces, qpA here and qpB at the peer.
// Both addresses get a /24 prefix, so they must share their first three bytes to reach each other
// directly.
QString Peer::Start(const QString &us, const QString &peer)
{
    QString why = Spawn();
    if (!why.isEmpty())
        return why;
    // The order matters: qpB is moved before it gets its address, because an interface loses its
    // addresses when it changes namespace.
    const QStringList steps[] = {
        {"ip", "link", "set", "lo", "up"},
        {"ip", "link", "add", "qpA", "type", "veth", "peer", "name", "qpB"},
        {"ip", "link", "set", "qpB", "netns", pid_},
        {"ip", "addr", "add", us + "/24", "dev", "qpA"},
        {"ip", "link", "set", "qpA", "up"},
    };
    for (const auto &step : steps)
        if (!Run(step, &why))
            return why;
    if (!Shell(QString("ip addr add %1/24 dev qpB && ip link set qpB up").arg(peer), &why))
        return why;
    return {};
}

// Joins only the peer's network namespace, so the command sees our files and programs. `command`
// is parsed by sh and may join steps with &&.
bool Peer::Shell(const QString &command, QString *why)
{
    return Run({"nsenter", "-t", pid_, "-n", "sh", "-c", command}, why);
}

// When the command fails its output is empty, and the search in it gives -1.
long Peer::IcmpCounter(const char *name) const
{
    QString why;
    return CounterIn(Output({"nsenter", "-t", pid_, "-n", "cat", "/proc/net/snmp"}, &why), name);
}

long Peer::IpCounter(const char *name) const
{
    QString why;
    return CounterIn(Output({"nsenter", "-t", pid_, "-n", "cat", "/proc/net/snmp"}, &why), name,
                     "Ip: ");
}

void Peer::Kill()
{
    // Makes a second call, as from the destructor after an explicit Kill, do nothing.
    if (process_.state() != QProcess::NotRunning) {
        process_.kill();
        // Collects the ended process, so it doesn't stay behind as a zombie.
        process_.waitForFinished(5000);
    }
}

namespace {

using Bytes = std::vector<std::uint8_t>;

// The Internet checksum: the complement of the sum of big-endian 16-bit words, with carries added
// back in. For FF FF 00 02 the sum is 0x10001, folded to 0x0002, and the result is 0xFFFD.
std::uint16_t Checksum(const std::uint8_t *p, std::size_t n)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < n; i += 2)
        sum += std::uint32_t((p[i] << 8) | p[i + 1]);
    // An odd last byte counts as the high half of a word padded with zero, so 0x79 adds 0x7900.
    if (n % 2)
        sum += std::uint32_t(p[n - 1] << 8);
    // Repeated because adding the carry can produce another one.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return std::uint16_t(~sum);
}

void SetChecksum(Bytes &icmp)
{
    // The field is part of the summed bytes, so it has to be zero while the sum is taken.
    icmp[2] = icmp[3] = 0;
    std::uint16_t sum = Checksum(icmp.data(), icmp.size());
    icmp[2] = std::uint8_t(sum >> 8);
    icmp[3] = std::uint8_t(sum);
}

// An ICMP message of `type`/`code` quoting the IP header and first 8 bytes of `packet`.
Bytes ErrorAbout(std::uint8_t type, std::uint8_t code, std::uint32_t word,
                 const std::uint8_t *packet, std::size_t ipHeader)
{
    // Eight bytes of ICMP header, then the quote: with a 20-byte IP header 36 bytes in all.
    // `packet` must hold at least ipHeader + 8 bytes.
    Bytes e(8 + ipHeader + 8, 0);
    e[0] = type;
    e[1] = code;
    // Copied in memory order, so an address must already be in network order, as inet_addr gives
    // it.
    std::memcpy(e.data() + 4, &word, 4);
    std::memcpy(e.data() + 8, packet, ipHeader + 8);
    SetChecksum(e);
    return e;
}

// Sends at `perSecond` when it is positive, otherwise as fast as they go: Wait() after each.
class Pace
{
public:
    // 1000 per second gives a gap of 1,000,000 ns. A gap of zero means no waiting at all.
    explicit Pace(int perSecond)
        : gap_(perSecond > 0 ? 1000000000 / perSecond : 0), next_(std::chrono::steady_clock::now())
    {
    }
    void Wait()
    {
        if (gap_.count() == 0)
            return;
        // Steps from the planned time, not from now, so a late wake-up is made up for by shorter
        // waits and the average rate holds.
        next_ += gap_;
        std::this_thread::sleep_until(next_);
    }

private:
    std::chrono::nanoseconds gap_;
    std::chrono::steady_clock::time_point next_;
};

// The kernel puts the IP header in front, so `icmp` starts at the ICMP type. The result is not
// looked at; a send that fails looks like a lost packet to the test.
void SendTo(int fd, const Bytes &icmp, std::uint32_t to)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = to;
    ::sendto(fd, icmp.data(), icmp.size(), 0, reinterpret_cast<sockaddr *>(&a), sizeof a);
}

// A raw socket of `family` opened inside the namespace of process `pid`; the calling thread
// stays there.
int RawSocketIn(const QString &pid, QString *why, int family)
{
    // Opening the namespace file gives the descriptor that setns needs; it can be closed once the
    // thread has moved.
    int ns = ::open(qPrintable("/proc/" + pid + "/ns/net"), O_RDONLY | O_CLOEXEC);
    // setns moves only the calling thread, which is why the responders call this on their serving
    // thread and the test's thread stays where it is.
    if (ns < 0 || ::setns(ns, CLONE_NEWNET) != 0) {
        *why = QString("cannot enter the peer's namespace: %1").arg(strerror(errno));
        if (ns >= 0)
            ::close(ns);
        return -1;
    }
    ::close(ns);
    // A socket belongs to the namespace in which it was created, whichever thread uses it later.
    int fd = ::socket(family, SOCK_RAW | SOCK_CLOEXEC,
                      family == AF_INET6 ? int(IPPROTO_ICMPV6) : int(IPPROTO_ICMP));
    if (fd < 0)
        *why = QString("no raw socket in the peer's namespace: %1").arg(strerror(errno));
    return fd;
}

// Starts `thread` on `body`, which opens what it serves (its reason in `why` when it cannot),
// calls `running` and serves until told to stop; gives the reason once `body` gave up, or
// empty once it runs.
QString StartServing(std::thread &thread,
                     std::function<void(QString *why, const std::function<void()> &running)> body)
{
    QString why;
    std::atomic<int> ready{0}; // 1 running, -1 failed
    // `thread` must not be running already, since assigning to a joinable std::thread ends the
    // program. `body` is copied because the thread outlives this call, while `why` and `ready` are
    // locals here: the body may not write its reason after calling `running`.
    thread = std::thread([&why, &ready, body] {
        bool running = false;
        body(&why, [&] {
            running = true;
            ready = 1;
        });
        // Reached with `running` false only when the body returned without serving. After a normal
        // end `ready` must not be touched, for the starter has long returned.
        if (!running)
            ready = -1;
    });
    while (ready == 0)
        QThread::msleep(1);
    if (ready < 0) {
        // Joined so that the reason is complete when read, and so that `thread` can be used for
        // another start.
        thread.join();
        return why;
    }
    return {};
}

// A raw ICMP socket opened inside the namespace of process `pid`, bound to `bindTo` when given;
// the calling thread stays there.
int RawSocketIn(const QString &pid, std::uint32_t bindTo, QString *why)
{
    int fd = RawSocketIn(pid, why, AF_INET);
    if (fd < 0)
        return -1;
    // Binding fixes the source address of what is sent; the address must belong to the peer's
    // namespace, or bind fails.
    if (bindTo) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = bindTo;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            *why = QString("cannot bind the responder: %1").arg(strerror(errno));
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

} // namespace

Responder::~Responder()
{
    Stop();
}

// The settings and counters are reset before the thread exists, so it starts with them complete.
// Any earlier run has to be stopped first.
QString Responder::Start(const Peer &peer, Mode mode, const QString &address, const QString &other)
{
    mode_ = mode;
    address_ = inet_addr(qPrintable(address));
    other_ = other.isEmpty() ? 0 : inet_addr(qPrintable(other));
    stop_ = false;
    requests_ = replies_ = repeated_ = 0;
    pairs_.clear();
    held_.clear();
    return StartServing(thread_, [this, pid = peer.Pid()](QString *why, auto &running) {
        // Runs on the new thread, as opening the socket moves the caller into the peer's
        // namespace. The first socket stays unbound; the second exists only when another address
        // was given.
        int fd = RawSocketIn(pid, 0, why);
        int otherFd = fd >= 0 && other_ ? RawSocketIn(pid, other_, why) : -1;
        if (fd < 0 || (other_ && otherFd < 0))
            return;
        running();
        Run(fd, otherFd);
        ::close(fd);
        if (otherFd >= 0)
            ::close(otherFd);
    });
}

// The loop looks at the flag at least every 20 ms while idle, but a delayed answer in progress is
// waited out before the join returns.
void Responder::Stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

// Gives a copy, so the test may look at the times while the thread adds more.
std::vector<std::int64_t> Responder::Held()
{
    std::lock_guard guard(heldLock_);
    return held_;
}

namespace {

// The real-time clock, because the kernel's receive timestamps use it and the two are subtracted
// from each other.
std::int64_t WallNs()
{
    timespec t;
    ::clock_gettime(CLOCK_REALTIME, &t);
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

} // namespace

// Takes one echo request at a time and handles it to the end before reading the next. The modes
// that `break` go on to the shared reply at the bottom; those that `continue` have sent all they
// want, or nothing.
void Responder::Run(int fd, int otherFd)
{
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);
    std::uint8_t in[2048];
    std::size_t turn = 0;
    while (!stop_) {
        pollfd p{fd, POLLIN, 0};
        // The 20 ms limit lets the loop notice a stop when no packet comes.
        if (::poll(&p, 1, 20) <= 0)
            continue;
        sockaddr_in from{};
        alignas(cmsghdr) char control[256];
        iovec iov{in, sizeof in};
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(fd, &msg, 0);
        // Used when the message carries no timestamp. The kernel's own arrival time is preferred
        // below, as it also counts the time the packet waited in the socket's queue.
        std::int64_t arrived = WallNs();
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
                timespec t;
                std::memcpy(&t, CMSG_DATA(c), sizeof t);
                arrived = std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
            }
        if (n < 20)
            continue;
        // A raw IPv4 socket delivers the IP header too. Its low four bits give the length in
        // 4-byte units, so 5 means 20 bytes, and the ICMP message begins there.
        std::size_t ihl = std::size_t(in[0] & 0x0F) * 4;
        std::uint32_t to;
        std::memcpy(&to, in + 16, 4);
        if (std::size_t(n) < ihl + 8 || in[ihl] != 8 || to != address_)
            continue; // only echo requests to our address
        int number = ++requests_;
        std::uint32_t pair;
        // Identifier and sequence together, as four bytes; a pair seen before counts as a repeat.
        std::memcpy(&pair, in + ihl + 4, 4);
        if (!pairs_.insert(pair).second)
            ++repeated_;
        const std::uint32_t asker = from.sin_addr.s_addr;
        // Starts behind the IP header, which the kernel writes anew on sending. Identifier,
        // sequence and data go back unchanged; type 0 makes it an echo reply.
        Bytes reply(in + ihl, in + n);
        reply[0] = 0;
        SetChecksum(reply);

        switch (mode_) {
        case Mode::Reply: break;
        case Mode::Delayed: {
            // Goes round the list: with {0, 50} the requests are held 0, 50, 0, 50 ms. An empty
            // list means no delay.
            const int ms = delays.empty() ? 0 : delays[turn++ % delays.size()];
            const std::int64_t due = arrived + std::int64_t(ms) * 1000000;
            // Sleeps at most 200 microseconds at a time and reads the clock again, so one late
            // wake-up does not spoil the whole delay.
            while (WallNs() < due)
                std::this_thread::sleep_for(
                    std::chrono::nanoseconds(std::min<std::int64_t>(due - WallNs(), 200000)));
            SendTo(fd, reply, asker);
            // Taken right after sending, before the lock and the hook, so neither counts towards
            // the time held, which is kept in microseconds.
            const std::int64_t left = WallNs();
            ++replies_;
            {
                std::lock_guard guard(heldLock_);
                held_.push_back((left - arrived) / 1000);
            }
            if (afterReply)
                afterReply();
            continue;
        }
        case Mode::ReassemblyTimeout: SendTo(fd, ErrorAbout(11, 1, 0, in, ihl), asker); continue;
        case Mode::EveryOther:
            // Requests 1, 3 and 5 are answered; 2, 4 and 6 are dropped.
            if (number % 2 == 0)
                continue;
            break;
        case Mode::QuenchThenReply: SendTo(fd, ErrorAbout(4, 0, 0, in, ihl), asker); break;
        // The word after the checksum names the gateway to use, here the responder's own address.
        case Mode::RedirectThenReply: SendTo(fd, ErrorAbout(5, 1, address_, in, ihl), asker); break;
        case Mode::ReplyFromOther:
            // Leaves through the socket bound to the other address, so the answer matches the
            // request in everything but its sender. Needs `other` in Start.
            SendTo(otherFd, reply, asker);
            ++replies_;
            continue;
        case Mode::ErrorAboutOther:
        case Mode::ErrorAboutOlder: {
            Bytes quoted(in, in + n);
            if (mode_ == Mode::ErrorAboutOther) {
                // Rewrites the quoted destination, so the error speaks of a packet sent elsewhere.
                // The IP header's checksum covers that field and is made anew.
                std::memcpy(quoted.data() + 16, &other_, 4);
                quoted[10] = quoted[11] = 0;
                std::uint16_t sum = Checksum(quoted.data(), ihl);
                quoted[10] = std::uint8_t(sum >> 8);
                quoted[11] = std::uint8_t(sum);
            } else {
                // The quoted sequence is one lower than the request's: 7 becomes 6, and 0 wraps to
                // 65535.
                std::uint16_t older = std::uint16_t(((quoted[ihl + 6] << 8) | quoted[ihl + 7]) - 1);
                quoted[ihl + 6] = std::uint8_t(older >> 8);
                quoted[ihl + 7] = std::uint8_t(older);
            }
            SendTo(fd, ErrorAbout(3, 1, 0, quoted.data(), ihl), asker);
            continue;
        }
        }
        // The advice goes first, and the answer a moment after, as a router's would.
        if (mode_ == Mode::QuenchThenReply || mode_ == Mode::RedirectThenReply)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        SendTo(fd, reply, asker);
        ++replies_;
        if (afterReply)
            afterReply();
    }
}

Flooder::~Flooder()
{
    Stop();
}

// Sends echo replies nobody asked for to the loopback address, until stopped or until `limit` are
// out. The socket is opened on the caller's thread, so a failure can be returned directly; the new
// thread then owns it and closes it.
QString Flooder::Start(int perSecond, int limit)
{
    int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
    if (fd < 0)
        return QString("no raw socket for the flood: %1").arg(strerror(errno));
    stop_ = false;
    sent_ = 0;
    thread_ = std::thread([this, fd, perSecond, limit] {
        std::mt19937 random{std::random_device{}()};
        Pace pace(perSecond);
        const std::uint32_t loopback = htonl(INADDR_LOOPBACK);
        while (!stop_ && sent_ < limit) {
            // Zero bytes make type 0, an echo reply, with 9 bytes of data behind the 8-byte
            // header.
            Bytes p(8 + 9, 0);
            std::uint32_t r = random();
            std::memcpy(p.data() + 4, &r, 4); // identifier and sequence
            std::memcpy(p.data() + 8, "Not Yours", 9);
            SetChecksum(p);
            SendTo(fd, p, loopback);
            ++sent_;
            pace.Wait();
        }
        ::close(fd);
    });
    return {};
}

// Joins even when the limit was reached earlier, since an ended thread must still be joined. The
// count is final only after that.
int Flooder::Stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
    return sent_;
}

StaleErrors::~StaleErrors()
{
    Stop();
}

// One thread watches for echo requests and keeps the start of the latest; the others send
// unreachable errors that quote it with older sequences. Only the watcher may enter the peer's
// namespace; the senders use sockets of the caller's.
QString StaleErrors::Start(const QString &peerPid, int threads, int perSecond)
{
    stop_ = false;
    sent_ = 0;
    request_.clear();
    QString why;
    std::atomic<int> ready{0}; // 1 watching, -1 failed
    // `why` and `ready` are locals of Start, so the watcher uses them only until it has set
    // `ready`. The process id is copied.
    threads_.emplace_back([&, peerPid] {
        int fd = peerPid.isEmpty() ? ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP)
                                   : RawSocketIn(peerPid, 0, &why);
        if (fd < 0) {
            if (why.isEmpty())
                why = QString("no raw socket to watch: %1").arg(strerror(errno));
            ready = -1;
            return;
        }
        // A set bit blocks its type, so this mask leaves bit 8, the echo request, open.
        icmp_filter requestsOnly{~(1u << ICMP_ECHO)};
        ::setsockopt(fd, SOL_RAW, ICMP_FILTER, &requestsOnly, sizeof requestsOnly);
        ready = 1;
        std::uint8_t in[2048];
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            ssize_t n = ::recv(fd, in, sizeof in, 0);
            std::size_t ihl = std::size_t(in[0] & 0x0F) * 4;
            // Checked again, since other packets can arrive between opening the socket and setting
            // its filter. 28 bytes are the smallest IP header and an ICMP header.
            if (n < 28 || std::size_t(n) < ihl + 8 || in[ihl] != ICMP_ECHO)
                continue;
            std::lock_guard guard(lock_);
            // Keeps the IP header and the first 8 ICMP bytes, just what an error quotes.
            request_.assign(in, in + ihl + 8);
        }
        ::close(fd);
    });
    while (ready == 0)
        QThread::msleep(1);
    if (ready < 0) {
        // Joins the failed watcher before its reason is read.
        Stop();
        return why;
    }
    for (int t = 0; t < threads; ++t) {
        int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd < 0) {
            why = QString("no raw socket for the errors: %1").arg(strerror(errno));
            // Also ends the watcher and the senders started so far, each of which closes its own
            // socket.
            Stop();
            return why;
        }
        threads_.emplace_back([this, fd, perSecond] {
            Pace pace(perSecond);
            Bytes quoted;
            for (unsigned k = 0; !stop_; ++k) {
                // Fetches the latest request only every 256 rounds, so the senders seldom hold up
                // each other or the watcher at the lock.
                if (k % 256 == 0) {
                    std::lock_guard guard(lock_);
                    quoted = request_;
                }
                // No request has been seen yet. The short sleep keeps the thread from spinning;
                // the round still counts, so the next look comes 256 rounds after the last.
                if (quoted.empty()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                // The quote always ends with 8 ICMP bytes, so the rest is the IP header.
                const std::size_t ihl = quoted.size() - 8;
                Bytes stale = quoted;
                // Goes back 1 to 64 steps: from sequence 100, k = 0 gives 99 and k = 63 gives 36.
                // The cast wraps below zero, so 5 with k = 10 gives 65530.
                std::uint16_t seq =
                    std::uint16_t(((stale[ihl + 6] << 8) | stale[ihl + 7]) - 1 - k % 64);
                stale[ihl + 6] = std::uint8_t(seq >> 8);
                stale[ihl + 7] = std::uint8_t(seq);
                std::uint32_t asker;
                // The source address of the quoted packet: the error goes back to whoever sent the
                // request.
                std::memcpy(&asker, stale.data() + 12, 4);
                SendTo(fd, ErrorAbout(3, 1, 0, stale.data(), ihl), asker);
                ++sent_;
                pace.Wait();
            }
            ::close(fd);
        });
    }
    return {};
}

int StaleErrors::Stop()
{
    stop_ = true;
    for (auto &t : threads_)
        if (t.joinable())
            t.join();
    // Emptied so that a later Start begins with no ended threads in the list.
    threads_.clear();
    return sent_;
}

// Reads our own namespace's table, where the member of the same name reads the peer's. -1 when the
// table or the counter is missing.
long IcmpCounter(const char *name)
{
    QFile f("/proc/net/snmp");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return CounterIn(f.readAll(), name);
}

// The IPv6 table has one name and value on each line, so no pairing of lines is needed.
long Icmp6Counter(const char *name)
{
    QFile f("/proc/net/snmp6");
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n')) {
        QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() == 2 && parts[0] == name)
            return parts[1].toLong();
    }
    return -1;
}

// A running total since the sockets opened and the system started, so a test has to compare two
// readings. Tables that can't be opened add nothing.
long long KernelDrops()
{
    long long drops = 0;
    // The sockets' own: the last column of each line after the heading.
    for (const char *table :
         {"/proc/net/raw", "/proc/net/icmp", "/proc/net/raw6", "/proc/net/icmp6"}) {
        QFile f(table);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = f.readAll().split('\n');
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> words = lines[i].simplified().split(' ');
            // Leaves out the empty last line and lines too short to have a drop column.
            if (words.size() > 10)
                drops += words.last().toLongLong();
        }
    }
    // Each processor's backlog: the second column, in hexadecimal.
    QFile backlog("/proc/net/softnet_stat");
    if (backlog.open(QIODevice::ReadOnly))
        for (const QByteArray &line : backlog.readAll().split('\n')) {
            const QList<QByteArray> words = line.simplified().split(' ');
            // Base 16 is needed: "0000000a" stands for 10 packets.
            if (words.size() > 1)
                drops += words[1].toLongLong(nullptr, 16);
        }
    return drops;
}

Responder6::~Responder6()
{
    Stop();
}

// Both addresses are checked on the caller's thread, before anything is started.
QString Responder6::Start(const Peer &peer, Mode mode, const QString &address, const QString &other)
{
    mode_ = mode;
    if (::inet_pton(AF_INET6, qPrintable(address), address_) != 1 ||
        (!other.isEmpty() && ::inet_pton(AF_INET6, qPrintable(other), other_) != 1))
        return "not an IPv6 address";
    stop_ = false;
    requests_ = 0;
    return StartServing(thread_, [this, pid = peer.Pid()](QString *why, auto &running) {
        int fd = RawSocketIn(pid, why, AF_INET6);
        if (fd < 0)
            return;
        // Blocks everything but echo requests, so the neighbour discovery traffic of the link
        // doesn't reach the loop.
        icmp6_filter filter;
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(ICMP6_ECHO_REQUEST, &filter);
        // A raw ICMPv6 socket delivers no IP header, so the address a request was sent to has to
        // come as ancillary data.
        int on = 1;
        if (::setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter) != 0 ||
            ::setsockopt(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof on) != 0) {
            *why = QString("cannot set up the ICMPv6 responder: %1").arg(strerror(errno));
            ::close(fd);
            return;
        }
        running();
        Run(fd);
        ::close(fd);
    });
}

void Responder6::Stop()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

namespace {

// Sends an ICMPv6 message from `from` to `to`; the kernel fills in the checksum.
void Send6(int fd, const Bytes &icmp, const in6_addr &from, const in6_addr &to)
{
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_addr = to;
    // iovec has no const form; sendmsg only reads the bytes.
    iovec iov{const_cast<std::uint8_t *>(icmp.data()), icmp.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in6_pktinfo))] = {};
    msghdr msg{};
    msg.msg_name = &a;
    msg.msg_namelen = sizeof a;
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr *c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = IPPROTO_IPV6;
    c->cmsg_type = IPV6_PKTINFO;
    // CMSG_LEN leaves out the trailing padding that CMSG_SPACE reserved in the buffer.
    c->cmsg_len = CMSG_LEN(sizeof(in6_pktinfo));
    in6_pktinfo info{};
    // Chooses the source address for this one message, so one socket can answer as either address.
    // The interface index stays 0, which leaves the route to the kernel.
    info.ipi6_addr = from;
    std::memcpy(CMSG_DATA(c), &info, sizeof info);
    ::sendmsg(fd, &msg, 0);
}

// An error of `type` and `code` quoting the request as it went from `source` to `destination`,
// with its sequence moved back by `older`.
Bytes Error6(std::uint8_t type, std::uint8_t code, const Bytes &request, const in6_addr &source,
             const in6_addr &destination, int older = 0)
{
    // An 8-byte ICMPv6 header and a 40-byte IPv6 header, built by hand because the socket never
    // showed the original. The request is appended whole, so one of 40 bytes makes an error of 88.
    Bytes e(8 + 40, 0);
    e[0] = type;
    e[1] = code;
    // The MTU fills bytes 4 to 7, most significant first: 00 00 05 00 is 1280.
    if (type == ICMP6_PACKET_TOO_BIG)
        e[6] = 0x05; // an MTU of 1280
    // Version 6 in the upper four bits. The fields below are the payload length, the next header
    // and the hop limit.
    e[8] = 0x60;
    e[8 + 4] = std::uint8_t(request.size() >> 8);
    e[8 + 5] = std::uint8_t(request.size());
    e[8 + 6] = IPPROTO_ICMPV6;
    e[8 + 7] = 63;
    std::memcpy(&e[8 + 8], &source, 16);
    std::memcpy(&e[8 + 24], &destination, 16);
    Bytes quoted = request;
    // With `older` at 1, sequence 7 is quoted as 6 and 0 wraps to 65535; with 0 the quote matches
    // the request.
    std::uint16_t sequence = std::uint16_t(((quoted[6] << 8) | quoted[7]) - older);
    quoted[6] = std::uint8_t(sequence >> 8);
    quoted[7] = std::uint8_t(sequence);
    e.insert(e.end(), quoted.begin(), quoted.end());
    return e;
}

} // namespace

// Answers one request at a time according to the mode. Unlike the IPv4 loop, the message starts
// directly with the ICMPv6 header, so the type is at offset 0 and the identifier at 4.
void Responder6::Run(int fd)
{
    std::vector<std::uint8_t> buffer(65536);
    // A fixed seed makes the flood's identifiers the same in each run.
    std::mt19937 random(12345);
    in6_addr us, other;
    std::memcpy(&us, address_, 16);
    std::memcpy(&other, other_, 16);
    while (!stop_) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        sockaddr_in6 from{};
        iovec iov{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control[256];
        msghdr msg{};
        msg.msg_name = &from;
        msg.msg_namelen = sizeof from;
        msg.msg_iov = &iov;
        msg.msg_iovlen = 1;
        msg.msg_control = control;
        msg.msg_controllen = sizeof control;
        ssize_t n = ::recvmsg(fd, &msg, 0);
        // Too short for an ICMPv6 header; also covers a failed receive.
        if (n < 8)
            continue;
        in6_addr to{};
        for (cmsghdr *c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
                in6_pktinfo info;
                std::memcpy(&info, CMSG_DATA(c), sizeof info);
                to = info.ipi6_addr;
            }
        // Leaves out requests to the peer's other addresses. Without the ancillary data `to` stays
        // zero and the request is passed over as well.
        if (std::memcmp(&to, &us, 16) != 0)
            continue;
        ++requests_;
        const Bytes request(buffer.begin(), buffer.begin() + n);
        Bytes reply = request;
        reply[0] = ICMP6_ECHO_REPLY;
        // Zeroed here; the kernel computes the ICMPv6 checksum, as it depends on the addresses in
        // the IP header.
        reply[2] = reply[3] = 0;
        auto advice = [&](std::uint8_t type) {
            // A message of 24 bytes, or 40 for a redirect, which carries two addresses. All but
            // the type is left zero.
            Bytes a(8 + 16 + (type == ND_REDIRECT ? 16 : 0), 0);
            a[0] = type;
            Send6(fd, a, us, from.sin6_addr);
        };
        switch (mode_) {
        case Mode::Reply: Send6(fd, reply, us, from.sin6_addr); break;
        case Mode::RedirectThenReply:
            advice(ND_REDIRECT);
            Send6(fd, reply, us, from.sin6_addr);
            break;
        case Mode::NeighbourAdvertThenReply:
            advice(ND_NEIGHBOR_ADVERT);
            Send6(fd, reply, us, from.sin6_addr);
            break;
        case Mode::RouterAdvertThenReply:
            advice(ND_ROUTER_ADVERT);
            Send6(fd, reply, us, from.sin6_addr);
            break;
        case Mode::ReplyFromOther: Send6(fd, reply, other, from.sin6_addr); break;
        case Mode::ErrorAboutOther:
            Send6(fd, Error6(ICMP6_DST_UNREACH, 3, request, from.sin6_addr, other), us,
                  from.sin6_addr);
            break;
        case Mode::ErrorAboutOlder:
            Send6(fd, Error6(ICMP6_DST_UNREACH, 3, request, from.sin6_addr, us, 1), us,
                  from.sin6_addr);
            break;
        case Mode::FloodThenReply:
            // Puts 600 messages before the real answer: replies with random identifiers, and
            // errors quoting sequences 1 to 50 behind the request. The asker has to pass over them
            // and still find its own.
            for (int i = 0; i < 300; ++i) {
                Bytes foreign = reply;
                foreign[4] = std::uint8_t(random());
                foreign[5] = std::uint8_t(random());
                Send6(fd, foreign, us, from.sin6_addr);
                Send6(fd, Error6(ICMP6_DST_UNREACH, 3, request, from.sin6_addr, us, 1 + i % 50), us,
                      from.sin6_addr);
            }
            Send6(fd, reply, us, from.sin6_addr);
            break;
        case Mode::Error:
            Send6(fd,
                  Error6(std::uint8_t(errorType), std::uint8_t(errorCode), request, from.sin6_addr,
                         us),
                  us, from.sin6_addr);
            break;
        }
    }
}

StaleErrors6::~StaleErrors6()
{
    Stop();
}

QString StaleErrors6::Start(const Peer &peer, const QString &address, int threads)
{
    stop_ = false;
    sent_ = 0;
    request_.clear();
    if (::inet_pton(AF_INET6, qPrintable(address), address_) != 1)
        return "not an IPv6 address";
    QString why;
    std::atomic<int> ready{0}; // 1 watching, -1 failed
    const QString pid = peer.Pid();
    threads_.emplace_back([&, pid] {
        int fd = RawSocketIn(pid, &why, AF_INET6);
        if (fd < 0) {
            ready = -1;
            return;
        }
        icmp6_filter filter;
        ICMP6_FILTER_SETBLOCKALL(&filter);
        ICMP6_FILTER_SETPASS(ICMP6_ECHO_REQUEST, &filter);
        ::setsockopt(fd, IPPROTO_ICMPV6, ICMP6_FILTER, &filter, sizeof filter);
        ready = 1;
        std::uint8_t in[2048];
        while (!stop_) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0)
                continue;
            sockaddr_in6 from{};
            socklen_t length = sizeof from;
            ssize_t n =
                ::recvfrom(fd, in, sizeof in, 0, reinterpret_cast<sockaddr *>(&from), &length);
            if (n < 8 || in[0] != ICMP6_ECHO_REQUEST)
                continue;
            std::lock_guard guard(lock_);
            request_.assign(in, in + n);
            std::memcpy(asker_, &from.sin6_addr, 16);
        }
        ::close(fd);
    });
    while (ready == 0)
        QThread::msleep(1);
    if (ready < 0) {
        Stop();
        return why;
    }
    for (int t = 0; t < threads; ++t) {
        std::atomic<int> opened{0};
        threads_.emplace_back([this, pid, &opened, &why] {
            QString failed;
            int fd = RawSocketIn(pid, &failed, AF_INET6);
            if (fd < 0) {
                why = failed;
                opened = -1;
                return;
            }
            opened = 1;
            in6_addr from;
            std::memcpy(&from, address_, 16);
            Bytes request;
            in6_addr asker{};
            for (unsigned k = 0; !stop_; ++k) {
                if (k % 256 == 0) {
                    std::lock_guard guard(lock_);
                    request = request_;
                    std::memcpy(&asker, asker_, 16);
                }
                if (request.empty()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                Send6(fd,
                      Error6(ICMP6_DST_UNREACH, ICMP6_DST_UNREACH_ADDR, request, asker, from,
                             1 + int(k % 64)),
                      from, asker);
                ++sent_;
            }
            ::close(fd);
        });
        while (opened == 0)
            QThread::msleep(1);
        if (opened < 0) {
            Stop();
            return why;
        }
    }
    return {};
}

int StaleErrors6::Stop()
{
    stop_ = true;
    for (auto &t : threads_)
        if (t.joinable())
            t.join();
    threads_.clear();
    return sent_;
}

// Runs `echo(thread, number)` on several threads at once and gathers the faults it returns, where
// an empty string means none. Two faults of thread 0 read "thread 0: echo 2: ...; echo 5: ...",
// and threads are parted by a bar.
QString FaultsOfThreads(int threads, int echoes, const std::function<QString(int, int)> &echo)
{
    std::atomic<int> go{0};
    // One list per thread, sized beforehand, so the threads write without a lock.
    std::vector<QStringList> faults(static_cast<std::size_t>(threads));
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            ++go;
            // Spins until all threads have arrived, so their first echoes really overlap instead
            // of following the order of starting.
            while (go < threads) {
            }
            for (int k = 0; k < echoes; ++k)
                if (QString fault = echo(t, k); !fault.isEmpty())
                    faults[std::size_t(t)] << QString("echo %1: %2").arg(k).arg(fault);
        });
    // The lists are read only after this, when no thread writes to them.
    for (auto &t : running)
        t.join();
    QStringList all;
    for (int t = 0; t < threads; ++t)
        if (!faults[std::size_t(t)].isEmpty())
            all << QString("thread %1: ").arg(t) + faults[std::size_t(t)].join("; ");
    return all.join(" | ");
}

} // namespace netns
