// GetTickCount64 on every Windows the program supports: the threads library calls it through
// its import slot, which the program's own stand-in fills.
#include "platform/win32/tickcount.h"
#include "tests/support/shared.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

// Last: its macros would rewrite our own names above.
#include <windows.h>

// The import slot through which the threads library calls GetTickCount64 (not declared for
// XP, which lacks the call).
extern "C" ULONGLONG(WINAPI *const qp_TickCount64Import)() __asm__("__imp__GetTickCount64@0");

namespace {

// On a system without GetTickCount64 the 32-bit count is widened past its wraps, and never
// goes back when a thread reads the count a little after another.
TEST(TickCountWindows, TheTickCountIsWidenedPastItsWraps)
{
    struct Row {
        const char *name;
        std::uint64_t latest;
        std::uint32_t now;
        std::uint64_t answer;
        std::uint64_t latestAfter;
    };
    const Row rows[] = {
        {"the first call", 0, 1000, 1000, 1000},
        {"the first call after 30 days up", 0, 0xA0000000, 0xA0000000, 0xA0000000},
        {"later in the same round", 0x100001000, 0x2000, 0x100002000, 0x100002000},
        {"the same count again", 0x100002000, 0x2000, 0x100002000, 0x100002000},
        {"across a wrap", 0xFFFFFF00, 0x100, 0x100000100, 0x100000100},
        {"across the second wrap", 0x1FFFFFFF0, 5, 0x200000005, 0x200000005},
        {"a thread a little behind", 0x100002000, 0x1FF0, 0x100002000, 0x100002000},
        {"behind, just past a wrap", 0x100000005, 0xFFFFFFF0, 0x100000005, 0x100000005},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::atomic<std::uint64_t> latest{row.latest};
        EXPECT_EQ(win32::WidenTickCount(row.now, latest), row.answer);
        EXPECT_EQ(latest.load(), row.latestAfter);
    }
}

// The program's own slot stands in for the import, answers the system's count where there is
// one, and the threads library's timed waits, which read it, still time out when they should.
TEST(TickCountWindows, TheTickCountImportIsOursAndKeepsTime)
{
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    ASSERT_NE(kernel, nullptr);
    const auto system = reinterpret_cast<void (*)()>(GetProcAddress(kernel, "GetTickCount64"));
    EXPECT_NE(reinterpret_cast<void (*)()>(qp_TickCount64Import), system);
    const DWORD before = GetTickCount();
    const ULONGLONG ours = qp_TickCount64Import();
    const DWORD after = GetTickCount();
    EXPECT_GE(DWORD(ours) - before, 0u);
    EXPECT_LE(DWORD(ours) - before, after - before);

    std::mutex m;
    std::condition_variable never;
    std::unique_lock<std::mutex> lock(m);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(never.wait_for(lock, std::chrono::milliseconds(60)), std::cv_status::timeout);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(50));
    EXPECT_LT(waited, std::chrono::seconds(5));
}

} // namespace
