#pragma once
// The program's window among the shared fakes, for the suites both builds run: message boxes
// recorded, the sockets, the ICMP library and the desktop shell scripted, the user32 messages
// recorded on their way to the real controls, the session counters at zero.
#include "platform/win32/shell32.h"
#include "platform/win32/user32.h"
#include "tests/support/shared.h"
#include "ui/frmPing.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace fakes {

// Logs each message and hands it on to the real windows.
class RecordingUser32 final : public win32::User32Api
{
public:
    RecordingUser32();
    ~RecordingUser32() override;
    RecordingUser32(const RecordingUser32 &) = delete;
    RecordingUser32 &operator=(const RecordingUser32 &) = delete;

    struct Sent {
        win32::UINT message;
        win32::WPARAM wParam;
        std::vector<std::int32_t> stops;
    };
    std::vector<Sent> sent;

    win32::LRESULT SendMessageA(win32::HWND h, win32::UINT m, win32::WPARAM w,
                                win32::LPARAM l) override;
    win32::HWND GetDesktopWindow() override { return real_->GetDesktopWindow(); }

private:
    win32::User32Api *real_;
};

class SharedWindowFixture : public ::testing::Test
{
protected:
    MessageRecorder boxes;
    FakeSockets sockets; // the lookup gives 10.1.2.3
    FakeIcmp icmp;
    FakeShell shell;
    std::unique_ptr<frmPing> window;

    void SetUp() override;
    // The window goes first, then the fakes it used.
    void TearDown() override;

    // The window shown and active, for the cases that give it input or look at what it shows.
    frmPing &Shown();
    // One timer tick, answered as `s` says.
    void Tick(const EchoScript &s);

private:
    std::unique_ptr<InstalledBoxes> installedBoxes_;
    std::unique_ptr<InstalledSockets> installedSockets_;
    std::unique_ptr<InstalledIcmp> installedIcmp_;
    std::unique_ptr<InstalledShell> installedShell_;
};

} // namespace fakes
