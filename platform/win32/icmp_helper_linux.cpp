// The ICMP library's side of the ICMP helper: starting it, reading what it answers, and its end.
// Where an ordinary user's system refuses the datagram kind, this process never holds a raw
// socket: the helper does, and it alone carries the capability for it.
#include "platform/win32/icmp_helper_protocol_linux.h"
#include "platform/win32/icmp_internal_linux.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace win32 {

// Looks from the running executable's own directory, not the working directory or PATH:
// /opt/q/bin/app tries /opt/q/bin/../lib first. The path beside the program is returned unchecked,
// so a helper missing there shows only when it is spawned. Empty when the link cannot be read.
std::string IcmpHelperPath()
{
    char self[PATH_MAX];
    // readlink writes no terminating zero; n alone bounds the text.
    ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return {};
    std::string dir(self, std::size_t(n));
    dir.erase(dir.rfind('/') + 1);
    const std::string installed = dir + "../lib/quintarel-ping/quintarel-ping-icmp";
    if (::access(installed.c_str(), X_OK) == 0)
        return installed;
    return dir + "quintarel-ping-icmp";
}

// Gives our end of the channel, or -1; `pid` is written only on success. SOCK_SEQPACKET keeps
// message boundaries, so one recv takes one whole answer.
int SpawnIcmpHelper(const char *path, bool v6, int &pid)
{
    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0)
        return -1;
    // The helper's end goes to its descriptor 3, from a number that is not 3 itself, so that
    // the copy loses its close-on-exec flag.
    int child = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 10);
    ::close(pair[1]);
    if (child < 0) {
        ::close(pair[0]);
        return -1;
    }
    posix_spawn_file_actions_t files;
    posix_spawnattr_t attributes;
    ::posix_spawn_file_actions_init(&files);
    ::posix_spawn_file_actions_adddup2(&files, child, icmphelper::kChannelFd);
    ::posix_spawnattr_init(&attributes);
    // A spawned program inherits blocked and ignored signals. The empty mask and the default
    // actions keep this process's choices out of the helper.
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attributes, &none);
    ::posix_spawnattr_setsigdefault(&attributes, &all);
    ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    char name[] = "quintarel-ping-icmp", family[] = {v6 ? '6' : '4', 0};
    char *argv[] = {name, family, nullptr};
    char *envp[] = {nullptr}; // nothing of the user's environment
    pid_t spawned = -1;
    int error = ::posix_spawn(&spawned, path, &files, &attributes, argv, envp);
    ::posix_spawn_file_actions_destroy(&files);
    ::posix_spawnattr_destroy(&attributes);
    ::close(child);
    if (error) {
        ::close(pair[0]);
        // posix_spawn returns its error instead of setting errno, and it is stored after the
        // close, which could overwrite it.
        errno = error;
        return -1;
    }
    pid = spawned;
    // Our copy of the helper's end is closed by now, so the helper's exit makes this end read as
    // closed.
    return pair[0];
}

int IcmpSocketFactory::StartHelper(bool, int &)
{
    errno = ENOENT;
    return -1;
}

} // namespace win32

namespace win32::icmp_internal {
namespace {

std::mutex endLock;
std::string endReason; // under endLock
// Once set, it stays set for the life of the process.
bool refused = false;  // under endLock

// Writes the status field alone; memcpy asks no alignment of the caller's buffer.
void WriteStatus(void *buffer, LONG status, bool v6)
{
    std::size_t at = v6 ? offsetof(ICMPV6_ECHO_REPLY, Status) : offsetof(ICMP_ECHO_REPLY, Status);
    std::memcpy(static_cast<char *>(buffer) + at, &status, sizeof status);
}

// How the helper's process ended, for the user: waited for a moment, then ended for sure.
std::string Reap(int pid)
{
    if (pid <= 0)
        return "its channel closed";
    int status = 0;
    // The channel can close shortly before the process can be waited for, so it gets about 100
    // tries, 1 ms apart, to show its real status.
    for (int i = 0; i < 100; ++i) {
        pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) {
            if (WIFSIGNALED(status))
                return std::string("killed by signal ") + std::to_string(WTERMSIG(status)) + " (" +
                       ::strsignal(WTERMSIG(status)) + ")";
            return "exit status " + std::to_string(WEXITSTATUS(status));
        }
        if (got < 0)
            return "its channel closed";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    // The status now may be that of our own SIGKILL, which would mislead the user, so it is not
    // told.
    return "its channel closed";
}

} // namespace

int StartHelper(IcmpSocketFactory &factory, bool v6, int &pid, std::uint16_t &identifier)
{
    pid = -1;
    int fd = factory.StartHelper(v6, pid);
    if (fd < 0)
        return -1;
    // Its first word: the identifier of its requests, or why it holds no socket.
    icmphelper::Answer hello;
    pollfd p{fd, POLLIN, 0};
    ssize_t n = -1;
    while (::poll(&p, 1, 5000) < 0 && errno == EINTR) {
    }
    if (p.revents & POLLIN)
        n = ::recv(fd, &hello, sizeof hello, MSG_DONTWAIT);
    int error = 0;
    // Silence for five seconds, a wrong size or a foreign message carries no error of its own and
    // becomes ECHILD. A proper Hello brings its own, 0 for success.
    if (n != ssize_t(sizeof hello) || hello.version != icmphelper::kVersion ||
        hello.type != icmphelper::Type::Hello)
        error = ECHILD;
    else
        error = hello.error;
    if (error) {
        EndHelper(fd, pid);
        // Only a refusal of permission is remembered; a timeout or a missing helper leaves
        // HelperRefused as it was.
        if (error == EPERM || error == EACCES) {
            std::lock_guard guard(endLock);
            refused = true;
        }
        // Set last, since ending the helper makes system calls that may change errno.
        errno = error;
        return -1;
    }
    identifier = hello.identifier;
    return fd;
}

void EndHelper(int fd, int pid)
{
    if (fd >= 0)
        ::close(fd);
    // The guard matters: kill with -1 would signal every process this user may signal. The wait
    // afterwards keeps the ended helper from staying a zombie.
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        int status;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

// Call with the handle's lock held, as ReadHelper arranges. Each call marks the handle closed and
// wakes its waiters, but the end is reported once.
void HelperGone(IcmpHandle &sock, bool reap)
{
    sock.closed = true;
    sock.handedOver.notify_all();
    if (sock.endTold)
        return;
    sock.endTold = true;
    // The pid is taken out of the handle as it is reaped, because the system may give the number
    // to another process.
    const std::string why = reap ? Reap(std::exchange(sock.helperPid, -1)) : "its channel closed";
    const std::string path = IcmpHelperPath();
    {
        std::lock_guard guard(endLock);
        endReason = "The ICMP helper (" + path + ") ended: " + why +
                    ". The echoes it was sending failed; the next echo starts it again.";
    }
    std::fprintf(stderr,
                 "quintarel-ping: the ICMP helper %s ended (%s); the echoes it was sending "
                 "failed, and the next echo starts it again.\n",
                 path.c_str(), why.c_str());
}

std::string HelperEndReason()
{
    std::lock_guard guard(endLock);
    return endReason;
}

bool HelperRefused()
{
    std::lock_guard guard(endLock);
    return refused;
}

// Takes at most one message, without waiting. For Packet, `bytes` points into this thread's buffer
// and holds until its next call here. Mine means `me` has failed and its reply is written; Empty
// also covers a helper that ended, with the handle marked closed.
HelperRead ReadHelper(IcmpHandle &sock, const Waiter *me, std::span<const std::uint8_t> &bytes,
                      IPAddr &from, icmp::Address6 &from6, int &hopLimit, int &trafficClass,
                      std::int64_t &arrivedNs, bool lockHeld)
{
    thread_local std::unique_ptr<std::uint8_t[]> buffer(
        new std::uint8_t[sizeof(icmphelper::Answer) + kReceiveBufferSize]);
    const std::size_t room = sizeof(icmphelper::Answer) + kReceiveBufferSize;
    ssize_t n;
    do
        n = ::recv(sock.fd, buffer.get(), room, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
        return HelperRead::Empty;
    // Taken only before the handle or its waiters are changed, and not at all when the caller
    // already holds it.
    std::unique_lock guard(sock.lock, std::defer_lock);
    if (n <= 0) {
        // Its end of the channel closed: the helper ended.
        if (!lockHeld)
            guard.lock();
        HelperGone(sock, true);
        return HelperRead::Empty;
    }
    icmphelper::Answer a;
    if (std::size_t(n) < sizeof a)
        return HelperRead::Other;
    std::memcpy(&a, buffer.get(), sizeof a);
    if (a.version != icmphelper::kVersion || a.family != (sock.v6 ? 6 : 4))
        return HelperRead::Other;
    if (a.type == icmphelper::Type::Packet) {
        // The lengths must agree exactly: a stated 84 needs 84 bytes after the header, so the span
        // stays within what was received.
        if (std::size_t(n) != sizeof a + a.length)
            return HelperRead::Other;
        bytes = {buffer.get() + sizeof a, a.length};
        std::memcpy(&from, a.from, sizeof from);
        std::memcpy(from6.data(), a.from, 16);
        hopLimit = a.hopLimit;
        trafficClass = a.trafficClass;
        arrivedNs = a.ns;
        return HelperRead::Packet;
    }
    if (a.type != icmphelper::Type::Sent && a.type != icmphelper::Type::Refused)
        return HelperRead::Other;
    if (!lockHeld)
        guard.lock();
    for (Waiter *w = sock.waiters; w; w = w->next) {
        // The tag pairs an answer with its echo. A waiter already told or done is passed over, so
        // a repeated answer cannot move its deadline.
        if (!w->awaitingSent || w->tag != a.tag || w->done)
            continue;
        w->awaitingSent = false;
        LONG status = IP_SUCCESS;
        if (a.type == icmphelper::Type::Refused)
            status = a.refusal == icmphelper::Refusal::Payload  ? IP_PACKET_TOO_BIG
                     : a.refusal == icmphelper::Refusal::Source ? IP_BAD_ROUTE
                                                                : IP_GENERAL_FAILURE;
        else if (a.error)
            status = icmp::IpStatusFromErrno(a.error);
        if (status == IP_SUCCESS) {
            // The helper's own time of the send, which the round trip counts from.
            w->expect.sequence = a.sequence;
            w->sentNs = a.ns;
            // A send at 5 ms with a 1000 ms timeout expires at 1005 ms; time spent reaching the
            // helper is not charged to the echo.
            w->latestNs = a.ns + w->timeoutNs;
            // Sent is not yet answered, so even `me` gets Other and keeps waiting for its packet.
            return HelperRead::Other;
        }
        WriteStatus(w->reply, status, w->v6);
        w->done = true;
        // Another thread's waiter must be woken to see its failure; `me` learns of it from the
        // return value.
        if (w != me)
            sock.handedOver.notify_all();
        return w == me ? HelperRead::Mine : HelperRead::Other;
    }
    return HelperRead::Other;
}

} // namespace win32::icmp_internal
