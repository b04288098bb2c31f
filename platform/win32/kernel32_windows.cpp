/*
 * Checks the layer's error numbers and DWORD size against the Windows headers at compile time, and
 * forwards the kernel32 calls to the system.
 */
#include "platform/win32/kernel32.h"

namespace {
constexpr win32::DWORD kAccessDenied = win32::ERROR_ACCESS_DENIED;
constexpr win32::DWORD kInvalidParameter = win32::ERROR_INVALID_PARAMETER;
constexpr win32::DWORD kInvalidNetName = win32::ERROR_INVALID_NETNAME;
} // namespace

// Last: its macros would rewrite our own names above.
#include <windows.h>

static_assert(kAccessDenied == ERROR_ACCESS_DENIED);
static_assert(kInvalidParameter == ERROR_INVALID_PARAMETER);
static_assert(kInvalidNetName == ERROR_INVALID_NETNAME);
static_assert(sizeof(win32::DWORD) == sizeof(DWORD));

namespace win32 {
namespace {

class WindowsKernel32 final : public Kernel32Api
{
public:
    // Without the leading ::, the name would find this method itself and recurse without end.
    DWORD GetLastError() override { return ::GetLastError(); }
    void SetLastError(DWORD dwErrCode) override { ::SetLastError(dwErrCode); }
    DWORD GetTickCount() override { return ::GetTickCount(); }
};

} // namespace

Kernel32Api &SystemKernel32()
{
    // Built on the first call, so the seam in kernel32.cpp can bind to it during static
    // initialisation, whichever file is initialised first.
    static WindowsKernel32 system;
    return system;
}

} // namespace win32
