#pragma once
// The program's window among the fakes, for the suites that drive it: message boxes recorded,
// the sockets, the ICMP library and the desktop shell scripted, the session counters at zero and
// no application title until the window names it. A suite derives from it after QObject and
// calls SetUpWindow() from init() and TearDownWindow() from cleanup().
#include "tests/support/fakes.h"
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

    // The window shown and active; a window manager that does not activate it is warned of.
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
