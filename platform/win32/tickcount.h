#pragma once
// The milliseconds since the system started, 64 bits wide, on a Windows older than Vista too:
// the threads library of the Windows build times its waits with GetTickCount64, which XP does
// not have. Plain C++: the widening of the 32-bit count is worked out here, the calls are in
// tickcount_windows.cpp.
#include <atomic>
#include <cstdint>

namespace win32 {

// The 32-bit count `now` widened past its wraps (every 49.7 days), given the widest count
// seen so far in `latest` (0 for none), which it updates. Right as long as it is called at
// least once every 24 days (half a wrap); safe from any thread.
std::uint64_t WidenTickCount(std::uint32_t now, std::atomic<std::uint64_t> &latest);

} // namespace win32
