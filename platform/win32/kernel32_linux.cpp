#include "platform/win32/kernel32.h"

#include <time.h>

namespace win32 {
namespace {

// Nothing of Linux keeps a Windows error number: the layer keeps one per thread, as the
// system does.
thread_local DWORD lastError = ERROR_SUCCESS;

class LinuxKernel32 final : public Kernel32Api
{
public:
    DWORD GetLastError() override { return lastError; }
    void SetLastError(DWORD dwErrCode) override { lastError = dwErrCode; }
    DWORD GetTickCount() override
    {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        return static_cast<DWORD>(static_cast<unsigned long long>(now.tv_sec) * 1000u +
                                  static_cast<unsigned long long>(now.tv_nsec) / 1000000u);
    }
};

} // namespace

Kernel32Api &SystemKernel32()
{
    static LinuxKernel32 system;
    return system;
}

} // namespace win32
