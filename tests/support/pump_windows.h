#pragma once
// What the Windows suites and their input driver share on the system's own calls: a toolkit
// handle as the window it is, and the thread's messages run until a condition holds. Include
// after <windows.h>.
#include "platform/toolkit/toolkit.h"

#include <chrono>
#include <functional>

namespace windows_tests {

inline HWND H(toolkit::NativeHandle handle)
{
    return static_cast<HWND>(handle);
}

// Runs the thread's messages, through the program's own pump, until `done` holds or `ms` have
// passed.
inline bool PumpUntil(const std::function<bool()> &done, int ms = 2000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        toolkit::DoEvents();
        Sleep(1);
    }
    return true;
}

} // namespace windows_tests
