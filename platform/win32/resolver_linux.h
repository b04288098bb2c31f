#pragma once
// What the sockets layer asks of the system resolver. A seam of its own so that lookups of
// anything but localhost and dotted text can be faked.
#include "platform/win32/types.h"

#include <array>
#include <string>
#include <vector>

namespace win32 {

struct Address6 {
    std::array<BYTE, 16> bytes{}; // network order
    DWORD scope = 0;              // the zone's interface index, 0 for none
    bool operator==(const Address6 &) const = default;
};

struct LookupResult {
    int gaiError = 0; // an EAI_ code of getaddrinfo, 0 on success
    int sysErrno = 0; // errno, meaningful with EAI_SYSTEM
    std::string canonicalName;
    std::vector<std::array<BYTE, 4>> addresses; // IPv4, in the resolver's order
    std::vector<Address6> addresses6;           // IPv6, in the resolver's order
};

class HostResolver
{
public:
    virtual ~HostResolver() = default;
    // 0 and the name, or an errno value.
    virtual int LocalHostName(std::string &name) = 0;
    // `name` is ASCII: internationalised names arrive in their ACE form.
    virtual LookupResult LookupIPv4(const std::string &name) = 0;
    // The name's IPv6 addresses only (never IPv4 ones mapped), in `addresses6`.
    virtual LookupResult LookupIPv6(const std::string &name) = 0;
};

HostResolver *InstallHostResolver(HostResolver *resolver);
// The resolver lookups go to: the system's, or the one a test installed.
HostResolver &CurrentResolver();

// The one translation from resolver failures to Windows Sockets error numbers.
int WsaErrorFromLookup(int gaiError, int sysErrno);

} // namespace win32
