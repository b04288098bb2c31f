/*
 * Passes each ShellExecuteA call to the ShellApi the seam holds, the system's own until another is
 * installed.
 */
#include "platform/win32/shell32.h"
#include "platform/seam.h"

namespace win32 {

// The system's own, from shell32_linux.cpp or shell32_windows.cpp.
ShellApi &SystemShell();

namespace {

// Initialised by a run-time call, so constructors in other files may run before it.
Seam<ShellApi> shell(SystemShell());

} // namespace

HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                        LPCSTR lpDirectory, INT nShowCmd)
{
    return shell->ShellExecuteA(hwnd, lpOperation, lpFile, lpParameters, lpDirectory, nShowCmd);
}

ShellApi *InstallShellApi(ShellApi *api)
{
    return shell.Install(api);
}

} // namespace win32
