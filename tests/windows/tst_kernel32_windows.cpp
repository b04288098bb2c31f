// The kernel32 layer over the system, and its seam.
#include "platform/win32/icmpapi.h"
#include "platform/win32/kernel32.h"
#include "tests/support/shared.h"

#include <array>
#include <atomic>
#include <thread>

namespace {

using namespace win32;

TEST(Kernel32Windows, TheLastErrorIsTheSystems)
{
    SetLastError(ERROR_INVALID_NETNAME);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_NETNAME);
    // A system call that fails writes the same value our layer reads.
    std::array<unsigned char, 278> buffer{};
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(IcmpSendEcho(INVALID_HANDLE_VALUE, 0x0100007F, "Echo This", 9, nullptr, buffer.data(),
                           buffer.size(), 255),
              0u);
    EXPECT_NE(GetLastError(), ERROR_SUCCESS);
}

// Creating and joining a thread are system calls that may rewrite the last error, so each
// thread sets and reads its own while the other holds its value; the waits are bare atomics.
TEST(Kernel32Windows, EachThreadHasItsOwnLastError)
{
    std::atomic<int> step{0};
    DWORD seenByThread = 0;
    std::thread other([&] {
        SetLastError(ERROR_INVALID_PARAMETER);
        step = 1;
        while (step.load() != 2) {
        }
        seenByThread = GetLastError();
    });
    while (step.load() != 1) {
    }
    SetLastError(ERROR_ACCESS_DENIED);
    DWORD seenByMain = GetLastError();
    step = 2;
    other.join();
    EXPECT_EQ(seenByMain, ERROR_ACCESS_DENIED);
    EXPECT_EQ(seenByThread, ERROR_INVALID_PARAMETER);
}

class ScriptedKernel32 final : public Kernel32Api
{
public:
    DWORD value = 4242;
    DWORD GetLastError() override { return value; }
    void SetLastError(DWORD error) override { value = error; }
    DWORD GetTickCount() override { return 0; }
};

TEST(Kernel32Windows, AFakeReplacesTheSystemUntilRemoved)
{
    ScriptedKernel32 fake;
    SetLastError(ERROR_ACCESS_DENIED);
    Kernel32Api *previous = InstallKernel32Api(&fake);
    EXPECT_EQ(GetLastError(), 4242u);
    SetLastError(ERROR_INVALID_NETNAME);
    EXPECT_EQ(fake.value, ERROR_INVALID_NETNAME);
    InstallKernel32Api(previous);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(InstallKernel32Api(nullptr), previous);
}

TEST(Kernel32Windows, MoveMemoryCopiesOverlappingRegions)
{
    char text[] = "abcdef";
    RtlMoveMemory(text + 1, text, 4);
    EXPECT_STREQ(text, "aabcdf");
}

} // namespace
