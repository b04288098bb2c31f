#include "app/CommandLine.h"

#include <cstdio>
#include <utility>

namespace CommandLine {

namespace {

constexpr char kProgram[] = "quintarel-ping";

// The second line of every complaint.
std::string Hint()
{
    return std::string("Usage: ") + kProgram + " [--log FILE] [HOST]; '" + kProgram +
           " --help' tells more.\n";
}

// An argument as a complaint names it: one line whatever it holds, so control characters are
// shown as \xNN.
std::string Quoted(const std::string &argument)
{
    std::string text = "'";
    for (unsigned char c : argument) {
        if (c < 0x20 || c == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        } else {
            text += char(c);
        }
    }
    return text + "'";
}

Outcome Complaint(const std::string &what)
{
    Outcome o;
    o.error = std::string(kProgram) + ": " + what + "\n" + Hint();
    o.exitStatus = kUsageError;
    return o;
}

Outcome Told(std::string text)
{
    Outcome o;
    o.output = std::move(text);
    return o;
}

} // namespace

std::string HelpText(Telling telling)
{
    if (telling == Telling::Box)
        return std::string("Usage: ") + kProgram +
               " [--log FILE] [HOST]\n"
               "\n"
               "Opens the Quintarel Ping window, which sends an ICMP echo request every 750 ms "
               "and lists each reply with its time and status. With --log FILE, each echo is "
               "also appended to FILE as a CSV row, after a header row when the file is empty; "
               "the file is never truncated. With HOST, a host name, a "
               "dotted IPv4 address or an IPv6 address (fe80::1%2 with its zone), the window "
               "pings it at once, as if it had been typed into "
               "the host box and Ping pressed.\n"
               "\n"
               "/?, -h, --help: show this help and exit\n"
               "-v, --version: show the version and exit\n"
               "--log FILE: add each echo to FILE (CSV)\n"
               "-- HOST: for a host that starts with '-'\n"
               "\n"
               "Exit status: 0 when the window is closed or after the help and the version, 2 "
               "for a command line it cannot read. README.txt, which comes with the program, "
               "tells more.\n";
    return std::string("Usage: ") + kProgram +
           " [--log FILE] [HOST]\n"
           "Opens the Quintarel Ping window, which sends an ICMP echo request every\n"
           "750 ms and lists each reply with its time and status. With HOST, a host name,\n"
           "a dotted IPv4 address or an IPv6 address (fe80::1%2 with its zone), the window\n"
           "pings it at once, as if it had been typed into the host box and Ping pressed.\n"
           "\n"
           "  -h, --help     print this help and exit\n"
           "  -v, --version  print the version and exit\n"
           "  --log FILE     append each echo to FILE as a CSV row (a header row first\n"
           "                 when the file is empty); FILE is never truncated\n"
           "  --             take what follows as the host, even when it starts with '-'\n"
           "\n"
           "Exit status: 0 when the window is closed or after --help and --version, 2 for a\n"
           "command line it cannot read. The manual page quintarel-ping(1) tells more.\n";
}

std::string VersionText()
{
    return std::string(kProgram) + " " + QP_VERSION + "\n" + QP_COPYRIGHT +
           "\n"
           "MIT licence: free to use, change and share; no warranty.\n";
}

Outcome Read(const std::vector<std::string> &arguments, Telling telling)
{
    std::optional<std::string> host;
    std::optional<std::string> logPath;
    bool optionsEnd = false;
    // Left to right: --help and --version answer at once, a fault before them is told instead.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &a = arguments[i];
        if (!optionsEnd && (a == "--log" || a.rfind("--log=", 0) == 0)) {
            std::string path;
            if (a == "--log") {
                if (i + 1 == arguments.size())
                    return Complaint("--log needs a FILE");
                path = arguments[++i];
            } else {
                path = a.substr(6);
            }
            if (path.empty())
                return Complaint("the log FILE is empty");
            if (logPath)
                return Complaint("a second log " + Quoted(path) + " after " + Quoted(*logPath) +
                                 " (one log at a time)");
            logPath = path;
            continue;
        }
        if (!optionsEnd && a == "--") {
            optionsEnd = true;
            continue;
        }
        if (!optionsEnd && telling == Telling::Box && a == "/?")
            return Told(HelpText(telling));
        if (!optionsEnd && !a.empty() && a[0] == '-') {
            if (a == "-h" || a == "--help")
                return Told(HelpText(telling));
            if (a == "-v" || a == "--version")
                return Told(VersionText());
            return Complaint("unknown option " + Quoted(a));
        }
        if (a.empty())
            return Complaint("the host is empty");
        if (host)
            return Complaint("a second host " + Quoted(a) + " after " + Quoted(*host) +
                             " (one host at a time)");
        host = a;
    }
    Outcome o;
    o.openWindow = true;
    o.host = host;
    o.logPath = logPath;
    return o;
}

Outcome LogComplaint(const std::string &error)
{
    return Complaint(error);
}

std::vector<std::string> Arguments(int argc, const char *const *argv)
{
    std::vector<std::string> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i] ? argv[i] : "");
    return arguments;
}

} // namespace CommandLine
