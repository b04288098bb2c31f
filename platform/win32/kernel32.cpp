/*
 * Forwards the error and tick calls to whichever Kernel32Api the seam holds, the system's until
 * another is installed; the memory copy bypasses it.
 */
#include "platform/win32/kernel32.h"
#include "platform/seam.h"

#include <cstring>

namespace win32 {

// The system's own, from kernel32_linux.cpp or kernel32_windows.cpp.
Kernel32Api &SystemKernel32();

namespace {

Seam<Kernel32Api> kernel32(SystemKernel32());

} // namespace

void RtlMoveMemory(void *destination, const void *source, std::size_t length)
{
    // memmove needs valid pointers even for zero bytes, so this lets an empty copy pass null.
    if (length)
        std::memmove(destination, source, length);
}

DWORD GetLastError()
{
    return kernel32->GetLastError();
}

void SetLastError(DWORD dwErrCode)
{
    kernel32->SetLastError(dwErrCode);
}

DWORD GetTickCount()
{
    return kernel32->GetTickCount();
}

Kernel32Api *InstallKernel32Api(Kernel32Api *api)
{
    return kernel32.Install(api);
}

} // namespace win32
