#include "platform/win32/user32_linux.h"

#include <mutex>
#include <unordered_map>

namespace win32 {
namespace {

std::mutex windowsLock;
std::unordered_map<HWND, WindowProcedure *> windows;
std::uintptr_t nextHandle = 0x10000;
// Below the range of registered windows, so it can never name one.
const HWND desktopWindow = reinterpret_cast<HWND>(std::uintptr_t{0x0010});

WindowProcedure *Find(HWND hWnd)
{
    std::lock_guard lock(windowsLock);
    auto it = windows.find(hWnd);
    return it == windows.end() ? nullptr : it->second;
}

class LinuxUser32 final : public User32Api
{
public:
    LRESULT SendMessageA(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        WindowProcedure *window = Find(hWnd);
        return window ? window->HandleMessage(message, wParam, lParam) : 0;
    }

    HWND GetDesktopWindow() override { return desktopWindow; }
};

} // namespace

User32Api &SystemUser32()
{
    static LinuxUser32 system;
    return system;
}

HWND RegisterWindow(WindowProcedure *window)
{
    std::lock_guard lock(windowsLock);
    // Handles are numbers, not addresses, so a stale one never reaches freed memory.
    auto hWnd = reinterpret_cast<HWND>(nextHandle);
    nextHandle += 4;
    windows.emplace(hWnd, window);
    return hWnd;
}

void UnregisterWindow(HWND hWnd)
{
    std::lock_guard lock(windowsLock);
    windows.erase(hWnd);
}

} // namespace win32
