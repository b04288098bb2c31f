/*
 * Passes ShellExecuteA requests to the real shell library, looked up at run time. The constants of
 * shell32.h are copied before windows.h turns their names into macros, then compared with the
 * system's at compile time, so callers can test results against our own values.
 */
#include "platform/win32/shell32.h"

namespace {
constexpr win32::INT kShowNormal = win32::SW_SHOWNORMAL;
constexpr int kFileNotFound = win32::SE_ERR_FNF;
constexpr int kPathNotFound = win32::SE_ERR_PNF;
constexpr int kAccessDenied = win32::SE_ERR_ACCESSDENIED;
constexpr int kOutOfMemory = win32::SE_ERR_OOM;
constexpr int kBadFormat = win32::ERROR_BAD_FORMAT;
constexpr int kNoAssociation = win32::SE_ERR_NOASSOC;
} // namespace

// Last: its macros would rewrite our own names above.
#include <windows.h>

#include <shellapi.h>

#include "platform/win32/late_windows.h"

static_assert(kShowNormal == SW_SHOWNORMAL);
static_assert(kFileNotFound == SE_ERR_FNF);
static_assert(kPathNotFound == SE_ERR_PNF);
static_assert(kAccessDenied == SE_ERR_ACCESSDENIED);
static_assert(kOutOfMemory == SE_ERR_OOM);
static_assert(kBadFormat == ERROR_BAD_FORMAT);
static_assert(kNoAssociation == SE_ERR_NOASSOC);

namespace win32 {
namespace {

class WindowsShell final : public ShellApi
{
public:
    HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                            LPCSTR lpDirectory, INT nShowCmd) override
    {
        // The shell library, found on the first document opened.
        static auto *execute = LateBound<decltype(::ShellExecuteA)>("shell32.dll", "ShellExecuteA");
        // SE_ERR_OOM is 8, within the 32 and below that callers read as a failed start.
        if (!execute)
            return reinterpret_cast<HINSTANCE>(SE_ERR_OOM);
        return execute(static_cast<::HWND>(hwnd), lpOperation, lpFile, lpParameters, lpDirectory,
                       nShowCmd);
    }
};

} // namespace

ShellApi &SystemShell()
{
    // Built when first asked for, so the seam in shell32.cpp can take it whatever order the files'
    // globals are initialised in.
    static WindowsShell windowsShell;
    return windowsShell;
}

} // namespace win32
