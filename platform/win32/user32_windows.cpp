/*
 * Hands the program's window messages to the real user32 unchanged, after checking at compile time
 * that the numbers declared in user32.h are the system's.
 */
#include "platform/win32/user32.h"

namespace {
// Taken before windows.h, whose macros would put a bare number after the win32:: here.
constexpr win32::UINT kVerticalScroll = win32::WM_VSCROLL;
constexpr win32::UINT kSetTabStops = win32::LB_SETTABSTOPS;
constexpr win32::WPARAM kScrollToBottom = win32::SB_BOTTOM;
constexpr win32::LRESULT kListError = win32::LB_ERR;
} // namespace

// Last: its macros would rewrite our own names above.
#include <windows.h>

static_assert(kVerticalScroll == WM_VSCROLL);
static_assert(kSetTabStops == LB_SETTABSTOPS);
static_assert(kScrollToBottom == SB_BOTTOM);
static_assert(kListError == LB_ERR);
// Equal sizes let handles, parameters and results pass through without losing bits, in 32-bit and
// 64-bit builds alike.
static_assert(sizeof(win32::WPARAM) == sizeof(WPARAM));
static_assert(sizeof(win32::LPARAM) == sizeof(LPARAM));
static_assert(sizeof(win32::LRESULT) == sizeof(LRESULT));
static_assert(sizeof(win32::HWND) == sizeof(HWND));

namespace win32 {
namespace {

class WindowsUser32 final : public User32Api
{
public:
    LRESULT SendMessageA(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        return ::SendMessageA(static_cast<::HWND>(hWnd), message, wParam, lParam);
    }
    HWND GetDesktopWindow() override { return ::GetDesktopWindow(); }
};

} // namespace

User32Api &SystemUser32()
{
    static WindowsUser32 system;
    return system;
}

} // namespace win32
