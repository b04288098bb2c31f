// The form as a private dialog class: its controls' colours, tooltips and pointers, and the
// dialog manager's keys.
#include "platform/toolkit/winapi/backend.h"

#include <algorithm>
#include <cwctype>
#include <exception>
#include <map>
#include <utility>

namespace toolkit {
namespace winapi {
namespace {

constexpr wchar_t kFormClass[] = L"QuintarelPingForm";

// Fixed single border with a caption and the close box: no minimise, maximise or sizing.
constexpr DWORD kFormStyle = WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD kFormExStyle = WS_EX_CONTROLPARENT;

LRESULT ControlColour(FormCore &core, HDC dc, HWND control)
{
    auto it = core.controls.find(control);
    if (it == core.controls.end() || !it->second.text)
        return LRESULT(core.background);
    SetTextColor(dc, *it->second.text);
    if (!it->second.background) {
        SetBkMode(dc, TRANSPARENT);
        return LRESULT(core.background);
    }
    LOGBRUSH brush{};
    GetObjectW(it->second.background, sizeof brush, &brush);
    SetBkColor(dc, brush.lbColor);
    return LRESULT(it->second.background);
}

LRESULT FormMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    FormCore *core = CoreOf(window);
    if (!core)
        return DefDlgProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_CTLCOLORDLG: return LRESULT(core->background);
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        return ControlColour(*core, reinterpret_cast<HDC>(wParam), reinterpret_cast<HWND>(lParam));
    case WM_COMMAND: {
        auto it = core->controls.find(reinterpret_cast<HWND>(lParam));
        if (lParam && it != core->controls.end() && it->second.command) {
            // A copy: the handler may take its own control away.
            auto command = it->second.command;
            command(HIWORD(wParam));
        } else if (LOWORD(wParam) >= 100 && HIWORD(wParam) == BN_CLICKED) {
            // Enter on the default button arrives as its id, from the dialog manager.
            HWND from = GetDlgItem(window, LOWORD(wParam));
            auto byId = core->controls.find(from);
            if (from && byId != core->controls.end() && byId->second.command &&
                IsWindowEnabled(from))
                byId->second.command(BN_CLICKED);
        }
        return 0;
    }
    case WM_TIMER: {
        auto it = core->timers.find(wParam);
        if (it == core->timers.end())
            return 0;
        std::shared_ptr<TimerState> state = it->second;
        // One that falls due while a tick runs (in a message box's own loop, say) is dropped.
        if (state->ticking || !state->owner)
            return 0;
        state->ticking = true;
        struct Done {
            TimerState &s;
            ~Done() { s.ticking = false; }
        } done{*state};
        Raise(state->owner->Tick);
        return 0;
    }
    case kReadPictures: ReadPictures(*core); return 0;
    case kWorkDone: {
        auto it = core->mailboxes.find(wParam);
        if (it == core->mailboxes.end())
            return 0; // its worker has gone
        // A copy: what it runs may take the worker away.
        const std::function<void()> deliver = it->second;
        deliver();
        return 0;
    }
    case WM_GETMINMAXINFO:
        if (core->leastFrame.x > 0) {
            auto *info = reinterpret_cast<MINMAXINFO *>(lParam);
            info->ptMinTrackSize = core->leastFrame;
            return 0;
        }
        return DefDlgProcW(window, message, wParam, lParam);
    case WM_SIZE:
        if (core->resized && wParam != SIZE_MINIMIZED)
            core->resized();
        return DefDlgProcW(window, message, wParam, lParam);
    case WM_SETCURSOR:
        // Children pass it here first: the form speaks for every control under it.
        if (SetPointer(*core, reinterpret_cast<HWND>(wParam), LOWORD(lParam)))
            return TRUE;
        return DefDlgProcW(window, message, wParam, lParam);
    case WM_CLOSE:
        if (core->closing)
            core->closing();
        ShowWindow(window, SW_HIDE);
        if (!core->hasOwner)
            PostQuitMessage(0);
        return 0;
    default: return DefDlgProcW(window, message, wParam, lParam);
    }
}

LRESULT CALLBACK FormProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Guarded([&] { return FormMessage(window, message, wParam, lParam); }, LRESULT(0));
}

ATOM FormClass()
{
    static const ATOM atom = [] {
        WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = FormProcedure;
        // The dialog manager's own room: a label's access key moves the focus through it.
        c.cbWndExtra = DLGWINDOWEXTRA;
        c.hInstance = Instance();
        c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        c.lpszClassName = kFormClass;
        return RegisterClassExW(&c);
    }();
    return atom;
}

// Each form's record, found without asking the system: every message the form gets looks its
// record up, and under Wine a window property is a round trip to the server (some 25 us, fifty
// times before the first frame). Forms live on the thread that made them, as their messages do.
std::vector<std::pair<HWND, FormCore *>> &Forms()
{
    static std::vector<std::pair<HWND, FormCore *>> forms;
    return forms;
}

} // namespace

FormCore *CoreOf(HWND window)
{
    if (!window)
        return nullptr;
    for (const auto &[form, core] : Forms())
        if (form == window)
            return core;
    return nullptr;
}

HINSTANCE Instance()
{
    return GetModuleHandleW(nullptr);
}

namespace {
int installedDpi = 0;
} // namespace

int ScreenDpi()
{
    if (installedDpi > 0)
        return installedDpi;
    // A memory DC for the screen tells them as the screen's own DC does, without the desktop's
    // visible region that Wine works out for that one (a third of a millisecond before the
    // first frame).
    static const int dpi = [] {
        HDC screen = CreateCompatibleDC(nullptr);
        const int got = GetDeviceCaps(screen, LOGPIXELSY);
        DeleteDC(screen);
        return got > 0 ? got : 96;
    }();
    return dpi;
}

int InstallScreenDpi(int dpi)
{
    return std::exchange(installedDpi, dpi > 0 ? dpi : 0);
}

HFONT ProgramFont()
{
    // The classic 8-point dialog face, at the screen's own dots per inch; one a DPI, for the
    // life of the program.
    static std::map<int, HFONT> fonts;
    const int dpi = ScreenDpi();
    HFONT &font = fonts[dpi];
    if (!font)
        font = CreateFontW(-MulDiv(8, dpi, 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           DEFAULT_QUALITY, VARIABLE_PITCH | FF_SWISS, L"MS Sans Serif");
    return font;
}

qp::Text WindowText(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    std::u16string text(std::size_t(length) + 1, u'\0');
    const int got = GetWindowTextW(window, reinterpret_cast<wchar_t *>(text.data()), length + 1);
    text.resize(std::size_t(got > 0 ? got : 0));
    return qp::Text(std::move(text));
}

std::wstring ResourceName(const qp::Text &path)
{
    std::wstring name;
    std::size_t from = path.View().rfind(u'/');
    from = from == std::u16string_view::npos ? 0 : from + 1;
    for (std::size_t i = from; i < path.size(); ++i) {
        wchar_t c = wchar_t(path[i]);
        name += std::iswalnum(c) ? wchar_t(std::towupper(c)) : L'_';
    }
    return name;
}

HWND CreateControl(Form &form, const wchar_t *windowClass, const qp::Text &text, DWORD style,
                   Twips where, DWORD exStyle, bool visible)
{
    HWND parent = static_cast<HWND>(form.Native());
    FormCore *core = CoreOf(parent);
    const int id = core->nextId++;
    style |= WS_CHILD | (visible ? WS_VISIBLE : 0);
    HWND control =
        CreateWindowExW(exStyle, windowClass, Wide(text), style, Pixels(where.left),
                        Pixels(where.top), Pixels(where.width), Pixels(where.height), parent,
                        reinterpret_cast<HMENU>(INT_PTR(id)), Instance(), nullptr);
    if (!control)
        throw std::runtime_error("a control could not be made");
    SendMessageW(control, WM_SETFONT, WPARAM(ProgramFont()), FALSE);
    core->controls[control] = {};
    return control;
}

namespace {

// A key the form takes as a shortcut, before the dialog manager or the control sees it; not
// while a drop-down list is open, which Escape closes first.
bool Shortcut(FormCore &core, const MSG &m)
{
    if (m.message != WM_KEYDOWN || (GetKeyState(VK_MENU) & 0x8000))
        return false;
    const UINT control = ((GetKeyState(VK_CONTROL) & 0x8000) ? kWithControl : 0) |
                         ((GetKeyState(VK_SHIFT) & 0x8000) ? kWithShift : 0);
    if (m.wParam == VK_ESCAPE) {
        wchar_t name[16] = {};
        GetClassNameW(m.hwnd, name, 16);
        if (std::wstring(name) == L"ComboBox" && SendMessageW(m.hwnd, CB_GETDROPPEDSTATE, 0, 0))
            return false;
    }
    for (const auto &[key, pressed] : core.shortcuts)
        if (key == (UINT(m.wParam) | control)) {
            const Handler handler = pressed; // a copy: it may add shortcuts
            Raise(handler);
            return true;
        }
    return false;
}

} // namespace

bool PumpOne(const MSG &message)
{
    MSG m = message;
    HWND root = m.hwnd ? GetAncestor(m.hwnd, GA_ROOT) : nullptr;
    FormCore *core = root ? CoreOf(root) : nullptr;
    if (core && Shortcut(*core, m))
        return true;
    if (core && IsDialogMessageW(root, &m))
        return true;
    TranslateMessage(&m);
    DispatchMessageW(&m);
    return true;
}

} // namespace winapi

using namespace winapi;

struct Form::Impl {
    FormCore core;
    std::vector<Control *> tabOrder;
    qp::Text icon;
};

Form::Form(const Settings &s) : impl_(std::make_unique<Impl>())
{
    FormClass();
    // A resizable form has the sizing border and the maximise box besides.
    const DWORD style = kFormStyle | (s.resizable ? WS_THICKFRAME | WS_MAXIMIZEBOX : 0);
    RECT frame{0, 0, Pixels(s.clientWidth), Pixels(s.clientHeight)};
    AdjustWindowRectEx(&frame, style, FALSE, kFormExStyle);
    // An owned form is a top-level window of its own, kept above its owner.
    HWND owner = s.owner ? static_cast<HWND>(s.owner->Native()) : nullptr;
    HWND window = CreateWindowExW(kFormExStyle, kFormClass, Wide(s.caption), style, CW_USEDEFAULT,
                                  CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                                  owner, nullptr, Instance(), nullptr);
    if (!window)
        throw std::runtime_error("the window could not be made");
    FormCore &core = impl_->core;
    core.window = window;
    core.style = style;
    if (s.resizable) {
        RECT least{0, 0, Pixels(s.leastWidth), Pixels(s.leastHeight)};
        AdjustWindowRectEx(&least, style, FALSE, kFormExStyle);
        core.leastFrame = {least.right - least.left, least.bottom - least.top};
        core.resized = [this] { Raise(Resized); };
    }
    core.hasOwner = owner != nullptr;
    core.closing = [this] { Raise(Closing); };
    core.backgroundColour = Colour(s.background);
    core.background = CreateSolidBrush(core.backgroundColour);
    core.owned.push_back(core.background);
    Forms().emplace_back(window, &core);
    SendMessageW(window, WM_SETFONT, WPARAM(ProgramFont()), FALSE);
    impl_->icon = s.icon;
}

Form::~Form()
{
    FormCore &core = impl_->core;
    std::erase_if(Forms(), [&](const auto &form) { return form.first == core.window; });
    for (auto &[id, timer] : core.timers)
        KillTimer(core.window, id);
    DestroyWindow(core.window);
    for (HGDIOBJ object : core.owned)
        DeleteObject(object);
    if (core.bigIcon)
        DestroyIcon(core.bigIcon);
    if (core.smallIcon)
        DestroyIcon(core.smallIcon);
}

NativeHandle Form::Native() const
{
    return impl_->core.window;
}

namespace {
bool TakesFocus(HWND control)
{
    return GetWindowLongW(control, GWL_STYLE) & WS_TABSTOP;
}
} // namespace

void Form::SetTabOrder(const std::vector<Control *> &order)
{
    impl_->tabOrder = order;
    // The dialog manager walks the children in z-order: Tab goes to the next one that takes
    // the focus, and a label's access key to the first such one after the label. New children
    // join at the bottom, so controls made in this order are in place already; only the others
    // move (a move costs Wine several times what the look costs).
    HWND window = impl_->core.window;
    HWND previous = HWND_TOP;
    for (Control *c : order) {
        HWND control = static_cast<HWND>(c->Native());
        HWND following =
            previous == HWND_TOP ? GetWindow(window, GW_CHILD) : GetWindow(previous, GW_HWNDNEXT);
        if (following != control)
            SetWindowPos(control, previous, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOREDRAW);
        previous = control;
    }
}

void Form::SetDefaultButton(CommandButton &button)
{
    HWND push = static_cast<HWND>(button.Native());
    SendMessageW(impl_->core.window, DM_SETDEFID, WPARAM(GetDlgCtrlID(push)), 0);
    // Drawn again only on a form already shown; one yet to show draws it with the rest.
    SendMessageW(push, BM_SETSTYLE, BS_DEFPUSHBUTTON, IsWindowVisible(impl_->core.window));
}

void Form::Show()
{
    Raise(Load);
    FormCore &core = impl_->core;
    ShowWindow(core.window, SW_SHOW);
    for (Control *c : impl_->tabOrder) {
        HWND control = static_cast<HWND>(c->Native());
        if (TakesFocus(control) && IsWindowVisible(control) && IsWindowEnabled(control)) {
            // As the dialog manager moves it: an edit box arrives with its text selected.
            SendMessageW(core.window, WM_NEXTDLGCTL, WPARAM(control), TRUE);
            break;
        }
    }
    SetForegroundWindow(core.window);
    UpdateWindow(core.window);
    core.shown = true;
    if (!core.pictures.empty())
        PostMessageW(core.window, kReadPictures, 0, 0);
    // The icon after the first frame: reading it would only hold the window up.
    if (!impl_->icon.empty()) {
        const std::wstring name = ResourceName(std::exchange(impl_->icon, qp::Text()));
        auto load = [&](int metric) {
            return static_cast<HICON>(LoadImageW(Instance(), name.c_str(), IMAGE_ICON,
                                                 GetSystemMetrics(metric),
                                                 GetSystemMetrics(metric + 1), LR_DEFAULTCOLOR));
        };
        core.bigIcon = load(SM_CXICON);
        core.smallIcon = load(SM_CXSMICON);
        if (core.bigIcon)
            SendMessageW(core.window, WM_SETICON, ICON_BIG, LPARAM(core.bigIcon));
        if (core.smallIcon)
            SendMessageW(core.window, WM_SETICON, ICON_SMALL, LPARAM(core.smallIcon));
    }
}

void Form::AddShortcut(Key key, Handler pressed)
{
    impl_->core.shortcuts.emplace_back(VirtualKey(key), std::move(pressed));
}

void Form::SetCaption(const Text &caption)
{
    SetWindowTextW(impl_->core.window, Wide(caption));
}

Text Form::Caption() const
{
    return WindowText(impl_->core.window);
}

bool Form::IsShown() const
{
    return IsWindowVisible(impl_->core.window);
}

void Form::BringToFront()
{
    HWND window = impl_->core.window;
    if (IsIconic(window))
        ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
}

void Form::Close()
{
    SendMessageW(impl_->core.window, WM_CLOSE, 0, 0);
}

Form::Place Form::Placement() const
{
    RECT frame{}, client{};
    GetWindowRect(impl_->core.window, &frame);
    GetClientRect(impl_->core.window, &client);
    return {int(frame.left), int(frame.top), int(client.right - client.left),
            int(client.bottom - client.top)};
}

void Form::Resize(int width, int height)
{
    FormCore &core = impl_->core;
    RECT frame{0, 0, width, height};
    AdjustWindowRectEx(&frame, core.style, FALSE, kFormExStyle);
    const LONG w = std::max(frame.right - frame.left, core.leastFrame.x);
    const LONG h = std::max(frame.bottom - frame.top, core.leastFrame.y);
    SetWindowPos(core.window, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

Form::Place Form::Frame() const
{
    RECT frame{};
    GetWindowRect(impl_->core.window, &frame);
    return {int(frame.left), int(frame.top), int(frame.right - frame.left),
            int(frame.bottom - frame.top)};
}

Form::Place Form::WorkArea() const
{
    MONITORINFO info{};
    info.cbSize = sizeof info;
    HMONITOR monitor = MonitorFromWindow(impl_->core.window, MONITOR_DEFAULTTONEAREST);
    if (!monitor || !GetMonitorInfoW(monitor, &info))
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &info.rcWork, 0);
    const RECT &r = info.rcWork;
    return {int(r.left), int(r.top), int(r.right - r.left), int(r.bottom - r.top)};
}

void Form::MoveTo(int left, int top)
{
    // A corner that no screen shows (one since unplugged) would put the window out of reach.
    if (!MonitorFromPoint(POINT{left, top}, MONITOR_DEFAULTTONULL))
        return;
    SetWindowPos(impl_->core.window, nullptr, left, top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Control::Move(Twips where)
{
    MoveWindow(static_cast<HWND>(native_), Pixels(where.left), Pixels(where.top),
               Pixels(where.width), Pixels(where.height), TRUE);
}

void Control::SetToolTip(const Text &tip)
{
    HWND control = static_cast<HWND>(native_);
    FormCore *core = CoreOf(GetParent(control));
    if (!core)
        return;
    ControlEntry &entry = core->controls[control];
    DropToolTip(*core, control);
    entry.toolTip.assign(Wide(tip), tip.size()); // added once the mouse first comes
}

void Control::SetPointer(Pointer pointer)
{
    HWND control = static_cast<HWND>(native_);
    if (FormCore *core = CoreOf(GetParent(control)))
        core->controls[control].pointer =
            pointer == Pointer::PointingHand ? reinterpret_cast<LPCWSTR>(IDC_HAND) : nullptr;
}

void Control::SetAccessibleName(const Text &, const Text &)
{
    // A screen reader names a native control by the label before it in the z-order, which the
    // tab order sets; there is no name of its own to store.
}

Control::~Control()
{
    HWND control = static_cast<HWND>(native_);
    if (!control || !IsWindow(control))
        return; // went with its form
    if (FormCore *core = CoreOf(GetParent(control))) {
        DropToolTip(*core, control);
        core->controls.erase(control);
    }
    DestroyWindow(control);
}

} // namespace toolkit
