#pragma once
// The program's command line: `quintarel-ping [HOST]`, `--help`, `--version`. Plain standard
// C++ with no toolkit in it, so that every build reads the same command line the same way and
// each tells the outcome its own way (a console, or a message box where there is none).
#include <optional>
#include <string>
#include <vector>

namespace CommandLine {

struct Outcome {
    // False: the program ends here with `exitStatus`, after telling `output` and `error`.
    bool openWindow = false;
    // With the window: the host to ping at once, as if typed into the host box.
    std::optional<std::string> host;
    std::string output; // for standard output
    std::string error;  // for standard error
    int exitStatus = 0;
};

inline constexpr int kUsageError = 2;

// `arguments` without the program's own name.
Outcome Read(const std::vector<std::string> &arguments);

// argv[1] to argv[argc - 1].
std::vector<std::string> Arguments(int argc, const char *const *argv);

std::string HelpText();
std::string VersionText();

} // namespace CommandLine
