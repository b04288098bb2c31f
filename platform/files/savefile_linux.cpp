#include "platform/files/savefile.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32 {

extern const char kTextLineEnd[] = "\n";

namespace {

std::atomic<unsigned> tempCount{0};

qp::Text Reason(int error)
{
    return qp::Text::FromUtf8(std::strerror(error));
}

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

class LinuxSaveFile final : public SaveFileApi
{
public:
    bool Save(const qp::Text &path, const std::string &bytes, qp::Text &reason) override
    {
        const std::string target = path.ToUtf8();
        // A short name of its own beside the file, hidden, and never one that exists: a name
        // as long as the file's own could be too long where the file's is not.
        std::string temp;
        int fd = -1;
        for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
            char name[64];
            std::snprintf(name, sizeof name, ".quintarel-ping-%ld-%u.tmp", long(::getpid()),
                          tempCount.fetch_add(1));
            temp = FolderOf(target) + name;
            do
                fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            while (fd < 0 && errno == EINTR);
            if (fd < 0 && errno != EEXIST)
                break;
        }
        if (fd < 0) {
            reason = Reason(errno);
            return false;
        }
        // A file that is replaced keeps its permissions.
        struct stat old {
        };
        if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode))
            ::fchmod(fd, old.st_mode & 07777);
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
            reason = Reason(error);
        }
        return ok;
    }
};

} // namespace

SaveFileApi &SystemSaveFile()
{
    static LinuxSaveFile real;
    return real;
}

} // namespace win32
