#include "platform/files/reason_linux.h"
#include "platform/files/wholefile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32 {
namespace {

std::atomic<unsigned> tempCount{0};

// The folder that holds `path`, with its slash: the new file is made there, so that the rename
// stays within one file system.
std::string FolderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool WriteAll(int fd, const std::string &bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

// A file the user may not write, or one nobody may (root writes every file, but one with no
// write bit at all was meant to be kept).
bool ReadOnly(const std::string &target, const struct stat &st)
{
    return (st.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0;
}

} // namespace

bool WriteWholeFile(const qp::Text &path, const std::string &bytes, const FileMode &mode,
                    qp::Text &reason)
{
    return WriteWholeFileAt(path.ToUtf8(), bytes, mode, reason);
}

bool WriteWholeFileAt(const std::string &target, const std::string &bytes, const FileMode &mode,
                      qp::Text &reason)
{
    struct stat old {
    };
    const bool replaces = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    if (replaces && ReadOnly(target, old)) {
        reason = SystemReason(EACCES);
        return false;
    }
    // A short name of its own beside the file, hidden, and never one that exists: a name as long
    // as the file's own could be too long where the file's is not.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, ".quintarel-ping-%ld-%u.tmp", long(::getpid()),
                      tempCount.fetch_add(1));
        temp = FolderOf(target) + name;
        do
            fd =
                ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode_t(mode.newBits));
        while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        reason = SystemReason(errno);
        return false;
    }
    if (mode.keepsReplaced && replaces && old.st_uid == ::geteuid())
        ::fchmod(fd, old.st_mode & 0777);
    // On disk before it takes the old file's name: a crash leaves one or the other.
    bool ok = WriteAll(fd, bytes) && ::fsync(fd) == 0;
    int error = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp.c_str());
        reason = SystemReason(error);
    }
    return ok;
}

} // namespace win32
