/*
 * Lets a suite drive a real frmPing with no real notifications, settings file or network behind
 * it. SetUpWindow resets the fakes, installs them and then builds the window; Shown and Tick need
 * that window, and TearDownWindow takes everything down in reverse. Notifications go both to the
 * recorder's own list and to the shared CallLog, which also shows their order among the other
 * fakes' calls.
 */
#include "tests/support/window.h"

#include "net/mdlPing.h"
#include "tests/support/drive.h"

namespace fakes {

void NotifyRecorder::SetOn(toolkit::Form &, bool on, const qp::Text &tip)
{
    calls.push_back(on ? "on " + tip.ToUtf8() : "off");
    CallLog().push_back("Notify " + calls.back());
}

void NotifyRecorder::SetTip(toolkit::Form &, const qp::Text &tip)
{
    calls.push_back("tip " + tip.ToUtf8());
    CallLog().push_back("Notify " + calls.back());
}

void NotifyRecorder::Tell(toolkit::Form &, toolkit::NoticeKind kind, const qp::Text &summary,
                          const qp::Text &body)
{
    kinds.push_back(kind);
    calls.push_back("tell " + summary.ToUtf8() + " | " + body.ToUtf8());
    CallLog().push_back("Notify " + calls.back());
}

bool MemorySettings::Read(const std::string &, std::string &bytes, bool &missing,
                          std::string &reason)
{
    // An empty but present text is a successful read of no bytes; only an unset one counts as
    // missing.
    missing = !text;
    if (!text) {
        reason = "No such file or directory";
        return false;
    }
    bytes = *text;
    return true;
}

bool MemorySettings::Write(const std::string &, const std::string &bytes, std::string &reason)
{
    // Kept before the failure check, so a refused write still shows in writes while text holds its
    // old contents.
    writes.push_back(bytes);
    if (!writeFailure.empty()) {
        reason = writeFailure;
        return false;
    }
    text = bytes;
    return true;
}

void WindowFixture::SetUpWindow()
{
    CallLog().clear();
    // A QtTest suite keeps one fixture for all its cases: each starts from fresh fakes.
    boxes = {};
    sockets = {};
    sockets.addresses = std::vector<std::vector<win32::BYTE>>{{10, 1, 2, 3}};
    icmp = {};
    shell = {};
    notices = {};
    settingsFile = {};
    installedBoxes_ = std::make_unique<InstalledBoxes>(boxes);
    installedSockets_ = std::make_unique<InstalledSockets>(sockets);
    installedIcmp_ = std::make_unique<InstalledIcmp>(icmp);
    installedShell_ = std::make_unique<InstalledShell>(shell);
    installedNotify_ = std::make_unique<InstalledNotify>(notices);
    installedSettings_ = std::make_unique<InstalledSettings>(settingsFile);
    // These counters belong to mdlPing, not to the window, so a new window alone would not clear
    // them.
    mdlPing::PingCount = mdlPing::SuccessCount = mdlPing::LossCount = 0;
    toolkit::SetApplicationTitle({}); // the window names the application itself
    window = std::make_unique<frmPing>();
}

void WindowFixture::TearDownWindow()
{
    window.reset();
    installedSettings_.reset();
    installedNotify_.reset();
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
    // Queued first, because the handler is called directly and sends its echo without waiting for
    // a real timer.
    icmp.scripts.push_back(s);
    window->Timer1_Timer();
}

} // namespace fakes
