/*
 * Gives the program plain functions for its sockets calls, each of which hands its arguments
 * unchanged to the object currently held in `sockets`. That object is the system's own until
 * InstallSocketsApi puts another in its place, and from then on every call here goes to the new
 * one.
 */
#include "platform/win32/winsock.h"
#include "platform/seam.h"

namespace win32 {

// The system's own, from winsock_linux.cpp or winsock_windows.cpp.
SocketsApi &SystemSockets();

namespace {

// SystemSockets builds its object on first use, so this initialiser needs no other file's statics
// to be ready.
Seam<SocketsApi> sockets(SystemSockets());

} // namespace

SocketsApi *InstallSocketsApi(SocketsApi *api)
{
    return sockets.Install(api);
}

int WSAStartup(WORD wVersionRequested, WSADATA *lpWSAData)
{
    return sockets->WSAStartup(wVersionRequested, lpWSAData);
}
int WSACleanup()
{
    return sockets->WSACleanup();
}
int gethostname(char *name, int namelen)
{
    return sockets->gethostname(name, namelen);
}
hostent *gethostbyname(const char *name)
{
    return sockets->gethostbyname(name);
}
int WSAGetLastError()
{
    return sockets->WSAGetLastError();
}
void WSASetLastError(int error)
{
    sockets->WSASetLastError(error);
}
int getaddrinfo(const char *nodeName, const char *serviceName, const ADDRINFOA *hints,
                ADDRINFOA **result)
{
    return sockets->getaddrinfo(nodeName, serviceName, hints, result);
}
void freeaddrinfo(ADDRINFOA *list)
{
    sockets->freeaddrinfo(list);
}
int IdnToAscii(DWORD flags, const char16_t *unicode, int count, char16_t *ascii, int asciiCount)
{
    return sockets->IdnToAscii(flags, unicode, count, ascii, asciiCount);
}

} // namespace win32
