#include "platform/files/reason_windows.h"
#include "platform/files/wholefile.h"

#include <atomic>
#include <string>

// Last: its macros would rewrite our own names above.
#include <windows.h>

namespace win32 {
namespace {

std::atomic<unsigned> tempCount{0};

// The folder that holds `path`, with its separator: the new file is made there, so that the
// move stays within one volume and is a rename.
std::wstring FolderOf(const std::wstring &path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// Digits by hand: the C library's wide formatting would bring calls XP's msvcrt lacks.
std::wstring Decimal(unsigned long n)
{
    std::wstring digits;
    do
        digits.insert(digits.begin(), wchar_t(L'0' + n % 10));
    while (n /= 10);
    return digits;
}

} // namespace

bool WriteWholeFile(const qp::Text &path, const std::string &bytes, const FileMode &,
                    qp::Text &reason)
{
    const std::wstring target(reinterpret_cast<const wchar_t *>(path.data()), path.size());
    // Not every file system refuses to move a file over a read-only one: the attribute is
    // honoured here, as the system's own programs do.
    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        (attributes & FILE_ATTRIBUTE_READONLY)) {
        reason = SystemReason(ERROR_ACCESS_DENIED);
        return false;
    }
    // A short name of its own beside the file, and never one that exists.
    std::wstring temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD error = 0;
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = FolderOf(target) + L"~quintarel-ping-" + Decimal(::GetCurrentProcessId()) + L"-" +
               Decimal(tempCount.fetch_add(1)) + L".tmp";
        file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
        error = file == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
        if (file == INVALID_HANDLE_VALUE && error != ERROR_FILE_EXISTS &&
            error != ERROR_ALREADY_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        reason = SystemReason(error);
        return false;
    }
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        DWORD written = 0;
        const std::size_t left = bytes.size() - done;
        const DWORD chunk = DWORD(left < (1u << 20) ? left : (1u << 20));
        if (!::WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) {
            ok = false;
            error = ::GetLastError();
        } else if (written == 0) {
            ok = false;
            error = ERROR_DISK_FULL;
        }
        done += written;
    }
    // On disk before it takes the old file's name: a crash leaves one or the other.
    if (ok && !::FlushFileBuffers(file)) {
        ok = false;
        error = ::GetLastError();
    }
    ::CloseHandle(file);
    if (ok && !::MoveFileExW(temp.c_str(), target.c_str(),
                             MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ok = false;
        error = ::GetLastError();
    }
    if (!ok) {
        ::DeleteFileW(temp.c_str());
        reason = SystemReason(error);
    }
    return ok;
}

bool WriteWholeFileAt(const std::string &systemPath, const std::string &bytes, const FileMode &mode,
                      qp::Text &reason)
{
    return WriteWholeFile(qp::Text::FromUtf8(systemPath), bytes, mode, reason);
}

} // namespace win32
