/*
 * Finds, reads and writes the settings file on Windows. Paths travel as UTF-8 and are turned to
 * UTF-16 for the system calls made here. Path builds on AppData, and the caller hands its result
 * to Read and Write, which keep nothing between calls. Write ends lines with "\r\n" and Read gives
 * the bytes as stored, so a "\n" written comes back as "\r\n".
 */
#include "platform/files/reason_windows.h"
#include "platform/files/settingsfile.h"
#include "platform/files/wholefile.h"

#include <string>

// Last: its macros would rewrite our own names above.
#include <windows.h>

#include <shlobj.h>

#include "platform/win32/late_windows.h"

namespace win32 {
namespace {

constexpr DWORD kMostBytes = 64 * 1024;

// The system's reason for `error`, in UTF-8 as the settings' notes are.
std::string Reason(DWORD error)
{
    return SystemReason(error).ToUtf8();
}

std::wstring Wide(const std::string &utf8)
{
    // Given -1, the call counts the closing null as well: "ab" gives 3, and the last resize brings
    // it back to 2. A count of 0 is a failure and gives an empty string.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring wide(std::size_t(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), n);
    wide.resize(std::size_t(n - 1));
    return wide;
}

std::string Utf8(const wchar_t *wide)
{
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 0)
        return {};
    std::string out(std::size_t(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, out.data(), n, nullptr, nullptr);
    out.resize(std::size_t(n - 1));
    return out;
}

// The user's roaming application data: the shell's answer, or the APPDATA variable where the
// shell gives none.
std::string AppData()
{
    using GetFolder = HRESULT WINAPI(HWND, int, HANDLE, DWORD, LPWSTR);
    static auto *getFolder = LateBound<GetFolder>("shell32.dll", "SHGetFolderPathW");
    wchar_t path[MAX_PATH + 1] = {};
    // Only S_OK will do: the shell answers S_FALSE for a folder that does not exist, and the
    // variable is tried then.
    if (getFolder && getFolder(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path) == S_OK &&
        path[0])
        return Utf8(path);
    wchar_t variable[MAX_PATH + 1] = {};
    const DWORD n = ::GetEnvironmentVariableW(L"APPDATA", variable, MAX_PATH + 1);
    // 0 means unset or empty; a value too long for the buffer gives the size it needs, which is
    // above MAX_PATH, and leaves nothing to use.
    if (n == 0 || n > MAX_PATH)
        return {};
    return Utf8(variable);
}

class WindowsSettingsFile final : public SettingsFileApi
{
public:
    std::string Path(std::string &reason) override
    {
        const std::string base = AppData();
        if (base.empty()) {
            reason = "no application data folder";
            return {};
        }
        return base + "\\Quintarel Ping\\settings.ini";
    }

    bool Read(const std::string &path, std::string &bytes, bool &missing,
              std::string &reason) override
    {
        missing = false;
        // CreateFileW would refuse a folder with a bare access error, so a folder is told apart
        // first.
        const DWORD attributes = ::GetFileAttributesW(Wide(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            reason = "a folder, not a file";
            return false;
        }
        const HANDLE file = ::CreateFileW(Wide(path).c_str(), GENERIC_READ,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            const DWORD error = ::GetLastError();
            missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
            reason = Reason(error);
            return false;
        }
        // From here a failure clears ok instead of returning, so that the handle is closed on
        // every path.
        bool ok = true;
        const DWORD size = ::GetFileSize(file, nullptr);
        if (size == INVALID_FILE_SIZE) {
            ok = false;
            reason = Reason(::GetLastError());
        } else if (size > kMostBytes) {
            ok = false;
            reason = "larger than a settings file";
        } else {
            bytes.assign(size, '\0');
            DWORD read = 0;
            if (size != 0 &&
                (!::ReadFile(file, bytes.data(), size, &read, nullptr) || read != size)) {
                ok = false;
                reason = Reason(::GetLastError());
            }
        }
        ::CloseHandle(file);
        return ok;
    }

    bool Write(const std::string &path, const std::string &bytes, std::string &reason) override
    {
        // Each missing folder on the way, from the drive down.
        for (std::size_t at = path.find('\\', 3); at != std::string::npos;
             at = path.find('\\', at + 1)) {
            // The search starts at 3 to pass the backslash of "C:\"; for "C:\a\b\settings.ini" it
            // makes "C:\a", then "C:\a\b", and leaves the file name out.
            const std::wstring folder = Wide(path.substr(0, at));
            if (!::CreateDirectoryW(folder.c_str(), nullptr) &&
                ::GetLastError() != ERROR_ALREADY_EXISTS) {
                reason = Reason(::GetLastError());
                return false;
            }
        }
        // Lines ended as every text file of the system's, as Notepad writes them.
        std::string text;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            // A "\r" goes in only where the input has none before the "\n", so no line end is
            // doubled: "a\nb\r\n" becomes "a\r\nb\r\n".
            if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
                text += '\r';
            text += bytes[i];
        }
        qp::Text why;
        if (!WriteWholeFileAt(path, text, {0600, /*keepsReplaced*/ false}, why)) {
            reason = why.ToUtf8();
            return false;
        }
        return true;
    }
};

} // namespace

// Built on the first call, so it is ready when the global in settingsfile.cpp asks for it during
// start-up.
SettingsFileApi &SystemSettingsFile()
{
    static WindowsSettingsFile real;
    return real;
}

} // namespace win32
