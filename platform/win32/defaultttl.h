#pragma once
// The TTL the system gives an IPv4 echo that asks for none. Linux: the kernel's
// net.ipv4.ip_default_ttl (64 unless changed). Windows: 128, the system's default.
#include <optional>

namespace win32 {

class DefaultTtlApi
{
public:
    virtual ~DefaultTtlApi() = default;
    // None when the system does not say.
    virtual std::optional<int> DefaultTtl() = 0;
};

std::optional<int> DefaultTtl();

// nullptr puts back the system's; gives the one replaced.
DefaultTtlApi *InstallDefaultTtlApi(DefaultTtlApi *api);

} // namespace win32
