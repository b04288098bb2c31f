#pragma once
// A raw ICMP socket's own filter, which the ICMP library and the ICMP helper both attach: plain
// socket calls, no seam and no state, so that the helper links it without the library.
#include <cstdint>

namespace win32::icmp {

// The kernel's filter of a raw socket, run on each packet before it is queued: our echo
// replies and every error pass. Narrowed, only replies and errors about our identifier and the
// sequences from `low` to `low` + `span` pass: a socket under a flood of errors or replies
// quoting us, more than it can read, keeps room for its answer.
// An ICMPv6 raw socket gets no IP header: the same program with the header's length 0, the
// reply's type of ICMPv6, and a quoted IPv6 header of its fixed 40 bytes.
// False when the kernel refuses it.
bool AttachRawFilter(int fd, std::uint16_t identifier, bool narrow, std::uint16_t low = 0,
                     std::uint16_t span = 0, bool v6 = false);

} // namespace win32::icmp
