// The Win32 toolkit read back in-process: the native windows it makes, what they draw, what the
// keyboard does to them, and what happens to a handler's failure.
// First: the fakes' Windows-style names, before the backend brings in <windows.h>'s macros.
#include "tests/support/shared.h"

#include "app/CommandLine.h"
#include "platform/toolkit/notify.h"
#include "platform/toolkit/savedialog.h"
#include "platform/toolkit/toolkit.h"
#include "platform/toolkit/winapi/backend.h"

#include <algorithm>
#include <chrono>
#include <cwchar>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

// Last: its macros would rewrite the toolkit's own names above.
#include <windows.h>

#include <commctrl.h>
#include <dlgs.h>
#include <shlobj.h>

#include "tests/support/pump_windows.h"

namespace {

using qp::Text;
using namespace toolkit;
using windows_tests::H;
using windows_tests::PumpUntil;

constexpr Rgb kNavy{13, 3, 97};
constexpr Rgb kCyan{0, 255, 255};
constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kBlack{0, 0, 0};

std::u16string GetText(HWND window)
{
    wchar_t text[256] = {};
    const LRESULT n = SendMessageW(window, WM_GETTEXT, 256, LPARAM(text));
    return std::u16string(reinterpret_cast<const char16_t *>(text), std::size_t(n));
}

void Pump(int ms)
{
    PumpUntil([] { return false; }, ms);
}

// Keys as the keyboard sends them: each pressed in order, released in reverse.
void Press(std::initializer_list<WORD> keys)
{
    std::vector<INPUT> inputs;
    for (WORD key : keys) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = key;
        inputs.push_back(in);
    }
    for (auto it = keys.end(); it != keys.begin();) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = *--it;
        in.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(in);
    }
    SendInput(UINT(inputs.size()), inputs.data(), sizeof(INPUT));
}

// The program's window, laid out as it is: banner, label, host box, button, list, summary.
class ToolkitWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previous = InstallMessageBoxService(&boxes);
        SetApplicationTitle(u"Ping");
        form.SetTabOrder({&label, &text, &button, &list, &summary});
        form.SetDefaultButton(button);
        button.Click = [this] { ++clicks; };
    }
    void TearDown() override
    {
        InstallMessageBoxService(previous);
        SetApplicationTitle({});
    }
    void ShowAndWait()
    {
        form.Show();
        ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == H(form.Native()); }))
            << "the window never came to the front";
        Pump(50);
    }

public:
    fakes::MessageRecorder boxes;
    MessageBoxService *previous = nullptr;
    Form form{{u"Ping - Quintarel", 6645, 5205, kNavy, u":/quintarel-ping/icon.ico"}};
    Image banner{form, {180, 60, 5250, 750}, u":/quintarel-ping/banner.jpg"};
    Label label{form,
                {240, 930, 1725, 255},
                {u"&IP Addresse to ping :", kCyan, kNavy, /*centred*/ true, /*flatBorder*/ true}};
    TextBox text{form, {2100, 900, 2775, 315}, {u"127.0.0.1", kCyan, kNavy}};
    CommandButton button{form, {5040, 870, 1395, 345}, u"&Ping"};
    ListBox list{form, {180, 1380, 6255, 3375}, {kBlack, kWhite}};
    Label summary{form, {300, 4920, 2835, 255}, {u"Results : 0% Success && 0% Loss.", kWhite, {}}};
    int clicks = 0;
};

TEST_F(ToolkitWindows, TheNativeWindowsHoldWhatWasSet)
{
    HWND window = H(form.Native());
    EXPECT_EQ(GetText(window), u"Ping - Quintarel");
    EXPECT_EQ(GetText(H(label.Native())), u"&IP Addresse to ping :");
    EXPECT_EQ(GetText(H(text.Native())), u"127.0.0.1");
    EXPECT_EQ(GetText(H(button.Native())), u"&Ping");
    EXPECT_EQ(GetText(H(summary.Native())), u"Results : 0% Success && 0% Loss.");
    EXPECT_EQ(summary.ShownText(), u"Results : 0% Success & 0% Loss.");
    label.SetCaption(u"&Host :");
    EXPECT_EQ(GetText(H(label.Native())), u"&Host :");

    // 6645 x 5205 twips of client area at 15 to the pixel.
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 443);
    EXPECT_EQ(client.bottom, 347);
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    EXPECT_TRUE(style & WS_CAPTION);
    EXPECT_TRUE(style & WS_SYSMENU);
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX | WS_THICKFRAME));
    // A dialog's own record, so that the dialog manager takes the window for one.
    EXPECT_GE(GetClassLongW(window, GCL_CBWNDEXTRA), DLGWINDOWEXTRA);

    EXPECT_EQ(GetWindowLongW(H(label.Native()), GWL_STYLE) & SS_TYPEMASK, SS_CENTER);
    EXPECT_TRUE(GetWindowLongW(H(label.Native()), GWL_STYLE) & WS_BORDER);
    const LONG listStyle = GetWindowLongW(H(list.hWnd()), GWL_STYLE);
    EXPECT_TRUE(listStyle & LBS_USETABSTOPS);
    EXPECT_TRUE(listStyle & LBS_NOTIFY);
    EXPECT_EQ(H(list.hWnd()), H(list.Native())) << "the handle the window code sends to";
    EXPECT_EQ(SendMessageW(H(button.Native()), WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON,
              DLGC_DEFPUSHBUTTON);
    EXPECT_EQ(LOWORD(SendMessageW(window, DM_GETDEFID, 0, 0)), GetDlgCtrlID(H(button.Native())));
    // The common controls of version 6, as the manifest asks: the button answers what only
    // that version's button does, and so follows the system's theme.
    SIZE ideal{};
    EXPECT_TRUE(SendMessageW(H(button.Native()), BCM_GETIDEALSIZE, 0, LPARAM(&ideal)));
    EXPECT_GT(ideal.cx, 0);

    // The banner at its own size (350 x 50), from the top left it was given.
    RECT picture{};
    GetWindowRect(H(banner.Native()), &picture);
    EXPECT_EQ(picture.right - picture.left, 350);
    EXPECT_EQ(picture.bottom - picture.top, 50);

    // The program's font: 8 points at the screen's dots per inch.
    HFONT font = HFONT(SendMessageW(H(text.Native()), WM_GETFONT, 0, 0));
    ASSERT_NE(font, nullptr);
    LOGFONTW described{};
    GetObjectW(font, sizeof described, &described);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(described.lfHeight, -MulDiv(8, GetDeviceCaps(screen, LOGPIXELSY), 72));
    ReleaseDC(nullptr, screen);
    EXPECT_EQ(std::wstring(described.lfFaceName), L"MS Sans Serif");
}

// Twips are 1/1440 of a logical inch, converted at the screen's DPI: the designed window keeps
// its proportions at every DPI (rounded to the nearest pixel), and a width reads back in twips.
TEST(ToolkitWindowsDpi, TwipsArePixelsAtTheScreensDpi)
{
    struct Row {
        int dpi;
        int fifteen; // pixels of 15 twips
        SIZE client; // the form's 6645 x 5205 twips
        RECT host;   // the host box at 2100, 900, 2775 x 315: left, top, width, height
        SIZE banner; // the banner's 5250 x 750, its picture drawn at that size
    };
    const Row rows[] = {
        {96, 1, {443, 347}, {140, 60, 185, 21}, {350, 50}},
        {120, 1, {554, 434}, {175, 75, 231, 26}, {438, 63}},
        {144, 2, {665, 521}, {210, 90, 278, 32}, {525, 75}},
        {192, 2, {886, 694}, {280, 120, 370, 42}, {700, 100}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.dpi);
        EXPECT_EQ(winapi::PixelsAt(15, row.dpi), row.fifteen);
        struct Dpi {
            explicit Dpi(int dpi) { winapi::InstallScreenDpi(dpi); }
            ~Dpi() { winapi::InstallScreenDpi(0); }
        } dpi(row.dpi);
        Form form{{u"Ping - Quintarel", 6645, 5205, kNavy, {}}};
        Image banner{form, {180, 60, 5250, 750}, u":/quintarel-ping/banner.jpg"};
        TextBox text{form, {2100, 900, 2775, 315}, {u"127.0.0.1", kCyan, kNavy}};
        ListBox list{form, {180, 1380, 6255, 3375}, {kBlack, kWhite}};
        RECT client{};
        GetClientRect(H(form.Native()), &client);
        EXPECT_EQ(client.right, row.client.cx);
        EXPECT_EQ(client.bottom, row.client.cy);
        RECT host{};
        GetWindowRect(H(text.Native()), &host);
        MapWindowPoints(nullptr, H(form.Native()), reinterpret_cast<POINT *>(&host), 2);
        EXPECT_EQ(host.left, row.host.left);
        EXPECT_EQ(host.top, row.host.top);
        EXPECT_EQ(host.right - host.left, row.host.right);
        EXPECT_EQ(host.bottom - host.top, row.host.bottom);
        // The list's width in twips again, to within a pixel: the tab stops follow it.
        EXPECT_NEAR(list.Width(), 6255.0f, 1440.0f / float(row.dpi));
        // The program's font at that DPI: its 8 points grow with the controls.
        LOGFONTW described{};
        GetObjectW(HFONT(SendMessageW(H(text.Native()), WM_GETFONT, 0, 0)), sizeof described,
                   &described);
        EXPECT_EQ(described.lfHeight, -MulDiv(8, row.dpi, 72));

        // The banner keeps its designed size in logical pixels: from the larger rendering above
        // 96 DPI, made smaller where it is larger, never a smaller one stretched.
        form.Show();
        HBITMAP bitmap = nullptr;
        ASSERT_TRUE(PumpUntil([&] {
            bitmap = HBITMAP(SendMessageW(H(banner.Native()), STM_GETIMAGE, IMAGE_BITMAP, 0));
            return bitmap != nullptr;
        })) << "the banner was never read";
        BITMAP picture{};
        ASSERT_EQ(GetObjectW(bitmap, sizeof picture, &picture), int(sizeof picture));
        EXPECT_EQ(picture.bmWidth, row.banner.cx);
        EXPECT_EQ(picture.bmHeight, row.banner.cy);
        RECT at{};
        GetWindowRect(H(banner.Native()), &at);
        EXPECT_EQ(at.right - at.left, row.banner.cx);
        EXPECT_EQ(at.bottom - at.top, row.banner.cy);
    }
}

// The dialog manager and a screen reader walk the children in z-order: the tab order's
// controls first, in that order, and the banner, made first but in no order, after them. A
// list made hidden stays hidden through the first frame and shows when asked.
TEST_F(ToolkitWindows, TheChildrenStandInTheTabOrderAndAHiddenListWaits)
{
    ListBox hidden{form, {180, 1380, 6255, 3375}, {kBlack, kWhite, /*visible*/ false}};
    std::vector<HWND> order;
    for (HWND c = GetWindow(H(form.Native()), GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        order.push_back(c);
    const std::vector<HWND> expected{H(label.Native()), H(text.Native()),    H(button.Native()),
                                     H(list.Native()),  H(summary.Native()), H(banner.Native()),
                                     H(hidden.Native())};
    EXPECT_EQ(order, expected);

    ShowAndWait();
    EXPECT_FALSE(IsWindowVisible(H(hidden.Native())));
    EXPECT_TRUE(IsWindowVisible(H(list.Native())));
    hidden.SetVisible(true);
    EXPECT_TRUE(IsWindowVisible(H(hidden.Native())));

    // Its own procedure stands in front of the system's as the shown one's does: it keeps the
    // stops it was sent, and the pieces go there rather than to the system's default stops.
    const INT stops[] = {0, 125, 200};
    for (ListBox *l : {&list, &hidden}) {
        SendMessageW(H(l->hWnd()), LB_SETTABSTOPS, 3, LPARAM(stops));
        l->AddItem(u"Reply from 127.0.0.1\t1 ms\t[ ip success ]", 0);
    }
    const std::vector<int> at = hidden.PieceOffsets(0);
    ASSERT_EQ(at.size(), 3u);
    EXPECT_GT(at[1], 150) << "the second piece at 125 quarters of a letter";
    EXPECT_EQ(at, list.PieceOffsets(0));
}

// The banner is read after the window's first frame: once shown, it arrives at its own size
// and is drawn where the control stands.
TEST_F(ToolkitWindows, TheBannerArrivesAfterTheFirstFrameAtItsOwnSize)
{
    HWND picture = H(banner.Native());
    ShowAndWait();
    HBITMAP bitmap = nullptr;
    ASSERT_TRUE(PumpUntil([&] {
        bitmap = HBITMAP(SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0));
        return bitmap != nullptr;
    })) << "the banner was never read";
    BITMAP described{};
    ASSERT_EQ(GetObjectW(bitmap, sizeof described, &described), int(sizeof described));
    EXPECT_EQ(described.bmWidth, 350);
    EXPECT_EQ(described.bmHeight, 50);
    RECT at{};
    GetWindowRect(picture, &at);
    EXPECT_EQ(at.right - at.left, 350);
    EXPECT_EQ(at.bottom - at.top, 50);
    Pump(50);

    // What the control shows is the picture, not the form's background.
    HDC memory = CreateCompatibleDC(nullptr);
    HGDIOBJ before = SelectObject(memory, bitmap);
    HDC shown = GetDC(picture);
    int same = 0, notNavy = 0;
    for (int x = 5; x < 350; x += 23) {
        const COLORREF wanted = GetPixel(memory, x, 25);
        same += GetPixel(shown, x, 25) == wanted;
        notNavy += wanted != RGB(kNavy.red, kNavy.green, kNavy.blue);
    }
    ReleaseDC(picture, shown);
    SelectObject(memory, before);
    DeleteDC(memory);
    EXPECT_EQ(same, 15) << "the banner is not drawn as it was read";
    EXPECT_GT(notNavy, 0);
}

// The notification area: the window's icon while notifications are on, and a balloon at each
// change whose icon says which (a warning for down, the information icon for up again), its
// words whole.
TEST_F(ToolkitWindows, TheBalloonsIconSaysDownOrUp)
{
    struct Record {
        DWORD message;
        UINT flags;
        DWORD info;
        std::u16string title, text, tip;
    };
    const auto field = [](const WCHAR *w) {
        return std::u16string(reinterpret_cast<const char16_t *>(w));
    };
    std::vector<Record> got;
    winapi::InstallTrayCall([&](DWORD message, const NOTIFYICONDATAW &d) {
        got.push_back({message, d.uFlags, d.dwInfoFlags, field(d.szInfoTitle), field(d.szInfo),
                       field(d.szTip)});
        return true;
    });
    const Text down = u"localhost (127.0.0.1) is down since 05:04:37, after 3 lost echoes.";
    const Text up = u"localhost (127.0.0.1) answers again since 05:13:15, after an outage of "
                    u"8 min 38 s.";
    SetNotifyOn(form, true, u"localhost (127.0.0.1): up");
    Notify(form, NoticeKind::Down, u"localhost is down", down);
    Notify(form, NoticeKind::Up, u"localhost is up again", up);
    SetNotifyOn(form, false, {});
    winapi::InstallTrayCall({});
    ASSERT_EQ(got.size(), std::size_t{4});
    EXPECT_EQ(got[0].message, DWORD(NIM_ADD));
    EXPECT_EQ(got[0].tip, u"localhost (127.0.0.1): up");
    EXPECT_EQ(got[1].message, DWORD(NIM_MODIFY));
    EXPECT_EQ(got[1].flags, UINT(NIF_INFO));
    EXPECT_EQ(got[1].info, DWORD(NIIF_WARNING));
    EXPECT_EQ(got[1].title, u"localhost is down");
    EXPECT_EQ(got[1].text, down.Units());
    EXPECT_EQ(got[2].info, DWORD(NIIF_INFO));
    EXPECT_EQ(got[2].title, u"localhost is up again");
    EXPECT_EQ(got[2].text, up.Units());
    EXPECT_EQ(got[3].message, DWORD(NIM_DELETE));
}

TEST_F(ToolkitWindows, TheListHoldsWhatWasAdded)
{
    list.AddItem(u"Reply from 127.0.0.1\t0 ms\tTTL 64", 1000);
    list.AddItem(u"\u00e9t\u00e9 \u20ac", 2000);
    EXPECT_EQ(SendMessageW(H(list.hWnd()), LB_GETCOUNT, 0, 0), 2);
    wchar_t line[64] = {};
    ASSERT_EQ(SendMessageW(H(list.hWnd()), LB_GETTEXT, 1, LPARAM(line)), 5);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t *>(line)), u"\u00e9t\u00e9 \u20ac");
    EXPECT_EQ(list.Item(0), u"Reply from 127.0.0.1\t0 ms\tTTL 64");
    EXPECT_EQ(list.ItemTime(1), 2000);
    EXPECT_EQ(list.ListCount(), 2);
    list.Clear();
    EXPECT_EQ(SendMessageW(H(list.hWnd()), LB_GETCOUNT, 0, 0), 0);
    EXPECT_EQ(list.ItemTime(0), -1);
}

TEST_F(ToolkitWindows, AFullListLetsItsOldestLineGo)
{
    for (int i = 0; i <= ListBox::kMaxItems; ++i)
        list.AddItem(Text::Number(i), i);
    EXPECT_EQ(SendMessageW(H(list.hWnd()), LB_GETCOUNT, 0, 0), ListBox::kMaxItems);
    EXPECT_EQ(list.ListCount(), ListBox::kMaxItems);
    EXPECT_EQ(list.Item(0), u"1");
    EXPECT_EQ(list.ItemTime(0), 1);
    EXPECT_EQ(list.Item(ListBox::kMaxItems - 1), u"32767");
    EXPECT_EQ(list.ItemTime(ListBox::kMaxItems - 1), 32767);
}

TEST_F(ToolkitWindows, WindowMessagesFromTheWindowCodeReachTheList)
{
    for (int i = 0; i < 100; ++i)
        list.AddItem(Text::Number(i));
    ASSERT_EQ(SendMessageW(H(list.hWnd()), LB_GETTOPINDEX, 0, 0), 0);
    EXPECT_TRUE(GetWindowLongW(H(list.hWnd()), GWL_STYLE) & WS_VSCROLL) << "a scroll bar";
    win32::SendMessageA(list.hWnd(), WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_GT(SendMessageW(H(list.hWnd()), LB_GETTOPINDEX, 0, 0), 50);
}

// A tick as the window makes it, while the list grows: a line added, the list scrolled to its
// end. The list box moves its lines itself; what is left to draw again is the bottom of it, the
// row the scroll uncovers and the new line's, and none of the lines that stayed in view.
TEST_F(ToolkitWindows, AGrowingTickLeavesOnlyTheBottomRowsToDraw)
{
    ShowAndWait();
    HWND h = H(list.hWnd());
    int n = 0;
    auto tick = [&] {
        list.AddItem(Text(u"Reply from 127.0.0.1\t") + Text::Number(n++) + u" ms\t[ ip success ]");
        win32::SendMessageA(list.hWnd(), WM_VSCROLL, SB_BOTTOM, 0);
    };
    while (n < 100)
        tick();
    RECT client{};
    GetClientRect(h, &client);
    const int row = int(SendMessageW(h, LB_GETITEMHEIGHT, 0, 0));
    ASSERT_GT(row, 0);
    ASSERT_GT(client.bottom, 4 * row) << "rows enough to tell the bottom from the rest";
    int drawn = 0;
    for (int k = 0; k < 20; ++k) {
        UpdateWindow(h);
        RECT left{};
        ASSERT_FALSE(GetUpdateRect(h, &left, FALSE)) << "all drawn before the tick";
        tick();
        RECT dirty{};
        if (!GetUpdateRect(h, &dirty, FALSE))
            continue; // the list drew its own change at once
        ++drawn;
        EXPECT_GE(dirty.top, client.bottom - 2 * row)
            << "tick " << k << ": rows " << dirty.top << " to " << dirty.bottom << " of "
            << client.bottom << " (" << row << " a row) left to draw";
    }
    std::printf("%d ticks of 20 left rows to draw\n", drawn);
    EXPECT_EQ(SendMessageW(h, LB_GETTOPINDEX, 0, 0), n - client.bottom / row);
}

// The clipboard's text, as another program would paste it.
std::u16string ClipboardText()
{
    std::u16string text;
    if (!OpenClipboard(nullptr))
        return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        const auto *units = static_cast<const char16_t *>(GlobalLock(data));
        const std::size_t most = GlobalSize(data) / sizeof(char16_t);
        text.assign(units, std::find(units, units + most, u'\0'));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

// Nothing on the clipboard, so that a wait for its text waits for this copy: an earlier suite's
// copy stays there.
bool EmptyTheClipboard()
{
    if (!OpenClipboard(nullptr))
        return false;
    const bool emptied = EmptyClipboard();
    CloseClipboard();
    return emptied;
}

// The first and last columns with ink of each piece in the list's first line: a piece is a run
// of columns with ink, pieces being far apart.
std::vector<std::pair<int, int>> InkRuns(HWND list)
{
    RECT r{};
    GetClientRect(list, &r);
    RECT line{};
    SendMessageW(list, LB_GETITEMRECT, 0, LPARAM(&line));
    RECT frame{};
    GetWindowRect(list, &frame);
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ was = SelectObject(dc, bitmap);
    PrintWindow(list, dc, 0);
    // The client area's origin inside the frame.
    POINT origin{0, 0};
    ClientToScreen(list, &origin);
    const int dx = origin.x - frame.left, dy = origin.y - frame.top;
    std::vector<std::pair<int, int>> runs;
    int lastInk = -100;
    // Inside the line's edges, where a focus mark would be drawn.
    for (int x = line.left + 1; x < line.right - 1; ++x) {
        bool ink = false;
        for (int y = line.top + 1; y < line.bottom - 1 && !ink; ++y) {
            const COLORREF c = GetPixel(dc, x + dx, y + dy);
            ink = GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 128;
        }
        if (ink && x - lastInk > 8)
            runs.push_back({x, x});
        if (ink) {
            lastInk = x;
            runs.back().second = x;
        }
    }
    SelectObject(dc, was);
    DeleteObject(bitmap);
    DeleteDC(dc);
    ReleaseDC(nullptr, screen);
    return runs;
}

// The columns where ink starts in the list's first line, one per piece.
std::vector<int> InkStarts(HWND list)
{
    std::vector<int> starts;
    for (const auto &run : InkRuns(list))
        starts.push_back(run.first);
    return starts;
}

// A piece before a tab is drawn whole, as wide as the same letters at the end of the line: the
// Outages list's "still down" kept its last letter's right stroke ("still dowr" it read).
TEST_F(ToolkitWindows, APieceBeforeATabIsDrawnWhole)
{
    // The first piece only keeps the line's edge off the two compared.
    const Text line = u"I\tstill down\tstill down";
    list.AddItem(line);
    EXPECT_EQ(list.Item(0), line); // as added, whatever the list holds
    EXPECT_EQ(list.CopyText(true, false).Units().rfind(line.Units(), 0), 0u);
    const INT stops[] = {40, 140};
    ASSERT_TRUE(win32::SendMessageA(list.hWnd(), LB_SETTABSTOPS, 2, LPARAM(stops)));
    ShowAndWait();
    const std::vector<std::pair<int, int>> runs = InkRuns(H(list.hWnd()));
    ASSERT_EQ(runs.size(), 3u) << "three pieces, apart";
    EXPECT_EQ(runs[1].second - runs[1].first, runs[2].second - runs[2].first)
        << "drawn from " << runs[1].first << " and " << runs[2].first;
}

TEST_F(ToolkitWindows, TheListDrawsThePiecesAtItsStops)
{
    // The same letter begins each piece, so that its side bearing is the same in each.
    list.AddItem(u"I one\tI two\tI three");
    const INT stops[] = {0, 125, 200};
    ASSERT_TRUE(win32::SendMessageA(list.hWnd(), LB_SETTABSTOPS, 3, LPARAM(stops)));
    ShowAndWait();

    // The stops count quarters of the list font's average letter width, in whole pixels.
    HDC dc = GetDC(H(list.hWnd()));
    HGDIOBJ was = SelectObject(dc, HGDIOBJ(SendMessageW(H(list.hWnd()), WM_GETFONT, 0, 0)));
    SIZE letters{};
    GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52,
                          &letters);
    SelectObject(dc, was);
    ReleaseDC(H(list.hWnd()), dc);
    const int average = (letters.cx / 26 + 1) / 2;
    ASSERT_GT(average, 2);
    const int second = 125 * average / 4, third = 200 * average / 4;

    const std::vector<int> drawn = InkStarts(H(list.hWnd()));
    ASSERT_EQ(drawn.size(), 3u) << "three pieces, apart: " << testing::PrintToString(drawn);
    // Give or take a glyph's side bearing.
    EXPECT_NEAR(drawn[1] - drawn[0], second, 1);
    EXPECT_NEAR(drawn[2] - drawn[0], third, 1);

    const std::vector<int> told = list.PieceOffsets(0);
    ASSERT_EQ(told.size(), 3u);
    EXPECT_EQ(told[0], 0);
    EXPECT_NEAR(told[1], drawn[1] - drawn[0], 1);
    EXPECT_NEAR(told[2], drawn[2] - drawn[0], 1);
    std::printf("average width %d px: pieces drawn at +%d and +%d px\n", average,
                drawn[1] - drawn[0], drawn[2] - drawn[0]);
}

TEST_F(ToolkitWindows, AccessKeysAndTheDefaultButtonWorkFromTheKeyboard)
{
    ShowAndWait();
    HWND edit = H(text.Native());
    ASSERT_TRUE(PumpUntil([&] { return GetFocus() == edit; })) << "the first control's focus";
    SetFocus(H(button.Native()));

    // The label's key moves to the control after it.
    Press({VK_MENU, 'I'});
    EXPECT_TRUE(PumpUntil([&] { return GetFocus() == edit; })) << "Alt+I";
    EXPECT_EQ(clicks, 0);

    Press({VK_MENU, 'P'});
    EXPECT_TRUE(PumpUntil([&] { return clicks == 1; })) << "Alt+P";

    SetFocus(edit);
    Press({VK_RETURN});
    EXPECT_TRUE(PumpUntil([&] { return clicks == 2; })) << "Enter in the host box";

    SetFocus(edit);
    Press({VK_TAB});
    EXPECT_TRUE(PumpUntil([&] { return GetFocus() == H(button.Native()); })) << "Tab";
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(ToolkitWindows, TheHostBoxTellsOfChangesAndArrivals)
{
    int changes = 0, arrivals = 0;
    text.Change = [&] { ++changes; };
    text.GotFocus = [&] { ++arrivals; };
    text.SetText(u"127.0.0.1");
    EXPECT_EQ(changes, 0) << "the same text is no change";
    text.SetText(u"localhost");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(text.Text(), u"localhost");
    SendMessageW(H(text.Native()), WM_CHAR, L'x', 0);
    EXPECT_EQ(changes, 2) << "typing";
    text.SetSelStart(2);
    text.SetSelLength(3);
    DWORD from = 0, to = 0;
    SendMessageW(H(text.Native()), EM_GETSEL, WPARAM(&from), LPARAM(&to));
    EXPECT_EQ(from, 2u);
    EXPECT_EQ(to, 5u);
    ShowAndWait();
    SetFocus(H(button.Native()));
    SetFocus(H(text.Native()));
    EXPECT_GE(arrivals, 1);
}

TEST_F(ToolkitWindows, ATickNeverRunsInsideAnother)
{
    Timer timer(form, 15);
    EXPECT_EQ(timer.Interval(), 15);
    int ticks = 0, ticksInside = -1;
    timer.Tick = [&] {
        if (++ticks == 1) {
            // As a message box's own loop would: the timer falls due many times meanwhile.
            Pump(200);
            ticksInside = ticks;
        }
    };
    timer.SetEnabled(true);
    EXPECT_TRUE(timer.Enabled());
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 3; }));
    EXPECT_EQ(ticksInside, 1);
    timer.SetEnabled(false);
    Pump(30);
    const int stopped = ticks;
    Pump(60);
    EXPECT_EQ(ticks, stopped);
}

// A failure escaping a handler, from each kind of callback the system makes.
struct Escape {
    const char *name;
    std::function<void(ToolkitWindows &, Handler)> arm;
    std::function<void(ToolkitWindows &)> fire;
};

class HandlerFailures : public ToolkitWindows, public ::testing::WithParamInterface<int>
{
public:
    std::optional<Timer> timer;
};

const std::vector<Escape> &Escapes()
{
    static const std::vector<Escape> escapes = {
        {"click", [](ToolkitWindows &t, Handler h) { t.button.Click = h; },
         [](ToolkitWindows &t) { SendMessageW(H(t.button.Native()), BM_CLICK, 0, 0); }},
        {"typing", [](ToolkitWindows &t, Handler h) { t.text.Change = h; },
         [](ToolkitWindows &t) { SendMessageW(H(t.text.Native()), WM_CHAR, L'x', 0); }},
        {"banner", [](ToolkitWindows &t, Handler h) { t.banner.DblClick = h; },
         [](ToolkitWindows &t) {
             SendMessageW(H(t.banner.Native()), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
         }},
        {"load", [](ToolkitWindows &t, Handler h) { t.form.Load = h; },
         [](ToolkitWindows &t) { t.form.Show(); }},
    };
    return escapes;
}

TEST_P(HandlerFailures, BecomeARunTimeErrorBox)
{
    const Escape &escape = Escapes()[std::size_t(GetParam())];
    SCOPED_TRACE(escape.name);
    escape.arm(*this, [] { throw std::runtime_error("Overflow"); });
    escape.fire(*this);
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(boxes.boxes[0].prompt, u"Run-time error: Overflow.");
    EXPECT_EQ(boxes.boxes[0].style, vbExclamation);
    EXPECT_EQ(boxes.boxes[0].title, u"Ping");

    escape.arm(*this, [] { throw 42; });
    escape.fire(*this);
    ASSERT_EQ(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[1].prompt, u"Run-time error.");
}

INSTANTIATE_TEST_SUITE_P(EveryCallback, HandlerFailures, ::testing::Range(0, 4),
                         [](const auto &info) {
                             return std::string(Escapes()[std::size_t(info.param)].name);
                         });

TEST_F(ToolkitWindows, AFailingTickIsToldAndTheTimerGoesOn)
{
    Timer timer(form, 10);
    int ticks = 0;
    timer.Tick = [&] {
        ++ticks;
        throw std::runtime_error("Division by zero");
    };
    timer.SetEnabled(true);
    ASSERT_TRUE(PumpUntil([&] { return ticks >= 2; }));
    timer.SetEnabled(false);
    ASSERT_GE(boxes.boxes.size(), 2u);
    EXPECT_EQ(boxes.boxes[0].prompt, u"Run-time error: Division by zero.");
}

TEST_F(ToolkitWindows, CopyTakesTheSelectedLinesOrAllAndTheFooter)
{
    list.AddItem(u"a\t1 ms", 0);
    list.AddItem(u"b\t2 ms", 1000);
    list.AddItem(u"c\t3 ms", 2000);
    list.SetCopyFooter([] { return std::vector<Text>{u"Results", u"Average"}; });
    EXPECT_EQ(list.CopyText(false, false), u"a\t1 ms\nb\t2 ms\nc\t3 ms\nResults\nAverage\n");
    SendMessageW(H(list.hWnd()), LB_SELITEMRANGE, TRUE, MAKELPARAM(1, 2));
    EXPECT_EQ(list.CopyText(false, false), u"b\t2 ms\nc\t3 ms\nResults\nAverage\n");
    EXPECT_EQ(list.CopyText(true, false), u"a\t1 ms\nb\t2 ms\nc\t3 ms\nResults\nAverage\n");
    // With the times: an ISO 8601 local time, a tab, the line.
    const Text timed = list.CopyText(false, true);
    const std::size_t tab = timed.IndexOf(u'\t');
    ASSERT_NE(tab, Text::npos);
    EXPECT_GE(tab, 20u);
    EXPECT_EQ(timed[4], u'-');
    EXPECT_EQ(timed[10], u'T');
    EXPECT_EQ(timed.Mid(tab + 1, 6), u"b\t2 ms");

    ShowAndWait();
    SetFocus(H(list.hWnd()));
    ASSERT_TRUE(EmptyTheClipboard());
    Press({VK_CONTROL, 'C'});
    ASSERT_TRUE(PumpUntil([] { return IsClipboardFormatAvailable(CF_UNICODETEXT); }));
    std::u16string got = ClipboardText();
    EXPECT_EQ(got, u"b\t2 ms\r\nc\t3 ms\r\nResults\r\nAverage\r\n");

    // Shift as well: each line with its time in front.
    ASSERT_TRUE(EmptyTheClipboard());
    Press({VK_CONTROL, VK_SHIFT, 'C'});
    ASSERT_TRUE(PumpUntil([] { return IsClipboardFormatAvailable(CF_UNICODETEXT); }));
    std::u16string expected;
    for (char16_t unit : timed) {
        if (unit == u'\n')
            expected += u'\r';
        expected += unit;
    }
    EXPECT_EQ(ClipboardText(), expected);
}

TEST_F(ToolkitWindows, TheContextMenuCopiesAll)
{
    list.AddItem(u"a\t1 ms", 0);
    list.AddItem(u"b\t2 ms", 1000);
    SendMessageW(H(list.hWnd()), LB_SETSEL, TRUE, 1);
    ShowAndWait();
    SetFocus(H(list.hWnd()));
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
    // The menu runs its own loop; a second thread chooses "Copy A&ll" by its key once it shows.
    bool shown = false;
    std::thread chooser([&] {
        for (int i = 0; i < 300 && !shown; ++i) {
            Sleep(10);
            HWND menu = FindWindowW(L"#32768", nullptr);
            shown = menu && IsWindowVisible(menu);
        }
        Sleep(50);
        if (shown)
            Press({'L'});
        else
            Press({VK_ESCAPE});
    });
    // As the Menu key sends it: from the keyboard, at the current line.
    SendMessageW(H(list.hWnd()), WM_CONTEXTMENU, WPARAM(list.hWnd()), -1);
    chooser.join();
    ASSERT_TRUE(shown) << "no menu";
    ASSERT_TRUE(PumpUntil([] { return IsClipboardFormatAvailable(CF_UNICODETEXT); }));
    EXPECT_EQ(ClipboardText(), u"a\t1 ms\r\nb\t2 ms\r\n");
}

// The common dialog as a user answers it, from a second thread while it waits: over the form,
// with the title asked for; a name typed without an extension gets the type's, a cancel gives
// none.
struct SaveRow {
    const char *name;
    const wchar_t *typed; // nullptr: cancelled
    const wchar_t *saved;
};

class RealSaveDialog : public ToolkitWindows, public ::testing::WithParamInterface<SaveRow>
{
};

TEST_P(RealSaveDialog, AnswersAsTheUserDid)
{
    const SaveRow &row = GetParam();
    ShowAndWait();
    const std::wstring folder = std::filesystem::temp_directory_path().wstring();
    HWND owner = nullptr;
    bool found = false;
    std::thread user([&] {
        HWND dialog = nullptr;
        for (int i = 0; i < 1000 && !dialog; ++i) {
            Sleep(10);
            dialog = FindWindowW(L"#32770", L"Save As");
        }
        if (!dialog)
            return;
        found = true;
        owner = GetWindow(dialog, GW_OWNER);
        Sleep(100);
        if (!row.typed) {
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
            return;
        }
        const std::wstring path = folder + L"\\" + row.typed;
        // The name box: a combo box's edit from Windows 2000 on, an edit before.
        SetDlgItemTextW(dialog, cmb13, path.c_str());
        SetDlgItemTextW(dialog, edt1, path.c_str());
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    const std::optional<SaveAnswer> answer = AskSavePath(
        form, {u"Save As", u"session.csv", {{u"CSV", u"csv"}, {u"Text", u"txt"}}, 0, {}});
    user.join();
    ASSERT_TRUE(found) << "no dialog titled Save As";
    EXPECT_EQ(owner, H(form.Native()));
    if (!row.typed) {
        EXPECT_FALSE(answer);
        return;
    }
    ASSERT_TRUE(answer);
    const std::wstring path(reinterpret_cast<const wchar_t *>(answer->path.data()),
                            answer->path.size());
    EXPECT_TRUE(path.size() > std::wcslen(row.saved) &&
                _wcsicmp(path.c_str() + path.size() - std::wcslen(row.saved), row.saved) == 0)
        << Text(answer->path).ToUtf8();
    EXPECT_EQ(answer->type, 0u);
}

INSTANTIATE_TEST_SUITE_P(Answers, RealSaveDialog,
                         ::testing::Values(SaveRow{"cancelled", nullptr, nullptr},
                                           SaveRow{"named", L"qp-a.csv", L"\\qp-a.csv"},
                                           SaveRow{"without_extension", L"qp-report",
                                                   L"\\qp-report.csv"}),
                         [](const auto &info) { return std::string(info.param.name); });

// Two spellings of one folder: the case and a separator at the end aside.
bool SameFolder(std::wstring a, std::wstring b)
{
    for (std::wstring *s : {&a, &b})
        while (s->size() > 3 && (s->back() == L'\\' || s->back() == L'/'))
            s->pop_back();
    return _wcsicmp(a.c_str(), b.c_str()) == 0;
}

// The dialog starts in the folder asked for, or in the user's documents when none is: a bare
// name typed comes back in it, never in the folder the program was started in.
TEST_F(ToolkitWindows, RealSaveDialogStartsInItsFolder)
{
    wchar_t documents[MAX_PATH + 1] = {};
    ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, documents),
              S_OK);
    const std::wstring temp = std::filesystem::temp_directory_path().wstring();
    struct Row {
        const char *name;
        std::wstring asked, expected;
    };
    const std::vector<Row> rows{
        {"a folder asked", temp, temp},
        {"none: the documents", L"", documents},
    };
    ShowAndWait();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        std::thread user([] {
            HWND dialog = nullptr;
            for (int i = 0; i < 1000 && !dialog; ++i) {
                Sleep(10);
                dialog = FindWindowW(L"#32770", L"Save As");
            }
            if (!dialog)
                return;
            Sleep(100);
            SetDlgItemTextW(dialog, cmb13, L"qp-bare");
            SetDlgItemTextW(dialog, edt1, L"qp-bare");
            PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        });
        const std::optional<SaveAnswer> answer =
            AskSavePath(form, {u"Save As",
                               u"session.csv",
                               {{u"CSV", u"csv"}},
                               0,
                               Text(reinterpret_cast<const char16_t *>(row.asked.c_str()))});
        user.join();
        ASSERT_TRUE(answer);
        std::filesystem::path got(std::wstring(
            reinterpret_cast<const wchar_t *>(answer->path.data()), answer->path.size()));
        EXPECT_EQ(_wcsicmp(got.filename().c_str(), L"qp-bare.csv"), 0) << got.string();
        EXPECT_TRUE(SameFolder(got.parent_path().wstring(), row.expected))
            << got.string() << " in " << std::filesystem::path(row.expected).string();
    }
}

// The name of an existing folder typed in the name box opens it; the "Files of type" box keeps
// the type chosen, and the name typed next is saved in that folder with the type's extension.
TEST_F(ToolkitWindows, RealSaveDialogOpensATypedFolder)
{
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qp-folder";
    std::filesystem::create_directories(folder);
    ShowAndWait();
    std::wstring typeShown;
    bool stayedOpen = false;
    std::thread user([&] {
        HWND dialog = nullptr;
        for (int i = 0; i < 1000 && !dialog; ++i) {
            Sleep(10);
            dialog = FindWindowW(L"#32770", L"Save As");
        }
        if (!dialog)
            return;
        Sleep(100);
        SetDlgItemTextW(dialog, cmb13, L"qp-folder");
        SetDlgItemTextW(dialog, edt1, L"qp-folder");
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
        Sleep(300);
        stayedOpen = IsWindow(dialog) && IsWindowVisible(dialog);
        if (!stayedOpen)
            return;
        wchar_t type[256] = {};
        GetDlgItemTextW(dialog, cmb1, type, 256);
        typeShown = type;
        SetDlgItemTextW(dialog, cmb13, L"qp-inside");
        SetDlgItemTextW(dialog, edt1, L"qp-inside");
        PostMessageW(dialog, WM_COMMAND, IDOK, 0);
    });
    const std::optional<SaveAnswer> answer =
        AskSavePath(form, {u"Save As",
                           u"session.csv",
                           {{u"CSV", u"csv"}, {u"Text", u"txt"}},
                           1,
                           Text(std::filesystem::temp_directory_path().u16string())});
    user.join();
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    EXPECT_TRUE(stayedOpen);
    EXPECT_EQ(Text(reinterpret_cast<const char16_t *>(typeShown.c_str())).ToUtf8(), "Text (*.txt)");
    ASSERT_TRUE(answer);
    const std::filesystem::path got(
        std::wstring(reinterpret_cast<const wchar_t *>(answer->path.data()), answer->path.size()));
    EXPECT_EQ(_wcsicmp(got.filename().c_str(), L"qp-inside.txt"), 0) << got.string();
    EXPECT_TRUE(SameFolder(got.parent_path().wstring(), folder.wstring()))
        << got.string() << " in " << folder.string();
    EXPECT_EQ(answer->type, 1u);
}

// What the real box showed, read from a second thread while it waits, then closed with OK.
struct ShownBox {
    std::wstring title, prompt;
    int buttons = 0;
    bool icon = false;
};

BOOL CALLBACK ReadChild(HWND child, LPARAM into)
{
    auto &box = *reinterpret_cast<ShownBox *>(into);
    wchar_t name[32] = {}, text[4096] = {};
    GetClassNameW(child, name, 32);
    GetWindowTextW(child, text, 4096);
    const LONG style = GetWindowLongW(child, GWL_STYLE);
    if (std::wstring(name) == L"Button" && IsWindowVisible(child))
        ++box.buttons;
    // An icon static that holds an icon: a box without one may keep the static, empty.
    if (std::wstring(name) == L"Static" && (style & SS_TYPEMASK) == SS_ICON &&
        IsWindowVisible(child) && SendMessageW(child, STM_GETICON, 0, 0))
        box.icon = true;
    if (std::wstring(name) == L"Static" && text[0])
        box.prompt = text;
    return TRUE;
}

// `show` opens the box on this thread and returns once it is closed.
ShownBox ReadRealBox(const std::function<void()> &show)
{
    ShownBox box;
    std::thread reader([&] {
        HWND found = nullptr;
        for (int i = 0; i < 500 && !found; ++i) {
            Sleep(10);
            found = FindWindowW(L"#32770", L"Ping");
        }
        if (!found)
            return;
        Sleep(50);
        wchar_t title[64] = {};
        GetWindowTextW(found, title, 64);
        box.title = title;
        EnumChildWindows(found, ReadChild, LPARAM(&box));
        PostMessageW(found, WM_COMMAND, IDOK, 0);
    });
    show();
    reader.join();
    return box;
}

ShownBox ShowRealBox(const Text &prompt, int style)
{
    return ReadRealBox([&] { MsgBox(prompt, style); });
}

class RealMessageBox : public ::testing::TestWithParam<int>
{
};

TEST_P(RealMessageBox, ShowsThePromptUnderTheTitleWithOneButton)
{
    InstallWin32MessageBox();
    SetApplicationTitle(u"Ping");
    const ShownBox box = ShowRealBox(u"Unable to successfully get Host Name.", GetParam());
    InstallMessageBoxService(nullptr);
    SetApplicationTitle({});
    EXPECT_EQ(box.title, L"Ping");
    EXPECT_EQ(box.prompt, L"Unable to successfully get Host Name.");
    EXPECT_EQ(box.buttons, 1) << "OK alone";
    EXPECT_EQ(box.icon, GetParam() == vbExclamation) << "the exclamation mark for style 48";
}

INSTANTIATE_TEST_SUITE_P(Styles, RealMessageBox, ::testing::Values(vbOKOnly, vbExclamation),
                         [](const auto &info) {
                             return info.param == vbExclamation ? std::string("exclamation")
                                                                : std::string("plain");
                         });

// Without a console the help, the version and a command line it cannot read are told in a box.
struct Told {
    const char *name;
    std::string output, error;
    std::wstring prompt;
    bool icon;
};

class TellBeforeStartInABox : public ::testing::TestWithParam<Told>
{
};

TEST_P(TellBeforeStartInABox, OneBoxUnderTheApplicationsTitle)
{
    SetApplicationTitle(u"Ping");
    bool told = false;
    const ShownBox box =
        ReadRealBox([&] { told = TellBeforeStart(GetParam().output, GetParam().error); });
    SetApplicationTitle({});
    EXPECT_TRUE(told);
    EXPECT_EQ(box.title, L"Ping");
    EXPECT_EQ(box.prompt, GetParam().prompt) << "the text, without its last line break";
    EXPECT_EQ(box.buttons, 1) << "OK alone";
    EXPECT_EQ(box.icon, GetParam().icon) << "the exclamation mark for an error only";
}

INSTANTIATE_TEST_SUITE_P(
    CommandLine, TellBeforeStartInABox,
    ::testing::Values(Told{"version", "quintarel-ping 1.0.0\n", "", L"quintarel-ping 1.0.0", false},
                      Told{"error", "",
                           "quintarel-ping: unknown option '-x'\nUsage: quintarel-ping [HOST]\n",
                           L"quintarel-ping: unknown option '-x'\nUsage: quintarel-ping [HOST]",
                           true},
                      Told{"non-ASCII", "h\xC3\xB4te\n", "", L"h\u00F4te", false}),
    [](const auto &info) {
        std::string name = info.param.name;
        for (char &c : name)
            if (c == '-')
                c = '_';
        return name;
    });

// This build tells in a box: "/?" shows the help laid out for one, whole, with the short
// options of Windows' own ping.
TEST(CommandLineInABox, SlashQuestionShowsTheBoxsHelp)
{
    ASSERT_TRUE(kTellsInABox);
    const CommandLine::Outcome outcome =
        CommandLine::Read({"/?"}, CommandLine::Telling::Box, CommandLine::ShortOptions::Windows);
    SetApplicationTitle(u"Ping");
    const ShownBox box = ReadRealBox([&] { TellBeforeStart(outcome.output, outcome.error); });
    SetApplicationTitle({});
    std::string help =
        CommandLine::HelpText(CommandLine::Telling::Box, CommandLine::ShortOptions::Windows);
    help.pop_back(); // the box drops the last line break
    EXPECT_EQ(box.prompt, std::wstring(help.begin(), help.end()));
    EXPECT_FALSE(box.icon);
}

// A probe option that cannot be carried out is one box with the exclamation mark: its line and
// the usage hint, as any fault of the command line.
TEST(CommandLineInABox, AProbeOptionsFaultIsOneBox)
{
    const std::wstring hint =
        L"\nUsage: quintarel-ping [OPTION]... [HOST]; 'quintarel-ping --help' tells more.";
    const struct {
        std::vector<std::string> arguments;
        std::wstring line;
    } rows[] = {
        {{"--interval", "50"}, L"quintarel-ping: --interval 50 is out of range (100 ms to 1 h)"},
        {{"-t"},
         L"quintarel-ping: -t is not taken: the window pings until Stop; --count N (or -n N) "
         L"stops after N echoes"},
    };
    for (const auto &row : rows) {
        const CommandLine::Outcome outcome = CommandLine::Read(
            row.arguments, CommandLine::Telling::Box, CommandLine::ShortOptions::Windows);
        EXPECT_EQ(outcome.exitStatus, 2);
        SetApplicationTitle(u"Ping");
        const ShownBox box = ReadRealBox([&] { TellBeforeStart(outcome.output, outcome.error); });
        SetApplicationTitle({});
        EXPECT_EQ(box.prompt, row.line + hint);
        EXPECT_TRUE(box.icon);
    }
}

} // namespace
