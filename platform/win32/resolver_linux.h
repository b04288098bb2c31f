#pragma once
// What the sockets layer asks of the system resolver. A seam of its own so that lookups of
// anything but localhost and dotted text can be faked.
#include "platform/win32/types.h"

#include <array>
#include <string>
#include <vector>

namespace win32 {

struct LookupResult {
    int gaiError = 0; // an EAI_ code of getaddrinfo, 0 on success
    int sysErrno = 0; // errno, meaningful with EAI_SYSTEM
    std::string canonicalName;
    std::vector<std::array<BYTE, 4>> addresses; // IPv4 only, in the resolver's order
};

class HostResolver
{
public:
    virtual ~HostResolver() = default;
    // 0 and the name, or an errno value.
    virtual int LocalHostName(std::string &name) = 0;
    // `name` is ASCII: internationalised names arrive in their ACE form.
    virtual LookupResult LookupIPv4(const std::string &name) = 0;
};

HostResolver *InstallHostResolver(HostResolver *resolver);
// The resolver lookups go to: the system's, or the one a test installed.
HostResolver &CurrentResolver();

// The one translation from resolver failures to Windows Sockets error numbers.
int WsaErrorFromLookup(int gaiError, int sysErrno);

} // namespace win32
