#pragma once
// The probe a session asks, in the words of the Details window and the saved text.
#include "net/Probe.h"

#include <optional>
#include <string>

// "9 bytes every 750 ms, time-out 255 ms, TTL 64", then ", don't fragment", ", from ADDR" and
// ", N echoes" where the probe asks them. The TTL is the probe's, else `systemTtl`, the one
// the system gives; "system TTL" where neither is known.
std::string ProbeText(const Probe &probe, std::optional<int> systemTtl);
// The same with the system's TTL as it says it now.
std::string ProbeText(const Probe &probe);
