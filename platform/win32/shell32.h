#pragma once
// Handing a document, folder, program or address to the desktop.
#include "platform/win32/user32.h"

#include <cstdint>

namespace win32 {

using HINSTANCE = void *;
using LPCSTR = const char *;
using INT = std::int32_t;

inline constexpr INT SW_SHOWNORMAL = 1;

// The values ShellExecuteA gives for a request that failed; above 32 means it was started.
inline constexpr int SE_ERR_FNF = 2;          // the document does not exist
inline constexpr int SE_ERR_PNF = 3;          // the working directory does not exist
inline constexpr int SE_ERR_ACCESSDENIED = 5; // not allowed to start it
inline constexpr int SE_ERR_OOM = 8;          // no memory or process left
inline constexpr int ERROR_BAD_FORMAT = 11;   // a program the system cannot run
inline constexpr int SE_ERR_NOASSOC = 31;     // nothing to open it with
inline constexpr int kShellExecuteStarted = 42;

// Starts what opens `lpFile` with the verb `lpOperation` (null: "open") and returns at once,
// without waiting for it. A null `lpParameters` or `lpDirectory` is not given.
HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile, LPCSTR lpParameters,
                        LPCSTR lpDirectory, INT nShowCmd);

class ShellApi
{
public:
    virtual ~ShellApi() = default;
    virtual HINSTANCE ShellExecuteA(HWND hwnd, LPCSTR lpOperation, LPCSTR lpFile,
                                    LPCSTR lpParameters, LPCSTR lpDirectory, INT nShowCmd) = 0;
};

ShellApi *InstallShellApi(ShellApi *api);

// The value of a HINSTANCE result, to compare with 32.
inline std::intptr_t ShellResult(HINSTANCE h)
{
    return reinterpret_cast<std::intptr_t>(h);
}

} // namespace win32
