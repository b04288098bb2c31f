// Input through Win32: the mouse and key messages a native control receives, sent to it, and
// clicks with time stamps through SendInput, where the system tells double-clicks apart.
#include "tests/support/drive.h"

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Last: its macros would rewrite the toolkit's own names above.
#include <windows.h>

#include <commctrl.h>

#include "tests/support/pump_windows.h"

namespace drive {

namespace {
using windows_tests::H;
using windows_tests::PumpUntil;

// The middle of the control's client area, where a click lands.
LPARAM Middle(HWND control)
{
    RECT r{};
    GetClientRect(control, &r);
    // A client rectangle starts at 0, 0, so right and bottom are its size: 200 by 30 gives the
    // point 100, 15.
    return MAKELPARAM(r.right / 2, r.bottom / 2);
}

// Builds one key event for SendInput. The virtual key decides which key it is; the scan code goes
// along for code that reads it from the message.
INPUT Key(WORD vk, bool up)
{
    INPUT in{};
    in.type = INPUT_KEYBOARD;
    in.ki.wVk = vk;
    in.ki.wScan = WORD(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
    in.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
    return in;
}

// Processes events until the thread's input queue has stayed empty for a while.
void PumpInput()
{
    // Input from SendInput reaches the queue a little later, so one empty look proves nothing. It
    // takes 20 in a row, and any input seen starts the count again.
    int quiet = 0;
    PumpUntil(
        [&] {
            // GetQueueStatus reports input that is waiting and input that came since the last
            // call; zero means neither.
            quiet = GetQueueStatus(QS_INPUT) == 0 ? quiet + 1 : 0;
            return quiet >= 20;
        },
        5000);
}

// Carries the form into the window enumeration and the tooltip window back out, through the
// callback's one parameter.
struct ToolTipsLook {
    HWND form, found;
};

// Takes the first visible tooltip window owned by the form, so that a tip of another form is not
// mistaken for it. FALSE ends the enumeration, TRUE goes on to the next window.
BOOL CALLBACK LookForToolTips(HWND window, LPARAM data)
{
    auto *look = reinterpret_cast<ToolTipsLook *>(data);
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    if (std::wstring(name) == TOOLTIPS_CLASSW && GetWindow(window, GW_OWNER) == look->form &&
        IsWindowVisible(window)) {
        look->found = window;
        return FALSE;
    }
    return TRUE;
}

// The form's tooltip control, when it shows.
HWND ShownToolTips(HWND form)
{
    ToolTipsLook look{form, nullptr};
    // Looks only at windows of the calling thread, so this has to run on the thread that made the
    // form.
    EnumThreadWindows(GetCurrentThreadId(), LookForToolTips, reinterpret_cast<LPARAM>(&look));
    return look.found;
}

// The context menu that is open on this thread, with what to do with it once it shows.
struct MenuVisit {
    std::function<void(HWND menuWindow, HMENU menu)> act;
    // Set before `act` runs, so that a later tick does not visit the same menu twice.
    bool opened = false;
    // A timer without a window is known only by the id SetTimer returned, which KillTimer needs.
    UINT_PTR timer = 0;
};
// A timer callback gets no data of its own, so it finds its visit here. It points to a local of
// WithMenu and is null outside that call; only one visit can be under way at a time.
MenuVisit *visit = nullptr;

// "#32768" is the window class the system gives to menus. `found` is the address of the caller's
// HWND, left as it was when no menu shows.
BOOL CALLBACK LookForMenu(HWND window, LPARAM found)
{
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    if (std::wstring(name) == L"#32768" && IsWindowVisible(window)) {
        *reinterpret_cast<HWND *>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// Runs inside the menu's own loop, which still dispatches the thread's timers.
void CALLBACK VisitMenu(HWND, UINT, UINT_PTR, DWORD)
{
    // The timer repeats, so a tick that comes before the menu shows just returns and the next one
    // looks again.
    if (!visit || visit->opened)
        return;
    HWND menuWindow = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), LookForMenu, reinterpret_cast<LPARAM>(&menuWindow));
    if (!menuWindow)
        return;
    HMENU menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
    if (!menu)
        return;
    visit->opened = true;
    KillTimer(nullptr, visit->timer);
    visit->act(menuWindow, menu);
}

// Opens the list's context menu as the Menu key does and hands the open menu to `act`; false
// when no menu opened.
bool WithMenu(toolkit::Control &list, const std::function<void(HWND, HMENU)> &act)
{
    // Unlike its Qt counterpart, this does not close the menu. `act` has to post a key that ends
    // it, Escape or Enter, or SendMessageW below does not return.
    MenuVisit here{act};
    visit = &here;
    // Started before the menu is asked for, since the call that opens it comes back only after the
    // menu has closed.
    here.timer = SetTimer(nullptr, 0, 10, VisitMenu);
    HWND h = H(list.Native());
    // A position of -1 marks a request from the keyboard and not from the mouse.
    SendMessageW(h, WM_CONTEXTMENU, WPARAM(h), LPARAM(-1));
    // Needed when no menu opened; after a visit the timer has already been stopped.
    KillTimer(nullptr, here.timer);
    // Cleared before events are processed, because KillTimer leaves timer messages already in the
    // queue; such a tick now finds no visit.
    visit = nullptr;
    ProcessEvents();
    return here.opened;
}

// The item's place in the menu, by its caption as added (a shortcut's text after a tab aside).
int ItemCalled(HMENU menu, const qp::Text &caption)
{
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        // Up to 255 characters are read, and the zero fill leaves a separator with an empty text,
        // which never matches.
        wchar_t text[256] = {};
        GetMenuStringW(menu, UINT(i), text, 256, MF_BYPOSITION);
        std::u16string shown(reinterpret_cast<const char16_t *>(text));
        // "Copy\tCtrl+C" becomes "Copy". Without a tab, find gives npos and substr keeps the whole
        // text.
        shown = shown.substr(0, shown.find(u'\t'));
        if (!shown.empty() && shown == caption.Units())
            return i;
    }
    return -1;
}

// Posted, since the menu's loop takes its keys from the thread's queue; they act only after the
// visit has returned.
void PressKey(HWND window, WORD vk)
{
    // The message holds the scan code from bit 16 and a repeat count of 1 in the low bits. The
    // key-up adds bits 30 and 31, for a key that was down and is released: Escape, scan code 1,
    // gives 0x00010001 and then 0xC0010001.
    const LPARAM scan = LPARAM(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
    PostMessageW(window, WM_KEYDOWN, vk, scan | 1);
    PostMessageW(window, WM_KEYUP, vk, scan | 1 | (LPARAM(3) << 30));
}

} // namespace

bool ChooseMenuItem(toolkit::Control &list, const qp::Text &caption)
{
    bool found = false;
    WithMenu(list, [&](HWND menuWindow, HMENU menu) {
        const int at = ItemCalled(menu, caption);
        if (at < 0) {
            // Without a match the menu still has to be ended.
            PressKey(menuWindow, VK_ESCAPE);
            return;
        }
        found = true;
        // Down to it from the top, over the separators, and Enter, as the keyboard chooses it.
        for (int i = 0; i <= at; ++i)
            if (!(GetMenuState(menu, UINT(i), MF_BYPOSITION) & MF_SEPARATOR))
                PressKey(menuWindow, VK_DOWN);
        // For an item, a separator and the item wanted, `at` is 2: positions 0 and 2 each post a
        // Down, and this Enter takes the second item.
        PressKey(menuWindow, VK_RETURN);
    });
    return found;
}

std::vector<qp::Text> MenuCaptions(toolkit::Control &list)
{
    std::vector<qp::Text> captions;
    WithMenu(list, [&](HWND menuWindow, HMENU menu) {
        const int count = GetMenuItemCount(menu);
        for (int i = 0; i < count; ++i) {
            if (GetMenuState(menu, UINT(i), MF_BYPOSITION) & MF_SEPARATOR)
                continue;
            wchar_t text[256] = {};
            GetMenuStringW(menu, UINT(i), text, 256, MF_BYPOSITION);
            // The shortcut after the tab is kept here, while ItemCalled cuts it off.
            captions.push_back(qp::Text(reinterpret_cast<const char16_t *>(text)));
        }
        PressKey(menuWindow, VK_ESCAPE);
    });
    return captions;
}

bool MenuItemChecked(toolkit::Control &list, const qp::Text &caption)
{
    bool checked = false;
    WithMenu(list, [&](HWND menuWindow, HMENU menu) {
        const int at = ItemCalled(menu, caption);
        // The test for -1 comes first: for a position that does not exist GetMenuState returns all
        // bits set, which would read as checked.
        checked = at >= 0 && (GetMenuState(menu, UINT(at), MF_BYPOSITION) & MF_CHECKED);
        PressKey(menuWindow, VK_ESCAPE);
    });
    return checked;
}

// Waits until the window is visible and in the foreground, because SendInput, which other
// functions here use, delivers keys to the foreground window. If that fails, it prints a line and
// goes on.
void Show(toolkit::Form &form)
{
    form.Show();
    HWND window = H(form.Native());
    if (!PumpUntil([&] { return IsWindowVisible(window) && GetForegroundWindow() == window; },
                   5000))
        std::fprintf(stderr, "drive: the window did not become active\n");
    ProcessEvents();
}

// Sent and not posted, so the control has handled both messages when this returns. The flags name
// the buttons held after each event: the left one on the press, none on the release.
void Click(const toolkit::Control &control)
{
    HWND h = H(control.Native());
    const LPARAM at = Middle(h);
    SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(h, WM_LBUTTONUP, 0, at);
}

// Posted, so this returns first and the click is handled by whichever loop next takes the thread's
// messages, a modal one included.
void ClickLater(const toolkit::Control &control)
{
    HWND h = H(control.Native());
    const LPARAM at = Middle(h);
    PostMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
    PostMessageW(h, WM_LBUTTONUP, 0, at);
}

void DoubleClick(const toolkit::Control &control)
{
    HWND h = H(control.Native());
    const LPARAM at = Middle(h);
    SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(h, WM_LBUTTONUP, 0, at);
    // Stands in for the second press. It is sent outright, so the system's double-click time plays
    // no part.
    SendMessageW(h, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    SendMessageW(h, WM_LBUTTONUP, 0, at);
}

void Clicks(const toolkit::Control &control, const std::vector<int> &atMs)
{
    HWND h = H(control.Native());
    RECT r{};
    GetWindowRect(h, &r);
    // Absolute positions are in 65536ths of the primary screen.
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    // The system scales this back to pixels and drops the fraction, which the added 1 makes up
    // for. On a screen 1920 wide, pixel 100 gives 3413, which would come back as 99; 3414 comes
    // back as 100.
    const LONG x = MulDiv((r.left + r.right) / 2, 65536, width) + 1;
    const LONG y = MulDiv((r.top + r.bottom) / 2, 65536, height) + 1;
    // Stamped so that the last click is now; a stamp of 0 would be the system's own.
    int last = 0;
    for (int at : atMs)
        last = at > last ? at : last;
    // With the clock at 10000 and `atMs` {0, 300}, the start is 9700 and the clicks are stamped
    // 9700 and 10000.
    const DWORD first = GetTickCount() - DWORD(last);
    std::vector<INPUT> inputs;
    auto add = [&](DWORD flags, DWORD time) {
        INPUT in{};
        in.type = INPUT_MOUSE;
        in.mi.dx = x;
        in.mi.dy = y;
        // Each event also carries the move, so the pointer is over the control for every press.
        in.mi.dwFlags = flags | MOUSEEVENTF_ABSOLUTE | MOUSEEVENTF_MOVE;
        in.mi.time = time ? time : 1;
        inputs.push_back(in);
    };
    for (int at : atMs) {
        add(MOUSEEVENTF_LEFTDOWN, first + DWORD(at));
        add(MOUSEEVENTF_LEFTUP, first + DWORD(at));
    }
    // One call for all of them, so no other input can come in between.
    SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
    // Each release reaches the control; then nothing of them is left waiting.
    const int releases = int(atMs.size());
    int seen = 0;
    PumpUntil(
        [&] {
            // Messages are taken here and not by ProcessEvents, because the releases have to be
            // counted as they pass. Only mouse messages are removed; ProcessEvents below handles
            // the others.
            MSG m;
            while (PeekMessageW(&m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) {
                if (m.message == WM_LBUTTONUP)
                    ++seen;
                TranslateMessage(&m);
                DispatchMessageW(&m);
            }
            return seen >= releases;
        },
        5000);
    ProcessEvents();
}

// These messages go straight to the box and skip TranslateMessage, which would make the WM_CHAR
// out of the key, so it is sent here between key-down and key-up.
void Type(const toolkit::TextBox &box, char character)
{
    HWND h = H(box.Native());
    // The low byte is the virtual key, the high byte the shift state, which is left out. 'a' and
    // 'A' both give key 0x41; WM_CHAR tells them apart.
    const SHORT key = VkKeyScanA(character);
    const UINT vk = UINT(LOBYTE(key));
    const LPARAM scan = LPARAM(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
    SendMessageW(h, WM_KEYDOWN, vk, scan | 1);
    // Through unsigned char, so that a character above 127 does not become a negative number.
    SendMessageW(h, WM_CHAR, WPARAM(static_cast<unsigned char>(character)), scan | 1);
    SendMessageW(h, WM_KEYUP, vk, scan | 1 | (LPARAM(3) << 30));
}

// The form is not consulted: the keys go to the foreground window, so Show has to have brought the
// form there. "ab" queues four events: a down, a up, b down, b up.
void TypeLater(toolkit::Form &, const char *characters)
{
    // Into the system's input queue, for the thread of the foreground window, which holds them
    // until it next takes its messages.
    std::vector<INPUT> inputs;
    for (const char *c = characters; *c; ++c) {
        const WORD vk = WORD(LOBYTE(VkKeyScanA(*c)));
        inputs.push_back(Key(vk, false));
        inputs.push_back(Key(vk, true));
    }
    SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
}

void AccessKey(toolkit::Form &, char letter)
{
    const WORD vk = WORD(LOBYTE(VkKeyScanA(letter)));
    // Alt has to be down while the letter is pressed, and is released last.
    INPUT inputs[] = {Key(VK_MENU, false), Key(vk, false), Key(vk, true), Key(VK_MENU, true)};
    SendInput(4, inputs, sizeof(INPUT));
    PumpInput();
}

// GetFocus answers for the calling thread, so this too belongs on the form's thread.
bool HasFocus(const toolkit::Control &control)
{
    return GetFocus() == H(control.Native());
}

// Moves the real pointer to the control's middle and leaves it there. ToolTipShown and PointerOver
// do not move it themselves, so this or HoverAt comes before them.
void Hover(const toolkit::Control &control)
{
    RECT r{};
    GetWindowRect(H(control.Native()), &r);
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = MulDiv((r.left + r.right) / 2, 65536, width) + 1;
    in.mi.dy = MulDiv((r.top + r.bottom) / 2, 65536, height) + 1;
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in, sizeof(INPUT));
    PumpInput();
}

Pointer PointerOver(const toolkit::Control &)
{
    // The cursor now set, wherever the pointer is; the control is not asked.
    const HCURSOR shown = GetCursor();
    // The system's cursors are shared, so loading one again gives the same handle and comparing
    // handles is enough.
    if (shown == LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_WAIT)))
        return Pointer::Wait;
    if (shown == LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_HAND)))
        return Pointer::PointingHand;
    return Pointer::Other;
}

qp::Text ToolTipShown(const toolkit::Control &control)
{
    HWND h = H(control.Native());
    HWND form = GetAncestor(h, GA_ROOT);
    HWND tips = nullptr;
    // The tooltip control waits its initial delay, half a second, before it shows.
    PumpUntil([&] { return (tips = ShownToolTips(form)) != nullptr; }, 5000);
    // No tip came up in the time allowed: an empty text.
    if (!tips)
        return {};
    std::u16string text(256, u'\0');
    TOOLINFOW tool{};
    // The structure's size without its last, later field, which older versions of the common
    // controls also accept.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    // A tool is known by window and id together, here the form and the control's own handle, so
    // the text is found only for a tool registered in that way.
    tool.hwnd = form;
    tool.uId = reinterpret_cast<UINT_PTR>(h);
    tool.lpszText = reinterpret_cast<wchar_t *>(text.data());
    SendMessageW(tips, TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&tool));
    // The buffer is 256 units long; this cuts it at the terminator.
    text.resize(std::char_traits<char16_t>::length(text.c_str()));
    // Hidden so that the next call does not find this tip still showing.
    ShowWindow(tips, SW_HIDE);
    return qp::Text(std::move(text));
}

bool IsShown(const toolkit::Control &control)
{
    return IsWindowVisible(H(control.Native()));
}

bool LineInView(const toolkit::ListBox &list, int index)
{
    HWND h = H(list.Native());
    const LRESULT top = SendMessageW(h, LB_GETTOPINDEX, 0, 0);
    const LRESULT count = SendMessageW(h, LB_GETCOUNT, 0, 0);
    const LRESULT height = SendMessageW(h, LB_GETITEMHEIGHT, 0, 0);
    RECT client{};
    GetClientRect(h, &client);
    // The whole row has to fit, counted from the top one. With rows 16 high and a client height of
    // 50, the third row ends at 48 and is in view; the fourth would end at 64.
    return index >= top && index < count && (index - top + 1) * height <= client.bottom;
}

namespace {

// Uses the key's number as an index, so both tables have to keep the order of toolkit::Key: Escape
// is 0, F5 is 5, End is 16. PageUp and what follows count from 0 again in the second table. The
// Ctrl combinations have no entry; PressKey deals with them before coming here.
WORD VirtualKeyOf(toolkit::Key key)
{
    static constexpr WORD kKeys[] = {VK_ESCAPE, VK_F1,   VK_F2,    VK_F3,   VK_F4,  VK_F5,
                                     VK_F6,     VK_F7,   VK_F8,    VK_F9,   VK_F10, VK_F11,
                                     VK_F12,    VK_LEFT, VK_RIGHT, VK_HOME, VK_END};
    static constexpr WORD kChartKeys[] = {VK_PRIOR, VK_NEXT, VK_ADD, VK_SUBTRACT};
    if (key >= toolkit::Key::PageUp)
        return kChartKeys[int(key) - int(toolkit::Key::PageUp)];
    return kKeys[int(key)];
}

} // namespace

void PressKey(toolkit::Form &form, toolkit::Key key)
{
    if (key == toolkit::Key::CtrlS) {
        // SendInput goes to the foreground window, so the form has to be there first.
        PumpUntil([&] { return GetForegroundWindow() == H(form.Native()); }, 2000);
        INPUT inputs[] = {Key(VK_CONTROL, false), Key('S', false), Key('S', true),
                          Key(VK_CONTROL, true)};
        SendInput(4, inputs, sizeof(INPUT));
        PumpInput();
    } else if (key == toolkit::Key::CtrlShiftS || key == toolkit::Key::CtrlShiftP) {
        // The virtual key of a letter is the code of its capital.
        const WORD letter = key == toolkit::Key::CtrlShiftS ? 'S' : 'P';
        INPUT inputs[] = {Key(VK_CONTROL, false), Key(VK_SHIFT, false), Key(letter, false),
                          Key(letter, true),      Key(VK_SHIFT, true),  Key(VK_CONTROL, true)};
        SendInput(6, inputs, sizeof(INPUT));
        PumpInput();
    } else
        PressKeyWith(form, key, {});
}

toolkit::Bitmap Grab(const toolkit::Control &control)
{
    HWND h = H(control.Native());
    // The pixels are copied from the window as it stands, so a pending repaint has to happen
    // first.
    UpdateWindow(h);
    ProcessEvents();
    RECT client{};
    GetClientRect(h, &client);
    toolkit::Bitmap shot{client.right, client.bottom, {}};
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = shot.width;
    // A negative height puts the top row first, the order Bitmap has here and in the Qt version.
    // At 32 bits a pixel rows have no padding, so one index can run through them all.
    info.bmiHeader.biHeight = -shot.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HDC screen = GetDC(h);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ was = SelectObject(dc, section);
    BitBlt(dc, 0, 0, shot.width, shot.height, screen, 0, 0, SRCCOPY);
    // GDI may hold drawing calls back in a batch; the copy has to be finished before `bits` is
    // read directly.
    GdiFlush();
    const auto *words = static_cast<const std::uint32_t *>(bits);
    for (int i = 0; i < shot.width * shot.height; ++i)
        shot.pixels.push_back(words[i] & 0xFFFFFFu);
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first. `bits` belongs to the section and ends with it.
    SelectObject(dc, was);
    DeleteObject(section);
    DeleteDC(dc);
    ReleaseDC(h, screen);
    return shot;
}

// Modifiers go down before the key and come up after it in reverse order: Ctrl down, Shift down,
// key down, key up, Shift up, Ctrl up. A modifier left down would stay held for the input that
// follows.
void PressKeyWith(toolkit::Form &form, toolkit::Key key, toolkit::Modifiers held)
{
    PumpUntil([&] { return GetForegroundWindow() == H(form.Native()); }, 2000);
    const WORD vk = VirtualKeyOf(key);
    std::vector<INPUT> inputs;
    if (held.ctrl)
        inputs.push_back(Key(VK_CONTROL, false));
    if (held.shift)
        inputs.push_back(Key(VK_SHIFT, false));
    inputs.push_back(Key(vk, false));
    inputs.push_back(Key(vk, true));
    if (held.shift)
        inputs.push_back(Key(VK_SHIFT, true));
    if (held.ctrl)
        inputs.push_back(Key(VK_CONTROL, true));
    SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
    PumpInput();
}

void DragAcross(const toolkit::Control &control, int x0, int x1, toolkit::Modifiers held)
{
    HWND h = H(control.Native());
    RECT r{};
    GetClientRect(h, &r);
    const int y = r.bottom / 2;
    // The modifiers travel only in these flags; sending messages does not change the key state
    // that GetKeyState reports.
    const WPARAM keys = (held.ctrl ? MK_CONTROL : 0) | (held.shift ? MK_SHIFT : 0);
    SendMessageW(h, WM_LBUTTONDOWN, MK_LBUTTON | keys, MAKELPARAM(x0, y));
    for (int step = 1; step <= 4; ++step)
        SendMessageW(h, WM_MOUSEMOVE, MK_LBUTTON | keys, MAKELPARAM(x0 + (x1 - x0) * step / 4, y));
    // The flags describe the state after the event, so the left button is no longer among them.
    SendMessageW(h, WM_LBUTTONUP, keys, MAKELPARAM(x1, y));
    ProcessEvents();
}

void CtrlWheel(const toolkit::Control &control, int x, int notches)
{
    HWND h = H(control.Native());
    RECT r{};
    GetClientRect(h, &r);
    POINT at{x, r.bottom / 2};
    // Unlike the other mouse messages, WM_MOUSEWHEEL gives its position in screen coordinates.
    ClientToScreen(h, &at);
    // Held keys are in the low half, the signed turn in the high half: -1 notch is -120.
    SendMessageW(h, WM_MOUSEWHEEL, MAKEWPARAM(MK_CONTROL, WHEEL_DELTA * notches),
                 MAKELPARAM(at.x, at.y));
    ProcessEvents();
}

// Home goes to the first entry and each Down one further, so index 0 takes Home alone. The keys
// are sent, so each has been handled before the next.
void Choose(toolkit::ComboBox &box, int index)
{
    HWND h = H(box.Native());
    SetFocus(h);
    auto press = [h](UINT vk) {
        const LPARAM scan = LPARAM(MapVirtualKeyW(vk, MAPVK_VK_TO_VSC)) << 16;
        SendMessageW(h, WM_KEYDOWN, vk, scan | 1);
        SendMessageW(h, WM_KEYUP, vk, scan | 1 | (LPARAM(3) << 30));
    };
    press(VK_HOME);
    for (int i = 0; i < index; ++i)
        press(VK_DOWN);
    ProcessEvents();
}

void HoverAt(const toolkit::Control &control, int x, int y)
{
    POINT at{x, y};
    // x and y count from the control's client area, while the input is placed on the screen.
    ClientToScreen(H(control.Native()), &at);
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    INPUT in{};
    in.type = INPUT_MOUSE;
    in.mi.dx = MulDiv(at.x, 65536, width) + 1;
    in.mi.dy = MulDiv(at.y, 65536, height) + 1;
    in.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    SendInput(1, &in, sizeof(INPUT));
    PumpInput();
}

void CloseBox(toolkit::Form &form)
{
    // The command that the title bar's close box gives; the default window procedure turns it into
    // WM_CLOSE, which the form may still refuse.
    PostMessageW(H(form.Native()), WM_SYSCOMMAND, SC_CLOSE, 0);
    PumpInput();
    ProcessEvents();
}

bool IsActive(toolkit::Form &form)
{
    return GetActiveWindow() == H(form.Native());
}

void ProcessEvents()
{
    // The program's own pump, which hands each message to the dialog manager first.
    toolkit::DoEvents();
}

} // namespace drive
