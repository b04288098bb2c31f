/*
 * Passes the sockets calls on to the Windows libraries, finding each function by name when it is
 * first needed. The records of winsock.h go through by pointer cast, with nothing copied or
 * converted, so the assertions below must prove that the constants and layouts agree with the
 * system's headers. Where a function cannot be found, its method reports failure in the form that
 * call's callers expect: an error number, SOCKET_ERROR, a null entry or 0. WSAGetLastError then
 * gives WSASYSNOTREADY, so the usual error check still finds a reason.
 */
#include "platform/win32/winsock.h"

#include <cstddef>

namespace {
// Copies under names the system's headers do not define as macros. Once those headers are in,
// SOCKET_ERROR is replaced even after `win32::`, which no longer compiles, so the values have to
// be taken here to be compared below.
constexpr int kSocketError = win32::SOCKET_ERROR;
constexpr int kFault = win32::WSAEFAULT;
constexpr int kNoBuffers = win32::WSAENOBUFS;
constexpr int kNetworkDown = win32::WSAENETDOWN;
constexpr int kVersionNotSupported = win32::WSAVERNOTSUPPORTED;
constexpr int kNotInitialised = win32::WSANOTINITIALISED;
constexpr int kHostNotFound = win32::WSAHOST_NOT_FOUND;
constexpr int kTryAgain = win32::WSATRY_AGAIN;
constexpr int kNoRecovery = win32::WSANO_RECOVERY;
constexpr int kNoData = win32::WSANO_DATA;
constexpr int kNoFamily = win32::WSAEAFNOSUPPORT;
constexpr int kNumericHost = win32::AI_NUMERICHOST;
constexpr std::size_t kDescriptionLength = win32::WSADESCRIPTION_LEN;
constexpr std::size_t kStatusLength = win32::WSASYS_STATUS_LEN;
} // namespace

// Last: their macros would rewrite our own names above. The sockets header brings <windows.h>
// with it; the second adds the protocol-independent lookup.
#include <winsock2.h>

#include <ws2tcpip.h>

#include "platform/win32/late_windows.h"

// Our value on the left, the system's macro on the right: a wrong number in winsock.h stops the
// build instead of making callers misread an error.
static_assert(kSocketError == SOCKET_ERROR);
static_assert(kFault == WSAEFAULT);
static_assert(kNoBuffers == WSAENOBUFS);
static_assert(kNetworkDown == WSAENETDOWN);
static_assert(kVersionNotSupported == WSAVERNOTSUPPORTED);
static_assert(kNotInitialised == WSANOTINITIALISED);
static_assert(kHostNotFound == WSAHOST_NOT_FOUND);
static_assert(kTryAgain == WSATRY_AGAIN);
static_assert(kNoRecovery == WSANO_RECOVERY);
static_assert(kNoData == WSANO_DATA);
static_assert(kDescriptionLength == WSADESCRIPTION_LEN);
static_assert(kStatusLength == WSASYS_STATUS_LEN);
static_assert(win32::kAddressFamilyInet == AF_INET);
static_assert(win32::kAddressFamilyInet6 == AF_INET6);
static_assert(kNumericHost == AI_NUMERICHOST);
static_assert(kNoFamily == WSAEAFNOSUPPORT);
// PTR32 fields stand where the system has pointers, so these hold only in a 32-bit build: the
// record is 32 bytes there, but 48 with 64-bit pointers.
static_assert(sizeof(win32::ADDRINFOA) == sizeof(::addrinfo));
static_assert(offsetof(win32::ADDRINFOA, ai_family) == offsetof(::addrinfo, ai_family));
static_assert(offsetof(win32::ADDRINFOA, ai_addrlen) == offsetof(::addrinfo, ai_addrlen));
static_assert(offsetof(win32::ADDRINFOA, ai_canonname) == offsetof(::addrinfo, ai_canonname));
static_assert(offsetof(win32::ADDRINFOA, ai_addr) == offsetof(::addrinfo, ai_addr));
static_assert(offsetof(win32::ADDRINFOA, ai_next) == offsetof(::addrinfo, ai_next));
static_assert(sizeof(win32::SOCKADDR_IN6) == sizeof(::sockaddr_in6));

// Our records are handed to the system as they are.
static_assert(sizeof(win32::WSADATA) == sizeof(WSADATA));
static_assert(offsetof(win32::WSADATA, wVersion) == offsetof(WSADATA, wVersion));
static_assert(offsetof(win32::WSADATA, wHighVersion) == offsetof(WSADATA, wHighVersion));
static_assert(offsetof(win32::WSADATA, szDescription) == offsetof(WSADATA, szDescription));
static_assert(offsetof(win32::WSADATA, szSystemStatus) == offsetof(WSADATA, szSystemStatus));
static_assert(offsetof(win32::WSADATA, iMaxSockets) == offsetof(WSADATA, iMaxSockets));
static_assert(offsetof(win32::WSADATA, iMaxUdpDg) == offsetof(WSADATA, iMaxUdpDg));
static_assert(offsetof(win32::WSADATA, lpVendorInfo) == offsetof(WSADATA, lpVendorInfo));
// This record travels the other way: the system fills it and gethostbyname below casts the result,
// so each field must lie where the system wrote it.
static_assert(sizeof(win32::hostent) == sizeof(hostent));
static_assert(offsetof(win32::hostent, h_name) == offsetof(hostent, h_name));
static_assert(offsetof(win32::hostent, h_aliases) == offsetof(hostent, h_aliases));
static_assert(offsetof(win32::hostent, h_addrtype) == offsetof(hostent, h_addrtype));
static_assert(offsetof(win32::hostent, h_length) == offsetof(hostent, h_length));
static_assert(offsetof(win32::hostent, h_addr_list) == offsetof(hostent, h_addr_list));

namespace win32 {
namespace {

// The sockets library's calls are found on the first sockets call, each named where it is
// called, as scripts/check-imports.sh reads them; without the library every call fails as a
// system that is not ready.
class WindowsSockets final : public SocketsApi
{
public:
    int WSAStartup(WORD wVersionRequested, WSADATA *lpWSAData) override
    {
        // The static keeps the result of the one search, a null included, so a library that was
        // missing at the first call is not looked for again. The other methods do the same.
        static auto *start = LateBound<decltype(::WSAStartup)>("wsock32.dll", "WSAStartup");
        // The error is the return value itself, as WSAStartup has it, and not SOCKET_ERROR with a
        // last error to fetch.
        if (!start)
            return WSASYSNOTREADY;
        return start(wVersionRequested, reinterpret_cast<::WSADATA *>(lpWSAData));
    }
    int WSACleanup() override
    {
        static auto *cleanup = LateBound<decltype(::WSACleanup)>("wsock32.dll", "WSACleanup");
        return cleanup ? cleanup() : Fail();
    }
    int gethostname(char *name, int namelen) override
    {
        static auto *host = LateBound<decltype(::gethostname)>("wsock32.dll", "gethostname");
        return host ? host(name, namelen) : Fail();
    }
    // The entry is the system's own, valid until this thread's next sockets call.
    hostent *gethostbyname(const char *name) override
    {
        static auto *lookup = LateBound<decltype(::gethostbyname)>("wsock32.dll", "gethostbyname");
        if (!lookup) {
            Fail();
            return nullptr;
        }
        // A failed lookup gives null, which the cast leaves null; the reason is then read through
        // WSAGetLastError.
        return reinterpret_cast<hostent *>(lookup(name));
    }
    int WSAGetLastError() override
    {
        static auto *get = LateBound<decltype(::WSAGetLastError)>("wsock32.dll", "WSAGetLastError");
        // Without the library this is the one error there can be, the same number that Fail sets.
        return get ? get() : WSASYSNOTREADY;
    }
    // From ws2_32, which XP has and the older sockets library forwards to; a system without it
    // looks nothing up over IPv6.
    int getaddrinfo(const char *node, const char *service, const ADDRINFOA *hints,
                    ADDRINFOA **result) override
    {
        static auto *lookup = LateBound<decltype(::getaddrinfo)>("ws2_32.dll", "getaddrinfo");
        // The list is cleared as well as the error returned, so a caller that looks only at the
        // list finds it empty.
        if (!lookup) {
            *result = nullptr;
            return WSASYSNOTREADY;
        }
        return lookup(node, service, reinterpret_cast<const ::addrinfo *>(hints),
                      reinterpret_cast<::addrinfo **>(result));
    }
    void freeaddrinfo(ADDRINFOA *list) override
    {
        static auto *release = LateBound<decltype(::freeaddrinfo)>("ws2_32.dll", "freeaddrinfo");
        // Lists come only from getaddrinfo of the same library, so where the library is missing
        // there is nothing to release.
        if (release && list)
            release(reinterpret_cast<::addrinfo *>(list));
    }
    // In kernel32 from Vista on; XP has it in normaliz.dll where the IDN download put it.
    int IdnToAscii(DWORD flags, const char16_t *unicode, int count, char16_t *ascii,
                   int asciiCount) override
    {
        using Convert = int WINAPI(DWORD, LPCWSTR, int, LPWSTR, int);
        // Both places are tried once, kernel32 first; the second search runs only when the first
        // finds nothing.
        static Convert *const convert = [] {
            Convert *found = LateBound<Convert>("kernel32.dll", "IdnToAscii");
            return found ? found : LateBound<Convert>("normaliz.dll", "IdnToAscii");
        }();
        // A 0 alone could also mean a name that has no ASCII form; the error set here tells the
        // two apart.
        if (!convert) {
            ::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
            return 0;
        }
        // char16_t and Windows' wchar_t are both 16 bits wide, so the casts change the type and
        // not the text.
        return convert(flags, reinterpret_cast<LPCWSTR>(unicode), count,
                       reinterpret_cast<LPWSTR>(ascii), asciiCount);
    }
    void WSASetLastError(int error) override
    {
        static auto *set = LateBound<decltype(::WSASetLastError)>("wsock32.dll", "WSASetLastError");
        // Without the library the number is dropped, and WSAGetLastError goes on answering
        // WSASYSNOTREADY.
        if (set)
            set(error);
    }

private:
    // For calls that report failure as SOCKET_ERROR; gethostbyname uses it only to set the error
    // and returns null itself.
    static int Fail()
    {
        ::SetLastError(WSASYSNOTREADY);
        return SOCKET_ERROR;
    }
};

} // namespace

SocketsApi &SystemSockets()
{
    // Built at the first call, which comes while winsock.cpp sets up its statics. Building it
    // loads no library; that waits for the first sockets call.
    static WindowsSockets system;
    return system;
}

} // namespace win32
