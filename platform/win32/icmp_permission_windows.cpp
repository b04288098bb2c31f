/*
 * The Windows side of the ICMP permission hint, which is always empty.
 */
#include "platform/win32/icmp_permission.h"

namespace win32 {

std::string IcmpPermissionHint()
{
    return {};
}

} // namespace win32
