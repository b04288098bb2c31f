#pragma once
// What only Linux asks of the ICMP permission: which errors refuse a socket kind, and whether
// both kinds are refused.
#include "platform/win32/icmp_permission.h"

namespace win32 {

// socket() gives no ICMP socket of a kind for want of permission with EACCES (the datagram
// kind, for a group outside net.ipv4.ping_group_range) or EPERM (the raw kind, without the
// raw-socket capability; either kind, when a security module refuses it). A kernel built
// without the datagram kind gives EPROTONOSUPPORT or EAFNOSUPPORT. Any other error (no
// descriptor or memory left) would meet the other kind as well.
bool IcmpKindRefused(int error);
// Refused, or absent from this kernel: the other kind is worth a try.
bool IcmpKindUnavailable(int error);

// True when the installed ICMP socket factory refuses both kinds for want of permission.
// Opens each kind once, and closes what it opens.
bool IcmpSocketsRefused();

} // namespace win32
