#include "tests/support/window_shared.h"

#include "net/mdlPing.h"
#include "tests/support/drive.h"

namespace fakes {

RecordingUser32::RecordingUser32() : real_(win32::InstallUser32Api(this)) {}

RecordingUser32::~RecordingUser32()
{
    win32::InstallUser32Api(real_);
}

win32::LRESULT RecordingUser32::SendMessageA(win32::HWND h, win32::UINT m, win32::WPARAM w,
                                             win32::LPARAM l)
{
    Sent s{m, w, {}};
    if (m == win32::LB_SETTABSTOPS && l)
        s.stops.assign(reinterpret_cast<const std::int32_t *>(l),
                       reinterpret_cast<const std::int32_t *>(l) + w);
    sent.push_back(s);
    return real_->SendMessageA(h, m, w, l);
}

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
