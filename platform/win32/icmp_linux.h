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
};

IcmpSocketFactory *InstallIcmpSocketFactory(IcmpSocketFactory *factory);

// The kind of socket the last successful IcmpCreateFile of this thread opened.
IcmpSocketKind LastIcmpSocketKind();

} // namespace win32
