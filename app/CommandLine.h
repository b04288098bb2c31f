#pragma once
// The program's command line: `quintarel-ping [--log FILE] [OPTION]... [HOST]`, `--help`,
// `--version`, and the options that set what each echo asks (net/Probe.h). Plain
// standard C++ with no toolkit in it, so that every build reads the same command line the same way
// and each tells the outcome its own way (a console, or a message box where there is none).
#include "net/Probe.h"

#include <optional>
#include <string>
#include <vector>

namespace CommandLine {

// Which of the probe's fields the command line gave: each of these wins over the settings
// file's value; each other field is the settings file's.
struct ProbeSet {
    bool timeoutMs = false, intervalMs = false, size = false, ttl = false, dontFragment = false,
         count = false, source = false;
    bool operator==(const ProbeSet &) const = default;
};

struct Outcome {
    // False: the program ends here with `exitStatus`, after telling `output` and `error`.
    bool openWindow = false;
    // With the window: the host to ping at once, as if typed into the host box.
    std::optional<std::string> host;
    // With the window: the file each echo is appended to as a CSV row (--log FILE).
    std::optional<std::string> logPath;
    // With the window: the probe the command line asks for, the defaults in each field it did
    // not give, and which fields it gave.
    Probe probe;
    ProbeSet set;
    std::string output; // for standard output
    std::string error;  // for standard error
    int exitStatus = 0;
};

inline constexpr int kUsageError = 2;

// Where the outcome is told: on a console (Linux), or in a message box (Windows, which gives a
// program no console). For a box the help is laid out as a box shows text (each paragraph one
// line that the box wraps at its own width, the options in short lines), names the README that
// comes with the program rather than a manual page, and "/?" asks for it too, as is the custom
// there. The platform says which (toolkit::kTellsInABox).
enum class Telling { Console, Box };

// The short options each platform's own ping takes, read as it reads them, so that a user's
// habit gives here what it gives there. Linux (iputils): -W and -i in seconds with a fraction,
// -s, -t (TTL), -M do, -c, -I ADDR, each value attached (-c5) or the next argument. Windows:
// -w in milliseconds, -l, -i (TTL), -f, -n, -S ADDR, each value the next argument; -t is
// refused. The platform says which (toolkit::kTellsInABox).
enum class ShortOptions { Linux, Windows };

// `arguments` without the program's own name.
Outcome Read(const std::vector<std::string> &arguments, Telling telling = Telling::Console,
             ShortOptions shorts = ShortOptions::Linux);

// The probe a session asks: `settings` (the settings file's), with each field `given` set
// taken from `given` (the command line's).
Probe Merged(const Probe &settings, const Probe &given, const ProbeSet &set);

// argv[1] to argv[argc - 1].
std::vector<std::string> Arguments(int argc, const char *const *argv);

// The outcome of a log that cannot be opened for appending at start: the line `error` (from
// SessionLog::Open) and the usage error's status, as every command line that cannot be
// carried out.
Outcome LogComplaint(const std::string &error);

// A source asked on the command line of a system that cannot send from a chosen address
// (Windows XP has no IcmpSendEcho2Ex): the line that says so and the usage error's status.
// None when the source can be taken, or none was asked.
std::optional<Outcome> SourceRefused(const Outcome &outcome, bool canChooseSource);

std::string HelpText(Telling telling = Telling::Console, ShortOptions shorts = ShortOptions::Linux);
std::string VersionText();

} // namespace CommandLine
