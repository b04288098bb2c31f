/*
 * Gives the program plain functions for the ICMP calls and passes each to whichever IcmpApi the
 * seam holds, the system's until InstallIcmpApi puts in another. Arguments and results go through
 * untouched, so the wrappers add no checks of handles, sizes or timeouts. The base class also has
 * its own answers for the IPv6 calls and the echo with a chosen source: it refuses them with
 * ERROR_CALL_NOT_IMPLEMENTED.
 */
#include "platform/seam.h"
#include "platform/win32/icmpapi.h"
#include "platform/win32/kernel32.h"

namespace win32 {

// The system's own, from icmp_linux.cpp or icmp_windows.cpp.
IcmpApi &SystemIcmp();

namespace {

Seam<IcmpApi> icmp(SystemIcmp());

} // namespace

// The wrappers look the seam up on each call, so a handle opened before a swap would be closed by
// the new implementation. Swap while no handle is open.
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

// Failure is INVALID_HANDLE_VALUE, not null, as Windows reports it for this kind of open call.
HANDLE IcmpApi::Icmp6CreateFile()
{
    win32::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return INVALID_HANDLE_VALUE;
}

// An echo call returns its count of replies, so 0 sends the caller to the last error. The reply
// buffer is left unwritten.
DWORD IcmpApi::Icmp6SendEcho2(HANDLE, HANDLE, void *, void *, const SOCKADDR_IN6 *,
                              const SOCKADDR_IN6 *, const void *, WORD,
                              const IP_OPTION_INFORMATION *, void *, DWORD, DWORD)
{
    win32::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
}

HANDLE Icmp6CreateFile()
{
    return icmp->Icmp6CreateFile();
}

DWORD Icmp6SendEcho2(HANDLE IcmpHandle, HANDLE Event, void *ApcRoutine, void *ApcContext,
                     const SOCKADDR_IN6 *SourceAddress, const SOCKADDR_IN6 *DestinationAddress,
                     const void *RequestData, WORD RequestSize,
                     const IP_OPTION_INFORMATION *RequestOptions, void *ReplyBuffer,
                     DWORD ReplySize, DWORD Timeout)
{
    return icmp->Icmp6SendEcho2(IcmpHandle, Event, ApcRoutine, ApcContext, SourceAddress,
                                DestinationAddress, RequestData, RequestSize, RequestOptions,
                                ReplyBuffer, ReplySize, Timeout);
}

LONG LastFineRoundTripUs()
{
    return icmp->LastFineRoundTripUs();
}

// Refuses instead of turning to IcmpSendEcho, which has no source parameter and would lose the
// caller's choice silently.
DWORD IcmpApi::IcmpSendEcho2Ex(HANDLE, HANDLE, void *, void *, IPAddr, IPAddr, const void *, WORD,
                               const IP_OPTION_INFORMATION *, void *, DWORD, DWORD)
{
    win32::SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return 0;
}

DWORD IcmpSendEcho2Ex(HANDLE IcmpHandle, HANDLE Event, void *ApcRoutine, void *ApcContext,
                      IPAddr SourceAddress, IPAddr DestinationAddress, const void *RequestData,
                      WORD RequestSize, const IP_OPTION_INFORMATION *RequestOptions,
                      void *ReplyBuffer, DWORD ReplySize, DWORD Timeout)
{
    return icmp->IcmpSendEcho2Ex(IcmpHandle, Event, ApcRoutine, ApcContext, SourceAddress,
                                 DestinationAddress, RequestData, RequestSize, RequestOptions,
                                 ReplyBuffer, ReplySize, Timeout);
}

bool CanChooseSource()
{
    return icmp->CanChooseSource();
}

std::uint64_t LastEchoNumber()
{
    return icmp->LastEchoNumber();
}

bool TellsLateAnswers()
{
    return icmp->TellsLateAnswers();
}

std::int64_t LateAnswerUs(std::uint64_t number)
{
    return icmp->LateAnswerUs(number);
}

} // namespace win32
