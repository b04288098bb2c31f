#include "platform/win32/privilege_linux.h"
#include "platform/seam.h"
#include "platform/win32/icmp_permission_linux.h"
#include "platform/win32/icmp_socket_linux.h"
#include "platform/win32/icmpapi.h"
#include "platform/win32/privilege.h"

#include <cerrno>
#include <cstring>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace win32 {
namespace {

// The kernel's own calls, without a library: the program needs nothing of libcap but these.
int GetCapabilities(__user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return int(::syscall(SYS_capget, &header, data));
}

int SetCapabilities(const __user_cap_data_struct (&data)[2])
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return int(::syscall(SYS_capset, &header, data));
}

class LinuxCapabilities final : public CapabilityApi
{
public:
    int DropAll() override
    {
        // Not on kernels before 4.3, which have no ambient set to clear.
        if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
            return errno;
        // The bounding set limits what a program started later may gain; emptying it takes
        // CAP_SETPCAP, so an ordinary user's process leaves it as it is (its children gain what
        // their own files grant, as any program's do).
        __user_cap_data_struct held[2]{};
        if (GetCapabilities(held) != 0)
            return errno;
        if (held[0].effective & (1u << CAP_SETPCAP)) {
            for (int cap = 0; ::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap)
                if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0)
                    return errno;
        }
        const __user_cap_data_struct none[2]{};
        if (SetCapabilities(none) != 0)
            return errno;
        __user_cap_data_struct left[2]{};
        if (GetCapabilities(left) != 0)
            return errno;
        for (const auto &d : left)
            if (d.effective || d.permitted || d.inheritable)
                return EPERM;
        return 0;
    }
};

constinit LinuxCapabilities systemCapabilities;
constinit Seam<CapabilityApi> capabilities(systemCapabilities);

// What the one settling gave: -1 before it, then 0 or its errno.
constinit int settled = -1;

} // namespace

bool CapabilityApi::Root()
{
    return ::geteuid() == 0;
}

CapabilityApi *InstallCapabilityApi(CapabilityApi *api)
{
    return capabilities.Install(api);
}

int SettlePrivilegesNow()
{
    // An ordinary user's window holds no raw socket, whatever its file grants: code of the
    // user's choosing (a style, an input method) runs in it later. The helper holds them.
    if (!capabilities->Root())
        return capabilities->DropAll();
    // The seam gives the factory only in exchange; it goes straight back.
    IcmpSocketFactory *factory = InstallIcmpSocketFactory(nullptr);
    InstallIcmpSocketFactory(factory);
    // Where the group may open the datagram kind, the program needs no privilege at all and
    // keeps none. Only where the system refuses it is a raw socket opened, while the capability
    // the package gives is still held; every echo later goes through it.
    int datagram = factory->Open(IcmpSocketKind::Datagram);
    if (datagram >= 0) {
        ::close(datagram);
    } else if (IcmpKindUnavailable(errno)) {
        int raw = factory->Open(IcmpSocketKind::Raw);
        if (raw >= 0)
            AdoptIcmpSocket(raw);
    }
    // ICMPv6 the same way: the one permission admits both datagram kinds, and each family
    // needs a raw socket of its own.
    int datagram6 = factory->Open6(IcmpSocketKind::Datagram);
    if (datagram6 >= 0) {
        ::close(datagram6);
    } else if (IcmpKindUnavailable(errno)) {
        int raw6 = factory->Open6(IcmpSocketKind::Raw);
        if (raw6 >= 0)
            AdoptIcmp6Socket(raw6);
    }
    return capabilities->DropAll();
}

std::string SettlePrivileges()
{
    if (settled < 0)
        settled = SettlePrivilegesNow();
    return settled ? std::string("cannot give up its privileges: ") + std::strerror(settled)
                   : std::string();
}

void StartIcmpAhead()
{
    HANDLE handle = IcmpCreateFile();
    if (handle != INVALID_HANDLE_VALUE)
        IcmpCloseHandle(handle);
}

} // namespace win32
