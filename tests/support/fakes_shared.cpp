#include "tests/support/fakes_shared.h"
#include "platform/win32/kernel32.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fakes {

namespace {

template <class... Args> std::string Format(const char *format, Args... args)
{
    char line[256];
    std::snprintf(line, sizeof line, format, args...);
    return line;
}

std::optional<std::string> Given(const char *p)
{
    return p ? std::optional<std::string>(p) : std::nullopt;
}

// As the log shows an argument: in quotes, or null.
std::string Shown(const char *p)
{
    if (!p)
        return "null";
    std::string quoted(1, '"');
    quoted.append(p).push_back('"');
    return quoted;
}

} // namespace

std::vector<std::string> &CallLog()
{
    static std::vector<std::string> log;
    return log;
}

EchoScript Reply(int status, int ms)
{
    EchoScript s;
    s.count = status == 0 ? 1 : 0;
    s.status = status;
    s.roundTripTime = ms;
    return s;
}

// The handle opens without the right to send (on Windows); only an echo to loopback tells.
bool IcmpAvailable()
{
    using namespace win32;
    HANDLE h = IcmpCreateFile();
    if (h == INVALID_HANDLE_VALUE)
        return false;
    char data[] = "probe";
    unsigned char reply[sizeof(ICMP_ECHO_REPLY) + sizeof data + 8] = {};
    const DWORD replies = IcmpSendEcho(h, 0x0100007f /* 127.0.0.1 in memory order */, data,
                                       WORD(std::strlen(data)), nullptr, reply, sizeof reply, 1000);
    IcmpCloseHandle(h);
    return replies > 0;
}

void MessageRecorder::Show(const qp::Text &prompt, int style, const qp::Text &title)
{
    boxes.push_back({prompt, style, title});
    CallLog().push_back(Format("MsgBox %d: ", style) + prompt.ToUtf8());
    if (onShow)
        onShow();
}

int FakeSockets::WSAStartup(win32::WORD version, win32::WSADATA *data)
{
    CallLog().push_back(Format("WSAStartup 0x%04x", unsigned{version}));
    if (startupResult != 0)
        return startupResult;
    data->wVersion = grantedVersion;
    data->wHighVersion = grantedVersion;
    data->iMaxSockets = maxSockets;
    return 0;
}

int FakeSockets::WSACleanup()
{
    CallLog().push_back("WSACleanup");
    if (cleanupResults.empty())
        return 0;
    int r = cleanupResults.front();
    cleanupResults.pop_front();
    return r;
}

int FakeSockets::gethostname(char *name, int namelen)
{
    CallLog().push_back(Format("gethostname %d", namelen));
    if (hostNameResult != 0) {
        lastError_ = hostNameError;
        return hostNameResult;
    }
    std::strncpy(name, "workstation", static_cast<std::size_t>(namelen));
    return 0;
}

win32::hostent *FakeSockets::gethostbyname(const char *name)
{
    lookedUp.emplace_back(name);
    CallLog().push_back("gethostbyname [" + std::string(name) + "]");
    if (onLookup)
        onLookup();
    if (!addresses) {
        lastError_ = win32::WSAHOST_NOT_FOUND;
        return nullptr;
    }
    stored_ = *addresses;
    list_.clear();
    for (auto &a : stored_)
        list_.push_back(win32::MakePtr32(a.data()));
    list_.push_back(0);
    entry_ = {};
    entry_.h_addrtype = win32::kAddressFamilyInet;
    entry_.h_length = stored_.empty() ? 4 : static_cast<short>(stored_.front().size());
    entry_.h_addr_list = win32::MakePtr32(list_.data());
    return &entry_;
}

int FakeSockets::WSAGetLastError()
{
    CallLog().push_back("WSAGetLastError");
    return lastError_;
}

win32::HINSTANCE FakeShell::ShellExecuteA(win32::HWND hwnd, win32::LPCSTR lpOperation,
                                          win32::LPCSTR lpFile, win32::LPCSTR lpParameters,
                                          win32::LPCSTR lpDirectory, win32::INT nShowCmd)
{
    requests.push_back({hwnd, Given(lpOperation), Given(lpFile), Given(lpParameters),
                        Given(lpDirectory), nShowCmd});
    CallLog().push_back("ShellExecuteA " + Shown(lpOperation) + " " + Shown(lpFile) + " " +
                        Shown(lpParameters) + " " + Shown(lpDirectory) + " " +
                        std::to_string(nShowCmd));
    int result = win32::kShellExecuteStarted;
    if (!results.empty()) {
        result = results.front();
        results.pop_front();
    }
    return reinterpret_cast<win32::HINSTANCE>(std::intptr_t{result});
}

FakeDesktop::FakeDesktop() : real_(win32::InstallUser32Api(this)) {}

FakeDesktop::~FakeDesktop()
{
    win32::InstallUser32Api(real_);
}

win32::LRESULT FakeDesktop::SendMessageA(win32::HWND h, win32::UINT m, win32::WPARAM w,
                                         win32::LPARAM l)
{
    return real_->SendMessageA(h, m, w, l);
}

win32::HWND FakeDesktop::GetDesktopWindow()
{
    CallLog().push_back("GetDesktopWindow");
    return desktop;
}

win32::HANDLE FakeIcmp::IcmpCreateFile()
{
    CallLog().push_back("IcmpCreateFile");
    return handle;
}

win32::BOOL FakeIcmp::IcmpCloseHandle(win32::HANDLE h)
{
    CallLog().push_back(std::string("IcmpCloseHandle ") + (h == handle ? "ok" : "other"));
    return 1;
}

win32::DWORD FakeIcmp::IcmpSendEcho(win32::HANDLE h, win32::IPAddr destination, const void *data,
                                    win32::WORD size, const win32::IP_OPTION_INFORMATION *options,
                                    void *reply, win32::DWORD replySize, win32::DWORD timeout)
{
    const auto *bytes = static_cast<const unsigned char *>(data);
    destinations.push_back(destination);
    requestData.emplace_back(reinterpret_cast<const char *>(bytes), size);
    CallLog().push_back(Format("IcmpSendEcho %s %08lx size=%u options=%s reply=%lu timeout=%lu",
                               h == handle ? "ok" : "other",
                               static_cast<unsigned long>(destination), unsigned{size},
                               options ? "set" : "null", static_cast<unsigned long>(replySize),
                               static_cast<unsigned long>(timeout)));
    if (onSend)
        onSend();
    EchoScript s;
    if (!scripts.empty()) {
        s = scripts.front();
        scripts.pop_front();
    }
    lastFineUs_ = s.fineUs;
    if (s.lastError)
        win32::SetLastError(*s.lastError);
    if (!s.writes)
        return s.count;
    auto *out = static_cast<unsigned char *>(reply);
    if (s.statusOnly) {
        std::memcpy(out + offsetof(win32::ICMP_ECHO_REPLY, Status), &s.status, 4);
        return s.count;
    }
    win32::ICMP_ECHO_REPLY head{};
    head.Address = destination;
    head.Status = s.status;
    head.RoundTripTime = s.roundTripTime;
    if (s.echoData) {
        std::memcpy(out + sizeof head, data, size);
        head.DataSize = size;
        head.Data = win32::MakePtr32(out + sizeof head);
    }
    head.Options.Ttl = 64;
    std::memcpy(out, &head, sizeof head);
    return s.count;
}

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

} // namespace fakes
