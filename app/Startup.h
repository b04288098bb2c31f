#pragma once
// The window as the command line asks for it. With a host, the host is typed into the host box
// and Ping pressed once the event loop runs, after the window is shown, so that the lookup,
// its message boxes and the lines are those of a user who typed it.
#include "ui/frmPing.h"

#include <optional>
#include <string>

class Startup
{
public:
    // `host` in UTF-8, as it came on the command line (win32::ProgramArguments).
    // `log`: the --log file, opened already (or none), which the window appends to.
    explicit Startup(const std::optional<std::string> &host, SessionLog log = {});

    // Shows the window and runs until it is closed; the program's exit status.
    int Run(toolkit::Application &app);

    frmPing window;

private:
    void TypeHostAndPing();

    std::optional<qp::Text> host_;
    toolkit::Timer begin_;
};
