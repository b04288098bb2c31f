/*
 * Runs the ping window against recorded message boxes and scripted sockets, ICMP and shell. SetUp
 * installs the fakes and zeroes the counters before it creates the window. Tick queues its answer
 * before it calls the timer handler.
 */
#include "tests/support/window_shared.h"

#include "net/mdlPing.h"
#include "tests/support/drive.h"

namespace fakes {

void SharedWindowFixture::SetUp()
{
    CallLog().clear();
    sockets.addresses = std::vector<std::vector<win32::BYTE>>{{10, 1, 2, 3}};
    installedBoxes_ = std::make_unique<InstalledBoxes>(boxes);
    installedSockets_ = std::make_unique<InstalledSockets>(sockets);
    installedIcmp_ = std::make_unique<InstalledIcmp>(icmp);
    installedShell_ = std::make_unique<InstalledShell>(shell);
    mdlPing::PingCount = mdlPing::SuccessCount = mdlPing::LossCount = 0;
    toolkit::SetApplicationTitle({}); // the window names the application itself
    window = std::make_unique<frmPing>();
}

void SharedWindowFixture::TearDown()
{
    // Destroyed while the fakes are still installed, so that calls made on the way out still reach
    // them.
    window.reset();
    installedShell_.reset();
    installedIcmp_.reset();
    installedSockets_.reset();
    installedBoxes_.reset();
}

frmPing &SharedWindowFixture::Shown()
{
    drive::Show(window->Form());
    return *window;
}

void SharedWindowFixture::Tick(const EchoScript &s)
{
    icmp.scripts.push_back(s);
    window->Timer1_Timer();
}

} // namespace fakes
