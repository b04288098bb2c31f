#include "platform/files/logfile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32 {
namespace {

class LinuxLogFile final : public LogFileApi
{
public:
    LogHandle Open(const std::string &path, std::string &reason) override
    {
        int fd;
        do
            fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            reason = std::strerror(errno);
            return kNoLog;
        }
        return fd;
    }

    std::int64_t Size(LogHandle log, std::string &reason) override
    {
        struct stat st {
        };
        if (::fstat(int(log), &st) != 0) {
            reason = std::strerror(errno);
            return -1;
        }
        return st.st_size;
    }

    bool Append(LogHandle log, const std::string &bytes, std::string &reason) override
    {
        // One write: with O_APPEND the kernel places it whole at the end of a regular file. A
        // short write is a full disk, told as such rather than finished in a second write that
        // another writer could come between.
        ssize_t n;
        do
            n = ::write(int(log), bytes.data(), bytes.size());
        while (n < 0 && errno == EINTR);
        if (n < 0) {
            reason = std::strerror(errno);
            return false;
        }
        if (std::size_t(n) != bytes.size()) {
            reason = std::strerror(ENOSPC);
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

} // namespace win32
