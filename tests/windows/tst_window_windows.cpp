// The program's window on the Win32 toolkit and the real libraries, read back in-process: a
// session against loopback lists the replies at the list's stops, and the banner's double-click
// reaches the desktop's opener (the test's stand-in `xdg-open`); a host from the wide command
// line arrives whole.
#include "app/CommandLine.h"
#include "app/Startup.h"
#include "platform/toolkit/toolkit.h"
#include "platform/win32/arguments.h"
#include "tests/support/shared.h"
#include "ui/frmPing.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Last: its macros would rewrite our own names above.
#include <windows.h>

#include "tests/support/pump_windows.h"

namespace {

using qp::Text;
using windows_tests::H;
using windows_tests::PumpUntil;

class WindowWindows : public ::testing::Test
{
protected:
    void SetUp() override { previous = toolkit::InstallMessageBoxService(&boxes); }
    void TearDown() override { toolkit::InstallMessageBoxService(previous); }

    fakes::MessageRecorder boxes;
    toolkit::MessageBoxService *previous = nullptr;
    frmPing window;
};

TEST_F(WindowWindows, ASessionAgainstLoopbackListsItsReplies)
{
    window.form.Show();
    window.Text1.SetText(u"127.0.0.1");
    SendMessageW(H(window.Command1.Native()), BM_CLICK, 0, 0);
    EXPECT_EQ(window.Command1.Caption(), u"&Stop");
    ASSERT_TRUE(PumpUntil(
        [&] { return SendMessageW(H(window.List1.hWnd()), LB_GETCOUNT, 0, 0) >= 2; }, 5000))
        << "no line in five seconds";
    SendMessageW(H(window.Command1.Native()), BM_CLICK, 0, 0);
    EXPECT_EQ(window.Command1.Caption(), u"&Ping");
    const Text line = window.List1.Item(0);
    if (line.View().find(u"general failure") != std::u16string_view::npos)
        QP_SKIP_OR_FAIL("this machine lets the process open no ICMP socket");
    EXPECT_TRUE(line.StartsWith(u"Reply from 127.0.0.1\t")) << line.ToUtf8();
    EXPECT_TRUE(line.View().find(u" ms\t[ ip success ]") != std::u16string_view::npos)
        << line.ToUtf8();
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(IsWindowVisible(H(window.List1.hWnd())));

    // The window's stops, 125 and 200 quarters of the list's average width, where the pieces go.
    const std::vector<int> at = window.List1.PieceOffsets(0);
    ASSERT_EQ(at.size(), 3u);
    HDC dc = GetDC(H(window.List1.hWnd()));
    HGDIOBJ was = SelectObject(dc, HGDIOBJ(SendMessageW(H(window.List1.hWnd()), WM_GETFONT, 0, 0)));
    SIZE letters{};
    GetTextExtentPoint32W(dc, L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52,
                          &letters);
    SelectObject(dc, was);
    ReleaseDC(H(window.List1.hWnd()), dc);
    const int average = (letters.cx / 26 + 1) / 2;
    EXPECT_NEAR(at[1], 125 * average / 4, 1);
    EXPECT_NEAR(at[2], 200 * average / 4, 1);
    std::printf("first line \"%s\", pieces at %d, %d, %d px\n", line.ToUtf8().c_str(), at[0], at[1],
                at[2]);
}

TEST_F(WindowWindows, AnAddressOfNoHostIsABadDestinationNeverASuccess)
{
    window.form.Show();
    window.Text1.SetText(u"0.0.0.0");
    SendMessageW(H(window.Command1.Native()), BM_CLICK, 0, 0);
    ASSERT_TRUE(PumpUntil(
        [&] { return SendMessageW(H(window.List1.hWnd()), LB_GETCOUNT, 0, 0) >= 1; }, 5000));
    SendMessageW(H(window.Command1.Native()), BM_CLICK, 0, 0);
    // Wine's library answers no reply, the record untouched and last error 1214: read naively
    // that is a success.
    const Text line = window.List1.Item(0);
    EXPECT_TRUE(line.View().find(u"\t[ ip bad destination ]") != std::u16string_view::npos)
        << line.ToUtf8();
    EXPECT_FALSE(line.View().find(u"success") != std::u16string_view::npos) << line.ToUtf8();
}

TEST_F(WindowWindows, TheBannersDoubleClickOpensTheHomePage)
{
    const char *log = std::getenv("QP_OPENER_LOG");
    ASSERT_NE(log, nullptr) << "QP_OPENER_LOG is not set: run this test through CTest";
    // Wine maps the Linux root to drive Z:.
    const std::string path = std::string("Z:") + log;
    std::remove(path.c_str());
    window.form.Show();
    SendMessageW(H(window.Image1.Native()), WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(10, 10));
    std::vector<std::string> lines;
    ASSERT_TRUE(PumpUntil(
        [&] {
            std::ifstream in(path);
            lines.clear();
            for (std::string l; in && std::getline(in, l);)
                lines.push_back(l);
            return !lines.empty();
        },
        30000))
        << "the stand-in opener was not started";
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1], Text(frmPing::HomePageAddress).ToUtf8());
    EXPECT_TRUE(boxes.boxes.empty());
    std::remove(path.c_str());
}

// The command line as the system keeps it, given; the system's splitting kept.
class GivenCommandLine final : public win32::CommandLineApi
{
public:
    explicit GivenCommandLine(std::u16string line) : line_(std::move(line))
    {
        system_ = win32::InstallCommandLineApi(this);
    }
    ~GivenCommandLine() override { win32::InstallCommandLineApi(nullptr); }
    std::u16string GetCommandLineW() override { return line_; }
    std::vector<std::u16string> CommandLineToArgvW(std::u16string_view line) override
    {
        return system_->CommandLineToArgvW(line);
    }

private:
    std::u16string line_;
    win32::CommandLineApi *system_ = nullptr;
};

// A host the ANSI code page (1252 here) cannot hold, from the command line as main reads it:
// in the host box whole, and looked up by its ASCII form, never with '?'.
TEST(StartupWindows, AHostTheAnsiCodePageCannotHoldArrivesWholeAndIsLookedUpInAscii)
{
    const std::u16string host = u"b\u00FCcher-\u043F\u0440\u0438\u043C\u0435\u0440.example";
    GivenCommandLine given(u"quintarel-ping.exe " + host);
    const char *argv[] = {"quintarel-ping.exe",
                          "b\xFC"
                          "cher-??????.example",
                          nullptr};
    const CommandLine::Outcome outcome =
        CommandLine::Read(win32::ProgramArguments(2, argv), CommandLine::Telling::Box);
    ASSERT_TRUE(outcome.openWindow);
    fakes::MessageRecorder boxes;
    fakes::FakeSockets sockets;
    sockets.asciiForm = u"xn--bcher--3ya917d0a4b5amd.example";
    sockets.addresses = std::nullopt; // known to no lookup: one box, no echo
    fakes::InstalledBoxes b(boxes);
    fakes::InstalledSockets s(sockets);
    Startup startup(outcome.host);
    startup.window.form.Show();
    ASSERT_TRUE(PumpUntil([&] { return !boxes.boxes.empty(); }, 5000)) << "nothing looked up";
    EXPECT_EQ(startup.window.Text1.Text(), Text(host));
    EXPECT_EQ(sockets.asciiAsked, std::vector<std::u16string>{host});
    EXPECT_EQ(sockets.lookedUp, std::vector<std::string>{"xn--bcher--3ya917d0a4b5amd.example"});
    ASSERT_EQ(boxes.boxes.size(), 1u);
    EXPECT_TRUE(boxes.boxes[0].prompt.StartsWith(u"Windows Sockets are not responding."));
}

} // namespace
