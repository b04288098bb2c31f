#include "platform/win32/defaultttl.h"
#include "platform/seam.h"

namespace win32 {

// The system's own, from defaultttl_linux.cpp or defaultttl_windows.cpp.
DefaultTtlApi &SystemDefaultTtl();

namespace {

Seam<DefaultTtlApi> ttl(SystemDefaultTtl());

} // namespace

std::optional<int> DefaultTtl()
{
    return ttl->DefaultTtl();
}

DefaultTtlApi *InstallDefaultTtlApi(DefaultTtlApi *api)
{
    return ttl.Install(api);
}

} // namespace win32
