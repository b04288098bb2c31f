#include "platform/win32/icmp_permission_linux.h"
#include "platform/win32/icmp_internal_linux.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace win32 {

IcmpApi &SystemIcmp(); // icmp_linux.cpp's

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

// The two ways to allow it, for the window's note and for standard error alike. The
// capability goes to the helper: the window's own process never keeps one.
std::string HowToAllow()
{
    const std::string helper = IcmpHelperPath();
    return "To allow it, widen the range with sudo sysctl -w "
           "net.ipv4.ping_group_range=\"0 2147483647\", or give the program's ICMP helper the "
           "capability with sudo setcap cap_net_raw+ep " +
           (helper.empty() ? std::string("quintarel-ping-icmp") : helper) + ".";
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
    if (!Refused(*factory, IcmpSocketKind::Datagram) || !Refused(*factory, IcmpSocketKind::Raw))
        return false;
    // Neither kind is this process's: the helper serves, unless it was refused its socket or
    // none can start.
    if (icmp_internal::HelperRefused())
        return true;
    HANDLE served = icmp_internal::ServeHelper(*factory, false);
    if (!served)
        return true;
    SystemIcmp().IcmpCloseHandle(served);
    return false;
}

std::string IcmpPermissionHint()
{
    // A helper that ended while it served: why, and that the next echo starts it again.
    if (std::string ended = icmp_internal::HelperEndReason(); !ended.empty())
        return ended;
    if (!IcmpSocketsRefused())
        return {};
    return "No ICMP socket can be opened: your group lies outside net.ipv4.ping_group_range" +
           RangeNow() + " and the program's ICMP helper lacks the raw-socket capability. " +
           HowToAllow();
}

void icmp_internal::ExplainOnce(int datagramError, int rawError)
{
    std::call_once(explained, [&] {
        std::fprintf(stderr,
                     "quintarel-ping: no ICMP socket could be opened (datagram: %s; raw: %s; "
                     "the ICMP helper: none that holds the capability).\n"
                     "  Unprivileged ping needs the user's group (%u) inside "
                     "net.ipv4.ping_group_range%s, or the raw-socket capability on the "
                     "program's ICMP helper.\n"
                     "  %s\n",
                     std::strerror(datagramError), std::strerror(rawError), unsigned(::getgid()),
                     RangeNow().c_str(), HowToAllow().c_str());
    });
}

} // namespace win32
