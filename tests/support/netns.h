#pragma once
// A network namespace of the test's own, with a veth pair to a peer namespace (a child process
// that sleeps in a namespace of its own). Both vanish with the test process.
#include <QProcess>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace netns {

// Moves this process into a new network namespace, as root or through a user namespace.
// Empty on success, else why not.
QString EnterNamespace();

// Runs a command to its end; false with the reason in `why` when it fails.
bool Run(const QStringList &command, QString *why);

bool WriteFile(const QString &path, const QByteArray &text);

// Runs a command to its end and gives its standard output; empty with the reason in `why` when
// it fails.
QByteArray Output(const QStringList &command, QString *why);

class Peer
{
public:
    ~Peer();
    // Starts the peer and links it: `qpA` here with `us`/24, `qpB` there with `peer`/24, both
    // up. Empty on success, else why not.
    QString Start(const QString &us, const QString &peer);
    // Starts the peer's namespace only, with its loopback up.
    QString Spawn();
    // Runs a shell command inside the peer's namespace.
    bool Shell(const QString &command, QString *why);
    // A counter of the peer's ICMP layer (see IcmpCounter), or -1.
    long IcmpCounter(const char *name) const;
    // A counter of the peer's IP layer ("FragCreates", "ReasmOKs"), or -1.
    long IpCounter(const char *name) const;
    // Ends the peer: its namespace, and with it both ends of the veth pair, go away.
    void Kill();
    // The peer's process id, which names its namespace under /proc.
    QString Pid() const { return pid_; }

private:
    QProcess process_;
    QString pid_;
};

// A host of the test's own inside a peer's namespace (with the kernel's own echo answers turned
// off there): a raw ICMP socket that answers echo requests to `address` as its mode says, from a
// thread of its own that lives in that namespace.
class Responder
{
public:
    enum class Mode {
        Reply,             // an echo reply, as a host does
        EveryOther,        // replies to the 1st, 3rd, 5th ... request only
        QuenchThenReply,   // a source quench about the request, then the reply
        RedirectThenReply, // a redirect about the request, then the reply
        ReplyFromOther,    // the reply, sent from `other` instead
        ErrorAboutOther,   // host unreachable quoting the request as if it went to `other`
        ErrorAboutOlder,   // host unreachable quoting the request with an older sequence
        ReassemblyTimeout, // time exceeded in reassembly, quoting the request
        Delayed,           // the reply after the next of `delays`, counted from the arrival
    };

    ~Responder();
    // Empty on success, else why not. `other` is a second address of the peer.
    QString Start(const Peer &peer, Mode mode, const QString &address, const QString &other = {});
    void Stop();
    int Requests() const { return requests_; }
    int Replies() const { return replies_; }
    // Requests seen with an (identifier, sequence) pair seen before.
    int Repeated() const { return repeated_; }

    // Before Start, for Delayed: the delays in turn, in milliseconds.
    std::vector<int> delays;
    // Before Start: called on the responder's thread after each reply has gone.
    std::function<void()> afterReply;
    // For each reply of Delayed, the microseconds from the request's arrival (the kernel's
    // stamp) to the moment the reply left.
    std::vector<std::int64_t> Held();

private:
    void Run(int fd, int otherFd);

    std::mutex heldLock_;
    std::vector<std::int64_t> held_;
    std::set<std::uint32_t> pairs_;
    std::atomic<int> repeated_{0};
    Mode mode_ = Mode::Reply;
    std::uint32_t address_ = 0, other_ = 0; // network order
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0}, replies_{0};
    std::thread thread_;
};

// Sends ICMP echo replies with random identifiers to 127.0.0.1 of this namespace at a steady
// rate (0: as fast as it can), from a raw socket, until stopped or `limit` have gone: traffic that
// every raw ICMP socket here receives and that answers none of its echoes.
class Flooder
{
public:
    ~Flooder();
    QString Start(int perSecond, int limit);
    int Stop(); // the number sent

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> sent_{0};
    std::thread thread_;
};

// Stale errors about our own echoes: a thread watches the echo requests going to a namespace
// (the peer's, or this one when `peerPid` is empty), and `threads` threads of this namespace
// send "host unreachable" errors quoting the last one seen with older sequences, to its
// sender, `perSecond` each (0: as fast as they can). A datagram socket takes each as a pending
// error of its own, and queues it.
class StaleErrors
{
public:
    ~StaleErrors();
    QString Start(const QString &peerPid, int threads, int perSecond);
    int Stop(); // the number sent
    int Sent() const { return sent_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> sent_{0};
    std::mutex lock_;
    std::vector<std::uint8_t> request_; // the IP header and 8 bytes of the last request seen
    std::vector<std::thread> threads_;
};

// The same over ICMPv6, in a peer whose kernel answers no echo (net.ipv6.icmp.echo_ignore_all):
// a raw ICMPv6 socket that answers echo requests to `address` as its mode says.
class Responder6
{
public:
    enum class Mode {
        Reply,                    // an echo reply, as a host does
        RedirectThenReply,        // a redirect about the request, then the reply
        NeighbourAdvertThenReply, // a neighbour advertisement, then the reply
        RouterAdvertThenReply,    // a router advertisement, then the reply
        ReplyFromOther,           // the reply, sent from `other` instead
        ErrorAboutOther,          // address unreachable quoting the request as sent to `other`
        ErrorAboutOlder,          // address unreachable quoting the request, an older sequence
        FloodThenReply,           // many replies to others and errors about older sequences first
        Error,                    // the error `errorType`/`errorCode` quoting the request
    };

    ~Responder6();
    // Empty on success, else why not. `other` is a second address of the peer.
    QString Start(const Peer &peer, Mode mode, const QString &address, const QString &other = {});
    void Stop();
    int Requests() const { return requests_; }

    // Before Start, for Error.
    int errorType = 1, errorCode = 0;

private:
    void Run(int fd);

    Mode mode_ = Mode::Reply;
    std::uint8_t address_[16] = {}, other_[16] = {};
    std::atomic<bool> stop_{false};
    std::atomic<int> requests_{0};
    std::thread thread_;
};

// The same over ICMPv6, all inside a peer: a thread watches the echo requests to `address`
// there, and `threads` threads send "address unreachable" errors from `address`, quoting the
// last one seen with older sequences, to its sender, as fast as they can. A datagram socket
// takes each as a pending error of its own.
class StaleErrors6
{
public:
    ~StaleErrors6();
    QString Start(const Peer &peer, const QString &address, int threads);
    int Stop(); // the number sent
    int Sent() const { return sent_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<int> sent_{0};
    std::mutex lock_;
    std::vector<std::uint8_t> request_; // the last request seen, its ICMPv6 message
    std::uint8_t asker_[16] = {}, address_[16] = {};
    std::vector<std::thread> threads_;
};

// The packets the kernel dropped for want of room: those of this namespace's raw and ICMP
// sockets, and those of every processor's input backlog (which no namespace owns). A reply lost
// there never reached the program, whatever it does.
long long KernelDrops();

// The ICMPv6 counters of this namespace from /proc/net/snmp6 ("Icmp6OutEchos"), or -1.
long Icmp6Counter(const char *name);

// Runs `threads` threads at once, each making `echoes` calls of `echo(thread, k)`, which gives
// the empty text when the echo was right and else what was wrong; the faults of each thread,
// "thread T: ..." joined, empty when there were none.
QString FaultsOfThreads(int threads, int echoes, const std::function<QString(int, int)> &echo);

// Counters of this namespace's ICMP layer from /proc/net/snmp ("InDestUnreachs", "OutEchos"),
// or -1.
long IcmpCounter(const char *name);

} // namespace netns
