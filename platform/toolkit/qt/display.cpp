#include "platform/toolkit/toolkit.h"

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>
#include <xcb/xcb.h>

namespace toolkit {
namespace {

std::string Env(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

// The connection Qt's xcb platform makes, made and closed again: without it Qt aborts.
std::string XcbProblem()
{
    const std::string display = Env("DISPLAY");
    if (display.empty())
        return "DISPLAY is not set";
    xcb_connection_t *connection = xcb_connect(display.c_str(), nullptr);
    const int error = xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    switch (error) {
    case 0: return {};
    case XCB_CONN_CLOSED_PARSE_ERR: return "DISPLAY \"" + display + "\" names no display";
    case XCB_CONN_CLOSED_INVALID_SCREEN:
        return "the display \"" + display + "\" has no such screen";
    default: return "the X display \"" + display + "\" cannot be reached or refused the connection";
    }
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
