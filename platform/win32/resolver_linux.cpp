/*
 * Looks up host names with getaddrinfo and translates its failures into Windows Sockets error
 * numbers. Both address families go through one routine, which returns either the error codes or
 * the canonical name with the addresses found. Callers reach it through a seam, so an installed
 * replacement takes over later lookups. Translating is a separate step, fed with the two codes of
 * a failed result.
 */
#include "platform/win32/resolver_linux.h"
#include "platform/seam.h"
#include "platform/win32/winsock.h"

#include <arpa/inet.h>
#include <cerrno>
#include <climits>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace win32 {
namespace {

class LinuxResolver final : public HostResolver
{
public:
    int LocalHostName(std::string &name) override
    {
        // The last byte is zero and kept out of the length passed, so the name ends even if the
        // call fills the rest.
        char buffer[HOST_NAME_MAX + 1] = {};
        if (::gethostname(buffer, sizeof buffer - 1) != 0)
            return errno;
        name = buffer;
        return 0;
    }

    LookupResult LookupIPv4(const std::string &name) override { return Lookup(name, AF_INET); }
    LookupResult LookupIPv6(const std::string &name) override { return Lookup(name, AF_INET6); }

private:
    static LookupResult Lookup(const std::string &name, int family)
    {
        LookupResult result;
        addrinfo hints{};
        hints.ai_family = family;
        hints.ai_socktype = SOCK_STREAM; // one entry per address, not one per socket type
        hints.ai_flags = AI_CANONNAME;
        addrinfo *list = nullptr;
        // Cleared first, so that a failure that sets no errno does not report one left by an
        // earlier call.
        errno = 0;
        result.gaiError = ::getaddrinfo(name.c_str(), nullptr, &hints, &list);
        if (result.gaiError != 0) {
            result.sysErrno = errno;
            return result;
        }
        // getaddrinfo puts the canonical name on the first entry only.
        if (list && list->ai_canonname)
            result.canonicalName = list->ai_canonname;
        for (addrinfo *ai = list; ai; ai = ai->ai_next) {
            if (ai->ai_family == AF_INET && ai->ai_addrlen >= sizeof(sockaddr_in)) {
                // Copied into a local of the real type rather than read through a cast sockaddr
                // pointer.
                sockaddr_in sin;
                std::memcpy(&sin, ai->ai_addr, sizeof sin);
                std::array<BYTE, 4> bytes;
                std::memcpy(bytes.data(), &sin.sin_addr.s_addr, 4);
                AddOnce(result.addresses, bytes);
            } else if (ai->ai_family == AF_INET6 && ai->ai_addrlen >= sizeof(sockaddr_in6)) {
                sockaddr_in6 sin6;
                std::memcpy(&sin6, ai->ai_addr, sizeof sin6);
                Address6 a;
                std::memcpy(a.bytes.data(), &sin6.sin6_addr, 16);
                a.scope = sin6.sin6_scope_id;
                AddOnce(result.addresses6, a);
            }
        }
        ::freeaddrinfo(list);
        return result;
    }

    // Keeps the first of equal items and thereby the resolver's order. For IPv6 the scope counts
    // too: fe80::1 in zones 2 and 3 stays two entries.
    template <class T> static void AddOnce(std::vector<T> &list, const T &item)
    {
        for (auto const &a : list)
            if (a == item)
                return;
        list.push_back(item);
    }
};

// Constant: a lookup may come from any constructor of the program.
constinit LinuxResolver linuxResolver;
constinit Seam<HostResolver> resolver(linuxResolver);

} // namespace

HostResolver &CurrentResolver()
{
    return *resolver;
}

HostResolver *InstallHostResolver(HostResolver *replacement)
{
    return resolver.Install(replacement);
}

int WsaErrorFromLookup(int gaiError, int sysErrno)
{
    switch (gaiError) {
    case EAI_NONAME: return WSAHOST_NOT_FOUND;
    case EAI_AGAIN: return WSATRY_AGAIN;
    case EAI_NODATA:
    case EAI_ADDRFAMILY: return WSANO_DATA;
    case EAI_MEMORY: return WSAENOBUFS;
    // Only here does errno tell the cause; lack of memory then maps as EAI_MEMORY does.
    case EAI_SYSTEM: return sysErrno == ENOMEM ? WSAENOBUFS : WSANO_RECOVERY;
    case EAI_FAIL:
    default: return WSANO_RECOVERY;
    }
}

} // namespace win32
