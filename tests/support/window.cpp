#include "tests/support/window.h"

#include "net/mdlPing.h"
#include "platform/toolkit/qt/toolkit_qt.h"

#include <QTest>

namespace fakes {

void WindowFixture::SetUpWindow()
{
    CallLog().clear();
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
    window->Form().Show();
    if (!QTest::qWaitForWindowActive(toolkit::Widget(window->Form())))
        qWarning("the window did not become active");
    return *window;
}

void WindowFixture::Tick(const EchoScript &s)
{
    icmp.scripts.push_back(s);
    window->Timer1_Timer();
}

} // namespace fakes
