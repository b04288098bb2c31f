#pragma once
// What only the Linux ICMP library has: the sockets it opens, through a factory a test can
// replace.
namespace win32 {

// Which sockets the real library may open: a test refuses one kind to drive the other path.
enum class IcmpSocketKind { Datagram, Raw };

class IcmpSocketFactory
{
public:
    virtual ~IcmpSocketFactory() = default;
    // A non-blocking, close-on-exec ICMP socket, or -1 with errno set.
    virtual int Open(IcmpSocketKind kind) = 0;
    // The same over ICMPv6. A factory that does not say otherwise has none: -1, EAFNOSUPPORT.
    virtual int Open6(IcmpSocketKind kind);
};

IcmpSocketFactory *InstallIcmpSocketFactory(IcmpSocketFactory *factory);

// The kind of socket the last successful IcmpCreateFile of this thread opened.
IcmpSocketKind LastIcmpSocketKind();

// The raw ICMP socket the start-up opened while it held the capability for it, which the library
// owns from then on: every handle that the system's factory would give a raw socket is served
// from it, since no other can be opened once the capability is given up.
void AdoptIcmpSocket(int fd);
// Whether the library holds such a socket.
bool HoldsAdoptedIcmpSocket();
// The same for the raw ICMPv6 socket, which the start-up opens beside it where the datagram
// kind of ICMPv6 is refused.
void AdoptIcmp6Socket(int fd);
bool HoldsAdoptedIcmp6Socket();

} // namespace win32
