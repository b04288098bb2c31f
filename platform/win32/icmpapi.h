#pragma once
// The ICMP helper library: one echo request per call, answered into the caller's buffer.
#include "platform/win32/types.h"
#include "platform/win32/winsock.h" // SOCKADDR_IN6

#include <cstddef>
#include <cstdint>

namespace win32 {

struct IP_OPTION_INFORMATION {
    BYTE Ttl;
    BYTE Tos;
    BYTE Flags;
    BYTE OptionsSize;
    PTR32 OptionsData;
};
static_assert(sizeof(IP_OPTION_INFORMATION) == 8);

struct ICMP_ECHO_REPLY {
    IPAddr Address;
    LONG Status;
    LONG RoundTripTime;
    WORD DataSize;
    WORD Reserved;
    PTR32 Data;
    IP_OPTION_INFORMATION Options;
};
static_assert(sizeof(ICMP_ECHO_REPLY) == 28);
static_assert(offsetof(ICMP_ECHO_REPLY, Data) == 16);
static_assert(offsetof(ICMP_ECHO_REPLY, Options) == 20);

inline constexpr LONG IP_SUCCESS = 0;
inline constexpr LONG IP_BUF_TOO_SMALL = 11001;
inline constexpr LONG IP_DEST_NET_UNREACHABLE = 11002;
inline constexpr LONG IP_DEST_HOST_UNREACHABLE = 11003;
inline constexpr LONG IP_DEST_PROT_UNREACHABLE = 11004;
inline constexpr LONG IP_DEST_PORT_UNREACHABLE = 11005;
inline constexpr LONG IP_NO_RESOURCES = 11006;
inline constexpr LONG IP_BAD_OPTION = 11007;
inline constexpr LONG IP_HW_ERROR = 11008;
inline constexpr LONG IP_PACKET_TOO_BIG = 11009;
inline constexpr LONG IP_REQ_TIMED_OUT = 11010;
inline constexpr LONG IP_BAD_REQ = 11011;
inline constexpr LONG IP_BAD_ROUTE = 11012;
inline constexpr LONG IP_TTL_EXPIRED_TRANSIT = 11013;
inline constexpr LONG IP_TTL_EXPIRED_REASSEM = 11014;
inline constexpr LONG IP_PARAM_PROBLEM = 11015;
inline constexpr LONG IP_SOURCE_QUENCH = 11016;
inline constexpr LONG IP_OPTION_TOO_BIG = 11017;
inline constexpr LONG IP_BAD_DESTINATION = 11018;
inline constexpr LONG IP_ADDR_DELETED = 11019;
inline constexpr LONG IP_SPEC_MTU_CHANGE = 11020;
inline constexpr LONG IP_MTU_CHANGE = 11021;
inline constexpr LONG IP_UNLOAD = 11022;
inline constexpr LONG IP_ADDR_ADDED = 11023;
// The names the ICMPv6 interface gives some of the same numbers, and its own.
inline constexpr LONG IP_DEST_NO_ROUTE = 11002;
inline constexpr LONG IP_DEST_ADDR_UNREACHABLE = 11003;
inline constexpr LONG IP_DEST_PROHIBITED = 11004;
inline constexpr LONG IP_HOP_LIMIT_EXCEEDED = 11013;
inline constexpr LONG IP_PARAMETER_PROBLEM = 11015;
inline constexpr LONG IP_DEST_SCOPE_MISMATCH = 11045;
inline constexpr LONG IP_GENERAL_FAILURE = 11050;
inline constexpr LONG IP_PENDING = 11255;

// An IPv6 address in an echo reply: a socket address without its family, packed.
#pragma pack(push, 1)
struct IPV6_ADDRESS_EX {
    WORD sin6_port;
    DWORD sin6_flowinfo;
    BYTE sin6_addr[16]; // network order
    DWORD sin6_scope_id;
};
#pragma pack(pop)
static_assert(sizeof(IPV6_ADDRESS_EX) == 26);

// The record at the start of an ICMPv6 reply buffer; the echoed data follow it.
struct ICMPV6_ECHO_REPLY {
    IPV6_ADDRESS_EX Address;
    LONG Status;
    DWORD RoundTripTime;
};
static_assert(sizeof(ICMPV6_ECHO_REPLY) == 36);
static_assert(offsetof(ICMPV6_ECHO_REPLY, Status) == 28);

HANDLE IcmpCreateFile();
BOOL IcmpCloseHandle(HANDLE IcmpHandle);
// Gives the number of replies in ReplyBuffer: 1 for an echo reply, 0 otherwise, with the
// reason in the Status of the record at the start of the buffer (when it has room for one).
DWORD IcmpSendEcho(HANDLE IcmpHandle, IPAddr DestinationAddress, const void *RequestData,
                   WORD RequestSize, const IP_OPTION_INFORMATION *RequestOptions, void *ReplyBuffer,
                   DWORD ReplySize, DWORD Timeout);
// The round-trip time of this thread's last echo (IcmpSendEcho or Icmp6SendEcho2) in microseconds,
// where the library measured one finer than the record's milliseconds and the echo was answered; -1
// otherwise (always on Windows, whose library gives milliseconds only).
LONG LastFineRoundTripUs();

// IcmpSendEcho from a chosen local address (0: the system's choice), synchronous only (Event and
// the APC routine null). A system without the call (XP) fails it with ERROR_CALL_NOT_IMPLEMENTED
// or ERROR_PROC_NOT_FOUND, and CanChooseSource tells so beforehand.
DWORD IcmpSendEcho2Ex(HANDLE IcmpHandle, HANDLE Event, void *ApcRoutine, void *ApcContext,
                      IPAddr SourceAddress, IPAddr DestinationAddress, const void *RequestData,
                      WORD RequestSize, const IP_OPTION_INFORMATION *RequestOptions,
                      void *ReplyBuffer, DWORD ReplySize, DWORD Timeout);
// Whether echoes can be sent from a chosen local address: IcmpSendEcho2Ex is there.
bool CanChooseSource();

// Answers that came after their echo's time-out, as far as the library tells them. Every echo
// a thread sends gets a number, unique in the process: the last one this thread sent (0: none,
// or the library numbers none).
std::uint64_t LastEchoNumber();
// Whether the library tells late answers at all (Windows' discards them).
bool TellsLateAnswers();
// The round trip in microseconds of the late answer to echo `number`, given once (then
// forgotten); -1 while none came, and for one that never will.
std::int64_t LateAnswerUs(std::uint64_t number);

// The ICMPv6 handle; IcmpCloseHandle closes it.
HANDLE Icmp6CreateFile();
// As IcmpSendEcho, over ICMPv6, between two socket addresses: synchronous only (Event and the
// APC routine null). The reply buffer starts with an ICMPV6_ECHO_REPLY.
DWORD Icmp6SendEcho2(HANDLE IcmpHandle, HANDLE Event, void *ApcRoutine, void *ApcContext,
                     const SOCKADDR_IN6 *SourceAddress, const SOCKADDR_IN6 *DestinationAddress,
                     const void *RequestData, WORD RequestSize,
                     const IP_OPTION_INFORMATION *RequestOptions, void *ReplyBuffer,
                     DWORD ReplySize, DWORD Timeout);

class IcmpApi
{
public:
    virtual ~IcmpApi() = default;
    virtual HANDLE IcmpCreateFile() = 0;
    virtual BOOL IcmpCloseHandle(HANDLE handle) = 0;
    virtual DWORD IcmpSendEcho(HANDLE handle, IPAddr destination, const void *requestData,
                               WORD requestSize, const IP_OPTION_INFORMATION *requestOptions,
                               void *replyBuffer, DWORD replySize, DWORD timeout) = 0;
    // A stand-in that has no ICMPv6 answers as a system without the calls does: no handle, no
    // reply, ERROR_CALL_NOT_IMPLEMENTED.
    virtual HANDLE Icmp6CreateFile();
    virtual DWORD Icmp6SendEcho2(HANDLE handle, HANDLE event, void *apcRoutine, void *apcContext,
                                 const SOCKADDR_IN6 *source, const SOCKADDR_IN6 *destination,
                                 const void *requestData, WORD requestSize,
                                 const IP_OPTION_INFORMATION *requestOptions, void *replyBuffer,
                                 DWORD replySize, DWORD timeout);
    virtual LONG LastFineRoundTripUs() { return -1; }
    // A stand-in without it answers as XP does: no such call.
    virtual DWORD IcmpSendEcho2Ex(HANDLE handle, HANDLE event, void *apcRoutine, void *apcContext,
                                  IPAddr source, IPAddr destination, const void *requestData,
                                  WORD requestSize, const IP_OPTION_INFORMATION *requestOptions,
                                  void *replyBuffer, DWORD replySize, DWORD timeout);
    virtual bool CanChooseSource() { return false; }
    // A stand-in that tells no late answers numbers no echo.
    virtual std::uint64_t LastEchoNumber() { return 0; }
    virtual bool TellsLateAnswers() { return false; }
    virtual std::int64_t LateAnswerUs(std::uint64_t) { return -1; }
};

IcmpApi *InstallIcmpApi(IcmpApi *api);

} // namespace win32
