#include "platform/win32/icmpapi.h"

#include <array>
#include <cstddef>

namespace {
constexpr std::array<win32::LONG, 26> kStatuses = {
    win32::IP_SUCCESS,
    win32::IP_BUF_TOO_SMALL,
    win32::IP_DEST_NET_UNREACHABLE,
    win32::IP_DEST_HOST_UNREACHABLE,
    win32::IP_DEST_PROT_UNREACHABLE,
    win32::IP_DEST_PORT_UNREACHABLE,
    win32::IP_NO_RESOURCES,
    win32::IP_BAD_OPTION,
    win32::IP_HW_ERROR,
    win32::IP_PACKET_TOO_BIG,
    win32::IP_REQ_TIMED_OUT,
    win32::IP_BAD_REQ,
    win32::IP_BAD_ROUTE,
    win32::IP_TTL_EXPIRED_TRANSIT,
    win32::IP_TTL_EXPIRED_REASSEM,
    win32::IP_PARAM_PROBLEM,
    win32::IP_SOURCE_QUENCH,
    win32::IP_OPTION_TOO_BIG,
    win32::IP_BAD_DESTINATION,
    win32::IP_ADDR_DELETED,
    win32::IP_SPEC_MTU_CHANGE,
    win32::IP_MTU_CHANGE,
    win32::IP_UNLOAD,
    win32::IP_ADDR_ADDED,
    win32::IP_GENERAL_FAILURE,
    win32::IP_PENDING,
};
constexpr std::array<win32::LONG, 6> kStatuses6 = {
    win32::IP_DEST_NO_ROUTE,      win32::IP_DEST_ADDR_UNREACHABLE, win32::IP_DEST_PROHIBITED,
    win32::IP_HOP_LIMIT_EXCEEDED, win32::IP_PARAMETER_PROBLEM,     win32::IP_DEST_SCOPE_MISMATCH,
};
} // namespace

// Last: its macros would rewrite our own names above.
// The sockets header brings <windows.h> with it, after itself, as it must; the IPv6 socket
// address comes with the second.
#include <winsock2.h>

#include <ws2tcpip.h>

#include <ipexport.h>

#include <icmpapi.h>

#include <iphlpapi.h>

#include "platform/win32/late_windows.h"

static_assert(kStatuses == std::array<win32::LONG, 26>{
                               IP_SUCCESS,
                               IP_BUF_TOO_SMALL,
                               IP_DEST_NET_UNREACHABLE,
                               IP_DEST_HOST_UNREACHABLE,
                               IP_DEST_PROT_UNREACHABLE,
                               IP_DEST_PORT_UNREACHABLE,
                               IP_NO_RESOURCES,
                               IP_BAD_OPTION,
                               IP_HW_ERROR,
                               IP_PACKET_TOO_BIG,
                               IP_REQ_TIMED_OUT,
                               IP_BAD_REQ,
                               IP_BAD_ROUTE,
                               IP_TTL_EXPIRED_TRANSIT,
                               IP_TTL_EXPIRED_REASSEM,
                               IP_PARAM_PROBLEM,
                               IP_SOURCE_QUENCH,
                               IP_OPTION_TOO_BIG,
                               IP_BAD_DESTINATION,
                               IP_ADDR_DELETED,
                               IP_SPEC_MTU_CHANGE,
                               IP_MTU_CHANGE,
                               IP_UNLOAD,
                               IP_ADDR_ADDED,
                               IP_GENERAL_FAILURE,
                               IP_PENDING,
                           });

// The reply buffer is the system's record followed by the echoed data: same layout, byte for
// byte.
static_assert(sizeof(win32::ICMP_ECHO_REPLY) == sizeof(ICMP_ECHO_REPLY));
static_assert(offsetof(win32::ICMP_ECHO_REPLY, Address) == offsetof(ICMP_ECHO_REPLY, Address));
static_assert(offsetof(win32::ICMP_ECHO_REPLY, Status) == offsetof(ICMP_ECHO_REPLY, Status));
static_assert(offsetof(win32::ICMP_ECHO_REPLY, RoundTripTime) ==
              offsetof(ICMP_ECHO_REPLY, RoundTripTime));
static_assert(offsetof(win32::ICMP_ECHO_REPLY, DataSize) == offsetof(ICMP_ECHO_REPLY, DataSize));
static_assert(offsetof(win32::ICMP_ECHO_REPLY, Reserved) == offsetof(ICMP_ECHO_REPLY, Reserved));
static_assert(offsetof(win32::ICMP_ECHO_REPLY, Data) == offsetof(ICMP_ECHO_REPLY, Data));
static_assert(offsetof(win32::ICMP_ECHO_REPLY, Options) == offsetof(ICMP_ECHO_REPLY, Options));
static_assert(sizeof(win32::IP_OPTION_INFORMATION) == sizeof(IP_OPTION_INFORMATION));
static_assert(offsetof(win32::IP_OPTION_INFORMATION, Ttl) == offsetof(IP_OPTION_INFORMATION, Ttl));
static_assert(offsetof(win32::IP_OPTION_INFORMATION, Tos) == offsetof(IP_OPTION_INFORMATION, Tos));
static_assert(offsetof(win32::IP_OPTION_INFORMATION, Flags) ==
              offsetof(IP_OPTION_INFORMATION, Flags));
static_assert(offsetof(win32::IP_OPTION_INFORMATION, OptionsSize) ==
              offsetof(IP_OPTION_INFORMATION, OptionsSize));
static_assert(offsetof(win32::IP_OPTION_INFORMATION, OptionsData) ==
              offsetof(IP_OPTION_INFORMATION, OptionsData));
static_assert(sizeof(win32::IPAddr) == sizeof(IPAddr));

// The socket addresses as the system lays them out. The ICMPv6 reply record has no declaration
// in MinGW's headers (and its IPV6_ADDRESS_EX is not packed, as the system's is): our own
// layout, 36 bytes with the status at 28, is asserted in icmpapi.h.
static_assert(sizeof(win32::SOCKADDR_IN6) == sizeof(::sockaddr_in6));
static_assert(offsetof(win32::SOCKADDR_IN6, sin6_addr) == offsetof(::sockaddr_in6, sin6_addr));
static_assert(offsetof(win32::SOCKADDR_IN6, sin6_scope_id) ==
              offsetof(::sockaddr_in6, sin6_scope_id));
static_assert(kStatuses6 == std::array<win32::LONG, 6>{IP_DEST_NO_ROUTE, IP_DEST_ADDR_UNREACHABLE,
                                                       IP_DEST_PROHIBITED, IP_HOP_LIMIT_EXCEEDED,
                                                       IP_PARAMETER_PROBLEM,
                                                       IP_DEST_SCOPE_MISMATCH});

namespace win32 {
namespace {

// The ICMP library's calls are found on the first echo, each named where it is called, as
// scripts/check-imports.sh reads them.
// Options whose TTL is 0 mean the system's TTL, as the Linux layer reads them: Windows would
// send a TTL of 0, which no router passes. The system's default is read once (128 where it
// cannot be).
const IP_OPTION_INFORMATION *SystemTtl(const IP_OPTION_INFORMATION *options,
                                       IP_OPTION_INFORMATION &copy)
{
    if (!options || options->Ttl != 0)
        return options;
    static const BYTE ttl = [] {
        static auto *statistics =
            LateBound<decltype(::GetIpStatistics)>("iphlpapi.dll", "GetIpStatistics");
        ::MIB_IPSTATS s{};
        if (statistics && statistics(&s) == NO_ERROR && s.dwDefaultTTL >= 1 &&
            s.dwDefaultTTL <= 255)
            return BYTE(s.dwDefaultTTL);
        return BYTE(128);
    }();
    copy = *options;
    copy.Ttl = ttl;
    return &copy;
}

// IcmpSendEcho2Ex as Microsoft documents it; MinGW's headers do not declare it. The APC
// routine is never passed.
typedef DWORD(WINAPI SendEcho2ExCall)(HANDLE IcmpHandle, HANDLE Event, void *ApcRoutine,
                                      void *ApcContext, ::IPAddr SourceAddress,
                                      ::IPAddr DestinationAddress, void *RequestData,
                                      WORD RequestSize, ::IP_OPTION_INFORMATION *RequestOptions,
                                      void *ReplyBuffer, DWORD ReplySize, DWORD Timeout);

class WindowsIcmp final : public IcmpApi
{
public:
    HANDLE IcmpCreateFile() override
    {
        static auto *create =
            LateBound<decltype(::IcmpCreateFile)>("iphlpapi.dll", "IcmpCreateFile");
        if (!create) {
            ::SetLastError(ERROR_PROC_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        return create();
    }
    // A failed IcmpCreateFile's handle is refused here, as the Linux layer refuses it: Wine's
    // IcmpCloseHandle reads through it and faults.
    BOOL IcmpCloseHandle(HANDLE handle) override
    {
        if (handle == INVALID_HANDLE_VALUE) {
            ::SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        static auto *close =
            LateBound<decltype(::IcmpCloseHandle)>("iphlpapi.dll", "IcmpCloseHandle");
        if (!close) {
            ::SetLastError(ERROR_PROC_NOT_FOUND);
            return FALSE;
        }
        return close(handle);
    }
    DWORD IcmpSendEcho(HANDLE handle, IPAddr destination, const void *requestData, WORD requestSize,
                       const IP_OPTION_INFORMATION *requestOptions, void *replyBuffer,
                       DWORD replySize, DWORD timeout) override
    {
        static auto *send = LateBound<decltype(::IcmpSendEcho)>("iphlpapi.dll", "IcmpSendEcho");
        if (!send) {
            ::SetLastError(ERROR_PROC_NOT_FOUND);
            return 0;
        }
        // The system reads the request and the options and writes only into the reply buffer.
        IP_OPTION_INFORMATION copy;
        auto *options = reinterpret_cast<::IP_OPTION_INFORMATION *>(
            const_cast<IP_OPTION_INFORMATION *>(SystemTtl(requestOptions, copy)));
        return send(handle, destination, const_cast<void *>(requestData), requestSize, options,
                    replyBuffer, replySize, timeout);
    }
    DWORD IcmpSendEcho2Ex(HANDLE handle, HANDLE event, void *apcRoutine, void *apcContext,
                          IPAddr source, IPAddr destination, const void *requestData,
                          WORD requestSize, const IP_OPTION_INFORMATION *requestOptions,
                          void *replyBuffer, DWORD replySize, DWORD timeout) override
    {
        auto *send = SendFrom();
        if (!send) {
            ::SetLastError(ERROR_PROC_NOT_FOUND);
            return 0;
        }
        if (event || apcRoutine || apcContext) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        IP_OPTION_INFORMATION copy;
        auto *options = reinterpret_cast<::IP_OPTION_INFORMATION *>(
            const_cast<IP_OPTION_INFORMATION *>(SystemTtl(requestOptions, copy)));
        return send(handle, nullptr, nullptr, nullptr, source, destination,
                    const_cast<void *>(requestData), requestSize, options, replyBuffer, replySize,
                    timeout);
    }
    bool CanChooseSource() override { return SendFrom() != nullptr; }
    HANDLE Icmp6CreateFile() override
    {
        static auto *create =
            LateBound<decltype(::Icmp6CreateFile)>("iphlpapi.dll", "Icmp6CreateFile");
        if (!create) {
            ::SetLastError(ERROR_PROC_NOT_FOUND);
            return INVALID_HANDLE_VALUE;
        }
        return create();
    }
    DWORD Icmp6SendEcho2(HANDLE handle, HANDLE event, void *apcRoutine, void *apcContext,
                         const SOCKADDR_IN6 *source, const SOCKADDR_IN6 *destination,
                         const void *requestData, WORD requestSize,
                         const IP_OPTION_INFORMATION *requestOptions, void *replyBuffer,
                         DWORD replySize, DWORD timeout) override
    {
        static auto *send = LateBound<decltype(::Icmp6SendEcho2)>("iphlpapi.dll", "Icmp6SendEcho2");
        if (!send) {
            ::SetLastError(ERROR_PROC_NOT_FOUND);
            return 0;
        }
        // Synchronous only, as the Linux layer is.
        if (event || apcRoutine || apcContext) {
            ::SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // The system reads the addresses, the request and the options, and writes only into the
        // reply buffer.
        IP_OPTION_INFORMATION copy;
        auto *options = reinterpret_cast<::IP_OPTION_INFORMATION *>(
            const_cast<IP_OPTION_INFORMATION *>(SystemTtl(requestOptions, copy)));
        return send(handle, nullptr, nullptr, nullptr,
                    reinterpret_cast<::sockaddr_in6 *>(const_cast<SOCKADDR_IN6 *>(source)),
                    reinterpret_cast<::sockaddr_in6 *>(const_cast<SOCKADDR_IN6 *>(destination)),
                    const_cast<void *>(requestData), requestSize, options, replyBuffer, replySize,
                    timeout);
    }

private:
    // Vista's; none on XP.
    static SendEcho2ExCall *SendFrom()
    {
        static auto *send = LateBound<SendEcho2ExCall>("iphlpapi.dll", "IcmpSendEcho2Ex");
        return send;
    }
};

} // namespace

IcmpApi &SystemIcmp()
{
    static WindowsIcmp system;
    return system;
}

} // namespace win32
