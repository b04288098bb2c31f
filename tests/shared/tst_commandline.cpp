// The command line: what each one asks for, the texts it answers with and the exit status.
#include "app/CommandLine.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using Arguments = std::vector<std::string>;

// The usage line names every argument the program takes.
const std::string kHint =
    "Usage: quintarel-ping [--log FILE] [HOST]; 'quintarel-ping --help' tells more.\n";

// The complaint for a command line the program cannot read: one line naming it, the hint.
std::string Complaint(const std::string &line)
{
    return "quintarel-ping: " + line + '\n' + kHint;
}

// Command lines that open the window, with or without a host.
TEST(CommandLine, OpensTheWindow)
{
    struct Row {
        const char *name;
        Arguments arguments;
        std::optional<std::string> host;
    };
    const std::vector<Row> rows{
        {"nothing", {}, std::nullopt},
        {"dotted", {"127.0.0.1"}, "127.0.0.1"},
        {"name", {"localhost"}, "localhost"},
        {"with blanks, as typed", {" 127.0.0.1 "}, " 127.0.0.1 "},
        {"not a host, for the lookup to tell", {"no such host!"}, "no such host!"},
        {"non-ASCII bytes kept", {"h\xC3\xB6st.example"}, "h\xC3\xB6st.example"},
        {"after --, a dash", {"--", "-x"}, "-x"},
        {"after --, a lone dash", {"--", "-"}, "-"},
        {"-- after the host", {"a", "--"}, "a"},
        {"a second -- is the host", {"--", "--"}, "--"},
        {"-- alone", {"--"}, std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const CommandLine::Outcome o = CommandLine::Read(row.arguments);
        EXPECT_TRUE(o.openWindow);
        EXPECT_EQ(o.host.has_value(), row.host.has_value());
        if (row.host && o.host) {
            EXPECT_EQ(*o.host, *row.host);
        }
        EXPECT_EQ(o.output, std::string());
        EXPECT_EQ(o.error, std::string());
        EXPECT_EQ(o.exitStatus, 0);
    }
}

// Command lines that end the program at once: what goes where, and the exit status.
TEST(CommandLine, EndsAtOnce)
{
    const std::string help = CommandLine::HelpText();
    const std::string version = CommandLine::VersionText();
    struct Row {
        const char *name;
        Arguments arguments;
        std::string output;
        std::string error;
        int status;
    };
    const std::vector<Row> rows{
        {"--help", {"--help"}, help, "", 0},
        {"-h", {"-h"}, help, "", 0},
        {"--version", {"--version"}, version, "", 0},
        {"-v", {"-v"}, version, "", 0},
        {"help before a host", {"--help", "a"}, help, "", 0},
        {"help after a host", {"a", "-h"}, help, "", 0},
        {"the first of help and version", {"-v", "--help"}, version, "", 0},
        {"help before a fault", {"--help", "--bogus"}, help, "", 0},

        {"unknown long", {"--bogus"}, "", Complaint("unknown option '--bogus'"), 2},
        {"unknown short", {"-x"}, "", Complaint("unknown option '-x'"), 2},
        {"lone dash", {"-"}, "", Complaint("unknown option '-'"), 2},
        {"grouped short", {"-hv"}, "", Complaint("unknown option '-hv'"), 2},
        {"a value given to --help",
         {"--help=all"},
         "",
         Complaint("unknown option '--help=all'"),
         2},
        {"no abbreviation", {"--vers"}, "", Complaint("unknown option '--vers'"), 2},
        {"case matters", {"--HELP"}, "", Complaint("unknown option '--HELP'"), 2},
        {"unknown after a host", {"a", "--bogus"}, "", Complaint("unknown option '--bogus'"), 2},
        {"fault before help", {"--bogus", "--help"}, "", Complaint("unknown option '--bogus'"), 2},
        {"control characters stay on one line",
         {"--a\nb\x1b"},
         "",
         Complaint("unknown option '--a\\x0Ab\\x1B'"),
         2},
        {"second host",
         {"a", "b"},
         "",
         Complaint("a second host 'b' after 'a' (one host at a time)"),
         2},
        {"second host after --",
         {"a", "--", "-b"},
         "",
         Complaint("a second host '-b' after 'a' (one host at a time)"),
         2},
        {"the same host twice",
         {"a", "a"},
         "",
         Complaint("a second host 'a' after 'a' (one host at a time)"),
         2},
        {"third host names the second",
         {"a", "b", "c"},
         "",
         Complaint("a second host 'b' after 'a' (one host at a time)"),
         2},
        {"empty host", {""}, "", Complaint("the host is empty"), 2},
        {"empty host after --", {"--", ""}, "", Complaint("the host is empty"), 2},
        {"--log without its FILE", {"--log"}, "", Complaint("--log needs a FILE"), 2},
        {"--log with an empty FILE", {"--log", ""}, "", Complaint("the log FILE is empty"), 2},
        {"--log= with nothing", {"--log="}, "", Complaint("the log FILE is empty"), 2},
        {"second log",
         {"--log", "a.csv", "--log=b.csv"},
         "",
         Complaint("a second log 'b.csv' after 'a.csv' (one log at a time)"),
         2},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const CommandLine::Outcome o = CommandLine::Read(row.arguments);
        EXPECT_FALSE(o.openWindow);
        EXPECT_FALSE(o.host);
        EXPECT_EQ(o.output, row.output);
        EXPECT_EQ(o.error, row.error);
        EXPECT_EQ(o.exitStatus, row.status);
    }
}

// --log FILE with the window: the file, and the host beside it in either order.
TEST(CommandLine, LogFile)
{
    struct Row {
        const char *name;
        Arguments arguments;
        std::string log;
        std::optional<std::string> host;
    };
    const std::vector<Row> rows{
        {"alone", {"--log", "s.csv"}, "s.csv", std::nullopt},
        {"before the host", {"--log", "s.csv", "a"}, "s.csv", "a"},
        {"after the host", {"a", "--log", "s.csv"}, "s.csv", "a"},
        {"with =", {"--log=s.csv", "a"}, "s.csv", "a"},
        {"a FILE that starts with a dash", {"--log", "-x.csv"}, "-x.csv", std::nullopt},
        {"non-ASCII bytes kept", {"--log", "s\xC3\xB6.csv"}, "s\xC3\xB6.csv", std::nullopt},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const CommandLine::Outcome o = CommandLine::Read(row.arguments);
        EXPECT_TRUE(o.openWindow);
        EXPECT_EQ(o.logPath, std::optional<std::string>(row.log));
        EXPECT_EQ(o.host, row.host);
        EXPECT_EQ(o.exitStatus, 0);
    }
    // After --, --log is the host.
    const CommandLine::Outcome host = CommandLine::Read({"--", "--log"});
    EXPECT_EQ(host.host, std::optional<std::string>("--log"));
    EXPECT_FALSE(host.logPath);
    // A log that cannot be opened at start: the line naming it, the hint, status 2.
    const CommandLine::Outcome unopenable =
        CommandLine::LogComplaint("cannot append to the log '/x/s.csv': No such file or directory");
    EXPECT_FALSE(unopenable.openWindow);
    EXPECT_EQ(unopenable.error,
              Complaint("cannot append to the log '/x/s.csv': No such file or directory"));
    EXPECT_EQ(unopenable.exitStatus, 2);
}

TEST(CommandLine, HelpAndVersionSayWhatTheyShould)
{
    const std::string help = CommandLine::HelpText();
    EXPECT_TRUE(help.starts_with("Usage: quintarel-ping [--log FILE] [HOST]\n"));
    for (const char *option : {"-h, --help", "-v, --version", "quintarel-ping(1)", "IPv6 address"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    for (std::size_t start = 0, end; start < help.size(); start = end + 1) {
        end = help.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the help ends its last line";
        EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
    }
    EXPECT_EQ(CommandLine::VersionText().substr(0, CommandLine::VersionText().find('\n')),
              std::string("quintarel-ping " QP_VERSION));
    // The line the Windows program's version record carries too (scripts/windows.sh checks it
    // in the program).
    EXPECT_NE(CommandLine::VersionText().find("\n" QP_COPYRIGHT "\n"), std::string::npos);
}

// Told in a box (Windows): "/?" asks for the help, as there, and the help is the box's; the
// rest reads as on a console. On a console "/?" is a host like any other text.
TEST(CommandLine, InABoxSlashQuestionAsksForTheBoxsHelp)
{
    using CommandLine::Telling;
    const std::string boxHelp = CommandLine::HelpText(Telling::Box);
    struct Row {
        const char *name;
        Telling telling;
        Arguments arguments;
        bool openWindow;
        std::optional<std::string> host;
        std::string output, error;
    };
    const std::vector<Row> rows{
        {"/?", Telling::Box, {"/?"}, false, std::nullopt, boxHelp, ""},
        {"--help", Telling::Box, {"--help"}, false, std::nullopt, boxHelp, ""},
        {"-h", Telling::Box, {"-h"}, false, std::nullopt, boxHelp, ""},
        {"/? after a host", Telling::Box, {"a", "/?"}, false, std::nullopt, boxHelp, ""},
        {"/? before a fault", Telling::Box, {"/?", "--bogus"}, false, std::nullopt, boxHelp, ""},
        {"the version as on a console",
         Telling::Box,
         {"-v"},
         false,
         std::nullopt,
         CommandLine::VersionText(),
         ""},
        {"a fault as on a console",
         Telling::Box,
         {"-x"},
         false,
         std::nullopt,
         "",
         Complaint("unknown option '-x'")},
        {"after --, /? is the host", Telling::Box, {"--", "/?"}, true, "/?", "", ""},
        {"another slash is a host", Telling::Box, {"/h"}, true, "/h", "", ""},
        {"on a console /? is a host", Telling::Console, {"/?"}, true, "/?", "", ""},
        {"on a console --help is the console's",
         Telling::Console,
         {"--help"},
         false,
         std::nullopt,
         CommandLine::HelpText(),
         ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const CommandLine::Outcome o = CommandLine::Read(row.arguments, row.telling);
        EXPECT_EQ(o.openWindow, row.openWindow);
        EXPECT_EQ(o.host, row.host);
        EXPECT_EQ(o.output, row.output);
        EXPECT_EQ(o.error, row.error);
        EXPECT_EQ(o.exitStatus, row.error.empty() ? 0 : 2);
    }
}

// A box wraps text at its own width: each paragraph of the box's help is one line, the options
// short lines of their own; it says "show", and names the README that comes with the program,
// not a manual page that does not.
TEST(CommandLine, TheBoxsHelpIsLaidOutForABox)
{
    const std::string help = CommandLine::HelpText(CommandLine::Telling::Box);
    EXPECT_TRUE(help.starts_with("Usage: quintarel-ping [--log FILE] [HOST]\n\n"));
    for (const char *said :
         {"/?, -h, --help: show this help", "-v, --version: show the version",
          "-- HOST: for a host that starts with '-'", "--log FILE: add each echo",
          "README.txt, which comes with the program", "or an IPv6 address"})
        EXPECT_NE(help.find(said), std::string::npos) << said;
    for (const char *unsaid : {"print", "manual", "quintarel-ping(1)", "  "})
        EXPECT_EQ(help.find(unsaid), std::string::npos) << unsaid;
    int paragraphs = 0;
    for (std::size_t start = 0, end; start < help.size(); start = end + 1) {
        end = help.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the help ends its last line";
        const std::string line = help.substr(start, end - start);
        if (line.empty() || line.starts_with("Usage: "))
            continue;
        if (line[0] == '-' || line[0] == '/') {
            // Narrow enough for Wine's box, the narrowest seen.
            EXPECT_LE(line.size(), 40u) << "an option in a line the box need not wrap: " << line;
        } else {
            // Never broken inside: a paragraph ends its sentence where its line ends.
            EXPECT_TRUE(line.ends_with(".")) << "a paragraph broken in lines: " << line;
            ++paragraphs;
        }
    }
    EXPECT_EQ(paragraphs, 2);
    // The console's help stays as it is.
    EXPECT_NE(CommandLine::HelpText(), help);
    EXPECT_NE(CommandLine::HelpText().find("  -h, --help     print this help and exit\n"),
              std::string::npos);
}

TEST(CommandLine, ArgumentsSkipTheProgramName)
{
    const char *argv[] = {"quintarel-ping", "127.0.0.1", "", "--x", nullptr};
    EXPECT_EQ(CommandLine::Arguments(4, argv), (Arguments{"127.0.0.1", "", "--x"}));
    EXPECT_EQ(CommandLine::Arguments(1, argv), Arguments{});
    EXPECT_EQ(CommandLine::Arguments(0, argv), Arguments{});
}

} // namespace
