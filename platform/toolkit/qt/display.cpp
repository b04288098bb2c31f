#include "platform/toolkit/toolkit.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace toolkit {
namespace {

std::string Env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

// Whether the X server of DISPLAY listens, found as libxcb finds it for Qt: a local display
// through its socket (the abstract one, then the file), without the connection's handshake,
// which costs a server a round of its scheduler. A display over the network is left to Qt,
// which may wait for its host and is watched while it does.
std::string XcbProblem()
{
    const std::string display = Env("DISPLAY");
    if (display.empty())
        return "DISPLAY is not set";
    char *host = nullptr;
    int number = 0;
    if (!xcb_parse_display(display.c_str(), &host, &number, nullptr))
        return "DISPLAY \"" + display + "\" names no display";
    const std::string hostName = host;
    std::free(host);
    if (!hostName.empty() && hostName != "unix")
        return {};
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    for (const bool abstract : {true, false}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // An abstract name begins with a zero byte, and is as long as its address says.
        std::memcpy(address.sun_path + (abstract ? 1 : 0), path.c_str(), path.size());
        const socklen_t length =
            socklen_t(offsetof(sockaddr_un, sun_path) + path.size() + (abstract ? 1 : 0));
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return {};
        const bool listens = ::connect(fd, reinterpret_cast<sockaddr *>(&address), length) == 0;
        ::close(fd);
        if (listens)
            return {};
    }
    return "no X server listens at DISPLAY \"" + display + "\"";
}

// Where a Wayland client looks for its compositor: a socket handed over, or the named one in
// the runtime folder (wayland-0 unless named).
std::string WaylandProblem()
{
    if (!Env("WAYLAND_SOCKET").empty())
        return {};
    const std::string named = Env("WAYLAND_DISPLAY");
    std::string path = named.empty() ? "wayland-0" : named;
    if (path.front() != '/') {
        const std::string runtime = Env("XDG_RUNTIME_DIR");
        if (runtime.empty())
            return "XDG_RUNTIME_DIR is not set";
        path = runtime + "/" + path;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        return {};
    return named.empty() ? "WAYLAND_DISPLAY is not set" : "no Wayland display at " + path;
}

// The platforms Qt tries, in its order: those of QT_QPA_PLATFORM (options after a colon), or its
// own choice for the session.
std::vector<std::string> Platforms()
{
    std::vector<std::string> platforms;
    const std::string asked = Env("QT_QPA_PLATFORM");
    if (asked.empty()) {
        if (Env("XDG_SESSION_TYPE") == "wayland")
            platforms.push_back("wayland");
        platforms.push_back("xcb");
        return platforms;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = asked.find(';', start);
        std::string entry = asked.substr(start, end == std::string::npos ? end : end - start);
        entry = entry.substr(0, entry.find(':'));
        if (!entry.empty())
            platforms.push_back(entry);
        if (end == std::string::npos)
            return platforms;
        start = end + 1;
    }
}

} // namespace

std::string DisplayProblem()
{
    // Only what is sure to fail is told: a platform this cannot judge (offscreen, vnc, a plugin
    // of the user's) is left to Qt, which the application watches.
    std::string reasons;
    for (const std::string &platform : Platforms()) {
        std::string why;
        if (platform == "xcb")
            why = XcbProblem();
        else if (platform.rfind("wayland", 0) == 0)
            why = WaylandProblem();
        else
            return {};
        if (why.empty())
            return {};
        reasons += (reasons.empty() ? "" : "; ") + why;
    }
    if (reasons.empty())
        return {};
    return "quintarel-ping: cannot open the display: " + reasons + "\n";
}

} // namespace toolkit
