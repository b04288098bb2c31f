#pragma once
// Why no echo can be sent, for the user who meets a list of general failures.
#include <string>

namespace win32 {

// True when the installed ICMP socket factory refuses both kinds for want of permission: the
// datagram kind because the user's group lies outside net.ipv4.ping_group_range, the raw kind
// for want of the raw-socket capability. Opens each kind once, and closes what it opens.
bool IcmpSocketsRefused();

// When both kinds are refused, why and the two ways to allow it, in two sentences for the
// user; otherwise the empty text.
std::string IcmpPermissionHint();

} // namespace win32
