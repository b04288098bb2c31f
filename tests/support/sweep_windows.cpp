// The Windows build has no seams of its own beyond the shared ones, and lists no descriptors.
#include "platform/win32/icmpapi.h"
#include "tests/support/sweep.h"

namespace sweep {

struct PlatformSeams::Wrapped {
};

PlatformSeams::PlatformSeams(Sweep &) {}

PlatformSeams::~PlatformSeams() = default;

std::optional<int> OpenDescriptors()
{
    return std::nullopt;
}

} // namespace sweep
