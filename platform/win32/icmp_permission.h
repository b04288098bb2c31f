#pragma once
// Why no echo can be sent, for the user who meets a list of general failures.
#include <string>

namespace win32 {

// When the system refuses every kind of ICMP socket for want of permission, why and the ways
// to allow it, in a few sentences for the user; otherwise the empty text. Windows needs no
// permission to ping, so there it is always empty.
std::string IcmpPermissionHint();

} // namespace win32
