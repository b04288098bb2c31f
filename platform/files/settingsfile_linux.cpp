/*
 * Finds, reads and writes the settings file on Linux. The caller hands the result of Path to Read
 * and Write, and nothing is kept between calls. Read takes in a regular file of bounded size;
 * Write first makes the folders on the way, then leaves the replacing of the file to
 * WriteWholeFileAt.
 */
#include "platform/files/reason_linux.h"
#include "platform/files/settingsfile.h"
#include "platform/files/wholefile.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace win32 {
namespace {

// Larger than any settings file the program writes by far; a bigger one is no settings file.
constexpr std::size_t kMostBytes = 64 * 1024;

std::string Reason(int error)
{
    return SystemReason(error).ToUtf8();
}

// Each missing folder of `folder`, as only its user may enter it.
bool MakeFolders(const std::string &folder, std::string &reason)
{
    // Stops at each slash and at the end: "/home/u/.config" tries "/home", "/home/u", then the
    // whole. Starting at 1 keeps the leading slash from giving an empty part.
    for (std::size_t at = 1; at <= folder.size(); ++at) {
        if (at != folder.size() && folder[at] != '/')
            continue;
        const std::string part = folder.substr(0, at);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            reason = part + ": " + Reason(errno);
            return false;
        }
    }
    return true;
}

class LinuxSettingsFile final : public SettingsFileApi
{
public:
    std::string Path(std::string &reason) override
    {
        std::string base;
        const char *config = std::getenv("XDG_CONFIG_HOME");
        if (config && config[0] == '/') {
            base = config;
        } else {
            const char *home = std::getenv("HOME");
            if (!home || home[0] != '/') {
                // With no usable HOME the password database is asked. home then points into
                // storage that a later getpwuid may overwrite, so base takes a copy below.
                const passwd *user = ::getpwuid(::getuid());
                home = user ? user->pw_dir : nullptr;
            }
            if (!home || home[0] != '/') {
                reason = "no home folder";
                return {};
            }
            base = std::string(home) + "/.config";
        }
        return base + "/quintarel-ping/settings.ini";
    }

    bool Read(const std::string &path, std::string &bytes, bool &missing,
              std::string &reason) override
    {
        missing = false;
        int fd;
        // O_NONBLOCK keeps a FIFO at this path from holding the program until a writer comes; the
        // type check below then refuses it.
        do
            fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) {
            missing = errno == ENOENT;
            reason = Reason(errno);
            return false;
        }
        struct stat st {
        };
        // From here a failure clears ok instead of returning, so that fd is closed on every path.
        bool ok = ::fstat(fd, &st) == 0;
        if (!ok)
            reason = Reason(errno);
        else if (S_ISDIR(st.st_mode))
            ok = false, reason = Reason(EISDIR);
        else if (!S_ISREG(st.st_mode))
            ok = false, reason = "not a regular file";
        bytes.clear();
        char buffer[4096];
        // The bound is held against the bytes read, not st_size, so a file growing meanwhile is
        // caught too: 65536 bytes pass, one more is refused.
        while (ok) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                ok = false;
                reason = Reason(errno);
            } else if (n == 0) {
                break;
            } else if (bytes.size() + std::size_t(n) > kMostBytes) {
                ok = false;
                reason = "larger than a settings file";
            } else {
                bytes.append(buffer, std::size_t(n));
            }
        }
        ::close(fd);
        return ok;
    }

    bool Write(const std::string &path, const std::string &bytes, std::string &reason) override
    {
        const std::size_t slash = path.rfind('/');
        // No slash means the current folder and a slash at 0 the root, so neither has a folder to
        // make.
        if (slash != std::string::npos && slash != 0 && !MakeFolders(path.substr(0, slash), reason))
            return false;
        // Only its user's to read, whatever was there before.
        qp::Text why;
        if (!WriteWholeFileAt(path, bytes, {0600, /*keepsReplaced*/ false}, why)) {
            reason = why.ToUtf8();
            return false;
        }
        return true;
    }
};

} // namespace

SettingsFileApi &SystemSettingsFile()
{
    static LinuxSettingsFile real;
    return real;
}

} // namespace win32
