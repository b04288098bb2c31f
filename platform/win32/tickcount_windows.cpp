// GetTickCount64 for the threads library, on every Windows the program supports: the
// library's timed waits call it through its import slot, and a slot defined here takes the
// place of the import, so that the loader of XP, which has no GetTickCount64, starts the
// program. Vista and later answer with their own call; older systems with GetTickCount
// widened past its wraps.
#include "platform/win32/tickcount.h"

// Last: its macros would rewrite our own names above.
#include <windows.h>

#include "platform/win32/late_windows.h"

namespace {

using Function = ULONGLONG WINAPI();

// Plain atomics, never a function's static: the guard of one waits through the threads
// library, which may call this again. Looking up twice does no harm.
std::atomic<Function *> systemCall{nullptr};
std::atomic<bool> looked{false};
std::atomic<std::uint64_t> latest{0};

ULONGLONG WINAPI TickCount64()
{
    if (!looked.load(std::memory_order_acquire)) {
        systemCall.store(win32::LateBound<Function>("kernel32.dll", "GetTickCount64"));
        looked.store(true, std::memory_order_release);
    }
    if (Function *system = systemCall.load())
        return system();
    return win32::WidenTickCount(::GetTickCount(), latest);
}

} // namespace

// The import slot's own name (`__imp__GetTickCount64@0`), through which the library calls.
extern "C" ULONGLONG(WINAPI *const qp_GetTickCount64Slot)() __asm__("__imp__GetTickCount64@0") =
    TickCount64;
