#include "app/CommandLine.h"
#include "app/Startup.h"
#include "net/mdlPing.h"
#include "platform/files/logfile.h"
#include "platform/win32/arguments.h"
#include "platform/win32/privilege.h"
#include "ui/Module1.h"

#include <utility>

int main(int argc, char **argv)
{
    // First of all (on Linux before any library's constructor, this then tells what came of
    // it): what the program was given beyond its user's rights, the raw ICMP socket's
    // capability, serves for one socket and then is gone for good.
    const std::string unprivileged = win32::SettlePrivileges();
    // A log or an output whose reader has gone is a failure told, never the program's end.
    win32::KeepOnBrokenPipes();
    if (!unprivileged.empty()) {
        toolkit::SetApplicationTitle(Module1::kApplicationTitle);
        toolkit::TellBeforeStart({}, "quintarel-ping: " + unprivileged + "\n");
        return 1;
    }
    // Read before anything needs a display: --help and --version work over a bare ssh. The
    // arguments come as the system keeps them, in UTF-8: on Windows a host the ANSI code page
    // cannot hold arrives whole.
    // The short options are those of the platform's own ping: Windows' where the outcome is told
    // in a box, iputils' on a console.
    const CommandLine::Outcome outcome = CommandLine::Read(
        win32::ProgramArguments(argc, argv),
        toolkit::kTellsInABox ? CommandLine::Telling::Box : CommandLine::Telling::Console,
        toolkit::kTellsInABox ? CommandLine::ShortOptions::Windows
                              : CommandLine::ShortOptions::Linux);
    if (!outcome.openWindow) {
        // A console prints it; a program without one (Windows) shows it in a box.
        toolkit::SetApplicationTitle(Module1::kApplicationTitle);
        const bool told = toolkit::TellBeforeStart(outcome.output, outcome.error);
        return !told && outcome.exitStatus == 0 ? 1 : outcome.exitStatus;
    }
    // A source the system cannot send from is a command line that cannot be carried out.
    if (const std::optional<CommandLine::Outcome> refused =
            CommandLine::SourceRefused(outcome, mdlPing::CanChooseSource())) {
        toolkit::SetApplicationTitle(Module1::kApplicationTitle);
        toolkit::TellBeforeStart({}, refused->error);
        return refused->exitStatus;
    }
    // The log is opened before anything is shown: a path that cannot take rows is a command
    // line that cannot be carried out.
    SessionLog log;
    if (outcome.logPath) {
        std::string error;
        if (!log.Open(*outcome.logPath, error)) {
            toolkit::SetApplicationTitle(Module1::kApplicationTitle);
            const CommandLine::Outcome complaint = CommandLine::LogComplaint(error);
            toolkit::TellBeforeStart({}, complaint.error);
            return complaint.exitStatus;
        }
    }
    // Without a display the toolkit would abort; one line and status 1 instead.
    const std::string noDisplay = toolkit::DisplayProblem();
    if (!noDisplay.empty()) {
        toolkit::TellBeforeStart({}, noDisplay);
        return 1;
    }
    // Before the toolkit reads the user's environment and loads what it names.
    win32::StartIcmpAhead();
    // The toolkit sees the program's name only: a host given after "--" that reads like one
    // of its own options ("-style") stays a host.
    char name[] = "quintarel-ping";
    int toolkitArgc = 1;
    char *toolkitArgv[] = {argc > 0 && argv[0] ? argv[0] : name, nullptr};
    toolkit::Application app(toolkitArgc, toolkitArgv, {qp::Text(frmPing::kBanner)});
    Startup startup(outcome.host, std::move(log), outcome.probe, outcome.set);
    return startup.Run(app);
}
