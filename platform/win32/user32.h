#pragma once
// The few window messages this program sends, delivered to windows of the toolkit adaptor.
#include "platform/win32/types.h"

#include <cstdint>

namespace win32 {

using HWND = void *;
using UINT = std::uint32_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

inline constexpr UINT WM_VSCROLL = 0x0115;
inline constexpr UINT LB_SETTABSTOPS = 0x0192;
inline constexpr WPARAM SB_BOTTOM = 7;
inline constexpr LRESULT LB_ERR = -1;

// 0 for a handle that names no window.
LRESULT SendMessageA(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// The handle of the desktop, the owner for requests that belong to no window of this program.
// It names no window of the toolkit, so messages sent to it are answered with 0.
HWND GetDesktopWindow();

class User32Api
{
public:
    virtual ~User32Api() = default;
    virtual LRESULT SendMessageA(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual HWND GetDesktopWindow() = 0;
};

User32Api *InstallUser32Api(User32Api *api);

} // namespace win32
