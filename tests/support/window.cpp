#include "tests/support/window.h"

#include "net/mdlPing.h"
#include "tests/support/drive.h"

namespace fakes {

void WindowFixture::SetUpWindow()
{
    CallLog().clear();
    // A QtTest suite keeps one fixture for all its cases: each starts from fresh fakes.
    boxes = {};
    sockets = {};
    sockets.addresses = std::vector<std::vector<win32::BYTE>>{{10, 1, 2, 3}};
    icmp = {};
    shell = {};
    installedBoxes_ = std::make_unique<InstalledBoxes>(boxes);
    installedSockets_ = std::make_unique<InstalledSockets>(sockets);
    installedIcmp_ = std::make_unique<InstalledIcmp>(icmp);
    installedShell_ = std::make_unique<InstalledShell>(shell);
    mdlPing::PingCount = mdlPing::SuccessCount = mdlPing::LossCount = 0;
    toolkit::SetApplicationTitle({}); // the window names the application itself
    window = std::make_unique<frmPing>();
}

void WindowFixture::TearDownWindow()
{
    window.reset();
    installedShell_.reset();
    installedIcmp_.reset();
    installedSockets_.reset();
    installedBoxes_.reset();
}

frmPing &WindowFixture::Shown()
{
    drive::Show(window->Form());
    return *window;
}

void WindowFixture::Tick(const EchoScript &s)
{
    icmp.scripts.push_back(s);
    window->Timer1_Timer();
}

} // namespace fakes
