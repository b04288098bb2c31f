// The command line: what each one asks for, the texts it answers with and the exit status.
#include "app/CommandLine.h"
#include "net/Probe.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace {

using Arguments = std::vector<std::string>;

// The usage line names every argument the program takes.
const std::string kHint =
    "Usage: quintarel-ping [OPTION]... [HOST]; 'quintarel-ping --help' tells more.\n";

// The complaint for a command line the program cannot read: one line naming it, the hint.
std::string Complaint(const std::string &line)
{
    // The result is two lines, each closed by a newline, because kHint brings its own. For
    // "unknown option '-x'" it gives "quintarel-ping: unknown option '-x'" and then the usage
    // line. The tests compare it whole, so a changed blank or a missing newline in the program's
    // answer fails them.
    return "quintarel-ping: " + line + '\n' + kHint;
}

// Command lines that open the window, with or without a host.
TEST(CommandLine, OpensTheWindow)
{
    // What a row expects: an empty host means that the window opens with none given, which is not
    // the same as a host of no characters.
    struct Row {
        const char *name;
        Arguments arguments;
        std::optional<std::string> host;
    };
    // The first -- ends the options and is not itself a host, so {"--", "--"} gives the host "--"
    // while {"a", "--"} keeps "a". Blanks and odd text pass through unchanged, since reading does
    // not judge a host. In "h\xC3\xB6st" the escape ends at 's' because that is no hex digit; a
    // letter from a to f in that place would be taken into the escape.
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
        // Names the row in the message of a failed check, since the checks below are the same for
        // every row.
        SCOPED_TRACE(row.name);
        const CommandLine::Outcome o = CommandLine::Read(row.arguments);
        EXPECT_TRUE(o.openWindow);
        EXPECT_EQ(o.host.has_value(), row.host.has_value());
        // The check above has already reported a host on one side only; this guard keeps an empty
        // optional from being dereferenced after such a failure, as EXPECT lets the test go on.
        if (row.host && o.host) {
            EXPECT_EQ(*o.host, *row.host);
        }
        // With the window opening there is nothing to tell: both texts stay empty and the status
        // is 0.
        EXPECT_EQ(o.output, std::string());
        EXPECT_EQ(o.error, std::string());
        EXPECT_EQ(o.exitStatus, 0);
    }
}

// Command lines that end the program at once: what goes where, and the exit status.
TEST(CommandLine, EndsAtOnce)
{
    // The expected texts come from the same functions the program answers with, so these rows
    // check which text goes where. The wording itself is checked in
    // HelpAndVersionSayWhatTheyShould.
    const std::string help = CommandLine::HelpText();
    const std::string version = CommandLine::VersionText();
    // A row fills output or error and leaves the other empty; both are compared, so a help text
    // sent to the error side fails as much as a wrong one.
    struct Row {
        const char *name;
        Arguments arguments;
        std::string output;
        std::string error;
        int status;
    };
    // Arguments are read from left to right and the first that settles the matter wins: {"--help",
    // "--bogus"} is the help with status 0, {"--bogus", "--help"} a fault with status 2. In {"a",
    // "b", "c"} reading ends at 'b', so 'c' is not named. In the row with control characters a
    // newline is told as the four characters \x0A, which keeps the complaint on one line.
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
        // Holds for {"a", "-h"} too: a host read before the help or the fault is not handed on.
        EXPECT_FALSE(o.host);
        EXPECT_EQ(o.output, row.output);
        EXPECT_EQ(o.error, row.error);
        EXPECT_EQ(o.exitStatus, row.status);
    }
}

// --log FILE with the window: the file, and the host beside it in either order.
TEST(CommandLine, LogFile)
{
    // The log is a plain string because every row here gives one; the host stays optional, since
    // --log alone opens the window without one.
    struct Row {
        const char *name;
        Arguments arguments;
        std::string log;
        std::optional<std::string> host;
    };
    // The word after --log is its FILE whatever it looks like, so "-x.csv" is a file name and not
    // an unknown option. With "--log=s.csv" the FILE ends with its own argument, and the "a" after
    // it is the host.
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
        // The expected path is wrapped in an optional so that a missing log shows up as an unequal
        // value, with nothing dereferenced.
        EXPECT_EQ(o.logPath, std::optional<std::string>(row.log));
        EXPECT_EQ(o.host, row.host);
        EXPECT_EQ(o.exitStatus, 0);
    }
    // After --, --log is the host.
    const CommandLine::Outcome host = CommandLine::Read({"--", "--log"});
    // Before --, a lone --log would be the fault "--log needs a FILE". After it the same word is
    // plain text, so it becomes the host and the log stays unset.
    EXPECT_EQ(host.host, std::optional<std::string>("--log"));
    EXPECT_FALSE(host.logPath);
    // A log that cannot be opened at start: the line naming it, the hint, status 2.
    const CommandLine::Outcome unopenable =
        CommandLine::LogComplaint("cannot append to the log '/x/s.csv': No such file or directory");
    // LogComplaint takes the finished sentence and gives an outcome of the same shape as a fault
    // from Read: no window, the prefixed line with the hint, status 2.
    EXPECT_FALSE(unopenable.openWindow);
    EXPECT_EQ(unopenable.error,
              Complaint("cannot append to the log '/x/s.csv': No such file or directory"));
    EXPECT_EQ(unopenable.exitStatus, 2);
}

// Checks the help's opening line, a few entries it must name and its width, then the two lines of
// the version text that come from the build's macros QP_VERSION and QP_COPYRIGHT.
TEST(CommandLine, HelpAndVersionSayWhatTheyShould)
{
    const std::string help = CommandLine::HelpText();
    EXPECT_TRUE(help.starts_with("Usage: quintarel-ping [OPTION]... [HOST]\n"));
    // The loop variable also goes into the failure message, so a missing entry is named rather
    // than shown as a bare position.
    for (const char *option : {"-h, --help", "-v, --version", "quintarel-ping(1)", "IPv6 address"})
        EXPECT_NE(help.find(option), std::string::npos) << option;
    // Walks the help line by line: end is the newline that closes the line, and the next line
    // starts one past it. A last line without a newline would give npos, and npos + 1 wraps round
    // to 0, which would start the walk again without end. That is why the check inside is an
    // ASSERT, which leaves the test, and not an EXPECT.
    for (std::size_t start = 0, end; start < help.size(); start = end + 1) {
        end = help.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "the help ends its last line";
        // The length leaves out the newline, so a line of 79 characters passes and one of 80
        // fails. A blank line counts as 0.
        EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
    }
    // Only the first line is compared, cut at the first newline. The text is built twice and the
    // position found in one copy is used on the other, which works because both calls give the
    // same text. QP_VERSION has to be a string literal, as it is joined to the one before it when
    // compiled.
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
    // Neither this call nor Read below names the short options, so both use their defaults. The
    // comparison needs the two defaults to be the same set.
    const std::string boxHelp = CommandLine::HelpText(Telling::Box);
    // Unlike the rows of the tests above, these mix outcomes that open the window with outcomes
    // that end the program, so openWindow is a field here.
    struct Row {
        const char *name;
        Telling telling;
        Arguments arguments;
        bool openWindow;
        std::optional<std::string> host;
        std::string output, error;
    };
    // Only the exact word "/?" is special, and only in a box: "/h" stays a host there, and "/?" is
    // one on a console or after --. In its place in the order it acts like --help, so {"/?",
    // "--bogus"} gives the help and the fault behind it is not told.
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
        // The status follows from the error and needs no field of its own: the row with "-x"
        // expects 2, while help, version and an opened window expect 0.
        EXPECT_EQ(o.exitStatus, row.error.empty() ? 0 : 2);
    }
}

// A box wraps text at its own width: each paragraph of the box's help is one line, the options
// short lines of their own; it says "show", and names the README that comes with the program,
// not a manual page that does not.
TEST(CommandLine, TheBoxsHelpIsLaidOutForABox)
{
    // Both sets of short options are named outright, so either help is checked whatever system the
    // test runs on.
    for (const CommandLine::ShortOptions shorts :
         {CommandLine::ShortOptions::Linux, CommandLine::ShortOptions::Windows}) {
        SCOPED_TRACE(shorts == CommandLine::ShortOptions::Linux ? "Linux" : "Windows");
        const std::string help = CommandLine::HelpText(CommandLine::Telling::Box, shorts);
        EXPECT_TRUE(help.starts_with("Usage: quintarel-ping [OPTION]... [HOST]\n\n"));
        // These pieces have to be found as written, each within one line, since none of them
        // contains a newline.
        for (const char *said :
             {"/?, -h, --help: show this help", "-v, --version: show the version",
              "-- HOST: for a host that starts with '-'", "--log FILE: add each echo",
              "README.txt, which comes with the program", "or an IPv6 address"})
            EXPECT_NE(help.find(said), std::string::npos) << said;
        // Words that belong to the console's help, and two blanks in a row: the console sets its
        // options in columns padded with blanks, which would not line up in a box.
        for (const char *unsaid : {"print", "manual", "quintarel-ping(1)", "  "})
            EXPECT_EQ(help.find(unsaid), std::string::npos) << unsaid;
        int paragraphs = 0;
        // The same walk as over the console's help, and the ASSERT inside has the same task:
        // without it a missing last newline would send start back to 0.
        for (std::size_t start = 0, end; start < help.size(); start = end + 1) {
            end = help.find('\n', start);
            ASSERT_NE(end, std::string::npos) << "the help ends its last line";
            const std::string line = help.substr(start, end - start);
            // A blank line and the usage line are neither option nor paragraph. The usage line
            // ends in "[HOST]", so without this it would fail the check for a closing full stop
            // and be counted as a paragraph.
            if (line.empty() || line.starts_with("Usage: "))
                continue;
            // The first character sorts the lines: '-' or '/' begins an option, anything else is a
            // paragraph. A paragraph whose text began with a dash would thus be held to the
            // option's width. The text "-- HOST: for a host that starts with '-'" is exactly 40
            // characters and just fits, so nothing can be added to it.
            if (line[0] == '-' || line[0] == '/') {
                // Narrow enough for Wine's box, the narrowest seen.
                EXPECT_LE(line.size(), 40u)
                    << "an option in a line the box need not wrap: " << line;
            } else {
                // Never broken inside: a paragraph ends its sentence where its line ends.
                EXPECT_TRUE(line.ends_with(".")) << "a paragraph broken in lines: " << line;
                // Counted so that a paragraph added, dropped or split at a full stop is noticed
                // too; a split there would pass the check on the line's end.
                ++paragraphs;
            }
        }
        // What the window does, what the probe's options take, the exit status.
        EXPECT_EQ(paragraphs, 3);
        // The console's help stays as it is.
        EXPECT_NE(CommandLine::HelpText(CommandLine::Telling::Console, shorts), help);
    }
    // The exact indent and padding are part of the check. The same line would break two rules of
    // the box's help above, the one against "print" and the one against two blanks together.
    EXPECT_NE(CommandLine::HelpText().find("  -h, --help     print this help and exit\n"),
              std::string::npos);
}

using CommandLine::ProbeSet;
using CommandLine::ShortOptions;
constexpr ShortOptions kLinux = ShortOptions::Linux;
constexpr ShortOptions kWindows = ShortOptions::Windows;

// A probe with the fields a row changes.
struct Asked : Probe {
    // The comma makes each of these assign first and then return the object itself, so calls can
    // be chained: Asked().Timeout(300).Size(9) is a default probe with two fields changed. The
    // reference points to a temporary, so the result must be copied into a Probe within the same
    // expression, as the rows do. That copy keeps everything, because Asked adds functions and no
    // data.
    Asked &Timeout(int ms) { return timeoutMs = ms, *this; }
    Asked &Interval(int ms) { return intervalMs = ms, *this; }
    Asked &Size(int bytes) { return size = bytes, *this; }
    Asked &Ttl(int n) { return ttl = n, *this; }
    Asked &DontFragment() { return dontFragment = true, *this; }
    Asked &Count(std::int64_t n) { return count = n, *this; }
    // Takes its own copy of the text and moves it into the field, so a row can pass a literal.
    Asked &Source(std::string text) { return source = std::move(text), *this; }
};

// Only `field` given.
ProbeSet Only(bool ProbeSet::*field)
{
    // Relies on ProbeSet starting with its flags false; the rows compare the result with what Read
    // reports.
    ProbeSet set;
    // field is a pointer to a member, so the caller picks the flag: Only(&ProbeSet::ttl) sets ttl
    // and leaves the rest.
    set.*field = true;
    return set;
}

// The probe options that open the window: the probe each asks for, and which fields it gave.
TEST(CommandLine, ProbeOptionsReadAsTheyShould)
{
    // A row gives both the probe and the flags because the probe alone cannot tell a default left
    // as it is from the same value typed by the user.
    struct Row {
        const char *name;
        ShortOptions shorts;
        Arguments arguments;
        Probe probe;
        ProbeSet set;
    };
    // One set for each option, shared by the rows below; a row that gives several options spells
    // its flags out.
    const ProbeSet timeout = Only(&ProbeSet::timeoutMs), interval = Only(&ProbeSet::intervalMs),
                   size = Only(&ProbeSet::size), ttl = Only(&ProbeSet::ttl),
                   df = Only(&ProbeSet::dontFragment), count = Only(&ProbeSet::count),
                   source = Only(&ProbeSet::source);
    // Long options read a bare number as milliseconds and take ms or s: "1.5s" is 1500 and
    // "0.001s" is 1. Linux -W and -i take seconds, so "0.3" is 300 ms, while Windows -w takes
    // milliseconds. The same letter can mean different fields: -i is the interval on Linux and the
    // TTL on Windows. The last row lists its seven flags by position, so a flag added to ProbeSet
    // needs its own value there.
    const std::vector<Row> rows{
        {"none: the defaults, nothing given", kLinux, {}, Probe{}, ProbeSet{}},
        {"--timeout in ms", kLinux, {"--timeout", "1000"}, Asked().Timeout(1000), timeout},
        {"--timeout=", kLinux, {"--timeout=1000"}, Asked().Timeout(1000), timeout},
        {"--timeout's least", kLinux, {"--timeout", "1"}, Asked().Timeout(1), timeout},
        {"--timeout's most", kLinux, {"--timeout", "60000"}, Asked().Timeout(60000), timeout},
        {"--timeout's most in s", kLinux, {"--timeout", "60s"}, Asked().Timeout(60000), timeout},
        {"--timeout with ms", kLinux, {"--timeout", "200ms"}, Asked().Timeout(200), timeout},
        {"--timeout with s and a fraction",
         kLinux,
         {"--timeout=1.5s"},
         Asked().Timeout(1500),
         timeout},
        {"a fraction down to the ms", kLinux, {"--timeout", "0.001s"}, Asked().Timeout(1), timeout},
        {"a fraction without its whole",
         kLinux,
         {"--timeout", ".25s"},
         Asked().Timeout(250),
         timeout},
        {"zeros past the ms", kLinux, {"--timeout", "1.5000s"}, Asked().Timeout(1500), timeout},
        {"a whole ms with a point", kLinux, {"--timeout", "2.0ms"}, Asked().Timeout(2), timeout},
        {"leading zeros", kLinux, {"--timeout", "0300"}, Asked().Timeout(300), timeout},
        {"--interval's least", kLinux, {"--interval", "100"}, Asked().Interval(100), interval},
        {"--interval's most",
         kLinux,
         {"--interval", "3600000"},
         Asked().Interval(3600000),
         interval},
        {"--interval's most in s",
         kLinux,
         {"--interval=3600s"},
         Asked().Interval(3600000),
         interval},
        {"--interval 200ms", kLinux, {"--interval", "200ms"}, Asked().Interval(200), interval},
        {"--size 0", kLinux, {"--size", "0"}, Asked().Size(0), size},
        {"--size at IPv4's most", kLinux, {"--size", "65500"}, Asked().Size(65500), size},
        {"--size at IPv6's most", kLinux, {"--size=65527"}, Asked().Size(65527), size},
        {"--size 9 is still given", kLinux, {"--size", "9"}, Asked().Size(9), size},
        {"--ttl's least", kLinux, {"--ttl", "1"}, Asked().Ttl(1), ttl},
        {"--ttl's most", kLinux, {"--ttl=255"}, Asked().Ttl(255), ttl},
        {"--dont-fragment", kLinux, {"--dont-fragment"}, Asked().DontFragment(), df},
        {"--count's least", kLinux, {"--count", "1"}, Asked().Count(1), count},
        {"--count's most", kLinux, {"--count", "2147483647"}, Asked().Count(2147483647), count},
        {"--source IPv4", kLinux, {"--source", "127.0.0.1"}, Asked().Source("127.0.0.1"), source},
        {"--source IPv6", kLinux, {"--source=::1"}, Asked().Source("::1"), source},
        {"--source with a zone",
         kWindows,
         {"--source", "fe80::1%2"},
         Asked().Source("fe80::1%2"),
         source},
        {"long options on Windows too",
         kWindows,
         {"--interval", "0.2s"},
         Asked().Interval(200),
         interval},

        {"Linux -W in seconds", kLinux, {"-W", "1"}, Asked().Timeout(1000), timeout},
        {"Linux -W with a fraction", kLinux, {"-W", "0.3"}, Asked().Timeout(300), timeout},
        {"Linux -W's least", kLinux, {"-W", "0.001"}, Asked().Timeout(1), timeout},
        {"Linux -W's most", kLinux, {"-W", "60"}, Asked().Timeout(60000), timeout},
        {"Linux -W attached", kLinux, {"-W1.5"}, Asked().Timeout(1500), timeout},
        {"Linux -i in seconds", kLinux, {"-i", "0.2"}, Asked().Interval(200), interval},
        {"Linux -i's least", kLinux, {"-i", "0.1"}, Asked().Interval(100), interval},
        {"Linux -i's most", kLinux, {"-i", "3600"}, Asked().Interval(3600000), interval},
        {"Linux -s", kLinux, {"-s", "1400"}, Asked().Size(1400), size},
        {"Linux -s attached", kLinux, {"-s0"}, Asked().Size(0), size},
        {"Linux -t is the TTL", kLinux, {"-t", "64"}, Asked().Ttl(64), ttl},
        {"Linux -M do", kLinux, {"-M", "do"}, Asked().DontFragment(), df},
        {"Linux -Mdo", kLinux, {"-Mdo"}, Asked().DontFragment(), df},
        {"Linux -c", kLinux, {"-c", "5"}, Asked().Count(5), count},
        {"Linux -c attached", kLinux, {"-c5"}, Asked().Count(5), count},
        {"Linux -I an address", kLinux, {"-I", "127.0.0.2"}, Asked().Source("127.0.0.2"), source},
        {"Linux -I an IPv6 address", kLinux, {"-I::1"}, Asked().Source("::1"), source},

        {"Windows -w in ms", kWindows, {"-w", "1000"}, Asked().Timeout(1000), timeout},
        {"Windows -w's least", kWindows, {"-w", "1"}, Asked().Timeout(1), timeout},
        {"Windows -w's most", kWindows, {"-w", "60000"}, Asked().Timeout(60000), timeout},
        {"Windows -l", kWindows, {"-l", "1400"}, Asked().Size(1400), size},
        {"Windows -i is the TTL", kWindows, {"-i", "64"}, Asked().Ttl(64), ttl},
        {"Windows -f", kWindows, {"-f"}, Asked().DontFragment(), df},
        {"Windows -n", kWindows, {"-n", "5"}, Asked().Count(5), count},
        {"Windows -S", kWindows, {"-S", "127.0.0.2"}, Asked().Source("127.0.0.2"), source},

        {"all at once, in any order",
         kLinux,
         {"-c", "5", "--size=1400", "-M", "do", "--interval", "0.5s", "-t", "3", "-W", "2", "-I",
          "127.0.0.1"},
         Asked().Timeout(2000).Interval(500).Size(1400).Ttl(3).DontFragment().Count(5).Source(
             "127.0.0.1"),
         {true, true, true, true, true, true, true}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        // The short options are passed in and not left to the default, so both platforms' readings
        // are tested in one run.
        const CommandLine::Outcome o =
            CommandLine::Read(row.arguments, CommandLine::Telling::Console, row.shorts);
        // Should a row be refused, the complaint is printed with the failure and tells which value
        // was not taken.
        EXPECT_TRUE(o.openWindow) << o.error;
        EXPECT_FALSE(o.host);
        // The whole probe is compared, so a field the row does not give must still hold its
        // default: an option that also touched a neighbouring field would fail here.
        EXPECT_EQ(o.probe, row.probe);
        EXPECT_EQ(o.set, row.set);
        EXPECT_EQ(o.error, std::string());
        EXPECT_EQ(o.exitStatus, 0);
    }
    // Beside a host and a log, in any order; after --, an option is the host.
    const CommandLine::Outcome beside =
        CommandLine::Read({"-c", "3", "localhost", "--log", "s.csv", "--timeout", "1s"});
    // The words "3", "s.csv" and "1s" are used up as values of the options before them, which
    // leaves "localhost" as the one host. Read is called with its default short options here, and
    // -c has to be among them.
    EXPECT_EQ(beside.host, std::optional<std::string>("localhost"));
    EXPECT_EQ(beside.logPath, std::optional<std::string>("s.csv"));
    EXPECT_EQ(beside.probe, Asked().Timeout(1000).Count(3));
    const CommandLine::Outcome host = CommandLine::Read({"--", "--timeout"});
    EXPECT_EQ(host.host, std::optional<std::string>("--timeout"));
    // The option after -- was taken as a host, so no field may be marked as given, and no
    // complaint about a missing value arises.
    EXPECT_EQ(host.set, ProbeSet{});
}

// Every probe option that cannot be carried out: one line naming the option, its value and
// what it takes, the hint, status 2.
TEST(CommandLine, ProbeOptionFaults)
{
    // The line is kept without the program's name and the hint; Complaint adds both where it is
    // compared.
    struct Row {
        ShortOptions shorts;
        Arguments arguments;
        std::string line;
    };
    // A number outside the range is repeated bare, as typed ("-W 61"), while text that is no
    // number is quoted ('abc'). A number too long for any integer type is still out of range:
    // 99999999999999999999999 must not overflow into a valid one. "0.0005s" is half a millisecond
    // and so not whole. An option takes the next word even if it looks like an option, as with
    // --count --help. Repeats are judged by field, so -W 1 followed by --timeout=300 is a second
    // time-out.
    const std::vector<Row> rows{
        {kLinux, {"--timeout", "0"}, "--timeout 0 is out of range (1 ms to 60 s)"},
        {kLinux, {"--timeout", "60001"}, "--timeout 60001 is out of range (1 ms to 60 s)"},
        {kLinux, {"--timeout=61s"}, "--timeout 61s is out of range (1 ms to 60 s)"},
        {kLinux, {"--timeout", "0ms"}, "--timeout 0ms is out of range (1 ms to 60 s)"},
        {kLinux,
         {"--timeout", "abc"},
         "--timeout 'abc' is not a time (milliseconds, or a number with ms or s) (1 ms to 60 s)"},
        {kLinux,
         {"--timeout", "1e3"},
         "--timeout '1e3' is not a time (milliseconds, or a number with ms or s) (1 ms to 60 s)"},
        {kLinux,
         {"--timeout", "-5"},
         "--timeout '-5' is not a time (milliseconds, or a number with ms or s) (1 ms to 60 s)"},
        {kLinux,
         {"--timeout", ""},
         "--timeout '' is not a time (milliseconds, or a number with ms or s) (1 ms to 60 s)"},
        {kLinux,
         {"--timeout=10x"},
         "--timeout '10x' is not a time (milliseconds, or a number with ms or s) (1 ms to 60 s)"},
        {kLinux,
         {"--timeout", "ms"},
         "--timeout 'ms' is not a time (milliseconds, or a number with ms or s) (1 ms to 60 s)"},
        {kLinux,
         {"--timeout", "1."},
         "--timeout '1.' is not a time (milliseconds, or a number with ms or s) (1 ms to 60 s)"},
        {kLinux,
         {"--timeout", "1S"},
         "--timeout '1S' is not a time (milliseconds, or a number with ms or s) (1 ms to 60 s)"},
        {kLinux,
         {"--timeout", "1.5ms"},
         "--timeout '1.5ms' is not a whole number of milliseconds (1 ms to 60 s)"},
        {kLinux,
         {"--timeout", "1.5"},
         "--timeout '1.5' is not a whole number of milliseconds (1 ms to 60 s)"},
        {kLinux,
         {"--timeout", "0.0005s"},
         "--timeout '0.0005s' is not a whole number of milliseconds (1 ms to 60 s)"},
        {kLinux, {"--timeout"}, "--timeout needs a value (1 ms to 60 s)"},
        {kLinux, {"--interval", "50"}, "--interval 50 is out of range (100 ms to 1 h)"},
        {kLinux, {"--interval", "99"}, "--interval 99 is out of range (100 ms to 1 h)"},
        {kLinux, {"--interval", "3600001"}, "--interval 3600001 is out of range (100 ms to 1 h)"},
        {kLinux, {"--interval", "3601s"}, "--interval 3601s is out of range (100 ms to 1 h)"},
        {kLinux,
         {"--interval", "99999999999999999999999s"},
         "--interval 99999999999999999999999s is out of range (100 ms to 1 h)"},
        {kLinux,
         {"--size", "65528"},
         "--size 65528 is out of range (0 to 65500 bytes, 65527 over IPv6)"},
        {kLinux,
         {"--size", "-1"},
         "--size '-1' is not a whole number (0 to 65500 bytes, 65527 over IPv6)"},
        {kLinux,
         {"--size", "1.5"},
         "--size '1.5' is not a whole number (0 to 65500 bytes, 65527 over IPv6)"},
        {kLinux,
         {"--size", "10x"},
         "--size '10x' is not a whole number (0 to 65500 bytes, 65527 over IPv6)"},
        {kLinux, {"--ttl", "0"}, "--ttl 0 is out of range (1 to 255)"},
        {kLinux, {"--ttl", "256"}, "--ttl 256 is out of range (1 to 255)"},
        {kLinux, {"--ttl=1e3"}, "--ttl '1e3' is not a whole number (1 to 255)"},
        {kLinux, {"--ttl", "abc"}, "--ttl 'abc' is not a whole number (1 to 255)"},
        {kLinux, {"--count", "0"}, "--count 0 is out of range (1 to 2147483647)"},
        {kLinux, {"--count", "2147483648"}, "--count 2147483648 is out of range (1 to 2147483647)"},
        {kLinux,
         {"--count", "99999999999999999999999"},
         "--count 99999999999999999999999 is out of range (1 to 2147483647)"},
        {kLinux, {"--count", "-5"}, "--count '-5' is not a whole number (1 to 2147483647)"},
        {kLinux, {"--count", "--help"}, "--count '--help' is not a whole number (1 to 2147483647)"},
        {kLinux, {"--dont-fragment=yes"}, "--dont-fragment takes no value"},
        {kLinux, {"--source", "eth0"}, "--source 'eth0' is not an IPv4 or IPv6 address"},
        {kLinux, {"--source", "localhost"}, "--source 'localhost' is not an IPv4 or IPv6 address"},
        {kLinux, {"--source", "1.2.3"}, "--source '1.2.3' is not an IPv4 or IPv6 address"},
        {kLinux, {"--source", "1.2.3.256"}, "--source '1.2.3.256' is not an IPv4 or IPv6 address"},
        {kLinux, {"--source", "1.2.3.4."}, "--source '1.2.3.4.' is not an IPv4 or IPv6 address"},
        {kLinux, {"--source", "1..3.4"}, "--source '1..3.4' is not an IPv4 or IPv6 address"},
        {kLinux, {"--source", "::g"}, "--source '::g' is not an IPv4 or IPv6 address"},
        {kLinux, {"--source="}, "--source '' is not an IPv4 or IPv6 address"},
        {kLinux, {"--source", "a\nb"}, "--source 'a\\x0Ab' is not an IPv4 or IPv6 address"},
        {kLinux, {"--source"}, "--source needs a value (an address of this machine)"},
        {kLinux,
         {"--timeout", "300", "--timeout", "300"},
         "a second --timeout '300' after '--timeout 300' (each option once)"},
        {kLinux,
         {"-W", "1", "--timeout=300"},
         "a second --timeout '300' after '-W 1' (each option once)"},
        {kLinux,
         {"--dont-fragment", "-M", "do"},
         "a second -M 'do' after '--dont-fragment' (each option once)"},
        {kWindows, {"-f", "-f"}, "a second -f after '-f' (each option once)"},
        {kWindows,
         {"--count=5", "-n", "6"},
         "a second -n '6' after '--count 5' (each option once)"},

        {kLinux, {"-W", "0"}, "-W 0 is out of range (1 ms to 60 s)"},
        {kLinux, {"-W", "61"}, "-W 61 is out of range (1 ms to 60 s)"},
        {kLinux,
         {"-W", "0.0001"},
         "-W '0.0001' is not a whole number of milliseconds (1 ms to 60 s)"},
        {kLinux, {"-W", "1s"}, "-W '1s' is not a number of seconds (1 ms to 60 s)"},
        {kLinux, {"-Wabc"}, "-W 'abc' is not a number of seconds (1 ms to 60 s)"},
        {kLinux, {"-i", "0.05"}, "-i 0.05 is out of range (100 ms to 1 h)"},
        {kLinux, {"-i", "0.099"}, "-i 0.099 is out of range (100 ms to 1 h)"},
        {kLinux, {"-i", "3600.001"}, "-i 3600.001 is out of range (100 ms to 1 h)"},
        {kLinux, {"-s", "65528"}, "-s 65528 is out of range (0 to 65500 bytes, 65527 over IPv6)"},
        {kLinux, {"-t", "256"}, "-t 256 is out of range (1 to 255)"},
        {kLinux, {"-c", "0"}, "-c 0 is out of range (1 to 2147483647)"},
        {kLinux, {"-c"}, "-c needs a value (1 to 2147483647)"},
        {kLinux,
         {"-M", "want"},
         "-M 'want' is not taken: only -M do (never fragment, as --dont-fragment) is"},
        {kLinux,
         {"-M", "dont"},
         "-M 'dont' is not taken: only -M do (never fragment, as --dont-fragment) is"},
        {kLinux,
         {"-Mprobe"},
         "-M 'probe' is not taken: only -M do (never fragment, as --dont-fragment) is"},
        {kLinux,
         {"-I", "eth0"},
         "-I 'eth0': an interface name cannot be used here; give its address (-I ADDR or "
         "--source ADDR)"},
        {kLinux, {"-w", "5"}, "unknown option '-w'"},
        {kLinux, {"-n", "5"}, "unknown option '-n'"},
        {kLinux, {"-f"}, "unknown option '-f'"},
        {kLinux, {"-S", "127.0.0.1"}, "unknown option '-S'"},

        {kWindows,
         {"-t"},
         "-t is not taken: the window pings until Stop; --count N (or -n N) stops after N "
         "echoes"},
        {kWindows, {"-w", "0"}, "-w 0 is out of range (1 ms to 60 s)"},
        {kWindows, {"-w", "60001"}, "-w 60001 is out of range (1 ms to 60 s)"},
        {kWindows, {"-w", "1.5"}, "-w '1.5' is not a whole number of milliseconds (1 ms to 60 s)"},
        {kWindows, {"-w", "1s"}, "-w '1s' is not a number of milliseconds (1 ms to 60 s)"},
        {kWindows, {"-w"}, "-w needs a value (1 ms to 60 s)"},
        {kWindows, {"-i", "0"}, "-i 0 is out of range (1 to 255)"},
        {kWindows, {"-i", "0.2"}, "-i '0.2' is not a whole number (1 to 255)"},
        {kWindows, {"-l", "65528"}, "-l 65528 is out of range (0 to 65500 bytes, 65527 over IPv6)"},
        {kWindows, {"-n", "0"}, "-n 0 is out of range (1 to 2147483647)"},
        {kWindows, {"-S", "eth0"}, "-S 'eth0' is not an IPv4 or IPv6 address"},
        {kWindows, {"-n5"}, "unknown option '-n5'"},
        {kWindows, {"-W", "1"}, "unknown option '-W'"},
        {kWindows, {"-c", "5"}, "unknown option '-c'"},
        {kWindows, {"-M", "do"}, "unknown option '-M'"},
        {kWindows, {"-I", "127.0.0.1"}, "unknown option '-I'"},
        {kWindows, {"-s", "9"}, "unknown option '-s'"},
    };
    for (const Row &row : rows) {
        // These rows have no name, so the expected line serves as one.
        SCOPED_TRACE(row.line);
        // Only the help depends on where it is told; a fault must read the same on a console and
        // in a box, so each row runs with both.
        for (const CommandLine::Telling telling :
             {CommandLine::Telling::Console, CommandLine::Telling::Box}) {
            const CommandLine::Outcome o = CommandLine::Read(row.arguments, telling, row.shorts);
            EXPECT_FALSE(o.openWindow);
            EXPECT_EQ(o.output, std::string());
            EXPECT_EQ(o.error, Complaint(row.line));
            EXPECT_EQ(o.exitStatus, 2);
        }
    }
}

// -h and -v are the help and the version with either platform's short options; each help is
// that platform's.
TEST(CommandLine, HelpAndVersionWithEitherShortOptions)
{
    using CommandLine::Telling;
    // Runs the four pairs of telling and short options, since each pair has its own help to answer
    // with.
    for (const Telling telling : {Telling::Console, Telling::Box})
        for (const ShortOptions shorts : {kLinux, kWindows}) {
            const std::string help = CommandLine::HelpText(telling, shorts);
            EXPECT_EQ(CommandLine::Read({"-h"}, telling, shorts).output, help);
            EXPECT_EQ(CommandLine::Read({"--help"}, telling, shorts).output, help);
            EXPECT_EQ(CommandLine::Read({"-v"}, telling, shorts).output,
                      CommandLine::VersionText());
            // The same words split by platform. On Linux -i 0.2 is an interval of 200 ms, which is
            // valid, so reading goes on to -h and gives the help. On Windows -i is the TTL and 0.2
            // is not a whole number, so the fault comes first and nothing is put out.
            EXPECT_EQ(CommandLine::Read({"-i", "0.2", "-h"}, telling, shorts).output,
                      shorts == kLinux ? help : std::string());
        }
    // Were the two platforms' helps the same text, the comparisons above could not tell which one
    // Read had picked.
    EXPECT_NE(CommandLine::HelpText(Telling::Box, kWindows),
              CommandLine::HelpText(Telling::Box, kLinux));
    // HelpText() without arguments stands for the other side here, so its default must not be the
    // Windows console's text.
    EXPECT_NE(CommandLine::HelpText(Telling::Console, kWindows), CommandLine::HelpText());
}

// Each help names every probe option, long and short as its platform reads them, and the
// console's stays in 79 columns.
TEST(CommandLine, TheHelpNamesEveryProbeOption)
{
    using CommandLine::Telling;
    // said lists what this help must name beyond the long options; unsaid lists short options of
    // the other platform, which would mislead its reader.
    struct Row {
        const char *name;
        Telling telling;
        ShortOptions shorts;
        std::vector<std::string> said, unsaid;
    };
    // Looked for in all four helps, since the long options and their ms and s endings are read
    // alike with either set of short options.
    const std::vector<std::string> longs{
        "--timeout MS", "--interval MS", "--size BYTES", "--ttl N", "--dont-fragment",
        "--count N",    "--source ADDR", "1.5s",         "200ms"};
    // The blanks in " -f " matter: a bare "-f" is also found inside "--dont-fragment", which every
    // help names. In the Windows box the option is followed by a colon, so "-f:" is looked for
    // there. Ranges such as "100 ms to 1 h" are the same words the complaints use, so a changed
    // limit has to be changed in both.
    const std::vector<Row> rows{
        {"Linux console",
         Telling::Console,
         kLinux,
         {"-W SECONDS", "-i SECONDS", "-s BYTES", "-t N", "-M do", "-c N", "-I ADDR", "-i 0.2",
          "1 ms to 60 s", "100 ms to 1 h", "65500", "65527", "1 to 255", "2147483647"},
         {"-w MS", "-l BYTES", " -f ", "-n N", "-S ADDR"}},
        {"Windows console",
         Telling::Console,
         kWindows,
         {"-w MS", "-l BYTES", "-i N", " -f ", "-n N", "-S ADDR", "-t is not taken: --count N",
          "1 ms to 60 s", "100 ms to 1 h"},
         {"-W SECONDS", "-i SECONDS", "-M do", "-c N", "-I ADDR"}},
        {"Linux box",
         Telling::Box,
         kLinux,
         {"-W SECONDS", "-i SECONDS", "-s BYTES", "-t N", "-M do", "-c N", "-I ADDR",
          "1 ms to 60 s", "100 ms to 1 h", "65500", "65527", "1 to 255", "2147483647"},
         {"-w MS", "-l BYTES", "-n N", "-S ADDR", "-t is not taken"}},
        {"Windows box",
         Telling::Box,
         kWindows,
         {"-w MS", "-l BYTES", "-i N", "-f:", "-n N", "-S ADDR", "-t is not taken: --count N",
          "1 ms to 60 s", "100 ms to 1 h", "65500", "65527", "1 to 255", "2147483647"},
         {"-W SECONDS", "-i SECONDS", "-M do", "-c N", "-I ADDR"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const std::string help = CommandLine::HelpText(row.telling, row.shorts);
        for (const std::string &said : longs)
            EXPECT_NE(help.find(said), std::string::npos) << said;
        for (const std::string &said : row.said)
            EXPECT_NE(help.find(said), std::string::npos) << said;
        for (const std::string &unsaid : row.unsaid)
            EXPECT_EQ(help.find(unsaid), std::string::npos) << unsaid;
        // A box wraps by itself and its paragraphs are single long lines, so the width below is
        // asked of the console's help alone. The skip comes after the searches, which apply to
        // both.
        if (row.telling == Telling::Box)
            continue;
        // Measures each line without its newline, as in HelpAndVersionSayWhatTheyShould, here for
        // both platforms' helps. The ASSERT again keeps a missing last newline from restarting the
        // walk.
        for (std::size_t start = 0, end; start < help.size(); start = end + 1) {
            end = help.find('\n', start);
            ASSERT_NE(end, std::string::npos) << "the help ends its last line";
            EXPECT_LE(end - start, 79u) << help.substr(start, end - start);
        }
    }
}

// The probe a session asks: the settings file's, each field the command line gave taken from
// the command line.
TEST(CommandLine, TheCommandLineWinsOverTheSettingsFieldByField)
{
    // Every field but the count is set, to values that differ from what the rows give, except for
    // don't-fragment. A field taken from the wrong side therefore shows.
    const Probe settings =
        Asked().Timeout(1000).Interval(500).Size(1400).Ttl(64).DontFragment().Source("127.0.0.2");
    struct Row {
        const char *name;
        Arguments arguments;
        Probe expected;
    };
    // With --timeout 300 the 1000 of the settings gives way and the other fields stay. The row
    // with 750 and 9 shows why the flags are needed: a merge that only looked for values unlike
    // the default would pass over both and keep 500 and 1400. Read is called with its default
    // short options, so the letters in these rows need that default to be the Linux set.
    const std::vector<Row> rows{
        {"nothing given: the settings' own", {}, settings},
        {"the time-out",
         {"--timeout", "300"},
         Asked().Timeout(300).Interval(500).Size(1400).Ttl(64).DontFragment().Source("127.0.0.2")},
        {"the default's value given wins too",
         {"--interval", "750", "--size", "9"},
         Asked().Timeout(1000).Interval(750).Size(9).Ttl(64).DontFragment().Source("127.0.0.2")},
        {"TTL, count and source",
         {"-t", "3", "-c", "5", "-I", "::1"},
         Asked().Timeout(1000).Interval(500).Size(1400).Ttl(3).DontFragment().Count(5).Source(
             "::1")},
        {"every field",
         {"-W", "2", "-i", "0.2", "-s", "0", "-t", "1", "-M", "do", "-c", "1", "-I", "127.0.0.1"},
         Asked().Timeout(2000).Interval(200).Size(0).Ttl(1).DontFragment().Count(1).Source(
             "127.0.0.1")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const CommandLine::Outcome o = CommandLine::Read(row.arguments);
        // An ASSERT, because a refused command line leaves no probe worth merging and the next
        // check would only add a confusing failure.
        ASSERT_TRUE(o.openWindow) << o.error;
        // The order matters, as the first two arguments have the same type and could be swapped
        // unnoticed by the compiler: the settings come first, then the command line's probe, then
        // the flags that say which of its fields count.
        EXPECT_EQ(CommandLine::Merged(settings, o.probe, o.set), row.expected);
    }
    // With no settings of its own and nothing given: the window's own rhythm.
    EXPECT_TRUE(CommandLine::Merged(Probe{}, Probe{}, ProbeSet{}).Designed());
    // Don't-fragment given on the command line over a setting without it.
    EXPECT_TRUE(CommandLine::Merged(Probe{}, Asked().DontFragment(), Only(&ProbeSet::dontFragment))
                    .dontFragment);
}

// A system without a way to send from a chosen address (Windows XP) refuses --source on the
// command line with one line, rather than pinging with every line failing.
TEST(CommandLine, ASourceTheSystemCannotTakeIsRefused)
{
    // canChoose is handed in as a plain answer about the system, so the refusal can be tested on
    // any machine.
    struct Row {
        const char *name;
        std::vector<std::string> arguments;
        bool canChoose;
        bool refused;
    };
    // It takes both a source given and a system that cannot choose one to be refused. The row with
    // --help has both and still passes, because its outcome opens no window and so sends no echo.
    const std::vector<Row> rows{
        {"XP, a source", {"--source", "10.0.0.5", "host"}, false, true},
        {"XP, -S", {"-S", "10.0.0.5", "host"}, false, true},
        {"XP, no source", {"--size", "100", "host"}, false, false},
        {"Vista, a source", {"--source", "10.0.0.5", "host"}, true, false},
        {"XP, help", {"--source", "10.0.0.5", "--help"}, false, false},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // The Windows short options are named because -S is unknown in the Linux set and its row
        // would end as a fault before the source was looked at.
        const CommandLine::Outcome o = CommandLine::Read(r.arguments, CommandLine::Telling::Box,
                                                         CommandLine::ShortOptions::Windows);
        const std::optional<CommandLine::Outcome> refused =
            CommandLine::SourceRefused(o, r.canChoose);
        // An ASSERT, since the checks below look into the refusal and need it to be there whenever
        // the row expects one.
        ASSERT_EQ(refused.has_value(), r.refused);
        if (!refused)
            continue;
        EXPECT_FALSE(refused->openWindow);
        // The same status as for a command line that cannot be read, given by its name here and as
        // the number 2 in the tests above.
        EXPECT_EQ(refused->exitStatus, CommandLine::kUsageError);
        // Compares the first line alone and leaves out what follows the newline. The option is
        // called --source in the row that typed -S too, so the wording does not depend on which of
        // the two was used.
        EXPECT_EQ(refused->error.substr(0, refused->error.find('\n')),
                  "quintarel-ping: --source '10.0.0.5': this system cannot send an echo from a "
                  "chosen address (Windows Vista and later can)");
    }
}

// Arguments turns what main receives into the list Read takes. The program's name is dropped, and
// the rest keeps its order and its empty words, which Read needs to be able to answer "the host is
// empty".
TEST(CommandLine, ArgumentsSkipTheProgramName)
{
    // Laid out as main gets it, with a null pointer after the last word. The count of 4 takes in
    // the program's name and leaves out that pointer.
    const char *argv[] = {"quintarel-ping", "127.0.0.1", "", "--x", nullptr};
    EXPECT_EQ(CommandLine::Arguments(4, argv), (Arguments{"127.0.0.1", "", "--x"}));
    // The count decides and not the contents: argv still holds three more words here, and none of
    // them may be read.
    EXPECT_EQ(CommandLine::Arguments(1, argv), Arguments{});
    // A program can be started without even its own name. There is then nothing to skip, and the
    // list must come out empty, not be sized from 0 - 1.
    EXPECT_EQ(CommandLine::Arguments(0, argv), Arguments{});
}

} // namespace
