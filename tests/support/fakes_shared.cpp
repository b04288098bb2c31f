/*
 * Plays the Windows message box, socket, ICMP, shell and user32 interfaces from values a test sets
 * beforehand, and records what was asked of them. The fakes share one CallLog, so entries from
 * different fakes stand in the order of the calls. An echo is recorded and logged first, then
 * NextScript runs the test's hook and takes the next script, and the outcome is written into the
 * caller's reply buffer. Results of the socket lookups point into the fake's own members and last
 * until the next lookup of the same sort. FakeDesktop and RecordingUser32 install themselves while
 * they live and pass messages on to the interface they replaced.
 */
#include "tests/support/fakes_shared.h"
#include "platform/win32/kernel32.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace fakes {

namespace {

// The line is cut at 255 characters, so text of unbounded length is better appended to the result,
// as Show does with the prompt. The arguments go through C varargs: pass numbers and C strings,
// not std::string.
template <class... Args> std::string Format(const char *format, Args... args)
{
    char line[256];
    std::snprintf(line, sizeof line, format, args...);
    return line;
}

// Keeps a null pointer apart from an empty string, which a plain std::string could not do.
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

// The log is created on first use, so a fake may write to it at any time, and the reference stays
// valid while the log grows or is cleared.
std::vector<std::string> &CallLog()
{
    static std::vector<std::string> log;
    return log;
}

// Reply(0, 12) counts one reply of 12 ms. With any other status the count is 0, yet the status is
// still written into the reply, because `writes` keeps its default.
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
    // `sizeof data` is 6 with the terminator, while strlen sends only the 5 letters.
    unsigned char reply[sizeof(ICMP_ECHO_REPLY) + sizeof data + 8] = {};
    const DWORD replies = IcmpSendEcho(h, 0x0100007f /* 127.0.0.1 in memory order */, data,
                                       WORD(std::strlen(data)), nullptr, reply, sizeof reply, 1000);
    IcmpCloseHandle(h);
    return replies > 0;
}

// The box is recorded and logged before `onShow` runs, so the hook already finds it in `boxes`,
// and whatever the hook causes is logged after it.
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
    // A failed startup leaves `data` unwritten.
    if (startupResult != 0)
        return startupResult;
    // The granted version does not depend on the requested one, so a test can grant another than
    // was asked for.
    data->wVersion = grantedVersion;
    data->wHighVersion = grantedVersion;
    data->iMaxSockets = maxSockets;
    return 0;
}

int FakeSockets::WSACleanup()
{
    CallLog().push_back("WSACleanup");
    // Scripted results are used up one per call. A failing one does not set the last error; the
    // test does that itself.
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
    // strncpy writes exactly `namelen` bytes, zeros after the name. The name has 11 letters, so a
    // length of 12 or more leaves it terminated.
    std::strncpy(name, "workstation", static_cast<std::size_t>(namelen));
    return 0;
}

// Builds the answer in members, since the caller gets bare pointers and frees nothing. `name` must
// not be null.
win32::hostent *FakeSockets::gethostbyname(const char *name)
{
    lookedUp.emplace_back(name);
    CallLog().push_back("gethostbyname [" + std::string(name) + "]");
    // The hook runs before `addresses` is read, so it can still change the outcome of this very
    // lookup.
    if (onLookup)
        onLookup();
    if (!addresses) {
        lastError_ = hostLookupError;
        return nullptr;
    }
    // The copy keeps the answer intact if the test changes `addresses` while the caller still
    // reads it.
    stored_ = *addresses;
    list_.clear();
    for (auto &a : stored_)
        list_.push_back(win32::MakePtr32(a.data()));
    // The list ends with a null entry. Its address is taken only after this last push_back, which
    // may move the storage.
    list_.push_back(0);
    entry_ = {};
    entry_.h_addrtype = win32::kAddressFamilyInet;
    // One length serves the whole list and comes from the first address. An empty but present
    // `addresses` gives a successful lookup with length 4 and no entries.
    entry_.h_length = stored_.empty() ? 4 : static_cast<short>(stored_.front().size());
    entry_.h_addr_list = win32::MakePtr32(list_.data());
    return &entry_;
}

int FakeSockets::IdnToAscii(win32::DWORD, const char16_t *unicode, int count, char16_t *ascii,
                            int asciiCount)
{
    // `count` is used as a length, so it must be the real number of characters, not -1 for a
    // terminated string.
    asciiAsked.emplace_back(unicode, std::size_t(count));
    // Zero means failure, both for a system without the conversion and for a buffer that is too
    // small. The default form has 22 characters: room for 21 gives 0, room for 22 gives 22. No
    // terminator is written.
    if (!asciiForm || int(asciiForm->size()) > asciiCount)
        return 0;
    std::copy(asciiForm->begin(), asciiForm->end(), ascii);
    return int(asciiForm->size());
}

// Builds the linked list in two passes: first all addresses, then the nodes that point at them.
// With `v4First` and two entries in `addresses6` the list has three nodes with lengths 16, 28 and
// 28, and the last `ai_next` is 0.
int FakeSockets::getaddrinfo(const char *node, const char *service, const win32::ADDRINFOA *hints,
                             win32::ADDRINFOA **result)
{
    const int family = hints ? hints->ai_family : 0, flags = hints ? hints->ai_flags : 0;
    infoLookedUp.emplace_back(node ? node : "(null)");
    CallLog().push_back(Format("getaddrinfo [%s] %s family=%d flags=%d", node ? node : "(null)",
                               service ? service : "null", family, flags));
    *result = nullptr;
    if (addrinfoResult != 0)
        return addrinfoResult;
    // Emptying both vectors makes the resize below create zeroed nodes, so nothing is left over
    // from an earlier lookup.
    info_.clear();
    infoAddresses_.clear();
    infoAddresses_.reserve(addresses6.size() + 1);
    if (v4First) {
        win32::SOCKADDR_IN6 four{}; // an IPv4 entry is skipped by its family alone
        four.sin6_family = win32::kAddressFamilyInet;
        infoAddresses_.push_back(four);
    }
    for (auto const &[bytes, zone] : addresses6) {
        win32::SOCKADDR_IN6 a{};
        a.sin6_family = win32::kAddressFamilyInet6;
        // At most 16 bytes are taken; a shorter address is filled up with the zeros already there.
        std::memcpy(a.sin6_addr, bytes.data(), std::min<std::size_t>(bytes.size(), 16));
        a.sin6_scope_id = zone;
        infoAddresses_.push_back(a);
    }
    // Neither vector may grow from here on, because the nodes hold the addresses of elements in
    // both.
    info_.resize(infoAddresses_.size());
    for (std::size_t i = 0; i < info_.size(); ++i) {
        info_[i].ai_family = infoAddresses_[i].sin6_family;
        info_[i].ai_addrlen = info_[i].ai_family == win32::kAddressFamilyInet ? 16 : 28;
        info_[i].ai_addr = win32::MakePtr32(&infoAddresses_[i]);
        info_[i].ai_next = i + 1 < info_.size() ? win32::MakePtr32(&info_[i + 1]) : 0;
    }
    *result = info_.empty() ? nullptr : info_.data();
    return 0;
}

// Releases nothing, since the list belongs to the fake. The log tells whether the caller passed
// the list's head, and `freed` counts the calls.
void FakeSockets::freeaddrinfo(win32::ADDRINFOA *list)
{
    CallLog().push_back(std::string("freeaddrinfo ") + (list == info_.data() ? "ok" : "other"));
    ++freed;
}

// The read is logged too, so a test can check that it comes before any call that could overwrite
// the error.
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
    // Widening to intptr_t first gives the integer the size of a pointer before the cast.
    return reinterpret_cast<win32::HINSTANCE>(std::intptr_t{result});
}

// `desktop` is declared before `real_` and so has its value before the fake is installed. Where
// several user32 fakes are stacked, they must be destroyed in reverse order, or a destructor puts
// back the wrong one.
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

// What the next echo answers, its last error set: after `onSend` has run, as the echo waits.
EchoScript FakeIcmp::NextScript()
{
    // Runs before a script is taken, so the hook can still queue the script for this echo. If the
    // hook sends an echo itself, that inner one takes the front script and the lower number, and
    // the outer one gets what follows.
    if (onSend)
        onSend();
    EchoScript s;
    if (!scripts.empty()) {
        s = scripts.front();
        scripts.pop_front();
    }
    lastFineUs_ = s.fineUs;
    // Counting up before storing makes the first number 1, which leaves 0 free for a fake that
    // does not tell late answers.
    if (tellsLate) {
        ++lastNumber_;
        if (s.lateUs)
            late_[lastNumber_] = *s.lateUs;
    }
    // Set last, so that nothing the hook did can replace the scripted error.
    if (s.lastError)
        win32::SetLastError(*s.lastError);
    return s;
}

win32::HANDLE FakeIcmp::IcmpCreateFile()
{
    CallLog().push_back("IcmpCreateFile");
    return handle;
}

win32::BOOL FakeIcmp::IcmpCloseHandle(win32::HANDLE h)
{
    // Closing succeeds for any handle; a wrong one shows only as "other" in the log.
    CallLog().push_back(std::string("IcmpCloseHandle ") + (h == handle    ? "ok"
                                                           : h == handle6 ? "ok6"
                                                                          : "other"));
    return 1;
}

namespace {

// An echo's options as the call log shows them.
std::string OptionsText(const win32::IP_OPTION_INFORMATION *options)
{
    if (!options)
        return "null";
    return Format("ttl:%u,flags:%u", unsigned{options->Ttl}, unsigned{options->Flags});
}

} // namespace

// A wrong handle is logged but still answered. The log entry is written before NextScript, so it
// precedes whatever `onSend` logs.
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
                               OptionsText(options).c_str(), static_cast<unsigned long>(replySize),
                               static_cast<unsigned long>(timeout)));
    return Answer(NextScript(), destination, data, size, reply);
}

win32::DWORD FakeIcmp::IcmpSendEcho2Ex(win32::HANDLE h, win32::HANDLE event, void *apc,
                                       void *context, win32::IPAddr source,
                                       win32::IPAddr destination, const void *data,
                                       win32::WORD size,
                                       const win32::IP_OPTION_INFORMATION *options, void *reply,
                                       win32::DWORD replySize, win32::DWORD timeout)
{
    // The missing function uses up no script and no echo number and does not run `onSend`; only
    // the log shows the attempt.
    if (!canChooseSource) {
        win32::SetLastError(127); // ERROR_PROC_NOT_FOUND
        CallLog().push_back("IcmpSendEcho2Ex missing");
        return 0;
    }
    destinations.push_back(destination);
    requestData.emplace_back(static_cast<const char *>(data), size);
    CallLog().push_back(Format(
        "IcmpSendEcho2Ex %s event=%s apc=%s source=%08lx %08lx size=%u options=%s reply=%lu "
        "timeout=%lu",
        h == handle ? "ok" : "other", event ? "set" : "null", apc || context ? "set" : "null",
        static_cast<unsigned long>(source), static_cast<unsigned long>(destination), unsigned{size},
        OptionsText(options).c_str(), static_cast<unsigned long>(replySize),
        static_cast<unsigned long>(timeout)));
    return Answer(NextScript(), destination, data, size, reply);
}

// Gives each late answer once. With `lateUs` 1500 on the second echo, LateAnswerUs(2) gives 1500
// and after that -1, the same as for a number that has no late answer.
std::int64_t FakeIcmp::LateAnswerUs(std::uint64_t number)
{
    auto at = late_.find(number);
    if (at == late_.end())
        return -1;
    const std::int64_t us = at->second;
    late_.erase(at);
    return us;
}

// Writes the scripted reply and returns its count. The buffer's size is not passed in, so unless
// the script limits the writing, the caller must have room for the head and `size` bytes after it.
win32::DWORD FakeIcmp::Answer(const EchoScript &s, win32::IPAddr destination, const void *data,
                              win32::WORD size, void *reply)
{
    if (!s.writes)
        return s.count;
    auto *out = static_cast<unsigned char *>(reply);
    if (s.statusOnly) {
        // Only the four status bytes change; the rest of the buffer keeps what the caller had
        // there, the data pointer included.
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
        // The pointer leads into the caller's own buffer, just behind the head. Without `echoData`
        // it stays null and the size 0.
        head.Data = win32::MakePtr32(out + sizeof head);
    }
    head.Options.Ttl = 64;
    std::memcpy(out, &head, sizeof head);
    return s.count;
}

win32::HANDLE FakeIcmp::Icmp6CreateFile()
{
    CallLog().push_back("Icmp6CreateFile");
    if (handle6 == win32::INVALID_HANDLE_VALUE)
        win32::SetLastError(create6Error);
    return handle6;
}

// Does not use Answer, because the IPv6 reply is another structure, with no data size or pointer:
// the echoed data simply follows the head.
win32::DWORD FakeIcmp::Icmp6SendEcho2(win32::HANDLE h, win32::HANDLE event, void *apc,
                                      void *context, const win32::SOCKADDR_IN6 *source,
                                      const win32::SOCKADDR_IN6 *destination, const void *data,
                                      win32::WORD size, const win32::IP_OPTION_INFORMATION *options,
                                      void *reply, win32::DWORD replySize, win32::DWORD timeout)
{
    destinations6.push_back(destination ? *destination : win32::SOCKADDR_IN6{});
    requestData.emplace_back(static_cast<const char *>(data), size);
    // "any" stands for an IPv6 address of all zeros; a null source or another family is logged as
    // "other".
    const bool anySource = source && source->sin6_family == win32::kAddressFamilyInet6 &&
                           std::all_of(std::begin(source->sin6_addr), std::end(source->sin6_addr),
                                       [](win32::BYTE b) { return b == 0; });
    CallLog().push_back(Format(
        "Icmp6SendEcho2 %s event=%s apc=%s source=%s size=%u options=%s reply=%lu "
        "timeout=%lu",
        h == handle6 ? "ok" : "other", event ? "set" : "null", apc || context ? "set" : "null",
        anySource ? "any" : "other", unsigned{size}, OptionsText(options).c_str(),
        static_cast<unsigned long>(replySize), static_cast<unsigned long>(timeout)));
    const EchoScript s = NextScript();
    if (!s.writes)
        return s.count;
    auto *out = static_cast<unsigned char *>(reply);
    win32::ICMPV6_ECHO_REPLY head{};
    if (destination)
        std::memcpy(head.Address.sin6_addr, destination->sin6_addr, 16);
    head.Status = s.status;
    head.RoundTripTime = static_cast<win32::DWORD>(s.roundTripTime);
    // Here `statusOnly` merely leaves out the data. The whole head is still written, unlike in
    // Answer.
    if (s.echoData && !s.statusOnly)
        std::memcpy(out + sizeof head, data, size);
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
    // Messages go into `sent`, not the shared log, and before they are passed on, so any that the
    // real window sends while handling this one come after it.
    Sent s{m, w, {}};
    // For this message `w` is the number of tab stops and `l` the address of the array. The values
    // are copied because the sender may reuse the array once the call returns.
    if (m == win32::LB_SETTABSTOPS && l)
        s.stops.assign(reinterpret_cast<const std::int32_t *>(l),
                       reinterpret_cast<const std::int32_t *>(l) + w);
    sent.push_back(s);
    return real_->SendMessageA(h, m, w, l);
}

} // namespace fakes
