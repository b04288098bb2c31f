#include "platform/win32/user32.h"
#include "platform/seam.h"

namespace win32 {

// The system's own, from user32_linux.cpp or user32_windows.cpp.
User32Api &SystemUser32();

namespace {

Seam<User32Api> user32(SystemUser32());

} // namespace

LRESULT SendMessageA(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return user32->SendMessageA(hWnd, message, wParam, lParam);
}

HWND GetDesktopWindow()
{
    return user32->GetDesktopWindow();
}

User32Api *InstallUser32Api(User32Api *api)
{
    return user32.Install(api);
}

} // namespace win32
