#pragma once
// What only the tests ask of the Linux ICMP library: which way its last handle went, what it
// holds, and a clean slate between cases. The program calls none of these.
#include "platform/win32/icmp_socket_linux.h"

namespace win32 {

// The kind of socket the last successful IcmpCreateFile of this thread opened.
IcmpSocketKind LastIcmpSocketKind();
// Whether the library holds a raw ICMPv6 socket the start-up adopted.
bool HoldsAdoptedIcmp6Socket();
// Ends every ICMP helper the library started and forgets their factories: a test's end.
void EndIcmpHelpers();

} // namespace win32
