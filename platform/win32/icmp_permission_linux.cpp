#include "platform/win32/icmp_permission_linux.h"
#include "platform/win32/icmp_internal_linux.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace win32 {
namespace {

bool Refused(IcmpSocketFactory &factory, IcmpSocketKind kind)
{
    int fd = factory.Open(kind);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return IcmpKindRefused(errno);
}

// " (now "LOW HIGH")", or nothing when the range cannot be read.
std::string RangeNow()
{
    std::ifstream in("/proc/sys/net/ipv4/ping_group_range");
    std::string low, high;
    if (in >> low >> high)
        return " (now \"" + low + " " + high + "\")";
    return {};
}

std::string ProgramPath()
{
    char path[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, std::size_t(n)) : std::string("the program");
}

// The two ways to allow it, for the window's note and for standard error alike.
std::string HowToAllow()
{
    return "To allow it, widen the range with sudo sysctl -w "
           "net.ipv4.ping_group_range=\"0 2147483647\", or give the program the capability "
           "with sudo setcap cap_net_raw+ep " +
           ProgramPath() + ".";
}

std::once_flag explained;

} // namespace

bool IcmpKindRefused(int error)
{
    return error == EACCES || error == EPERM;
}

bool IcmpKindUnavailable(int error)
{
    return IcmpKindRefused(error) || error == EPROTONOSUPPORT || error == EAFNOSUPPORT;
}

bool IcmpSocketsRefused()
{
    // The seam gives the factory only in exchange; it goes straight back.
    IcmpSocketFactory *factory = InstallIcmpSocketFactory(nullptr);
    IcmpSocketFactory *system = InstallIcmpSocketFactory(factory);
    // The raw socket the start-up kept serves every echo of the system's factory, whatever
    // could be opened now.
    if (factory == system && HoldsAdoptedIcmpSocket())
        return false;
    return Refused(*factory, IcmpSocketKind::Datagram) && Refused(*factory, IcmpSocketKind::Raw);
}

std::string IcmpPermissionHint()
{
    if (!IcmpSocketsRefused())
        return {};
    return "No ICMP socket can be opened: your group lies outside net.ipv4.ping_group_range" +
           RangeNow() + " and the program lacks the raw-socket capability. " + HowToAllow();
}

void icmp_internal::ExplainOnce(int datagramError, int rawError)
{
    std::call_once(explained, [&] {
        std::fprintf(stderr,
                     "quintarel-ping: no ICMP socket could be opened (datagram: %s; raw: %s).\n"
                     "  Unprivileged ping needs the user's group (%u) inside "
                     "net.ipv4.ping_group_range%s, or the raw-socket capability.\n"
                     "  %s\n",
                     std::strerror(datagramError), std::strerror(rawError), unsigned(::getgid()),
                     RangeNow().c_str(), HowToAllow().c_str());
    });
}

} // namespace win32
