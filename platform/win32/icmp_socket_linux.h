#pragma once
// What only the Linux ICMP library has: the sockets it opens, through a factory a test can
// replace.
#include <string>

namespace win32 {

// Which sockets the real library may open: a test refuses one kind to drive the other path.
// Helper: neither is open to this process, and its echoes go through the ICMP helper.
enum class IcmpSocketKind { Datagram, Raw, Helper };

class IcmpSocketFactory
{
public:
    virtual ~IcmpSocketFactory() = default;
    // A non-blocking, close-on-exec ICMP socket, or -1 with errno set.
    virtual int Open(IcmpSocketKind kind) = 0;
    // The same over ICMPv6. A factory that does not say otherwise has none: -1, EAFNOSUPPORT.
    virtual int Open6(IcmpSocketKind kind);
    // The channel to an ICMP helper of that family, started now (its process in `pid`), or -1
    // with errno set. The system's starts the installed quintarel-ping-icmp; a factory that does
    // not say otherwise has none: -1, ENOENT.
    virtual int StartHelper(bool v6, int &pid);
};

// Starts the ICMP helper at `path` for that family, with no environment and nothing open but
// its end of a new socket pair: the other end, or -1 with errno set.
int SpawnIcmpHelper(const char *path, bool v6, int &pid);
// Where the program's helper is installed: beside the program's own file, in the library
// folder of its prefix (/usr/lib/quintarel-ping/ for /usr/bin/), else in its own folder (the
// build's).
std::string IcmpHelperPath();

IcmpSocketFactory *InstallIcmpSocketFactory(IcmpSocketFactory *factory);

// The raw ICMP socket the start-up opened while it held the capability for it, which the library
// owns from then on: every handle that the system's factory would give a raw socket is served
// from it, since no other can be opened once the capability is given up.
void AdoptIcmpSocket(int fd);
// Whether the library holds such a socket.
bool HoldsAdoptedIcmpSocket();
// The same for the raw ICMPv6 socket, which the start-up opens beside it where the datagram
// kind of ICMPv6 is refused.
void AdoptIcmp6Socket(int fd);

} // namespace win32
