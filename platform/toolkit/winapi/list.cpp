// The result list: the native LISTBOX, with the time of each line kept beside it, at most
// kMaxItems lines, and Copy from the keyboard and a context menu. Where the window keeps its
// columns, a first piece too wide for its column is given to the list shortened; each piece
// before a tab is given a blank after it; the whole text is kept beside what the list shows.
#include "platform/toolkit/listtext.h"
#include "platform/toolkit/winapi/backend.h"

#include <deque>
#include <stdexcept>
#include <windowsx.h>

namespace toolkit {

using namespace winapi;

namespace {

enum MenuCommand : UINT { kCopy = 1, kCopyAll, kSelectAll, kFirstMore };

std::int64_t NowMs()
{
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t ticks = (std::uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return std::int64_t(ticks / 10000) - 11644473600000LL; // 1601 to 1970
}

} // namespace

class ListBox::Procedure
{
public:
    explicit Procedure(ListBox &owner) : owner_(owner) {}

    // The list's own window procedure in front of the system's (no common controls library:
    // the program starts without it).
    static LRESULT CALLBACK Subclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto *self = reinterpret_cast<Procedure *>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self)
            return DefWindowProcW(window, message, wParam, lParam);
        return Guarded([&] { return self->Message(window, message, wParam, lParam); }, LRESULT(0));
    }

    // The record in the window's own user slot, which the system's list leaves to its owner:
    // read in-process on every message, where a property would ask Wine's server each time.
    void Attach(HWND window)
    {
        SetWindowLongPtrW(window, GWLP_USERDATA, LONG_PTR(this));
        system_ = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(window, GWLP_WNDPROC, LONG_PTR(&Procedure::Subclass)));
    }

    void Detach(HWND window)
    {
        if (!system_)
            return;
        SetWindowLongPtrW(window, GWLP_WNDPROC, LONG_PTR(system_));
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        system_ = nullptr;
    }

    std::deque<std::int64_t> times;
    std::vector<int> stops; // as the list was given them, in quarters of its average width
    bool keepColumns = false;
    std::deque<Text> whole; // each line's whole text where the list shows it otherwise, else empty

private:
    LRESULT System(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        return CallWindowProcW(system_, window, message, wParam, lParam);
    }

    LRESULT Message(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        switch (message) {
        case LB_SETTABSTOPS: {
            // Kept to say where the pieces are drawn; the list itself does the drawing.
            LRESULT done = System(window, message, wParam, lParam);
            if (done) {
                const auto *given = reinterpret_cast<const INT *>(lParam);
                stops.assign(given, given + (given ? wParam : 0));
            }
            return done;
        }
        case WM_KEYDOWN:
            if (wParam == 'C' && (GetKeyState(VK_CONTROL) & 0x8000)) {
                Copy(false, GetKeyState(VK_SHIFT) & 0x8000);
                return 0;
            }
            if (wParam == 'A' && (GetKeyState(VK_CONTROL) & 0x8000)) {
                SelectAll();
                return 0;
            }
            break;
        case WM_CONTEXTMENU: Menu(window, lParam); return 0;
        case WM_NCDESTROY: {
            const WNDPROC system = system_;
            Detach(window);
            return CallWindowProcW(system, window, message, wParam, lParam);
        }
        default: break;
        }
        return System(window, message, wParam, lParam);
    }

    void Menu(HWND window, LPARAM at)
    {
        POINT where{GET_X_LPARAM(at), GET_Y_LPARAM(at)};
        if (at == -1) { // from the keyboard: at the current line
            RECT line{};
            const LRESULT caret = SendMessageW(window, LB_GETCARETINDEX, 0, 0);
            SendMessageW(window, LB_GETITEMRECT, WPARAM(caret < 0 ? 0 : caret), LPARAM(&line));
            where = {line.left + 8, line.bottom};
            ClientToScreen(window, &where);
        }
        HMENU menu = CreatePopupMenu();
        const UINT any = owner_.ListCount() > 0 ? MF_ENABLED : MF_GRAYED;
        AppendMenuW(menu, MF_STRING | any, kCopy, L"&Copy\tCtrl+C");
        AppendMenuW(menu, MF_STRING, kCopyAll, L"Copy A&ll");
        AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(menu, MF_STRING | any, kSelectAll, L"Select &All\tCtrl+A");
        // The owner's items after the list's own, numbered from the first free command.
        const std::vector<MenuItem> &more = owner_.MenuItems();
        if (!more.empty())
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        for (std::size_t i = 0; i < more.size(); ++i) {
            const UINT checked = more[i].checked && more[i].checked() ? MF_CHECKED : MF_UNCHECKED;
            // The form's shortcut for the same, after a tab, as the system's menus show one.
            const Text caption =
                more[i].key ? more[i].caption + u"\t" + KeyText(*more[i].key) : more[i].caption;
            AppendMenuW(menu, MF_STRING | checked, UINT(kFirstMore + i), Wide(caption));
        }
        const UINT chosen = UINT(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, where.x,
                                                where.y, 0, window, nullptr));
        DestroyMenu(menu);
        // Shift held when an entry is chosen puts each line's time in front of it.
        const bool shift = GetKeyState(VK_SHIFT) & 0x8000;
        if (chosen == kCopy)
            Copy(false, shift);
        else if (chosen == kCopyAll)
            Copy(true, shift);
        else if (chosen == kSelectAll)
            SelectAll();
        else if (chosen >= kFirstMore && chosen - kFirstMore < more.size()) {
            // Copied: the handler may add items while it runs.
            const Handler handler = more[chosen - kFirstMore].chosen;
            Raise(handler);
        }
    }

    void SelectAll() { SendMessageW(static_cast<HWND>(owner_.hWnd()), LB_SETSEL, TRUE, -1); }

    void Copy(bool all, bool withTimes)
    {
        // The clipboard's text has the system's line ends.
        const Text lines = owner_.CopyText(all, withTimes);
        std::u16string text;
        for (char16_t unit : lines) {
            if (unit == u'\n')
                text += u'\r';
            text += unit;
        }
        HWND window = static_cast<HWND>(owner_.hWnd());
        if (!OpenClipboard(window))
            throw std::runtime_error("the clipboard is in use");
        EmptyClipboard();
        const std::size_t bytes = (text.size() + 1) * sizeof(char16_t);
        if (HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
            auto *to = static_cast<char16_t *>(GlobalLock(block));
            std::copy(text.begin(), text.end(), to);
            to[text.size()] = u'\0';
            GlobalUnlock(block);
            if (!SetClipboardData(CF_UNICODETEXT, block))
                GlobalFree(block);
        }
        CloseClipboard();
    }

    ListBox &owner_;
    WNDPROC system_ = nullptr;
};

namespace {

// The list's stops in pixels: quarters of its font's average letter width, in whole pixels.
std::vector<INT> StopPixels(HDC dc, const std::vector<int> &stops)
{
    SIZE letters{};
    GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52,
                          &letters);
    const int average = (letters.cx / 26 + 1) / 2;
    std::vector<INT> pixels;
    for (int stop : stops)
        pixels.push_back(stop * average / 4);
    return pixels;
}

int Extent(HDC dc, const std::u16string &text)
{
    SIZE size{};
    GetTextExtentPoint32W(dc, reinterpret_cast<const wchar_t *>(text.c_str()), int(text.size()),
                          &size);
    return size.cx;
}

// `item` as the list is to show it: a first piece wider than its column shortened in its
// middle, to end short of the next stop, as the Linux list draws it.
Text Shown(HWND list, const std::vector<int> &stops, const Text &item)
{
    const std::size_t tab = item.IndexOf(u'\t');
    if (stops.size() < 2 || tab == Text::npos)
        return item;
    HDC dc = GetDC(list);
    HGDIOBJ was = SelectObject(dc, HGDIOBJ(SendMessageW(list, WM_GETFONT, 0, 0)));
    int end = 0;
    for (INT pixel : StopPixels(dc, stops))
        if (pixel > 0) {
            end = pixel;
            break;
        }
    const std::u16string first = item.Left(tab).Units();
    // Four blanks short of the stop: Wine's list draws a long piece some ten pixels wider than
    // this DC measures it, and a piece past its stop pushes the next one out of its column.
    const int room = end - 4 * Extent(dc, u" ");
    Text shown = item;
    if (end > 0 && Extent(dc, first) > room) {
        // Both ends kept, the middle given up a letter at a time until it fits; three dots
        // mark the cut, which every font of the system has (an ellipsis drawn from another
        // font measures short).
        for (std::size_t cut = 1; cut < first.size(); ++cut) {
            const std::size_t head = (first.size() - cut + 1) / 2, tail = first.size() - cut - head;
            std::u16string candidate =
                first.substr(0, head) + u"..." + first.substr(first.size() - tail);
            if (Extent(dc, candidate) <= room) {
                shown = Text(candidate) + item.Mid(tab);
                break;
            }
        }
    }
    SelectObject(dc, was);
    ReleaseDC(list, dc);
    return shown;
}

// `shown` with a blank before each tab: Wine's list draws each piece before a tab clipped by a
// pixel on its right, which makes the last letter of "still down" read as "dowr". The blank
// takes the cut, and moves no piece, as every column leaves room after its piece.
Text BlankBeforeTabs(const Text &shown)
{
    if (shown.IndexOf(u'\t') == Text::npos)
        return shown;
    std::u16string spaced;
    spaced.reserve(shown.size() + 4);
    for (const char16_t unit : shown.Units()) {
        if (unit == u'\t')
            spaced += u' ';
        spaced += unit;
    }
    return Text(spaced);
}

// The text the native list holds for line `index`, as it draws it.
Text NativeItem(HWND list, int index)
{
    const LRESULT length = SendMessageW(list, LB_GETTEXTLEN, WPARAM(index), 0);
    if (index < 0 || length == LB_ERR)
        return {};
    std::u16string text(std::size_t(length) + 1, u'\0');
    const LRESULT got = SendMessageW(list, LB_GETTEXT, WPARAM(index), LPARAM(text.data()));
    text.resize(std::size_t(got > 0 ? got : 0));
    return Text(std::move(text));
}

} // namespace

ListBox::ListBox(Form &form, Twips where, const Settings &s)
    : Control(CreateControl(form, L"LISTBOX", {},
                            WS_TABSTOP | WS_VSCROLL | WS_BORDER | LBS_USETABSTOPS | LBS_NOTIFY |
                                LBS_EXTENDEDSEL | LBS_NOINTEGRALHEIGHT,
                            where, 0, s.visible))
{
    hWnd_ = static_cast<HWND>(native_);
    procedure_ = std::make_unique<Procedure>(*this);
    FormCore *core = CoreOf(static_cast<HWND>(form.Native()));
    ControlEntry &entry = core->controls[static_cast<HWND>(native_)];
    entry.text = Colour(s.textColour);
    entry.background = CreateSolidBrush(Colour(s.background));
    core->owned.push_back(entry.background);
    procedure_->Attach(static_cast<HWND>(native_));
}

ListBox::~ListBox()
{
    if (IsWindow(static_cast<HWND>(native_)))
        procedure_->Detach(static_cast<HWND>(native_));
}

void ListBox::AddItem(const Text &item, std::int64_t sentAt)
{
    HWND list = static_cast<HWND>(native_);
    // The count is 16 bits; a list that is full lets its oldest line go, so that a session of
    // many hours still shows its newest replies.
    bool letGo = false;
    while (SendMessageW(list, LB_GETCOUNT, 0, 0) >= kMaxItems) {
        SendMessageW(list, LB_DELETESTRING, 0, 0);
        if (!procedure_->times.empty())
            procedure_->times.pop_front();
        if (!procedure_->whole.empty())
            procedure_->whole.pop_front();
        letGo = true;
    }
    const Text shown =
        BlankBeforeTabs(procedure_->keepColumns ? Shown(list, procedure_->stops, item) : item);
    const LRESULT at = SendMessageW(list, LB_ADDSTRING, 0, LPARAM(Wide(shown)));
    if (at == LB_ERR || at == LB_ERRSPACE)
        throw std::runtime_error("out of memory");
    // Every line shown has moved up a row, but the list (Wine's at least) takes the scroll to
    // the new bottom for a change of that row alone, and the rows above keep their old lines
    // on screen: all of it is drawn again.
    if (letGo)
        InvalidateRect(list, nullptr, FALSE);
    procedure_->times.push_back(sentAt < 0 ? NowMs() : sentAt);
    procedure_->whole.push_back(shown == item ? Text() : item);
}

void ListBox::Clear()
{
    SendMessageW(static_cast<HWND>(native_), LB_RESETCONTENT, 0, 0);
    procedure_->times.clear();
    procedure_->whole.clear();
}

std::int16_t ListBox::ListCount() const
{
    const LRESULT n = SendMessageW(static_cast<HWND>(native_), LB_GETCOUNT, 0, 0);
    if (n > kMaxItems)
        throw std::overflow_error("overflow");
    return std::int16_t(n < 0 ? 0 : n);
}

void ListBox::SetVisible(bool visible)
{
    ShowWindow(static_cast<HWND>(native_), visible ? SW_SHOWNA : SW_HIDE);
}

float ListBox::Width() const
{
    RECT r{};
    GetWindowRect(static_cast<HWND>(native_), &r);
    return TwipsOf(r.right - r.left);
}

void ListBox::Refresh()
{
    InvalidateRect(static_cast<HWND>(native_), nullptr, TRUE);
    UpdateWindow(static_cast<HWND>(native_));
}

// The whole text, also where the list shows it shortened.
Text ListBox::Item(int index) const
{
    if (index >= 0 && std::size_t(index) < procedure_->whole.size() &&
        !procedure_->whole[std::size_t(index)].empty())
        return procedure_->whole[std::size_t(index)];
    return NativeItem(static_cast<HWND>(native_), index);
}

std::vector<int> ListBox::PieceOffsets(int index) const
{
    HWND list = static_cast<HWND>(native_);
    const Text line = NativeItem(list, index); // as drawn
    HDC dc = GetDC(list);
    HGDIOBJ was = SelectObject(dc, HGDIOBJ(SendMessageW(list, WM_GETFONT, 0, 0)));
    const std::vector<INT> pixels = StopPixels(dc, procedure_->stops);
    std::vector<int> offsets{0};
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != u'\t')
            continue;
        // Where the text after this tab begins, laid out as the list lays it out.
        const DWORD extent = GetTabbedTextExtentW(dc, Wide(line), int(i + 1), int(pixels.size()),
                                                  pixels.empty() ? nullptr : pixels.data());
        offsets.push_back(LOWORD(extent));
    }
    SelectObject(dc, was);
    ReleaseDC(list, dc);
    return offsets;
}

std::int64_t ListBox::ItemTime(int index) const
{
    return index >= 0 && std::size_t(index) < procedure_->times.size()
               ? procedure_->times[std::size_t(index)]
               : -1;
}

// The native list shows no tooltip of its own, so it has nowhere to show a note.
void ListBox::SetLineNote(std::function<Text(const Text &line)>) {}

void ListBox::SetKeepColumns(bool keep)
{
    procedure_->keepColumns = keep;
}

std::vector<int> ListBox::SelectedLines() const
{
    HWND list = static_cast<HWND>(native_);
    const LRESULT n = SendMessageW(list, LB_GETSELCOUNT, 0, 0);
    if (n <= 0)
        return {};
    std::vector<INT> chosen(std::size_t(n), 0);
    SendMessageW(list, LB_GETSELITEMS, WPARAM(n), LPARAM(chosen.data()));
    return std::vector<int>(chosen.begin(), chosen.end());
}

LocalTime LocalTimeAt(std::int64_t ms)
{
    const std::uint64_t ticks = std::uint64_t(ms + 11644473600000LL) * 10000; // from 1601
    FILETIME utc{DWORD(ticks), DWORD(ticks >> 32)};
    SYSTEMTIME u{}, local{};
    FileTimeToSystemTime(&utc, &u);
    SystemTimeToTzSpecificLocalTime(nullptr, &u, &local);
    FILETIME localFile{};
    SystemTimeToFileTime(&local, &localFile);
    const std::uint64_t localTicks =
        (std::uint64_t(localFile.dwHighDateTime) << 32) | localFile.dwLowDateTime;
    const long long offsetMinutes =
        ((long long)(localTicks / 10000000) - (long long)(ticks / 10000000)) / 60;
    return {local.wYear,   local.wMonth,  local.wDay,        local.wHour,
            local.wMinute, local.wSecond, int(offsetMinutes)};
}

} // namespace toolkit
