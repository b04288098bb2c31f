#pragma once
// The Linux process's capabilities, through a seam that a test replaces.
namespace win32 {

class CapabilityApi
{
public:
    virtual ~CapabilityApi() = default;
    // Empties the process's effective, permitted, inheritable and ambient sets, and its bounding
    // set where the process may (it needs CAP_SETPCAP for that, which only root holds), so that
    // nothing comes back. 0 once the sets read back empty, else an errno.
    virtual int DropAll() = 0;
    // Whether the process runs as root, whose start keeps the direct raw socket: an ordinary
    // user's process opens none, and its echoes go through the ICMP helper instead.
    virtual bool Root();
};

// nullptr puts back the system's; gives the one replaced.
CapabilityApi *InstallCapabilityApi(CapabilityApi *api);

// What SettlePrivileges does, each time it is called: for root, the raw socket opened through
// the installed ICMP socket factory where the datagram kind is refused, and adopted by the ICMP
// library; for anyone else nothing opened, since no process that runs the window's toolkit may
// hold a raw socket; then every capability dropped. 0, or the errno of the drop. Calls nothing that
// needs a constructor to have run, nor anything that allocates.
int SettlePrivilegesNow();

} // namespace win32
