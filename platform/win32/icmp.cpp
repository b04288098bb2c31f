#include "platform/win32/icmpapi.h"
#include "platform/win32/seam.h"

namespace win32 {

// The system's own, from icmp_linux.cpp or icmp_windows.cpp.
IcmpApi &SystemIcmp();

namespace {

Seam<IcmpApi> icmp(SystemIcmp());

} // namespace

IcmpApi *InstallIcmpApi(IcmpApi *api)
{
    return icmp.Install(api);
}

HANDLE IcmpCreateFile()
{
    return icmp->IcmpCreateFile();
}

BOOL IcmpCloseHandle(HANDLE IcmpHandle)
{
    return icmp->IcmpCloseHandle(IcmpHandle);
}

DWORD IcmpSendEcho(HANDLE IcmpHandle, IPAddr DestinationAddress, const void *RequestData,
                   WORD RequestSize, const IP_OPTION_INFORMATION *RequestOptions, void *ReplyBuffer,
                   DWORD ReplySize, DWORD Timeout)
{
    return icmp->IcmpSendEcho(IcmpHandle, DestinationAddress, RequestData, RequestSize,
                              RequestOptions, ReplyBuffer, ReplySize, Timeout);
}

LONG LastFineRoundTripUs()
{
    return icmp->LastFineRoundTripUs();
}

} // namespace win32
