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
