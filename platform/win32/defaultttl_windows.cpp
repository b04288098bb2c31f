#include "platform/win32/defaultttl.h"

namespace win32 {

namespace {

// The system's DefaultTTL unless an administrator changed it in the registry, which an echo
// that asks for none then goes out with; 128 is what Windows ships.
class WindowsDefaultTtl final : public DefaultTtlApi
{
public:
    std::optional<int> DefaultTtl() override { return 128; }
};

} // namespace

DefaultTtlApi &SystemDefaultTtl()
{
    static WindowsDefaultTtl system;
    return system;
}

} // namespace win32
