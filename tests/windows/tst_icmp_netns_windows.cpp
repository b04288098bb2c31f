// The ICMP library of the system against a silent peer and an unreachable route, inside the
// network namespace that netns_windows.sh makes for this program (it passes the addresses).
#include "platform/win32/icmpapi.h"
#include "platform/win32/kernel32.h"
#include "tests/support/shared.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace win32;

constexpr DWORD kReplySize = 278;
constexpr DWORD kTimeoutMs = 255;

// The address the harness put in `variable`, in network byte order; false when not given.
bool AddressFrom(const char *variable, IPAddr &address)
{
    const char *text = std::getenv(variable);
    unsigned a, b, c, d;
    char end;
    if (!text || std::sscanf(text, "%u.%u.%u.%u%c", &a, &b, &c, &d, &end) != 4 || a > 255 ||
        b > 255 || c > 255 || d > 255)
        return false;
    std::array<BYTE, 4> bytes = {BYTE(a), BYTE(b), BYTE(c), BYTE(d)};
    std::memcpy(&address, bytes.data(), 4);
    return true;
}

struct Echo {
    DWORD count = 0;
    LONG status = 0;
    DWORD lastError = 0;
    std::chrono::milliseconds took{0};
};

Echo SendOne(IPAddr destination)
{
    Echo echo;
    HANDLE handle = IcmpCreateFile();
    EXPECT_NE(handle, INVALID_HANDLE_VALUE);
    std::array<unsigned char, kReplySize> buffer{};
    auto start = std::chrono::steady_clock::now();
    SetLastError(ERROR_SUCCESS);
    echo.count = IcmpSendEcho(handle, destination, "Echo This", 9, nullptr, buffer.data(),
                              kReplySize, kTimeoutMs);
    echo.lastError = GetLastError();
    echo.took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    std::memcpy(&echo.status, buffer.data() + offsetof(ICMP_ECHO_REPLY, Status), 4);
    IcmpCloseHandle(handle);
    return echo;
}

TEST(IcmpNetnsWindows, ASilentPeerTimesOutAfterTheEchosWait)
{
    IPAddr peer;
    ASSERT_TRUE(AddressFrom("QP_SILENT_PEER", peer)) << "run through netns_windows.sh";
    Echo echo = SendOne(peer);
    EXPECT_EQ(echo.count, 0u);
    EXPECT_EQ(echo.status, IP_REQ_TIMED_OUT) << "last error " << echo.lastError;
    // It waited for its time-out, and not much longer: the window is blocked meanwhile.
    EXPECT_GE(echo.took.count(), 200) << "gave up before its time-out";
    EXPECT_LT(echo.took.count(), 2000);
    std::printf("silent peer: status %ld after %lld ms\n", long(echo.status),
                static_cast<long long>(echo.took.count()));
}

TEST(IcmpNetnsWindows, AnUnreachableRouteIsHostUnreachable)
{
    IPAddr target;
    ASSERT_TRUE(AddressFrom("QP_UNREACHABLE", target)) << "run through netns_windows.sh";
    Echo echo = SendOne(target);
    EXPECT_EQ(echo.count, 0u);
    EXPECT_EQ(echo.status, IP_DEST_HOST_UNREACHABLE) << "last error " << echo.lastError;
    EXPECT_LT(echo.took.count(), 2000);
    std::printf("unreachable route: status %ld after %lld ms\n", long(echo.status),
                static_cast<long long>(echo.took.count()));
}

// A probe's options through the system's library to a target behind a router whose next link
// has an MTU of 1000. What the library does with each is printed; the TTL is checked. Wine 8
// leaves don't-fragment to Linux's default: it sets DF whatever the flag says, so the first echo
// larger than the link reads "packet too big" and later ones are fragmented by Wine's own
// socket, with or without IP_FLAG_DF. Those rows are shown, not checked.
TEST(IcmpNetnsWindows, ProbeOptionsThroughARouter)
{
    IPAddr target;
    ASSERT_TRUE(AddressFrom("QP_BEHIND_ROUTER", target)) << "run through netns_windows.sh";
    struct Row {
        const char *name;
        WORD size;
        BYTE ttl, flags;
        LONG status;
        bool checked;
    };
    const Row rows[] = {
        {"size 9", 9, 0, 0, IP_SUCCESS, true},
        {"size 1400", 1400, 0, 0, IP_SUCCESS, false},
        {"size 2000", 2000, 0, 0, IP_SUCCESS, false},
        {"size 2000, don't fragment", 2000, 0, 0x02, IP_PACKET_TOO_BIG, false},
        {"ttl 1", 9, 1, 0, IP_TTL_EXPIRED_TRANSIT, true},
        {"ttl 2", 9, 2, 0, IP_SUCCESS, true},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        HANDLE handle = IcmpCreateFile();
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        std::string request(r.size, 'p');
        std::string buffer(sizeof(ICMP_ECHO_REPLY) + std::max<std::size_t>(250, r.size + 8u), 0);
        IP_OPTION_INFORMATION options{};
        options.Ttl = r.ttl;
        options.Flags = r.flags;
        SetLastError(ERROR_SUCCESS);
        DWORD count = IcmpSendEcho(handle, target, request.data(), r.size, &options, buffer.data(),
                                   DWORD(buffer.size()), 1000);
        DWORD lastError = GetLastError();
        IcmpCloseHandle(handle);
        LONG status;
        std::memcpy(&status, buffer.data() + offsetof(ICMP_ECHO_REPLY, Status), 4);
        std::printf("%s: count %lu, status %ld, last error %lu (Windows gives %ld)\n", r.name,
                    static_cast<unsigned long>(count), long(status),
                    static_cast<unsigned long>(lastError), long(r.status));
        if (r.checked) {
            EXPECT_EQ(status, r.status) << "last error " << lastError;
            // An ICMP error about the echo is a reply too, as Windows counts it.
            EXPECT_EQ(count, 1u);
        }
    }
}

} // namespace
