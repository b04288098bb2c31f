#pragma once
// The program's window among the shared fakes, for every suite that drives it on either build:
// message boxes recorded, the sockets, the ICMP library and the desktop shell scripted, the
// session counters at zero and no application title until the window names it. A QtTest suite
// derives from it after QObject and calls SetUpWindow() from init() and TearDownWindow() from
// cleanup(); the GoogleTest suites use SharedWindowFixture (window_shared.h).
#include "platform/files/settingsfile.h"
#include "platform/toolkit/notify.h"
#include "tests/support/fakes_shared.h"
#include "ui/frmPing.h"

#include <memory>
#include <string>
#include <vector>

namespace fakes {

// The notifications the window asks for, each as one line of the call log and of `calls`:
// "on TIP", "off", "tip TIP", "tell SUMMARY | BODY"; the kind of each told in `kinds`.
class NotifyRecorder final : public toolkit::NotifyService
{
public:
    void SetOn(toolkit::Form &, bool on, const qp::Text &tip) override;
    void SetTip(toolkit::Form &, const qp::Text &tip) override;
    void Tell(toolkit::Form &, toolkit::NoticeKind kind, const qp::Text &summary,
              const qp::Text &body) override;

    std::vector<std::string> calls;
    std::vector<toolkit::NoticeKind> kinds;
};
using InstalledNotify = Installed<toolkit::NotifyService, toolkit::InstallNotifyService>;

// The settings file in memory: what a test put there is read, and each write is kept.
class MemorySettings final : public win32::SettingsFileApi
{
public:
    std::string Path(std::string &) override { return "settings.ini"; }
    bool Read(const std::string &, std::string &bytes, bool &missing, std::string &reason) override;
    bool Write(const std::string &, const std::string &bytes, std::string &reason) override;

    std::optional<std::string> text; // none: no file
    std::string writeFailure;        // a reason makes every write fail
    std::vector<std::string> writes;
};
using InstalledSettings = Installed<win32::SettingsFileApi, win32::InstallSettingsFileApi>;

class WindowFixture
{
protected:
    MessageRecorder boxes;
    FakeSockets sockets; // the lookup gives 10.1.2.3
    FakeIcmp icmp;
    FakeShell shell;
    NotifyRecorder notices;
    MemorySettings settingsFile;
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
    std::unique_ptr<InstalledNotify> installedNotify_;
    std::unique_ptr<InstalledSettings> installedSettings_;
};

} // namespace fakes
