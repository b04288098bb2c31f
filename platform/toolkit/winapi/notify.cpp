// Notifications on Windows: while they are on, an icon of the window in the notification area
// whose tooltip reads the host and its state; a balloon from it at each change, and the
// taskbar button flashed until the window is next active when it is not. shell32 is found on
// the first call, so the program starts without it.
#include "platform/toolkit/notify.h"
#include "platform/toolkit/toolkit.h"
#include "platform/toolkit/winapi/backend.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <utility>

// Last: its macros would rewrite our own names above.
#include <windows.h>

#include <shellapi.h>

#include "platform/win32/late_windows.h"

namespace toolkit {
namespace {

using winapi::TrayCall;

constexpr UINT kIconId = 1;
constexpr UINT kBalloonMs = 10000;

// `text` into a fixed field of `room` units, cut to fit, ended by a zero.
void Put(WCHAR *to, std::size_t room, const qp::Text &text)
{
    const std::size_t n = std::min(room - 1, text.size());
    std::memcpy(to, text.data(), n * sizeof(WCHAR));
    to[n] = 0;
}

// The record of the window's icon; XP's size, which knows balloons.
NOTIFYICONDATAW Record(HWND window, UINT flags)
{
    NOTIFYICONDATAW d{};
    d.cbSize = NOTIFYICONDATAW_V2_SIZE;
    d.hWnd = window;
    d.uID = kIconId;
    d.uFlags = flags;
    return d;
}

TrayCall &InstalledTray()
{
    static TrayCall installed;
    return installed;
}

bool Tray(DWORD message, NOTIFYICONDATAW &record)
{
    if (const TrayCall &call = InstalledTray())
        return call(message, record);
    static auto *notify =
        win32::LateBound<decltype(::Shell_NotifyIconW)>("shell32.dll", "Shell_NotifyIconW");
    return notify && notify(message, &record);
}

// The program's icon at the notification area's size, from its resources: the window is given
// its own only after its first frame, and notifications may be on from the start.
HICON ProgramIcon()
{
    return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), L"ICON_ICO", IMAGE_ICON,
                                         GetSystemMetrics(SM_CXSMICON),
                                         GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
}

class TrayNotify final : public NotifyService
{
public:
    void SetOn(Form &form, bool on, const qp::Text &tip) override
    {
        const HWND window = static_cast<HWND>(form.Native());
        if (!on) {
            const auto at = shown_.find(window);
            if (at != shown_.end()) {
                NOTIFYICONDATAW d = Record(window, 0);
                Tray(NIM_DELETE, d);
                if (at->second)
                    DestroyIcon(at->second);
                shown_.erase(at);
            }
            return;
        }
        if (shown_.count(window) != 0) {
            SetTip(form, tip);
            return;
        }
        NOTIFYICONDATAW d = Record(window, NIF_ICON | NIF_TIP);
        const HICON own = ProgramIcon();
        // The system's application icon (IDI_APPLICATION) should the program have none.
        d.hIcon = own ? own : LoadIconW(nullptr, MAKEINTRESOURCEW(32512));
        Put(d.szTip, sizeof d.szTip / sizeof d.szTip[0], tip);
        if (Tray(NIM_ADD, d))
            shown_.emplace(window, own);
        else if (own)
            DestroyIcon(own);
    }

    void SetTip(Form &form, const qp::Text &tip) override
    {
        const HWND window = static_cast<HWND>(form.Native());
        if (shown_.count(window) == 0)
            return;
        NOTIFYICONDATAW d = Record(window, NIF_TIP);
        Put(d.szTip, sizeof d.szTip / sizeof d.szTip[0], tip);
        Tray(NIM_MODIFY, d);
    }

    void Tell(Form &form, NoticeKind kind, const qp::Text &summary, const qp::Text &body) override
    {
        const HWND window = static_cast<HWND>(form.Native());
        if (shown_.count(window) != 0) {
            NOTIFYICONDATAW d = Record(window, NIF_INFO);
            Put(d.szInfoTitle, sizeof d.szInfoTitle / sizeof d.szInfoTitle[0], summary);
            Put(d.szInfo, sizeof d.szInfo / sizeof d.szInfo[0], body);
            d.uTimeout = kBalloonMs;
            // The balloon's icon: a warning that the host is down, news that it is back.
            d.dwInfoFlags = kind == NoticeKind::Down ? NIIF_WARNING : NIIF_INFO;
            Tray(NIM_MODIFY, d);
        }
        if (GetForegroundWindow() != window) {
            FLASHWINFO flash{};
            flash.cbSize = sizeof flash;
            flash.hwnd = window;
            flash.dwFlags = FLASHW_TRAY | FLASHW_TIMERNOFG;
            FlashWindowEx(&flash);
        }
    }

private:
    std::map<HWND, HICON> shown_; // each window with an icon there, and the icon loaded for it
};

} // namespace

void winapi::InstallTrayCall(TrayCall call)
{
    InstalledTray() = std::move(call);
}

NotifyService &SystemNotifyService()
{
    static TrayNotify real;
    return real;
}

} // namespace toolkit
