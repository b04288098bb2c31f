// The mouse pointer over the form's controls, the wait cursor, and the tooltips.
#include "platform/toolkit/waitcursor.h"
#include "platform/toolkit/winapi/backend.h"

#include <commctrl.h>

#include "platform/win32/late_windows.h"

namespace toolkit {

using namespace winapi;

namespace {

// The form's tooltip control, made on first need. The common controls library is found then:
// the program starts without it.
HWND ToolTips(FormCore &core)
{
    if (core.toolTips)
        return core.toolTips;
    static const auto initialise = win32::LateBound<BOOL WINAPI(const INITCOMMONCONTROLSEX *)>(
        "comctl32.dll", "InitCommonControlsEx");
    if (!initialise)
        return nullptr;
    const INITCOMMONCONTROLSEX classes{sizeof(INITCOMMONCONTROLSEX), ICC_BAR_CLASSES};
    if (!initialise(&classes))
        return nullptr;
    core.toolTips =
        CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                        WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX, CW_USEDEFAULT, CW_USEDEFAULT,
                        CW_USEDEFAULT, CW_USEDEFAULT, core.window, nullptr, Instance(), nullptr);
    return core.toolTips;
}

TOOLINFOW Tool(FormCore &core, HWND control)
{
    TOOLINFOW tool{};
    // The size the common controls of every version take, version 5 (XP's without a manifest)
    // included: it refuses the larger record of version 6.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = core.window;
    tool.uId = reinterpret_cast<UINT_PTR>(control);
    return tool;
}

// Hands the control's tip to the tooltip control, with the mouse's arrival that brought it: the
// tooltip control watches the control's own mouse messages from then on.
void AddToolTip(FormCore &core, HWND control, ControlEntry &entry)
{
    HWND tips = ToolTips(core);
    if (!tips)
        return;
    TOOLINFOW tool = Tool(core, control);
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.lpszText = entry.toolTip.data();
    if (!SendMessageW(tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool)))
        return;
    entry.toolTipAdded = true;
    POINT at{};
    GetCursorPos(&at);
    MSG arrival{};
    arrival.hwnd = control;
    arrival.message = WM_MOUSEMOVE;
    arrival.time = GetMessageTime();
    arrival.pt = at;
    ScreenToClient(control, &at);
    arrival.lParam = MAKELPARAM(at.x, at.y);
    SendMessageW(tips, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&arrival));
}

} // namespace

namespace winapi {

bool SetPointer(FormCore &core, HWND over, WORD hit)
{
    if (pointer::Waiting()) {
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
        return true;
    }
    auto it = core.controls.find(over);
    if (it == core.controls.end() || hit != HTCLIENT)
        return false;
    ControlEntry &entry = it->second;
    if (!entry.toolTip.empty() && !entry.toolTipAdded)
        AddToolTip(core, over, entry);
    if (!entry.pointer)
        return false;
    SetCursor(LoadCursorW(nullptr, entry.pointer));
    return true;
}

void DropToolTip(FormCore &core, HWND control)
{
    auto it = core.controls.find(control);
    if (it == core.controls.end() || !it->second.toolTipAdded || !core.toolTips)
        return;
    TOOLINFOW tool = Tool(core, control);
    SendMessageW(core.toolTips, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
    it->second.toolTipAdded = false;
}

} // namespace winapi

void pointer::ShowWait(bool shown)
{
    // The thread holds its windows meanwhile, so no WM_SETCURSOR would put it up; set at once.
    if (shown) {
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)));
        return;
    }
    // Back to what the window under the mouse shows, as the system asks it on the next move.
    POINT at{};
    HWND under = GetCursorPos(&at) ? WindowFromPoint(at) : nullptr;
    if (under && GetWindowThreadProcessId(under, nullptr) == GetCurrentThreadId()) {
        const LRESULT hit = SendMessageW(under, WM_NCHITTEST, 0, MAKELPARAM(at.x, at.y));
        SendMessageW(under, WM_SETCURSOR, WPARAM(under), MAKELPARAM(WORD(hit), WM_MOUSEMOVE));
    } else {
        SetCursor(LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
    }
}

} // namespace toolkit
