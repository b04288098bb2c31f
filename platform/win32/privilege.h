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

} // namespace win32
