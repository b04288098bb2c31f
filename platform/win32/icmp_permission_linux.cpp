#include "platform/win32/icmp_permission_linux.h"
#include "platform/win32/icmp_linux.h"

#include "platform/win32/icmpapi.h"

#include <cerrno>
#include <climits>
#include <fstream>
#include <unistd.h>

namespace win32 {
namespace {

// Refused for want of permission, not for want of memory or descriptors.
bool Denied(int error)
{
    return error == EACCES || error == EPERM;
}

bool Refused(IcmpSocketFactory &factory, IcmpSocketKind kind)
{
    int fd = factory.Open(kind);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    return Denied(errno);
}

std::string GroupRange()
{
    std::ifstream in("/proc/sys/net/ipv4/ping_group_range");
    std::string low, high;
    if (in >> low >> high)
        return low + " " + high;
    return {};
}

std::string ProgramPath()
{
    char path[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, std::size_t(n)) : std::string("the program");
}

} // namespace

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
    std::string range = GroupRange();
    return "No ICMP socket can be opened: your group lies outside net.ipv4.ping_group_range" +
           (range.empty() ? std::string() : " (now \"" + range + "\")") +
           " and the program lacks the raw-socket capability. To allow it, widen the range "
           "with sudo sysctl -w net.ipv4.ping_group_range=\"0 2147483647\", or give the "
           "program the capability with sudo setcap cap_net_raw+ep " +
           ProgramPath() + ".";
}

} // namespace win32
