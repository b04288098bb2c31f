#include "platform/toolkit/qt/toolkit_qt.h"

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace toolkit {

std::string SessionBusOverride(const char *address, const char *runtimeDir)
{
    if (address && *address)
        return {};
    // The bus of a systemd user session, found where libdbus itself looks for it.
    if (runtimeDir && *runtimeDir) {
        const std::string bus = std::string(runtimeDir) + "/bus";
        struct stat st;
        if (::stat(bus.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && st.st_uid == ::geteuid())
            return {};
    }
    return "disabled:";
}

} // namespace toolkit
