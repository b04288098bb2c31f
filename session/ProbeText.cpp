#include "session/ProbeText.h"

#include "platform/win32/defaultttl.h"

std::string ProbeText(const Probe &probe, std::optional<int> systemTtl)
{
    std::string out = std::to_string(probe.size) + (probe.size == 1 ? " byte" : " bytes") +
                      " every " + std::to_string(probe.intervalMs) + " ms, time-out " +
                      std::to_string(probe.timeoutMs) + " ms, ";
    const std::optional<int> ttl = probe.ttl ? probe.ttl : systemTtl;
    out += ttl ? "TTL " + std::to_string(*ttl) : std::string("system TTL");
    if (probe.dontFragment)
        out += ", don't fragment";
    if (!probe.source.empty())
        out += ", from " + probe.source;
    if (probe.count)
        out += ", " + std::to_string(*probe.count) + (*probe.count == 1 ? " echo" : " echoes");
    return out;
}

std::string ProbeText(const Probe &probe)
{
    return ProbeText(probe, win32::DefaultTtl());
}
