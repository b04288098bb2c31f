#pragma once
// Windows Sockets 1.1, as much of it as this program calls, in its 32-bit record layouts.
#include "platform/win32/types.h"

#include <cstddef>

namespace win32 {

inline constexpr int SOCKET_ERROR = -1;

inline constexpr int WSAEFAULT = 10014;
inline constexpr int WSAENOBUFS = 10055;
inline constexpr int WSAENETDOWN = 10050;
inline constexpr int WSAVERNOTSUPPORTED = 10092;
inline constexpr int WSANOTINITIALISED = 10093;
inline constexpr int WSAHOST_NOT_FOUND = 11001;
inline constexpr int WSATRY_AGAIN = 11002;
inline constexpr int WSANO_RECOVERY = 11003;
inline constexpr int WSANO_DATA = 11004;

inline constexpr short kAddressFamilyInet = 2;
inline constexpr short kAddressFamilyInet6 = 23; // Windows' number, whatever the system's is

inline constexpr int WSAEAFNOSUPPORT = 10047;
inline constexpr int AI_NUMERICHOST = 0x04;

inline constexpr std::size_t WSADESCRIPTION_LEN = 256;
inline constexpr std::size_t WSASYS_STATUS_LEN = 128;

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
    char szDescription[WSADESCRIPTION_LEN + 1];
    char szSystemStatus[WSASYS_STATUS_LEN + 1];
    WORD iMaxSockets;
    WORD iMaxUdpDg;
    PTR32 lpVendorInfo;
};
static_assert(sizeof(WSADATA) == 400);
static_assert(offsetof(WSADATA, szDescription) == 4);
static_assert(offsetof(WSADATA, szSystemStatus) == 261);
static_assert(offsetof(WSADATA, iMaxSockets) == 390);
static_assert(offsetof(WSADATA, iMaxUdpDg) == 392);
static_assert(offsetof(WSADATA, lpVendorInfo) == 396);

// Every pointer is a PTR32 token: h_addr_list leads to a zero-terminated list of tokens, each
// of h_length address bytes in network order.
struct hostent {
    PTR32 h_name;
    PTR32 h_aliases;
    short h_addrtype;
    short h_length;
    PTR32 h_addr_list;
};
static_assert(sizeof(hostent) == 16);
static_assert(offsetof(hostent, h_length) == 10);
static_assert(offsetof(hostent, h_addr_list) == 12);

// An IPv6 socket address as Windows lays it out; the address bytes in network order.
struct SOCKADDR_IN6 {
    short sin6_family;
    WORD sin6_port;
    DWORD sin6_flowinfo;
    BYTE sin6_addr[16];
    DWORD sin6_scope_id;
};
static_assert(sizeof(SOCKADDR_IN6) == 28);
static_assert(offsetof(SOCKADDR_IN6, sin6_addr) == 8);
static_assert(offsetof(SOCKADDR_IN6, sin6_scope_id) == 24);

// One entry of getaddrinfo's list, in the 32-bit layout: ai_canonname, ai_addr and ai_next are
// PTR32 tokens; ai_addr leads to a SOCKADDR_IN6 for kAddressFamilyInet6.
struct ADDRINFOA {
    int ai_flags;
    int ai_family;
    int ai_socktype;
    int ai_protocol;
    DWORD ai_addrlen;
    PTR32 ai_canonname;
    PTR32 ai_addr;
    PTR32 ai_next;
};
static_assert(sizeof(ADDRINFOA) == 32);
static_assert(offsetof(ADDRINFOA, ai_addr) == 24);
static_assert(offsetof(ADDRINFOA, ai_next) == 28);

int WSAStartup(WORD wVersionRequested, WSADATA *lpWSAData);
int WSACleanup();
int gethostname(char *name, int namelen);
// The entry lives in storage of the calling thread until that thread's next call.
hostent *gethostbyname(const char *name);
int WSAGetLastError();
void WSASetLastError(int error);
// The protocol-independent lookup (ws2_32 on Windows, found at its first call). 0 and a list to
// give back to freeaddrinfo, or a Windows Sockets error number.
int getaddrinfo(const char *nodeName, const char *serviceName, const ADDRINFOA *hints,
                ADDRINFOA **result);
void freeaddrinfo(ADDRINFOA *list);
// The ASCII form of a host name (IDNA: each label with other letters as "xn--" and its
// Punycode), for a name the ANSI code page cannot hold. The units written to `ascii` (with the
// terminating zero when `count` is -1), or 0 where the system has no such conversion (then
// ERROR_CALL_NOT_IMPLEMENTED) or the name has no ASCII form.
int IdnToAscii(DWORD flags, const char16_t *unicode, int count, char16_t *ascii, int asciiCount);

class SocketsApi
{
public:
    virtual ~SocketsApi() = default;
    virtual int WSAStartup(WORD wVersionRequested, WSADATA *lpWSAData) = 0;
    virtual int WSACleanup() = 0;
    virtual int gethostname(char *name, int namelen) = 0;
    virtual hostent *gethostbyname(const char *name) = 0;
    virtual int WSAGetLastError() = 0;
    virtual void WSASetLastError(int error) = 0;
    virtual int getaddrinfo(const char *nodeName, const char *serviceName, const ADDRINFOA *hints,
                            ADDRINFOA **result) = 0;
    virtual void freeaddrinfo(ADDRINFOA *list) = 0;
    virtual int IdnToAscii(DWORD flags, const char16_t *unicode, int count, char16_t *ascii,
                           int asciiCount) = 0;
};

// nullptr puts back the real layer; gives the one replaced.
SocketsApi *InstallSocketsApi(SocketsApi *api);

} // namespace win32
