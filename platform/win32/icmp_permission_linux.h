#pragma once
// What only Linux asks of the ICMP permission: whether the socket kinds are refused.
#include "platform/win32/icmp_permission.h"

namespace win32 {

// True when the installed ICMP socket factory refuses both kinds for want of permission: the
// datagram kind because the user's group lies outside net.ipv4.ping_group_range, the raw kind
// for want of the raw-socket capability. Opens each kind once, and closes what it opens.
bool IcmpSocketsRefused();

} // namespace win32
