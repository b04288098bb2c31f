#pragma once
// The window as the command line asks for it. With a host, the host is typed into the host box
// and Ping pressed once the event loop runs, after the window is shown, so that the lookup,
// its message boxes and the lines are those of a user who typed it. The window asks each echo for
// what the settings file and the command line say, the command line winning, from the first.
#include "app/CommandLine.h"
#include "ui/frmPing.h"

#include <optional>
#include <string>

class Startup
{
public:
    // `host` in UTF-8, as it came on the command line (win32::ProgramArguments).
    // `log`: the --log file, opened already (or none), which the window appends to.
    // `probe`: what the command line asks of each echo, in the fields `set` names; the
    // settings file's value in every other field.
    explicit Startup(const std::optional<std::string> &host, SessionLog log = {},
                     const Probe &probe = {}, const CommandLine::ProbeSet &set = {});

    // Shows the window and runs until it is closed; the program's exit status.
    int Run(toolkit::Application &app);

    frmPing window;

private:
    void TypeHostAndPing();

    std::optional<qp::Text> host_;
    toolkit::Timer begin_;
};
