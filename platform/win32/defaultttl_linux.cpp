/*
 * Reads the kernel's default IPv4 TTL from /proc on each call, so a changed setting is seen at the
 * next one.
 */
#include "platform/win32/defaultttl.h"

#include <cstdio>

namespace win32 {

namespace {

class LinuxDefaultTtl final : public DefaultTtlApi
{
public:
    std::optional<int> DefaultTtl() override
    {
        std::FILE *file = std::fopen("/proc/sys/net/ipv4/ip_default_ttl", "re");
        if (!file)
            return std::nullopt;
        int ttl = 0;
        const bool read = std::fscanf(file, "%d", &ttl) == 1;
        std::fclose(file);
        // The header's TTL is one byte, so 256 gives none.
        if (!read || ttl < 1 || ttl > 255)
            return std::nullopt;
        return ttl;
    }
};

} // namespace

DefaultTtlApi &SystemDefaultTtl()
{
    static LinuxDefaultTtl system;
    return system;
}

} // namespace win32
