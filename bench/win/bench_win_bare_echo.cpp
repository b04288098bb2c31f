// The yardstick of bench_win_echo: the same work as one SendEcho, as a bare sequence of the
// system library's calls with nothing around them.
#include "bench/win/cycles.h"

#include <windows.h>

#include <ipexport.h>

#include <icmpapi.h>

int main(int argc, char **argv)
{
    const IPAddr loopback = 0x0100007f; // 127.0.0.1 as it lies in memory
    return TimeCycles(argc, argv, "win_bare_echo", [loopback] {
        WSADATA data;
        WSAStartup(0x0101, &data);
        HANDLE handle = IcmpCreateFile();
        char request[] = "Echo This";
        char reply[sizeof(ICMP_ECHO_REPLY) + 250] = {};
        DWORD count = IcmpSendEcho(handle, loopback, request, sizeof request - 1, nullptr, reply,
                                   sizeof reply, 255);
        IcmpCloseHandle(handle);
        WSACleanup();
        return count != 0 && reinterpret_cast<ICMP_ECHO_REPLY *>(reply)->Status == IP_SUCCESS;
    });
}
