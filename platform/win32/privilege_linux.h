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
};

// nullptr puts back the system's; gives the one replaced.
CapabilityApi *InstallCapabilityApi(CapabilityApi *api);

} // namespace win32
