#pragma once
// What the winapi backend's files share: the form's own record of its controls and timers, the
// program's font, text at the W functions' edge, and the guard every callback runs inside.
#include "platform/toolkit/toolkit.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Last: its macros would rewrite the toolkit's own names above.
#include <windows.h>

#include <shellapi.h>

namespace toolkit {
// The real message box, for a test that makes its forms without an Application.
void InstallWin32MessageBox();
} // namespace toolkit

namespace toolkit::winapi {

// The notification area's call (Shell_NotifyIconW, found on its first use), which a test replaces
// to read each record the notifications give it; an empty one puts the system's back.
using TrayCall = std::function<bool(DWORD message, const NOTIFYICONDATAW &record)>;
void InstallTrayCall(TrayCall call);

// A twip is 1/1440 of a logical inch: `twips` in whole pixels at `dpi` dots to the logical inch
// (96 makes 15 twips to the pixel), rounded to the nearest.
inline int PixelsAt(int twips, int dpi)
{
    return MulDiv(twips, dpi, 1440);
}

// The screen's dots to the logical inch, as the system lays every program out that says it
// draws at that DPI itself (the manifest does): 96, 120, 144, 192 ...
int ScreenDpi();
// For a test: the DPI the forms made from now on are laid out at; 0 puts back the system's.
// Gives the one before (0 for the system's).
int InstallScreenDpi(int dpi);

inline int Pixels(int twips)
{
    return PixelsAt(twips, ScreenDpi());
}

// A length in pixels as twips, the window code's own unit.
inline float TwipsOf(int pixels)
{
    return float(pixels) * 1440.0f / float(ScreenDpi());
}

inline COLORREF Colour(Rgb c)
{
    return RGB(c.red, c.green, c.blue);
}

// qp::Text is UTF-16 and so is wchar_t here: the W functions take it as it is.
inline const wchar_t *Wide(const qp::Text &text)
{
    static_assert(sizeof(wchar_t) == sizeof(char16_t));
    return reinterpret_cast<const wchar_t *>(text.data());
}

qp::Text WindowText(HWND window);

// What the form does for one of its controls: the notifications it passes on, the colours it
// answers WM_CTLCOLOR* with.
struct ControlEntry {
    std::function<void(WORD code)> command;
    std::optional<COLORREF> text;
    HBRUSH background = nullptr; // nullptr: the form's own, the text drawn transparent
    LPCWSTR pointer = nullptr;   // a system cursor; nullptr: the control's class cursor
    std::wstring toolTip;        // empty: none
    bool toolTipAdded = false;   // handed to the form's tooltip control
};

struct TimerState {
    Timer *owner = nullptr; // cleared when the timer goes
    bool ticking = false;
};

struct FormCore {
    HWND window = nullptr;
    DWORD style = 0;
    // A resizable form's least frame size, and what it tells when its client area is sized.
    POINT leastFrame{0, 0};
    std::function<void()> resized;
    HBRUSH background = nullptr;
    COLORREF backgroundColour = 0;
    std::map<HWND, ControlEntry> controls;
    std::map<UINT_PTR, std::shared_ptr<TimerState>> timers;
    // The workers' mailboxes by number: what each runs when a job's result waits (kWorkDone).
    std::map<UINT_PTR, std::function<void()>> mailboxes;
    std::vector<HGDIOBJ> owned; // freed with the form
    int nextId = 100;           // clear of IDOK and IDCANCEL
    HICON bigIcon = nullptr, smallIcon = nullptr;
    // Pictures still to be read, each with the control that shows it: read once the first
    // frame is out, since decoding them would only hold the window up.
    std::vector<std::pair<HWND, std::wstring>> pictures;
    bool shown = false;
    // The tooltip control, made when the mouse first reaches a control with a tip: it needs the
    // common controls library, which the program starts without.
    HWND toolTips = nullptr;
    // A form with an owner hides when closed; the program's main form ends the program.
    bool hasOwner = false;
    std::vector<std::pair<UINT, Handler>> shortcuts; // virtual keys
    Handler closing;                                 // the form's Closing
};

// The virtual key of one of the toolkit's keys, with these bits for a key that Ctrl, or Shift,
// is held for.
inline constexpr UINT kWithControl = 0x10000, kWithShift = 0x20000;
inline UINT VirtualKey(Key key)
{
    static constexpr UINT kKeys[] = {VK_ESCAPE, VK_F1,   VK_F2,    VK_F3,   VK_F4,  VK_F5,
                                     VK_F6,     VK_F7,   VK_F8,    VK_F9,   VK_F10, VK_F11,
                                     VK_F12,    VK_LEFT, VK_RIGHT, VK_HOME, VK_END};
    if (key == Key::CtrlS)
        return kWithControl | 'S';
    if (key == Key::CtrlShiftS)
        return kWithControl | kWithShift | 'S';
    if (key == Key::CtrlShiftP)
        return kWithControl | kWithShift | 'P';
    static constexpr UINT kChartKeys[] = {VK_PRIOR, VK_NEXT, VK_ADD, VK_SUBTRACT};
    if (key >= Key::PageUp)
        return kChartKeys[int(key) - int(Key::PageUp)];
    return kKeys[int(key)];
}

// What the form answers WM_SETCURSOR with for the control `over`; false: the system's own.
bool SetPointer(FormCore &core, HWND over, WORD hit);

// Takes the control's tool off the form's tooltip control, before the control goes.
void DropToolTip(FormCore &core, HWND control);

// Posted to a form to read its waiting pictures.
constexpr UINT kReadPictures = WM_APP + 1;

// Posted to a form by a worker's thread: a result waits for the mailbox numbered in wParam.
constexpr UINT kWorkDone = WM_APP + 2;

// Reads the form's waiting pictures into their controls.
void ReadPictures(FormCore &core);

// OLE for the picture loader, started on first use on the form's thread; ended by the
// Application.
bool StartOle();
void EndOle();

// The record of the form `window`, or nullptr for any other window.
FormCore *CoreOf(HWND window);

// A child control of `form`, in the program's font; its id is the form's next one. Without
// `visible` it starts hidden, rather than shown and hidden again.
HWND CreateControl(Form &form, const wchar_t *windowClass, const qp::Text &text, DWORD style,
                   Twips where, DWORD exStyle = 0, bool visible = true);

// The program's font at ScreenDpi().
HFONT ProgramFont();
HINSTANCE Instance();

// A resource path as the window code names it (":/quintarel-ping/banner.jpg") as the name of
// the resource it is built into ("BANNER_JPG").
std::wstring ResourceName(const qp::Text &path);

// Runs `body` so that nothing it throws reaches the system's frames, which MinGW's i686
// unwinding cannot cross: a failure goes to the toolkit's handler guard.
template <class Body, class Result> Result Guarded(Body &&body, Result fallback) noexcept
{
    try {
        return body();
    } catch (...) {
        std::exception_ptr failure = std::current_exception();
        try {
            Raise([&] { std::rethrow_exception(failure); });
        } catch (...) { // the box itself failed: nothing left to tell it with
        }
        return fallback;
    }
}

// Hands each waiting message to its window, through the dialog manager for our forms.
bool PumpOne(const MSG &message);

} // namespace toolkit::winapi
