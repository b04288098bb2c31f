#pragma once
// Scripted stand-ins for the platform services that both builds have, all writing to one call
// log so that a test can check what was called, with what, and in which order against the
// message boxes. Plain C++: the suites of both builds use them.
#include "platform/text/text.h"
#include "platform/toolkit/msgbox.h"
#include "platform/win32/icmpapi.h"
#include "platform/win32/shell32.h"
#include "platform/win32/user32.h"
#include "platform/win32/winsock.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace fakes {

// Every fake appends here; tests clear it before each case.
std::vector<std::string> &CallLog();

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
    qp::Text prompt;
    int style;
    qp::Text title;
};

class MessageRecorder final : public toolkit::MessageBoxService
{
public:
    void Show(const qp::Text &prompt, int style, const qp::Text &title) override;
    std::vector<Box> boxes;
    std::function<void()> onShow; // runs while the box is up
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
    std::function<void()> onLookup; // runs inside gethostbyname, as a slow name server holds it
    int hostLookupError = win32::WSAHOST_NOT_FOUND; // the last error of a failed gethostbyname
    // What getaddrinfo gives: its error (0: the list), and the list's IPv6 addresses with their
    // zones, in order; `v4First` puts an IPv4 entry before them.
    int addrinfoResult = win32::WSAHOST_NOT_FOUND;
    std::vector<std::pair<std::vector<win32::BYTE>, win32::DWORD>> addresses6;
    bool v4First = false;
    std::vector<std::string> infoLookedUp; // each with its family and flags
    int freed = 0;
    // What IdnToAscii gives: the ASCII form (by default one for every name, as a system with
    // the conversion has), or nullopt for a system without it.
    std::optional<std::u16string> asciiForm = u"xn--ascii-form.example";
    std::vector<std::u16string> asciiAsked; // each name IdnToAscii was given

    int WSAStartup(win32::WORD version, win32::WSADATA *data) override;
    int WSACleanup() override;
    int gethostname(char *name, int namelen) override;
    win32::hostent *gethostbyname(const char *name) override;
    int WSAGetLastError() override;
    void WSASetLastError(int error) override { lastError_ = error; }
    int getaddrinfo(const char *node, const char *service, const win32::ADDRINFOA *hints,
                    win32::ADDRINFOA **result) override;
    void freeaddrinfo(win32::ADDRINFOA *list) override;
    int IdnToAscii(win32::DWORD flags, const char16_t *unicode, int count, char16_t *ascii,
                   int asciiCount) override;

private:
    int lastError_ = 0;
    std::vector<win32::ADDRINFOA> info_;
    std::vector<win32::SOCKADDR_IN6> infoAddresses_;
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
    win32::LONG fineUs = -1;                              // what LastFineRoundTripUs gives after it
    // With FakeIcmp::tellsLate: the late answer to this echo, in microseconds, that
    // LateAnswerUs gives once for its number; none: no answer ever comes.
    std::optional<std::int64_t> lateUs = std::nullopt;
};

// An answer (status 0) or a loss, the way IcmpSendEcho reports each.
EchoScript Reply(int status, int ms);

class FakeIcmp final : public win32::IcmpApi
{
public:
    win32::HANDLE handle = reinterpret_cast<win32::HANDLE>(0x1234);
    // Icmp6CreateFile's answer, and its last error when it gives INVALID_HANDLE_VALUE.
    win32::HANDLE handle6 = reinterpret_cast<win32::HANDLE>(0x1236);
    win32::DWORD create6Error = 0;
    std::vector<win32::SOCKADDR_IN6> destinations6;
    std::deque<EchoScript> scripts; // then a default success
    std::vector<win32::IPAddr> destinations;
    std::vector<std::string> requestData;
    std::function<void()> onSend; // runs inside IcmpSendEcho, for re-entrancy tests
    // Whether IcmpSendEcho2Ex is there (false: as on XP, it fails ERROR_PROC_NOT_FOUND).
    bool canChooseSource = true;
    // Whether the fake tells late answers, as the Linux layer does: each send then gets the
    // next number (1, 2, ...), LastEchoNumber gives the last, and LateAnswerUs gives the
    // script's lateUs for it once. Else every number is 0 and no answer is late.
    bool tellsLate = false;

    win32::HANDLE IcmpCreateFile() override;
    win32::BOOL IcmpCloseHandle(win32::HANDLE h) override;
    win32::DWORD IcmpSendEcho(win32::HANDLE h, win32::IPAddr destination, const void *data,
                              win32::WORD size, const win32::IP_OPTION_INFORMATION *options,
                              void *reply, win32::DWORD replySize, win32::DWORD timeout) override;
    // The scripts serve both families; an ICMPv6 reply record gets the status and the time.
    win32::HANDLE Icmp6CreateFile() override;
    win32::DWORD Icmp6SendEcho2(win32::HANDLE h, win32::HANDLE event, void *apc, void *context,
                                const win32::SOCKADDR_IN6 *source,
                                const win32::SOCKADDR_IN6 *destination, const void *data,
                                win32::WORD size, const win32::IP_OPTION_INFORMATION *options,
                                void *reply, win32::DWORD replySize, win32::DWORD timeout) override;
    win32::LONG LastFineRoundTripUs() override { return lastFineUs_; }
    win32::DWORD IcmpSendEcho2Ex(win32::HANDLE h, win32::HANDLE event, void *apc, void *context,
                                 win32::IPAddr source, win32::IPAddr destination, const void *data,
                                 win32::WORD size, const win32::IP_OPTION_INFORMATION *options,
                                 void *reply, win32::DWORD replySize,
                                 win32::DWORD timeout) override;
    bool CanChooseSource() override { return canChooseSource; }
    std::uint64_t LastEchoNumber() override { return tellsLate ? lastNumber_ : 0; }
    bool TellsLateAnswers() override { return tellsLate; }
    std::int64_t LateAnswerUs(std::uint64_t number) override;

private:
    EchoScript NextScript();
    win32::DWORD Answer(const EchoScript &s, win32::IPAddr destination, const void *data,
                        win32::WORD size, void *reply);
    win32::LONG lastFineUs_ = -1;
    std::uint64_t lastNumber_ = 0;
    std::map<std::uint64_t, std::int64_t> late_;
};

// One request as ShellExecuteA received it; nullopt for a null pointer.
struct ShellRequest {
    win32::HWND owner;
    std::optional<std::string> operation, file, parameters, directory;
    win32::INT showCommand;
};

// Records each request and answers it as told, without starting anything.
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

// Logs each message and hands it on to the real windows.
class RecordingUser32 final : public win32::User32Api
{
public:
    RecordingUser32();
    ~RecordingUser32() override;
    RecordingUser32(const RecordingUser32 &) = delete;
    RecordingUser32 &operator=(const RecordingUser32 &) = delete;

    struct Sent {
        win32::UINT message;
        win32::WPARAM wParam;
        std::vector<std::int32_t> stops;
    };
    std::vector<Sent> sent;

    win32::LRESULT SendMessageA(win32::HWND h, win32::UINT m, win32::WPARAM w,
                                win32::LPARAM l) override;
    win32::HWND GetDesktopWindow() override { return real_->GetDesktopWindow(); }

private:
    win32::User32Api *real_;
};

using InstalledBoxes = Installed<toolkit::MessageBoxService, toolkit::InstallMessageBoxService>;
using InstalledSockets = Installed<win32::SocketsApi, win32::InstallSocketsApi>;
using InstalledIcmp = Installed<win32::IcmpApi, win32::InstallIcmpApi>;
using InstalledShell = Installed<win32::ShellApi, win32::InstallShellApi>;

// Under CI a test that cannot run is a failure, elsewhere a skip with the reason.
// Whether the real ICMP library can serve this process: an echo to loopback answered.
bool IcmpAvailable();

} // namespace fakes
