#include "platform/win32/kernel32.h"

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
};

} // namespace

Kernel32Api &SystemKernel32()
{
    static LinuxKernel32 system;
    return system;
}

} // namespace win32
