#pragma once
// What the Linux ICMP library's files share: a handle and its socket, the calls waiting on it,
// and each file's part of an echo. The socket file opens, keeps and guards the sockets across
// a fork; the receive file reads them and hands each answer to its call; icmp_linux.cpp holds
// the library's calls.
#include "platform/win32/icmp_packet.h"
#include "platform/win32/icmp_socket_linux.h"
#include "platform/win32/icmpapi.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <span>
#include <string>
#include <sys/socket.h>

namespace win32::icmp_internal {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kReceiveBufferSize = 65536;
// What can reach a socket in less time than this neither fills its receive queue nor, being
// judged like any other arrival, passes for an answer.
constexpr auto kQuietEnough = std::chrono::milliseconds(1);
// Reads between two looks at the clock: a flood never keeps a call past its time by more than
// one batch, and never keeps it from the other queue.
constexpr int kBatch = 64;
// The longest a call reading a shared socket sleeps before it looks whether its own handle
// was closed.
constexpr int kSharedSliceMs = 50;
// How long a call through the ICMP helper looks for its answer before it sleeps on the channel.
constexpr auto kHelperSpin = std::chrono::microseconds(100);

// Nanoseconds of the wall clock, the one the kernel stamps arrivals with.
inline std::int64_t WallNs()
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
    bool v6 = false; // an ICMPv6 socket
    std::uint16_t identifier;
    std::atomic<std::uint16_t> nextSequence;
    std::atomic<bool> optionsSet{false}; // the socket is not handed on
    // An echo set TTL, TOS or don't-fragment on this socket of the handle's own: the next echo
    // without options puts the system's back. Under the lock.
    bool optionsKept = false;
    // IPv4's IP_MTU_DISCOVER as an echo's options last set it (-1: as the system has it). Under
    // the lock.
    int fragmentMode = -1;
    int systemFragmentMode = -1; // the mode the socket came with, once read
    unsigned generation = 0;     // the process's fork generation that opened fd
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
    // An ICMP helper's channel (kind Helper): the helper's process, and whether its end was
    // told. Under the lock.
    int helperPid = -1;
    bool endTold = false;
    IcmpHandle *nextRetired = nullptr; // the next record of a helper that ended
};

// One call waiting for its answer, which whoever reads the socket writes into its buffer.
struct Waiter {
    icmp::Expectation expect;
    void *reply;
    DWORD replySize;
    bool v6 = false;           // the reply record is an ICMPV6_ECHO_REPLY
    std::int64_t sentNs = 0;   // wall clock, just before the request left
    std::int64_t latestNs = 0; // the last arrival that still counts
    bool done = false;
    bool filled = false; // the reply record was written from an answer
    // Its reader went on past the first look at the socket: when it stopped is read from the
    // clock. Else it stopped within a batch of reads of the call's start.
    bool readOn = false;
    DWORD count = 0;
    Waiter *next = nullptr;
    std::int64_t fineUs = -1; // the answer's round trip in microseconds, once filled
    std::int64_t timeoutNs = 0;
    // Through a helper: the request's number on the channel, and whether the helper has yet
    // to say which sequence it sent (until then nothing can answer the call).
    std::uint32_t tag = 0;
    bool awaitingSent = false;
    // On a shared socket, the call's own handle: closed, its call ends even while it reads for
    // the others.
    const std::atomic<bool> *handleClosed = nullptr;
};

// icmp_socket_linux.cpp: the factory in use, the handles open now, the adopted socket, the
// socket kept idle between handles, and the fork generation.

// The factory a test installed, or the system's.
IcmpSocketFactory &CurrentFactory();
bool IsSystemFactory(const IcmpSocketFactory *factory);
// The kernel's random numbers; false when it gives none.
bool NextRandom(std::uint32_t &v);
// The forks this process came through: a handle of an earlier generation shares its socket
// with the parent, and gets one of its own before its first echo here.
unsigned ForkGeneration();

// Sets a socket's options for its kind: false when the socket would time every echo out, or
// lose its errors.
bool Configure(int fd, IcmpSocketKind kind, std::uint16_t identifier, bool v6);
bool SetOption(int fd, int level, int name, const void *value, socklen_t size);
// Narrows a raw socket's filter to the sequences of the calls now waiting. Under the lock.
void Narrow(IcmpHandle &h);

// A new open handle on `fd`.
HANDLE NewHandle(int fd, IcmpSocketKind kind, std::uint16_t identifier, std::uint16_t sequence,
                 Clock::time_point lastRead, bool v6);
// Whether handles of `factory` are served from the socket the start-up adopted, of each family.
bool ServedByAdopted(const IcmpSocketFactory *factory);
bool ServedByAdopted6(const IcmpSocketFactory *factory);
// A handle of its own on the adopted socket of that family, or none when it cannot be
// configured.
HANDLE ServeAdopted(bool v6);
// Whether echoes of `factory` in that family go through an ICMP helper: one was started for it.
bool HelperChosen(const IcmpSocketFactory *factory, bool v6);
// A handle on the helper of that family, started (again, after one ended) when none is up;
// null when none can be, with errno: the helper's socket error, or why it could not start.
HANDLE ServeHelper(IcmpSocketFactory &factory, bool v6);
// Counts a call in; null when the handle is not open.
IcmpHandle *Enter(HANDLE handle);
// Counts a call out; the last one out of a closed handle frees it.
void Leave(IcmpHandle *h);
// Takes the handle out of the open ones and marks it closed; false when it was not open.
// `inUse` when calls are still inside it: the close is then counted in as one more, until it
// has woken them, and leaves with Leave. Else its record is kept for the next handle, with its
// socket when that can serve it, and `closeFd` is the socket left to close (-1: none).
bool MarkClosed(IcmpHandle *h, bool &inUse, int &closeFd);
// A handle on the idle socket of that family, or null when none is kept.
HANDLE TakeIdleHandle(bool v6);
// An inherited handle in a forked child: a socket of its own, and a fresh identifier, so that
// parent and child never read each other's answers. Under the handle's lock.
bool Renew(IcmpHandle &h);

// icmp_helper_linux.cpp

// A helper of that family started through `factory`, its hello read: its channel, process and
// identifier, or -1 with errno (its socket's error when it holds none).
int StartHelper(IcmpSocketFactory &factory, bool v6, int &pid, std::uint16_t &identifier);
// A helper's end: its channel closed, its process ended and reaped.
void EndHelper(int fd, int pid);
// The helper behind `sock` ended while serving it: every call on it fails from now on, and why
// is told once (on standard error and in the permission hint). Under the socket's lock.
void HelperGone(IcmpHandle &sock, bool reap);
// What the helper answered, read from its channel: Packet when `out` holds an arrival to judge,
// Mine when it answered `me`, Other for an answer that needs nothing more, Empty when nothing
// was waiting or the channel ended.
enum class HelperRead { Empty, Packet, Mine, Other };
// `lockHeld`: the caller holds the socket's lock.
HelperRead ReadHelper(IcmpHandle &sock, const Waiter *me, std::span<const std::uint8_t> &bytes,
                      IPAddr &from, icmp::Address6 &from6, int &hopLimit, int &trafficClass,
                      std::int64_t &arrivedNs, bool lockHeld = false);
// Why the last helper ended, for the hint; empty while none did.
std::string HelperEndReason();
// Whether a helper of the system's factory could not open its socket for want of permission.
bool HelperRefused();

// icmp_receive_linux.cpp

// A socket handed from an earlier handle, or idle between echoes, carries nothing into this
// echo. Under the lock.
void Discard(IcmpHandle &h);
// Reads the socket for all waiting calls until `me` is answered or its time is up.
void ReadFor(IcmpHandle &h, Waiter &me, Clock::time_point deadline);
// A pending error without a queued report would wake poll forever, and fail the next send.
void ClearPendingError(const IcmpHandle &h);

// Answers after their time: an echo that timed out is remembered (its socket, identifier,
// sequence, destination and time of sending) for up to kLateWindow, in a ring of kLateEntries
// shared by the process; an answer to it read later, by whichever call reads that socket next,
// is kept with its round trip until asked for once. No allocation per echo.
constexpr std::size_t kLateEntries = 64;
constexpr std::int64_t kLateWindowNs = 60LL * 1000 * 1000 * 1000;
// The number of the echo this thread sent last (0: none), and the next one's. Each number is
// unique in the process.
std::uint64_t NewEchoNumber();
// Remembers `me`, which timed out on `sock`, under `number`. Under the socket's lock.
void RememberTimedOut(const IcmpHandle &sock, const Waiter &me, std::uint64_t number);
// Whether echoes that timed out on `sock` still wait for their answers.
bool LateAwaited(const IcmpHandle &sock);
// The late answer to echo `number` in microseconds, once; -1 when there is none (yet).
std::int64_t TakeLateAnswer(std::uint64_t number);

// icmp_permission_linux.cpp

// Why no ICMP socket could be opened and how to allow it, on standard error, once a process.
void ExplainOnce(int datagramError, int rawError);

} // namespace win32::icmp_internal
