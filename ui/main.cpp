#include "ui/CommandLine.h"
#include "ui/Startup.h"

#include <cstdio>

int main(int argc, char **argv)
{
    // Read before anything needs a display: --help and --version work over a bare ssh.
    const CommandLine::Outcome outcome = CommandLine::Read(CommandLine::Arguments(argc, argv));
    if (!outcome.openWindow) {
        std::fputs(outcome.output.c_str(), stdout);
        std::fputs(outcome.error.c_str(), stderr);
        // A help that could not be written (a full disk, a closed pipe) is not a success.
        if (std::fflush(stdout) != 0 && outcome.exitStatus == 0)
            return 1;
        return outcome.exitStatus;
    }
    // The toolkit sees the program's name only: a host given after "--" that reads like one
    // of its own options ("-style") stays a host.
    char name[] = "quintarel-ping";
    int toolkitArgc = 1;
    char *toolkitArgv[] = {argc > 0 && argv[0] ? argv[0] : name, nullptr};
    toolkit::Application app(toolkitArgc, toolkitArgv, {qp::Text(frmPing::kBanner)});
    Startup startup(outcome.host);
    return startup.Run(app);
}
