/*
 * Opens, measures, appends to and closes a log through Win32 calls, carrying the system's HANDLE
 * inside an opaque LogHandle. A failing call turns its error code into text for `reason`, which
 * stays untouched on success. The object holds no state of its own, so the handle from Open is all
 * that links the later calls, up to the Close that ends it.
 */
#include "platform/win32/logfile.h"

#include <string>

// Last: its macros would rewrite our own names above.
#include <windows.h>

namespace win32 {
namespace {

// The system's reason for `error`, in the local encoding, without the line break it ends with.
std::string Reason(DWORD error)
{
    // With the allocate flag the system stores a buffer address here, hence the cast of `&text`;
    // that buffer must go back through LocalFree.
    char *text = nullptr;
    const DWORD n = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<char *>(&text), 0, nullptr);
    // A code without a message text still gives something readable, such as "error 1234".
    std::string reason = n && text ? std::string(text, n) : "error " + std::to_string(error);
    if (text)
        ::LocalFree(text);
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.'))
        reason.pop_back();
    return reason;
}

std::wstring Wide(const std::string &path)
{
    // Length -1 includes the terminator in the count: "a.log" gives 6, cut to 5 below. An empty
    // path gives 1 and so an empty string.
    const int n = ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring wide(std::size_t(n), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide.data(), n);
    wide.resize(std::size_t(n - 1));
    return wide;
}

class WindowsLogFile final : public LogFileApi
{
public:
    LogHandle Open(const std::string &path, std::string &reason) override
    {
        // Append rights only: every write goes to the end of the file, whoever else appends.
        HANDLE h = ::CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            reason = Reason(::GetLastError());
            return kNoLog;
        }
        return reinterpret_cast<LogHandle>(h);
    }

    std::int64_t Size(LogHandle log, std::string &reason) override
    {
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(reinterpret_cast<HANDLE>(log), &size)) {
            reason = Reason(::GetLastError());
            return -1;
        }
        return size.QuadPart;
    }

    bool Append(LogHandle log, const std::string &bytes, std::string &reason) override
    {
        DWORD written = 0;
        if (!::WriteFile(reinterpret_cast<HANDLE>(log), bytes.data(), DWORD(bytes.size()), &written,
                         nullptr)) {
            reason = Reason(::GetLastError());
            return false;
        }
        // A short write that succeeded leaves no error code to read, so a full disk is reported in
        // its place.
        if (written != bytes.size()) {
            reason = Reason(ERROR_DISK_FULL);
            return false;
        }
        return true;
    }

    void Close(LogHandle log) override { ::CloseHandle(reinterpret_cast<HANDLE>(log)); }
};

} // namespace

LogFileApi &SystemLogFile()
{
    static WindowsLogFile real;
    return real;
}

} // namespace win32
