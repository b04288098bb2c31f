// The drop-down list and the chart over Win32: the native COMBOBOX, and a window class of ours
// that paints a Drawing with GDI into a memory bitmap and copies it to the screen in one step,
// its background never erased on its own, so an update never flickers.
#include "platform/toolkit/winapi/backend.h"

#include <algorithm>
#include <utility>
#include <vector>
#include <windowsx.h>

namespace toolkit {

using namespace winapi;

// Wraps a native drop-down list and a chart window that is painted here. A Drawing handed to the
// chart is stored and the window invalidated, so the painting happens later, when WM_PAINT is
// dispatched. Window messages pass through the guard to the state object found in the window's
// user data, which paints or raises the owner's handlers. That pointer is set once the window
// exists and cleared before the state is freed; while it is null, messages get the system's
// default handling.
ComboBox::ComboBox(Form &form, Twips where, const std::vector<Text> &items) : Control(nullptr)
{
    // The window's height takes the dropped list in: room for every item.
    Twips dropped = where;
    // Two more rows than items: three items at 300 twips ask for 300 * 5 = 1500. An empty list
    // still gets two rows.
    dropped.height = where.height * int(items.size() + 2);
    native_ =
        CreateControl(form, L"COMBOBOX", {}, WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST, dropped);
    HWND box = static_cast<HWND>(native_);
    for (const Text &item : items)
        SendMessageW(box, CB_ADDSTRING, 0, LPARAM(Wide(item)));
    // The system sends CBN_SELCHANGE for the user's choice but not for CB_SETCURSEL, so
    // SetListIndex raises no Click.
    CoreOf(static_cast<HWND>(form.Native()))->controls[box].command = [this](WORD code) {
        if (code == CBN_SELCHANGE)
            Raise(Click);
    };
}

int ComboBox::ListIndex() const
{
    // CB_ERR, which is -1, comes back when nothing is selected.
    return int(SendMessageW(static_cast<HWND>(native_), CB_GETCURSEL, 0, 0));
}

void ComboBox::SetListIndex(int index)
{
    // An index of -1 clears the selection.
    SendMessageW(static_cast<HWND>(native_), CB_SETCURSEL, WPARAM(index), 0);
}

struct Chart::Impl {
    Chart *owner = nullptr;
    Drawing drawing;
    bool tracking = false; // asked to hear when the pointer leaves

    void Paint(HWND window)
    {
        PAINTSTRUCT ps;
        HDC screen = BeginPaint(window, &ps);
        RECT client{};
        GetClientRect(window, &client);
        HDC dc = CreateCompatibleDC(screen);
        HBITMAP bitmap = CreateCompatibleBitmap(screen, client.right, client.bottom);
        HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
        PaintInto(dc, client, drawing);
        BitBlt(screen, 0, 0, client.right, client.bottom, dc, 0, 0, SRCCOPY);
        SelectObject(dc, oldBitmap);
        DeleteObject(bitmap);
        DeleteDC(dc);
        EndPaint(window, &ps);
    }

    // What a paint draws, into `dc` over `client`, with the program's font.
    static void PaintInto(HDC dc, const RECT &client, const Drawing &drawing)
    {
        HGDIOBJ oldFont = SelectObject(dc, ProgramFont());
        HBRUSH background = CreateSolidBrush(Colour(drawing.background));
        FillRect(dc, &client, background);
        DeleteObject(background);
        // One brush a colour for the whole paint: a drawing has a few colours and many boxes.
        std::vector<std::pair<COLORREF, HBRUSH>> brushes;
        for (const Drawing::Box &b : drawing.boxes) {
            RECT r{b.left, b.top, b.left + b.width, b.top + b.height};
            const COLORREF colour = Colour(b.colour);
            auto it = std::find_if(brushes.begin(), brushes.end(),
                                   [&](const auto &brush) { return brush.first == colour; });
            if (it == brushes.end())
                it = brushes.insert(brushes.end(), {colour, CreateSolidBrush(colour)});
            FillRect(dc, &r, it->second);
        }
        for (const auto &brush : brushes)
            DeleteObject(brush.second);
        for (const Drawing::Line &l : drawing.lines) {
            HPEN pen = CreatePen(PS_SOLID, 1, Colour(l.colour));
            HGDIOBJ was = SelectObject(dc, pen);
            MoveToEx(dc, l.x1, l.y1, nullptr);
            LineTo(dc, l.x2, l.y2);
            SetPixel(dc, l.x2, l.y2, Colour(l.colour)); // LineTo leaves its end out
            SelectObject(dc, was);
            DeleteObject(pen);
        }
        SetBkMode(dc, TRANSPARENT);
        for (const Drawing::Caption &c : drawing.captions) {
            SetTextColor(dc, Colour(c.colour));
            SetTextAlign(dc, TA_TOP | (c.align == Drawing::Align::Left     ? TA_LEFT
                                       : c.align == Drawing::Align::Centre ? TA_CENTER
                                                                           : TA_RIGHT));
            TextOutW(dc, c.x, c.y, Wide(c.text), int(c.text.size()));
        }
        SelectObject(dc, oldFont);
    }

    void Menu(HWND window, LPARAM at)
    {
        if (!owner || owner->MenuItems().empty())
            return;
        POINT where{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
        if (at == -1) { // from the keyboard: at the chart's top left
            where = {8, 8};
            ClientToScreen(window, &where);
        }
        const std::vector<ListBox::MenuItem> &items = owner->MenuItems();
        HMENU menu = CreatePopupMenu();
        for (std::size_t i = 0; i < items.size(); ++i) {
            // The form's shortcut for the same, after a tab, as the system's menus show one.
            const Text caption =
                items[i].key ? items[i].caption + u"\t" + KeyText(*items[i].key) : items[i].caption;
            AppendMenuW(menu, MF_STRING, UINT(i + 1), Wide(caption));
        }
        const UINT chosen = UINT(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, where.x,
                                                where.y, 0, window, nullptr));
        DestroyMenu(menu);
        if (chosen >= 1 && chosen <= items.size()) {
            const Handler handler = items[chosen - 1].chosen; // it may close the window
            Raise(handler);
        }
    }

    bool dragging = false;
    Modifiers dragHeld;
    int wheelRest = 0;

    static Modifiers Held()
    {
        return {(GetKeyState(VK_CONTROL) & 0x8000) != 0, (GetKeyState(VK_SHIFT) & 0x8000) != 0};
    }
    void Pressed(toolkit::Key key, Modifiers held)
    {
        if (owner && owner->KeyPressed)
            Raise([&] { owner->KeyPressed(key, held); });
    }
    void Drag(Chart::Drag phase, int x)
    {
        if (owner && owner->Dragged)
            Raise([&] { owner->Dragged(phase, x, dragHeld); });
    }
    void Wheel(int delta, int x)
    {
        // Whole notches, the rest kept for the next turn.
        wheelRest += delta;
        const int notches = wheelRest / WHEEL_DELTA;
        wheelRest -= notches * WHEEL_DELTA;
        if (notches && owner && owner->WheelZoomed)
            Raise([&] { owner->WheelZoomed(notches, x); });
    }
    void Focused(bool focused)
    {
        if (owner && owner->FocusChanged)
            Raise([&] { owner->FocusChanged(focused); });
    }

    // A pointer that has left arrives as -1, -1, and the owner's handler is told of it in the same
    // way as a move.
    void Moved(HWND window, int x, int y)
    {
        if (x >= 0 && !tracking) {
            // A request lasts for one WM_MOUSELEAVE only, so the flag drops on leaving and the
            // next move asks again. If the request fails, the flag stays false and the next move
            // retries.
            TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
            tracking = TrackMouseEvent(&track);
        }
        if (x < 0)
            tracking = false;
        if (owner && owner->PointerMoved)
            Raise([&] { owner->PointerMoved(x, y); });
    }
};

namespace {

constexpr wchar_t kChartClass[] = L"QuintarelPingChart";

LRESULT ChartMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto *impl = reinterpret_cast<Chart::Impl *>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!impl)
        return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_ERASEBKGND: return 1; // the paint covers every pixel
    case WM_PAINT: impl->Paint(window); return 0;
    case WM_MOUSEMOVE:
        if (impl->dragging && (wParam & MK_LBUTTON))
            impl->Drag(Chart::Drag::Move, GET_X_LPARAM(lParam));
        impl->Moved(window, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return 0;
    case WM_MOUSELEAVE: impl->Moved(window, -1, -1); return 0;
    case WM_LBUTTONDOWN:
        SetFocus(window);
        SetCapture(window); // the drag goes on outside the chart
        impl->dragging = true;
        impl->dragHeld = {(wParam & MK_CONTROL) != 0, (wParam & MK_SHIFT) != 0};
        impl->Drag(Chart::Drag::Press, GET_X_LPARAM(lParam));
        return 0;
    case WM_CONTEXTMENU: impl->Menu(window, lParam); return 0;
    case WM_LBUTTONUP:
        if (impl->dragging) {
            impl->dragging = false;
            ReleaseCapture();
            impl->Drag(Chart::Drag::Release, GET_X_LPARAM(lParam));
        }
        return 0;
    case WM_CAPTURECHANGED: impl->dragging = false; return 0;
    case WM_MOUSEWHEEL: {
        if (!(GET_KEYSTATE_WPARAM(wParam) & MK_CONTROL))
            return DefWindowProcW(window, message, wParam, lParam);
        POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}; // on the screen
        ScreenToClient(window, &at);
        impl->Wheel(GET_WHEEL_DELTA_WPARAM(wParam), at.x);
        return 0;
    }
    case WM_GETDLGCODE: return DLGC_WANTARROWS; // the dialog manager leaves them to it
    case WM_KEYDOWN: {
        // "+" and "-" of the main keys as well as the keypad's.
        const WPARAM vk = wParam == VK_OEM_PLUS    ? VK_ADD
                          : wParam == VK_OEM_MINUS ? VK_SUBTRACT
                                                   : wParam;
        for (Key key : {Key::Left, Key::Right, Key::Home, Key::End, Key::PageUp, Key::PageDown,
                        Key::Plus, Key::Minus})
            if (vk == VirtualKey(key)) {
                Modifiers held = Chart::Impl::Held();
                if (key == Key::Plus || key == Key::Minus)
                    held.shift = false; // "+" often needs it
                impl->Pressed(key, held);
                return 0;
            }
        return DefWindowProcW(window, message, wParam, lParam);
    }
    case WM_SETFOCUS: impl->Focused(true); return 0;
    case WM_KILLFOCUS: impl->Focused(false); return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

LRESULT CALLBACK ChartProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return Guarded([&] { return ChartMessage(window, message, wParam, lParam); }, LRESULT(0));
}

const wchar_t *ChartClass()
{
    // The static's initialiser runs on the first call only, so later charts reuse the registered
    // class.
    static const ATOM atom = [] {
        WNDCLASSEXW c{};
        c.cbSize = sizeof c;
        c.lpfnWndProc = ChartProcedure;
        c.hInstance = Instance();
        c.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
        c.lpszClassName = kChartClass;
        return RegisterClassExW(&c);
    }();
    static_cast<void>(atom); // made once; CreateWindowExW fails without it
    return kChartClass;
}

} // namespace

Chart::Chart(Form &form, Twips where) : Control(nullptr), impl_(std::make_unique<Impl>())
{
    native_ = CreateControl(form, ChartClass(), {}, WS_TABSTOP, where);
    impl_->owner = this;
    SetWindowLongPtrW(static_cast<HWND>(native_), GWLP_USERDATA, LONG_PTR(impl_.get()));
}

// The state goes before the base class destroys the window, so the pointer is cleared here;
// messages sent during that destruction would otherwise reach freed memory. If the form went
// first, there is no window left to clear.
Chart::~Chart()
{
    HWND window = static_cast<HWND>(native_);
    if (IsWindow(window))
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
}

void Chart::SetDrawing(Drawing drawing)
{
    impl_->drawing = std::move(drawing);
    // FALSE asks for no erasing, as the paint fills the whole client area itself.
    InvalidateRect(static_cast<HWND>(native_), nullptr, FALSE);
}

const Drawing &Chart::Shown() const
{
    return impl_->drawing;
}

int Chart::PixelWidth() const
{
    RECT r{};
    GetClientRect(static_cast<HWND>(native_), &r);
    // A client rectangle starts at 0, 0, so its right edge is the width; if the call fails, the
    // result is 0.
    return r.right;
}

int Chart::PixelHeight() const
{
    RECT r{};
    GetClientRect(static_cast<HWND>(native_), &r);
    return r.bottom;
}

// Measures in the font that Paint selects, so the width matches what is drawn. The result is in
// pixels.
int Chart::TextWidth(const Text &text) const
{
    HWND window = static_cast<HWND>(native_);
    HDC dc = GetDC(window);
    HGDIOBJ was = SelectObject(dc, ProgramFont());
    SIZE size{};
    GetTextExtentPoint32W(dc, Wide(text), int(text.size()), &size);
    SelectObject(dc, was);
    ReleaseDC(window, dc);
    return size.cx;
}

Bitmap Chart::Render(const Drawing &drawing, int width, int height) const
{
    Bitmap picture{std::max(width, 0), std::max(height, 0), {}};
    picture.pixels.assign(std::size_t(picture.width) * std::size_t(picture.height), 0);
    if (picture.pixels.empty())
        return picture;
    // A section of 32-bit pixels from the top row down, which GDI paints as it paints a window.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.width;
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void *bits = nullptr;
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!section || !bits) {
        DeleteDC(dc);
        return {};
    }
    HGDIOBJ was = SelectObject(dc, section);
    const RECT client{0, 0, picture.width, picture.height};
    Impl::PaintInto(dc, client, drawing);
    GdiFlush();
    // Each pixel blue, green, red, unused: 0x00RRGGBB as a little-endian word.
    const auto *words = static_cast<const std::uint32_t *>(bits);
    for (std::size_t i = 0; i < picture.pixels.size(); ++i)
        picture.pixels[i] = words[i] & 0xFFFFFFu;
    SelectObject(dc, was);
    DeleteObject(section);
    DeleteDC(dc);
    return picture;
}

void Chart::SetReadout(const Label &)
{
    // The chart is a window of the program's own class, with no accessible interface of its own
    // to relate; its readout follows it in the z-order.
}

int Chart::TextHeight() const
{
    HWND window = static_cast<HWND>(native_);
    HDC dc = GetDC(window);
    HGDIOBJ was = SelectObject(dc, ProgramFont());
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, was);
    ReleaseDC(window, dc);
    return metrics.tmHeight;
}

} // namespace toolkit
