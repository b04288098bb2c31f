#pragma once
// What the program keeps of the privilege it was started with: past its first steps, nothing.
#include <string>

namespace win32 {

// Keeps what only a privileged start may open (on Linux a raw ICMP socket, when the system
// refuses the unprivileged datagram kind and the program was given the capability for it), then
// gives up every privilege of the process for good. The Linux program does it before any
// library's constructor runs, and this gives what came of it; the first call does it otherwise.
// Empty when done; otherwise why the privileges could not be given up, and the program must
// stop. The Windows build starts with none to give up.
std::string SettlePrivileges();

// Opens the program's first ICMP handle now and closes it again: where an ordinary user's
// echoes go through the ICMP helper, the helper starts before the window's toolkit loads any
// code of the user's choosing, which then finds a channel served by it, never a raw socket.
// Nothing on Windows.
void StartIcmpAhead();

} // namespace win32
