#include "platform/files/logfile.h"
#include "platform/files/reason_windows.h"

#include <string>

// Last: its macros would rewrite our own names above.
#include <windows.h>

namespace win32 {
namespace {

// The system's reason for `error`, in UTF-8, as the log's messages are told.
std::string Reason(DWORD error)
{
    return SystemReason(error).ToUtf8();
}

// The path as the command line gave it, in UTF-8 (win32::ProgramArguments).
std::wstring Wide(const std::string &path)
{
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
    if (n <= 0)
        return {};
    std::wstring wide(std::size_t(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), n);
    wide.resize(std::size_t(n - 1));
    return wide;
}

class WindowsLogFile final : public LogFileApi
{
public:
    LogHandle Open(const std::string &path, std::string &reason, bool &later) override
    {
        later = false;
        // Append rights only: every write goes to the end of the file, whoever else appends.
        // Read rights as well, which a byte-range lock asks for; no write rights but appending.
        HANDLE h =
            ::CreateFileW(Wide(path).c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            reason = Reason(::GetLastError());
            return kNoLog;
        }
        return reinterpret_cast<LogHandle>(h);
    }

    bool IsRegular(LogHandle log) override
    {
        return ::GetFileType(reinterpret_cast<HANDLE>(log)) == FILE_TYPE_DISK;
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

    bool ReadStart(LogHandle log, std::size_t count, std::string &bytes,
                   std::string &reason) override
    {
        // At the offset given with each read, so that the appends' place is no matter.
        bytes.assign(count, '\0');
        std::size_t have = 0;
        while (have < count) {
            OVERLAPPED at{};
            at.Offset = DWORD(have);
            DWORD n = 0;
            if (!::ReadFile(reinterpret_cast<HANDLE>(log), bytes.data() + have, DWORD(count - have),
                            &n, &at)) {
                const DWORD error = ::GetLastError();
                if (error == ERROR_HANDLE_EOF)
                    break;
                reason = Reason(error);
                bytes.clear();
                return false;
            }
            if (n == 0)
                break;
            have += n;
        }
        bytes.resize(have);
        return true;
    }

    bool Append(LogHandle log, const std::string &bytes, std::string &reason) override
    {
        // Windows appends each write of an append-only handle whole. Wine places it at the end
        // it last saw, which another writer may have moved since: every writer of the log holds
        // the same lock, on a byte far past any end, for its one write, and names the end of
        // the file in the write itself.
        const HANDLE file = reinterpret_cast<HANDLE>(log);
        OVERLAPPED lockAt{};
        lockAt.Offset = 0xFFFFFFFE;
        lockAt.OffsetHigh = 0x7FFFFFFF;
        const bool locked = ::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lockAt) != 0;
        OVERLAPPED atEnd{};
        atEnd.Offset = 0xFFFFFFFF;
        atEnd.OffsetHigh = 0xFFFFFFFF;
        DWORD written = 0;
        const bool wrote =
            ::WriteFile(file, bytes.data(), DWORD(bytes.size()), &written, &atEnd) != 0;
        const DWORD error = wrote ? 0 : ::GetLastError();
        if (locked)
            ::UnlockFileEx(file, 0, 1, 0, &lockAt);
        if (!wrote) {
            reason = Reason(error);
            return false;
        }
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

void KeepOnBrokenPipes() {}

} // namespace win32
