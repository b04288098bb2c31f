#include "platform/win32/privilege.h"

namespace win32 {

// A Windows program gets no privilege for its ICMP calls, and so keeps none.
std::string SettlePrivileges()
{
    return {};
}

void StartIcmpAhead() {}

} // namespace win32
