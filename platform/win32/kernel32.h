#pragma once
// The few kernel32 calls this program makes.
#include "platform/win32/types.h"

#include <cstddef>

namespace win32 {

inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_CALL_NOT_IMPLEMENTED = 120;
inline constexpr DWORD ERROR_INVALID_NETNAME = 1214;

// A plain copy; the regions must not overlap in a way memmove would not allow.
void RtlMoveMemory(void *destination, const void *source, std::size_t length);

// The calling thread's last error, as the system's calls leave it.
DWORD GetLastError();
void SetLastError(DWORD dwErrCode);

// The milliseconds since the system started, wrapping every 49.7 days: for telling a short
// wait from a long one.
DWORD GetTickCount();

class Kernel32Api
{
public:
    virtual ~Kernel32Api() = default;
    virtual DWORD GetLastError() = 0;
    virtual void SetLastError(DWORD dwErrCode) = 0;
    virtual DWORD GetTickCount() = 0;
};

// nullptr puts back the system's; gives the one replaced.
Kernel32Api *InstallKernel32Api(Kernel32Api *api);

} // namespace win32
