#pragma once
// Scripted stand-ins for the platform services, all writing to one call log so that a test can
// check what was called, with what, and in which order against the message boxes.
#include "platform/toolkit/msgbox.h"
#include "platform/win32/icmp_linux.h"
#include "platform/win32/icmpapi.h"
#include "platform/win32/resolver_linux.h"
#include "platform/win32/shell32.h"
#include "platform/win32/user32.h"
#include "platform/win32/winsock.h"

#include <QString>
#include <QStringList>
#include <array>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fakes {

// Every fake appends here; tests clear it in init().
QStringList &CallLog();

template <class Api, Api *(*InstallFn)(Api *)> class Installed
{
public:
    explicit Installed(Api &api) : previous_(InstallFn(&api)) {}
    ~Installed() { InstallFn(previous_); }
    Installed(const Installed &) = delete;
    Installed &operator=(const Installed &) = delete;

private:
    Api *previous_;
};

struct Box {
    QString prompt;
    int style;
    QString title;
};

class MessageRecorder final : public toolkit::MessageBoxService
{
public:
    void Show(const qp::Text &prompt, int style, const qp::Text &title) override;
    std::vector<Box> boxes;
};

class FakeSockets final : public win32::SocketsApi
{
public:
    int startupResult = 0;
    win32::WORD grantedVersion = 0x0101;
    win32::WORD maxSockets = 32767;
    int hostNameResult = 0;
    int hostNameError = 0; // last error after a failed gethostname
    std::optional<std::vector<std::vector<win32::BYTE>>> addresses; // nullopt: lookup fails
    std::deque<int> cleanupResults;                                 // then 0
    std::vector<std::string> lookedUp;

    int WSAStartup(win32::WORD version, win32::WSADATA *data) override;
    int WSACleanup() override;
    int gethostname(char *name, int namelen) override;
    win32::hostent *gethostbyname(const char *name) override;
    int WSAGetLastError() override;
    void WSASetLastError(int error) override { lastError_ = error; }

private:
    int lastError_ = 0;
    win32::hostent entry_{};
    std::vector<std::vector<win32::BYTE>> stored_;
    std::vector<win32::PTR32> list_;
};

// One scripted outcome of IcmpSendEcho: what it writes into the reply head and returns.
struct EchoScript {
    win32::DWORD count = 1;
    bool writes = true;
    win32::LONG status = 0;
    win32::LONG roundTripTime = 0;
    bool echoData = true; // the request data placed after the head
    bool statusOnly = false;
    std::optional<win32::DWORD> lastError = std::nullopt; // left as it was when not given
};

// An answer (status 0) or a loss, the way IcmpSendEcho reports each.
EchoScript Reply(int status, int ms);

class FakeIcmp final : public win32::IcmpApi
{
public:
    win32::HANDLE handle = reinterpret_cast<win32::HANDLE>(0x1234);
    std::deque<EchoScript> scripts; // then a default success
    std::vector<win32::IPAddr> destinations;
    std::vector<std::string> requestData;
    std::function<void()> onSend; // runs inside IcmpSendEcho, for re-entrancy tests

    win32::HANDLE IcmpCreateFile() override;
    win32::BOOL IcmpCloseHandle(win32::HANDLE h) override;
    win32::DWORD IcmpSendEcho(win32::HANDLE h, win32::IPAddr destination, const void *data,
                              win32::WORD size, const win32::IP_OPTION_INFORMATION *options,
                              void *reply, win32::DWORD replySize, win32::DWORD timeout) override;
};

class FakeResolver final : public win32::HostResolver
{
public:
    int hostNameErrno = 0;
    std::string hostName = "workstation";
    std::function<win32::LookupResult(const std::string &)> lookup;
    std::vector<std::string> queries;

    int LocalHostName(std::string &name) override;
    win32::LookupResult LookupIPv4(const std::string &name) override;
};

// Refuses the socket kinds it is told to, with the errno it is told; opens the rest for real.
class RefusingSocketFactory final : public win32::IcmpSocketFactory
{
public:
    int datagramErrno = 0;
    int rawErrno = 0;
    int opened = 0;

    int Open(win32::IcmpSocketKind kind) override;
};

// One request as ShellExecuteA received it; nullopt for a null pointer.
struct ShellRequest {
    win32::HWND owner;
    std::optional<std::string> operation, file, parameters, directory;
    win32::INT showCommand;
};

class FakeShell final : public win32::ShellApi
{
public:
    std::deque<int> results; // then a start (42)
    std::vector<ShellRequest> requests;

    win32::HINSTANCE ShellExecuteA(win32::HWND hwnd, win32::LPCSTR lpOperation,
                                   win32::LPCSTR lpFile, win32::LPCSTR lpParameters,
                                   win32::LPCSTR lpDirectory, win32::INT nShowCmd) override;
};

// Gives its own desktop handle and logs the request; messages go on to the real windows.
class FakeDesktop final : public win32::User32Api
{
public:
    FakeDesktop();
    ~FakeDesktop() override;
    FakeDesktop(const FakeDesktop &) = delete;
    FakeDesktop &operator=(const FakeDesktop &) = delete;

    win32::HWND desktop = reinterpret_cast<win32::HWND>(std::uintptr_t{0xDE5C});

    win32::LRESULT SendMessageA(win32::HWND h, win32::UINT m, win32::WPARAM w,
                                win32::LPARAM l) override;
    win32::HWND GetDesktopWindow() override;

private:
    win32::User32Api *real_;
};

using InstalledBoxes = Installed<toolkit::MessageBoxService, toolkit::InstallMessageBoxService>;
using InstalledSockets = Installed<win32::SocketsApi, win32::InstallSocketsApi>;
using InstalledIcmp = Installed<win32::IcmpApi, win32::InstallIcmpApi>;
using InstalledResolver = Installed<win32::HostResolver, win32::InstallHostResolver>;
using InstalledShell = Installed<win32::ShellApi, win32::InstallShellApi>;
using InstalledSocketFactory = Installed<win32::IcmpSocketFactory, win32::InstallIcmpSocketFactory>;

// An `xdg-open` of the test's own, first on PATH while it lives. Each start leaves a record of
// its working directory and its arguments, and its process id. With `lingers` it stays until
// killed, as an opener that waits for the browser would.
class StandInOpener
{
public:
    explicit StandInOpener(bool lingers = false);
    ~StandInOpener();
    StandInOpener(const StandInOpener &) = delete;
    StandInOpener &operator=(const StandInOpener &) = delete;

    struct Start {
        QString directory;
        QStringList arguments;
        int pid;
    };
    std::vector<Start> Starts() const;
    QString Directory() const { return directory_; }

private:
    QString directory_;
    QByteArray savedPath_;
};

// Children of this process that have ended and not been collected.
int ZombieChildren();

// Under CI a test that cannot run is a failure, elsewhere a skip with the reason.
bool MustNotSkip();

// Whether the real ICMP library can open a socket on this machine.
bool IcmpAvailable();

} // namespace fakes

#define QP_REQUIRE_ICMP()                                                                          \
    do {                                                                                           \
        if (!fakes::IcmpAvailable())                                                               \
            QP_SKIP_OR_FAIL("this machine lets the process open no ICMP socket");                  \
    } while (0)

#define QP_SKIP_OR_FAIL(reason)                                                                    \
    do {                                                                                           \
        if (fakes::MustNotSkip())                                                                  \
            QFAIL(                                                                                 \
                qPrintable(QString(reason) + QStringLiteral(" (CI=true: a skip is a failure)")));  \
        QSKIP(qPrintable(QString(reason)));                                                        \
    } while (0)
