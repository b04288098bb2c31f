#pragma once
// The program's window among the shared fakes, for every suite that drives it on either build:
// message boxes recorded, the sockets, the ICMP library and the desktop shell scripted, the
// session counters at zero and no application title until the window names it. A QtTest suite
// derives from it after QObject and calls SetUpWindow() from init() and TearDownWindow() from
// cleanup(); the GoogleTest suites use SharedWindowFixture (window_shared.h).
#include "tests/support/fakes_shared.h"
#include "ui/frmPing.h"

#include <memory>

namespace fakes {

class WindowFixture
{
protected:
    MessageRecorder boxes;
    FakeSockets sockets; // the lookup gives 10.1.2.3
    FakeIcmp icmp;
    FakeShell shell;
    std::unique_ptr<frmPing> window;

    void SetUpWindow();
    // The window goes first, then the fakes it used.
    void TearDownWindow();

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
