// The program's full list on screen, tick after tick: once it holds its most lines, each tick
// lets the first go and adds one, so every line moves up a row, and the screen must show that,
// not only the new bottom row. Wine keeps a window's pixels in memory of its own and copies them
// to the X server, so reading them back through the system only shows that memory: the screen
// itself is read by full_list_windows.sh, which runs this suite, between two steps of each tick
// (QP_SCREEN_DIR): the pixels after the tick, then after the whole list is drawn again.
#include "platform/toolkit/toolkit.h"
#include "tests/support/shared.h"
#include "ui/frmPing.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

// Last: its macros would rewrite our own names above.
#include <windows.h>

#include "tests/support/pump_windows.h"

namespace {

using qp::Text;
using windows_tests::H;
using windows_tests::PumpUntil;

// Tells the script that the screen is ready to be read as `name`, the list's client area at
// its place on the screen, and waits, with the window's messages running, until it has been.
bool ScreenRead(const std::string &dir, const std::string &name, HWND list)
{
    RECT client{};
    GetClientRect(list, &client);
    POINT origin{0, 0};
    ClientToScreen(list, &origin);
    const std::string ready = dir + "/" + name + ".ready", read = dir + "/" + name + ".read";
    {
        std::ofstream out(ready + ".part");
        out << client.right << 'x' << client.bottom << '+' << origin.x << '+' << origin.y << '\n';
    }
    std::rename((ready + ".part").c_str(), ready.c_str());
    return PumpUntil([&] { return std::ifstream(read).good(); }, 30000);
}

TEST(FullListWindows, TheScreenShowsWhatTheListHoldsAfterEveryTick)
{
    const char *screenDir = std::getenv("QP_SCREEN_DIR");
    if (!screenDir)
        QP_SKIP_OR_FAIL("QP_SCREEN_DIR is not set: run this suite through full_list_windows.sh");
    // Wine maps the Linux root to drive Z:.
    const std::string dir = std::string("Z:") + screenDir;
    fakes::MessageRecorder boxes;
    toolkit::MessageBoxService *previous = toolkit::InstallMessageBoxService(&boxes);
    {
        frmPing window;
        window.form.Show();
        ASSERT_TRUE(
            PumpUntil([&] { return GetForegroundWindow() == H(window.form.Native()); }, 5000))
            << "the window never came to the front";
        window.Text1.SetText(u"127.0.0.1");
        SendMessageW(H(window.Command1.Native()), BM_CLICK, 0, 0);
        // The ticks are the timer's own handler, called here one at a time, so that none comes
        // while the screen is read.
        window.Timer1.SetEnabled(false);
        HWND list = H(window.List1.hWnd());
        // Lines that all differ, two short of the cap: the ticks fill it, then pass it. Not
        // drawn one by one while they are added, which would take minutes under Wine.
        constexpr int kShort = 2, kPast = 4;
        SendMessageW(list, WM_SETREDRAW, FALSE, 0);
        for (int i = 0; i < toolkit::ListBox::kMaxItems - kShort; ++i)
            window.List1.AddItem(Text(u"Line ") + Text::Number(std::int32_t(i)) +
                                 u" filled by the test");
        SendMessageW(list, WM_SETREDRAW, TRUE, 0);
        SendMessageW(list, WM_VSCROLL, SB_BOTTOM, 0);
        RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        PumpUntil([] { return false; }, 200);

        for (int tick = 1; tick <= kShort + kPast; ++tick) {
            SCOPED_TRACE("tick " + std::to_string(tick));
            const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
            const Text second = window.List1.Item(1);
            window.Timer1_Timer();
            PumpUntil([] { return false; }, 200); // what the tick left to paint
            EXPECT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0),
                      std::min<LRESULT>(count + 1, toolkit::ListBox::kMaxItems));
            if (count == toolkit::ListBox::kMaxItems) {
                EXPECT_EQ(window.List1.Item(0), second) << "the first line let go";
            }
            ASSERT_TRUE(ScreenRead(dir, "tick" + std::to_string(tick), list))
                << "the screen was not read";
            RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
            PumpUntil([] { return false; }, 200);
            ASSERT_TRUE(ScreenRead(dir, "tick" + std::to_string(tick) + "-redrawn", list))
                << "the screen was not read";
        }
        EXPECT_TRUE(boxes.boxes.empty());
    }
    toolkit::InstallMessageBoxService(previous);
}

} // namespace
