// The ICMP library of the system against a silent peer and an unreachable route, inside the
// network namespace that netns_windows.sh makes for this program (it passes the addresses).
#include "platform/win32/icmpapi.h"
#include "platform/win32/kernel32.h"
#include "tests/support/shared.h"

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

} // namespace
