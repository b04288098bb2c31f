#include "platform/files/logfile.h"
#include "platform/files/reason_linux.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32 {
namespace {

int OpenRetrying(const std::string &path, int flags)
{
    int fd;
    do
        fd = ::open(path.c_str(), flags, 0644);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// The folder that holds the last part of `path`.
std::string Folder(const std::string &path)
{
    std::string folder = path;
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos)
        return ".";
    folder.resize(slash == 0 ? 1 : slash);
    return folder;
}

// The kernel's fs.protected_symlinks rule, kept whether or not the machine sets it: a link in a
// folder anyone may write to, sticky as /tmp is, is followed only when its owner is the user or
// the folder's owner. Another user's link there could point the log at any file the user may
// write.
bool MayFollow(const std::string &path, const struct stat &link, std::string &reason)
{
    const std::string folder = Folder(path);
    struct stat st {
    };
    if (::stat(folder.c_str(), &st) != 0) {
        reason = SystemReason(errno).ToUtf8();
        return false;
    }
    const bool shared = (st.st_mode & S_ISVTX) && (st.st_mode & S_IWOTH);
    if (!shared || link.st_uid == ::geteuid() || link.st_uid == st.st_uid)
        return true;
    reason = "it is a symbolic link owned by another user in " + folder +
             ", a folder anyone may write to, and is not followed";
    return false;
}

bool SameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

class LinuxLogFile final : public LogFileApi
{
public:
    LogHandle Open(const std::string &path, std::string &reason, bool &later) override
    {
        later = false;
        // Read rights too where it is a regular file, or none yet, so that its header can be
        // read; only write rights elsewhere, since a FIFO opened for reading as well would be
        // its own reader. Never blocking: a FIFO without a reader fails at once (ENXIO) rather
        // than holding the window until one comes, and a reader that stops reading fails the
        // write rather than stopping the window.
        struct stat named {
        };
        const bool other = ::stat(path.c_str(), &named) == 0 && !S_ISREG(named.st_mode);
        const int flags =
            (other ? O_WRONLY : O_RDWR) | O_APPEND | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int fd = OpenRetrying(path, flags | O_NOFOLLOW);
        int error = fd < 0 ? errno : 0;
        struct stat link {
        };
        if (fd < 0 && (error == ELOOP || error == EACCES) && ::lstat(path.c_str(), &link) == 0 &&
            S_ISLNK(link.st_mode)) {
            // The last part is a symbolic link (ELOOP, or EACCES where the kernel guards links
            // itself): judged, then followed, and the link followed must be the one judged.
            if (!MayFollow(path, link, reason))
                return kNoLog;
            fd = OpenRetrying(path, flags);
            error = fd < 0 ? errno : 0;
            struct stat after {
            };
            if (fd >= 0 && (::lstat(path.c_str(), &after) != 0 || !SameFile(link, after))) {
                ::close(fd);
                reason = "the symbolic link changed while it was opened";
                return kNoLog;
            }
        }
        if (fd < 0) {
            if (error == ENXIO && other && S_ISFIFO(named.st_mode)) {
                later = true;
                reason = "no program reads from it";
            } else {
                reason = SystemReason(error).ToUtf8();
            }
            return kNoLog;
        }
        struct stat opened {
        };
        if (::fstat(fd, &opened) != 0 || (!other && !S_ISREG(opened.st_mode))) {
            // It became something else between the look and the open.
            ::close(fd);
            reason = "it changed while it was opened";
            return kNoLog;
        }
        return fd;
    }

    bool IsRegular(LogHandle log) override
    {
        struct stat st {
        };
        return ::fstat(int(log), &st) == 0 && S_ISREG(st.st_mode);
    }

    std::int64_t Size(LogHandle log, std::string &reason) override
    {
        struct stat st {
        };
        if (::fstat(int(log), &st) != 0) {
            reason = SystemReason(errno).ToUtf8();
            return -1;
        }
        return st.st_size;
    }

    bool ReadStart(LogHandle log, std::size_t count, std::string &bytes,
                   std::string &reason) override
    {
        bytes.assign(count, '\0');
        std::size_t have = 0;
        while (have < count) {
            const ssize_t n = ::pread(int(log), bytes.data() + have, count - have, off_t(have));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                reason = SystemReason(errno).ToUtf8();
                bytes.clear();
                return false;
            }
            if (n == 0)
                break;
            have += std::size_t(n);
        }
        bytes.resize(have);
        return true;
    }

    bool Append(LogHandle log, const std::string &bytes, std::string &reason) override
    {
        // One write: with O_APPEND the kernel places it whole at the end of a regular file, and
        // a pipe takes a row of up to PIPE_BUF bytes whole or not at all. A short write is a
        // full disk, told as such rather than finished in a second write that another writer
        // could come between.
        ssize_t n;
        do
            n = ::write(int(log), bytes.data(), bytes.size());
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            reason = errno == EPIPE    ? "the program reading it has ended"
                     : errno == EAGAIN ? "the program reading it is not "
                                         "keeping up, and rows are left out"
                                       : SystemReason(errno).ToUtf8();
            return false;
        }
        if (std::size_t(n) != bytes.size()) {
            reason = IsRegular(log) ? SystemReason(ENOSPC).ToUtf8()
                                    : "the program reading it is not keeping up, and a row was "
                                      "cut short";
            return false;
        }
        return true;
    }

    void Close(LogHandle log) override { ::close(int(log)); }
};

} // namespace

LogFileApi &SystemLogFile()
{
    static LinuxLogFile real;
    return real;
}

void KeepOnBrokenPipes()
{
    struct sigaction ignore {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

} // namespace win32
