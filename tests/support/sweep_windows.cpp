// The Windows build has no seams of its own beyond the shared ones, and lists no descriptors.
#include "platform/win32/icmpapi.h"
#include "tests/support/sweep.h"

#include <cstring>

namespace sweep {

struct PlatformSeams::Wrapped {
};

PlatformSeams::PlatformSeams(Sweep &) {}

PlatformSeams::~PlatformSeams() = default;

std::optional<int> OpenDescriptors()
{
    return std::nullopt;
}

// The handle opens without the right to send; only an echo to loopback tells.
bool IcmpAvailable()
{
    using namespace win32;
    HANDLE h = IcmpCreateFile();
    if (h == INVALID_HANDLE_VALUE)
        return false;
    char data[] = "probe";
    unsigned char reply[sizeof(ICMP_ECHO_REPLY) + sizeof data + 8] = {};
    const DWORD replies = IcmpSendEcho(h, 0x0100007f /* 127.0.0.1 in memory order */, data,
                                       WORD(std::strlen(data)), nullptr, reply, sizeof reply, 1000);
    IcmpCloseHandle(h);
    return replies > 0;
}

} // namespace sweep
