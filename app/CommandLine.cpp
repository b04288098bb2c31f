/*
 * Turns the program's arguments into one Outcome: open the window with a host, a log path and a
 * probe, or end with a text and an exit status. Read walks the arguments once and handles the log,
 * help, version and host itself; it passes the remaining dash options to a ProbeReader, whose Find
 * names the option and whose Take checks and stores its value. Nothing here prints or opens a
 * file, so the caller acts on the Outcome. Merged then lays the fields that were given over the
 * settings file's probe.
 */
#include "app/CommandLine.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <utility>

namespace CommandLine {

namespace {

constexpr char kProgram[] = "quintarel-ping";

// The second line of every complaint.
std::string Hint()
{
    return std::string("Usage: ") + kProgram + " [OPTION]... [HOST]; '" + kProgram +
           " --help' tells more.\n";
}

// An argument as a complaint names it: one line whatever it holds, so control characters are
// shown as \xNN.
std::string Quoted(const std::string &argument)
{
    std::string text = "'";
    // The loop variable is unsigned so that UTF-8 bytes from 0x80 up compare as large values and
    // pass through; as a signed char they would be negative, fall below 0x20 and be escaped.
    for (unsigned char c : argument) {
        if (c < 0x20 || c == 0x7F) {
            // Room for the backslash, the x, two hex digits and the closing null: a tab becomes
            // \x09.
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        } else {
            text += char(c);
        }
    }
    return text + "'";
}

// openWindow keeps its default of false, so a caller that returns this ends the program with
// status 2 instead of showing the window.
Outcome Complaint(const std::string &what)
{
    Outcome o;
    o.error = std::string(kProgram) + ": " + what + "\n" + Hint();
    o.exitStatus = kUsageError;
    return o;
}

// An answer that is not a fault: the status stays 0 and openWindow stays false, so the text is
// told and the program ends.
Outcome Told(std::string text)
{
    Outcome o;
    o.output = std::move(text);
    return o;
}

// The probe's fields as the options name them.
enum class Field { Timeout, Interval, Size, Ttl, DontFragment, Count, Source };

// How an option reads its value.
enum class Kind {
    Time,      // milliseconds, or a number with ms or s
    Seconds,   // seconds, a fraction allowed (iputils' -W and -i)
    Millis,    // milliseconds only (Windows' -w)
    Whole,     // a whole number
    Flag,      // no value
    Mtu,       // iputils' -M: only "do"
    Address,   // an address's text
    Interface, // iputils' -I: an address's text; an interface name is told
};

// Ties one spelling to the field it sets and to the way its value is read. The same field can
// appear in several tables with different kinds: -W takes seconds where -w takes milliseconds.
struct Option {
    const char *name;
    Field field;
    Kind kind;
};

constexpr Option kLongOptions[] = {
    {"--timeout", Field::Timeout, Kind::Time},
    {"--interval", Field::Interval, Kind::Time},
    {"--size", Field::Size, Kind::Whole},
    {"--ttl", Field::Ttl, Kind::Whole},
    {"--dont-fragment", Field::DontFragment, Kind::Flag},
    {"--count", Field::Count, Kind::Whole},
    {"--source", Field::Source, Kind::Address},
};
// Each name here must be exactly two characters, since Find compares the first two and takes
// whatever follows as the value.
constexpr Option kLinuxOptions[] = {
    {"-W", Field::Timeout, Kind::Seconds},  {"-i", Field::Interval, Kind::Seconds},
    {"-s", Field::Size, Kind::Whole},       {"-t", Field::Ttl, Kind::Whole},
    {"-M", Field::DontFragment, Kind::Mtu}, {"-c", Field::Count, Kind::Whole},
    {"-I", Field::Source, Kind::Interface},
};
// -i means the TTL here but the interval in the Linux table, so the two tables must never be
// searched together. The interval has no short form in this one.
constexpr Option kWindowsOptions[] = {
    {"-w", Field::Timeout, Kind::Millis}, {"-l", Field::Size, Kind::Whole},
    {"-i", Field::Ttl, Kind::Whole},      {"-f", Field::DontFragment, Kind::Flag},
    {"-n", Field::Count, Kind::Whole},    {"-S", Field::Source, Kind::Address},
};

// Both bounds are inclusive and in the unit the probe stores, milliseconds for times. The text is
// what complaints show, so it must be changed together with the bounds.
struct Range {
    std::int64_t low, high;
    const char *text;
};

Range RangeOf(Field field)
{
    switch (field) {
    case Field::Timeout: return {Probe::kMinTimeoutMs, Probe::kMaxTimeoutMs, "1 ms to 60 s"};
    case Field::Interval: return {Probe::kMinIntervalMs, Probe::kMaxIntervalMs, "100 ms to 1 h"};
    case Field::Size:
        // The larger family's bound; the address's family is checked where it is known.
        return {0, Probe::MaxSizeFor(true), "0 to 65500 bytes, 65527 over IPv6"};
    case Field::Ttl: return {Probe::kMinTtl, Probe::kMaxTtl, "1 to 255"};
    case Field::Count: return {1, Probe::kMaxCount, "1 to 2147483647"};
    case Field::DontFragment:
    case Field::Source: break;
    }
    return {0, 0, "an address of this machine"};
}

// Junk and NotWhole are kept apart so that Take can tell "abc" (not a number) from a well-formed
// time such as 1.5 ms that does not come to whole milliseconds.
enum class Reading { Number, Junk, NotWhole };

// A decimal number, a fraction only where `fraction`, moved `shift` places to the left (3 for
// seconds to milliseconds); NotWhole when what is left after the point is not all zeros. Far
// too large a number saturates, to be told as out of range.
Reading ReadNumber(std::string_view text, int shift, bool fraction, std::int64_t &value)
{
    // Far past every range, and far enough from the type's limit that ten times it still fits.
    constexpr std::int64_t kCap = 1'000'000'000'000'000LL / 1000;
    // Once the value reaches the cap of 10^12, each further digit leaves it there, so a number of
    // any length ends as a large value without overflow.
    const auto push = [&](char digit) { value = std::min(kCap, value * 10 + (digit - '0')); };
    // The value is overwritten even when the text turns out to be junk, so callers may use it only
    // after Reading::Number.
    value = 0;
    std::size_t i = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        push(text[i]);
        digits = true;
    }
    int places = 0;
    bool whole = true;
    // Digits are needed after the point but not before it: ".5" is read, "5." and "." are junk.
    // Where no fraction is allowed even "5.0" is junk.
    if (i < text.size() && text[i] == '.') {
        if (!fraction)
            return Reading::Junk;
        bool after = false;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            after = true;
            // The first `shift` decimals become part of the number and later ones may only be
            // zeros. With a shift of 3, "0.2500" gives 250, while "0.2505" clears `whole` because
            // half a millisecond is left over.
            if (places < shift) {
                push(text[i]);
                ++places;
            } else if (text[i] != '0') {
                whole = false;
            }
        }
        if (!after)
            return Reading::Junk;
        digits = true;
    }
    // Catches empty text, signs, spaces and trailing letters: "-5" stops at its first character
    // with no digit read, and "5x" stops before its end.
    if (!digits || i != text.size())
        return Reading::Junk;
    // Fills the decimals that were not typed: with a shift of 3, "1.5" has pushed 15 and used one
    // place, so two zeros make it 1500.
    for (; places < shift; ++places)
        push('0');
    return whole ? Reading::Number : Reading::NotWhole;
}

// What a probe option has read so far: the probe, which fields were given and as what.
class ProbeReader
{
public:
    explicit ProbeReader(ShortOptions shorts) : shorts_(shorts) {}

    // The option `a` names, if it is one of the probe's: its value is the rest of `a` after
    // "=" (long options), the rest after the letter (iputils' short options), else the next
    // argument.
    const Option *Find(const std::string &a, std::optional<std::string> &attached) const
    {
        // No value and an empty value differ: "--size" leaves this unset, so Read takes the next
        // argument, while "--size=" attaches an empty text that Take then refuses as not a number.
        attached.reset();
        for (const Option &o : kLongOptions) {
            const std::size_t n = std::char_traits<char>::length(o.name);
            if (a == o.name)
                return &o;
            // The length test guards a[n], and requiring '=' right after the name keeps
            // "--sizes=4" from being taken for --size.
            if (a.size() > n && a.compare(0, n, o.name) == 0 && a[n] == '=') {
                attached = a.substr(n + 1);
                return &o;
            }
        }
        if (shorts_ == ShortOptions::Linux) {
            for (const Option &o : kLinuxOptions) {
                // Only the first two characters count, so "-c5" is -c with 5. It also means
                // "-count" is -c with the value "ount", which is then refused as not a whole
                // number rather than as an unknown option.
                if (a.compare(0, 2, o.name) != 0)
                    continue;
                if (a.size() > 2)
                    attached = a.substr(2);
                return &o;
            }
        } else {
            // These match only as a whole argument: "-n5" finds nothing here and ends as an
            // unknown option.
            for (const Option &o : kWindowsOptions)
                if (a == o.name)
                    return &o;
        }
        return nullptr;
    }

    // Reads option `o` as typed (`typed`) with `value` (none: it had none); an empty text, or
    // the complaint.
    std::string Take(const Option &o, const std::string &typed,
                     const std::optional<std::string> &value)
    {
        const int f = int(o.field);
        // Rebuilt as option, space, value for a later complaint about a duplicate, so "--size=40"
        // is remembered as "--size 40".
        std::string given = typed;
        if (value && o.kind != Kind::Flag)
            given.append(" ").append(*value);
        // Duplicates are found by field, not by spelling: "-c 5" followed by "--count 6" is
        // refused as a second --count '6' after '-c 5'. This comes before the value is checked, so
        // a bad second value is told as a duplicate too.
        if (!first_[f].empty()) {
            std::string second = "a second ";
            second.append(typed);
            if (value)
                second.append(" ").append(Quoted(*value));
            return second.append(" after ").append(Quoted(first_[f])).append(" (each option once)");
        }
        // Read never takes the next argument for a flag, so a value can be here only if it was
        // attached, as in "--dont-fragment=yes".
        if (o.kind == Kind::Flag) {
            if (value)
                return typed + " takes no value";
            return Given(o.field, given, true, 0, {});
        }
        if (!value)
            return typed + " needs a value (" + RangeOf(o.field).text + ")";
        const std::string &v = *value;
        // The kinds that are not numbers return from inside this switch; the others fall out
        // through default to the number reading below.
        switch (o.kind) {
        case Kind::Mtu:
            if (v != "do")
                return typed + " " + Quoted(v) +
                       " is not taken: only -M do (never fragment, as --dont-fragment) is";
            return Given(o.field, given, true, 0, {});
        case Kind::Interface:
            if (!Probe::IsAddressText(v))
                return typed + " " + Quoted(v) +
                       ": an interface name cannot be used here; give its address (-I ADDR or "
                       "--source ADDR)";
            return Given(o.field, given, false, 0, v);
        case Kind::Address:
            if (!Probe::IsAddressText(v))
                return typed + " " + Quoted(v) + " is not an IPv4 or IPv6 address";
            return Given(o.field, given, false, 0, v);
        default: break;
        }
        std::string_view number = v;
        int shift = 0;
        // Fractions are let through even for plain milliseconds, so "200.0" is read as 200 and
        // "200.5" gets the complaint about whole milliseconds instead of being called junk.
        bool fraction = true;
        const char *what = "a time (milliseconds, or a number with ms or s)";
        if (o.kind == Kind::Time) {
            // "ms" has to be tried first because it also ends in "s": otherwise "200ms" would lose
            // only its last letter and "200m" would be junk. "1.5s" keeps 1.5 and a shift of 3,
            // giving 1500.
            if (number.ends_with("ms")) {
                number.remove_suffix(2);
            } else if (number.ends_with("s")) {
                number.remove_suffix(1);
                shift = 3;
            }
        } else if (o.kind == Kind::Seconds) {
            shift = 3;
            what = "a number of seconds";
        } else if (o.kind == Kind::Millis) {
            what = "a number of milliseconds";
        } else {
            fraction = false;
            what = "a whole number";
        }
        const Range range = RangeOf(o.field);
        std::int64_t n = 0;
        switch (ReadNumber(number, shift, fraction, n)) {
        case Reading::Junk:
            return typed + " " + Quoted(v) + " is not " + what + " (" + range.text + ")";
        case Reading::NotWhole:
            return typed + " " + Quoted(v) + " is not a whole number of milliseconds (" +
                   range.text + ")";
        case Reading::Number: break;
        }
        // The value is shown without Quoted because by now it is known to hold only digits, a
        // point and a unit. This test must stay ahead of Given, which narrows the number to int
        // for most fields.
        if (n < range.low || n > range.high)
            return typed + " " + v + " is out of range (" + range.text + ")";
        return Given(o.field, given, false, n, {});
    }

    // Fields that were not given keep Probe's defaults. The set tells a value that was typed from
    // a default that happens to be equal, which comparing values could not do.
    Probe probe;
    ProbeSet set;

private:
    // Stores an accepted value and returns the empty text that means success, so Take can end with
    // it. Of `on`, `n` and `text` only the one that suits the field is read; callers pass fillers
    // for the others.
    std::string Given(Field field, const std::string &given, bool on, std::int64_t n,
                      const std::string &text)
    {
        first_[int(field)] = given;
        switch (field) {
        case Field::Timeout:
            probe.timeoutMs = int(n);
            set.timeoutMs = true;
            break;
        case Field::Interval:
            probe.intervalMs = int(n);
            set.intervalMs = true;
            break;
        case Field::Size:
            probe.size = int(n);
            set.size = true;
            break;
        case Field::Ttl:
            probe.ttl = int(n);
            set.ttl = true;
            break;
        case Field::DontFragment:
            probe.dontFragment = on;
            set.dontFragment = true;
            break;
        case Field::Count:
            probe.count = n;
            set.count = true;
            break;
        case Field::Source:
            probe.source = text;
            set.source = true;
            break;
        }
        return {};
    }

    ShortOptions shorts_;
    // Indexed by Field's numeric value, so the length must match its seven enumerators; adding a
    // field means enlarging this.
    std::string first_[7]; // each field's option as first given, empty until then
};

} // namespace

namespace {

// The probe's options as the help lists them: the long form, each platform's short one, and
// what it does (briefly for a box, with its range for a console).
struct HelpRow {
    const char *name, *linux, *windows, *brief, *console;
};
// These rows are separate from the option tables that Find searches, so a new or renamed option
// has to be changed in both. An empty cell means the platform has no short form.
constexpr HelpRow kHelpRows[] = {
    {"--timeout MS", "-W SECONDS", "-w MS", "the time-out", "how long an echo waits: 1 ms to 60 s"},
    {"--interval MS", "-i SECONDS", "", "the interval", "time between echoes: 100 ms to 1 h"},
    {"--size BYTES", "-s BYTES", "-l BYTES", "payload size",
     "payload bytes: 0 to 65500 (65527 over IPv6)"},
    {"--ttl N", "-t N", "-i N", "TTL or hop limit", "IPv4 TTL or IPv6 hop limit: 1 to 255"},
    {"--dont-fragment", "-M do", "-f", "never fragment",
     "never fragment; a router's \"too big\" answers"},
    {"--count N", "-c N", "-n N", "stop after N echoes", "stop after N echoes: 1 to 2147483647"},
    {"--source ADDR", "-I ADDR", "-S ADDR", "send from ADDR",
     "send from ADDR, an address of this machine"},
};

std::string Padded(std::string text, std::size_t width)
{
    // The max matters because resize would otherwise cut text longer than its column. An empty
    // short form still becomes a full column of spaces, so the descriptions line up.
    text.resize(std::max(width, text.size()), ' ');
    return text;
}

} // namespace

// The two parameters act independently: `telling` picks the layout, and `shorts` picks which short
// forms are listed and whether the note on -t or the one on SECONDS appears.
std::string HelpText(Telling telling, ShortOptions shorts)
{
    const bool windows = shorts == ShortOptions::Windows;
    if (telling == Telling::Box) {
        std::string options;
        for (const HelpRow &row : kHelpRows) {
            const std::string other = windows ? row.windows : row.linux;
            options += std::string(row.name) + (other.empty() ? "" : ", " + other) + ": " +
                       row.brief + "\n";
        }
        return std::string("Usage: ") + kProgram +
               " [OPTION]... [HOST]\n"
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
               "-- HOST: for a host that starts with '-'\n" +
               options +
               "\n"
               "The options set each echo; without them it is the window's own: 9 bytes every "
               "750 ms, waiting 255 ms, with the system's TTL. MS is milliseconds, or a number "
               "with ms or s (200ms, 1.5s) that gives whole milliseconds" +
               (windows ? "" : "; SECONDS may have a fraction (-i 0.2)") +
               ". The time-out is 1 ms to 60 s, the interval 100 ms to 1 h, the size 0 to "
               "65500 bytes (65527 over IPv6), the TTL 1 to 255 and the count 1 to "
               "2147483647; ADDR is an address of this machine." +
               (windows ? " -t is not taken: --count N stops after N echoes." : "") +
               "\n"
               "\n"
               "Exit status: 0 when the window is closed or after the help and the version, 2 "
               "for a command line it cannot read. README.txt, which comes with the program, "
               "tells more.\n";
    }
    std::string options;
    for (const HelpRow &row : kHelpRows)
        options += "  " + Padded(row.name, 18) + Padded(windows ? row.windows : row.linux, 12) +
                   row.console + "\n";
    return std::string("Usage: ") + kProgram +
           " [OPTION]... [HOST]\n"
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
           "Each echo, as these options set it (without them, the window's own: 9 bytes\n"
           "every 750 ms, waiting 255 ms, with the system's TTL):\n" +
           options +
           "MS is milliseconds, or a number with ms or s (200ms, 1.5s) that gives whole\n" +
           (windows ? "milliseconds. -t is not taken: --count N stops after N echoes.\n"
                    : "milliseconds; SECONDS may have a fraction (-i 0.2).\n") +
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

// Stops at the first fault or answer and drops whatever was read before it. The host may stand
// before, between or after the options, and an empty list opens the window with no host and the
// default probe.
Outcome Read(const std::vector<std::string> &arguments, Telling telling, ShortOptions shorts)
{
    std::optional<std::string> host;
    std::optional<std::string> logPath;
    ProbeReader probe(shorts);
    // Once set, each option test below is skipped, so "-x", "--log", "/?" and even a second "--"
    // are taken as the host.
    bool optionsEnd = false;
    // Left to right: --help and --version answer at once, a fault before them is told instead.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string &a = arguments[i];
        if (!optionsEnd && (a == "--log" || a.rfind("--log=", 0) == 0)) {
            std::string path;
            if (a == "--log") {
                if (i + 1 == arguments.size())
                    return Complaint("--log needs a FILE");
                // The next argument is taken as it stands, so "--log --help" names a file called
                // --help and shows no help.
                path = arguments[++i];
            } else {
                // 6 is the length of "--log=". Nothing after it leaves an empty path, which the
                // next test refuses just as it does an empty separate argument.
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
        // Tested apart from the dash options because it starts with a slash; on a console it is
        // taken as a host.
        if (!optionsEnd && telling == Telling::Box && a == "/?")
            return Told(HelpText(telling, shorts));
        // A lone "-" also enters this branch and ends as an unknown option. An empty argument
        // skips it and is refused further down as an empty host.
        if (!optionsEnd && !a.empty() && a[0] == '-') {
            if (a == "-h" || a == "--help")
                return Told(HelpText(telling, shorts));
            if (a == "-v" || a == "--version")
                return Told(VersionText());
            // Without this, -t would be told as unknown, since the Windows table does not list it.
            // In Linux mode it goes on to Find as the TTL.
            if (shorts == ShortOptions::Windows && a == "-t")
                return Complaint("-t is not taken: the window pings until Stop; --count N (or "
                                 "-n N) stops after N echoes");
            std::optional<std::string> value;
            if (const Option *o = probe.Find(a, value)) {
                // The option without its attached value, for complaints and the duplicate record:
                // "--size=40" gives "--size", "-c5" gives "-c", and with nothing attached the
                // argument is used whole.
                const std::string typed = value && a[1] == '-' ? a.substr(0, a.find('='))
                                          : value              ? a.substr(0, 2)
                                                               : a;
                // The next argument is taken even if it starts with a dash, so "--count --help" is
                // told that '--help' is not a whole number. When there is none, the value stays
                // unset and Take says that one is needed.
                if (!value && o->kind != Kind::Flag && i + 1 < arguments.size())
                    value = arguments[++i];
                const std::string fault = probe.Take(*o, typed, value);
                if (!fault.empty())
                    return Complaint(fault);
                continue;
            }
            return Complaint("unknown option " + Quoted(a));
        }
        if (a.empty())
            return Complaint("the host is empty");
        if (host)
            return Complaint("a second host " + Quoted(a) + " after " + Quoted(*host) +
                             " (one host at a time)");
        host = a;
    }
    // Reached only when each argument was accepted, and the one place that sets openWindow to
    // true; output and error stay empty.
    Outcome o;
    o.openWindow = true;
    o.host = host;
    o.logPath = logPath;
    o.probe = probe.probe;
    o.set = probe.set;
    return o;
}

// Works on a copy, so the caller's settings keep the file's values. With a size of 100 and a TTL
// of 64 in the settings and only --size 32 given, the result has 32 and 64. A new Probe field
// needs its own line here, or the command line's value for it would be lost.
Probe Merged(const Probe &settings, const Probe &given, const ProbeSet &set)
{
    Probe p = settings;
    if (set.timeoutMs)
        p.timeoutMs = given.timeoutMs;
    if (set.intervalMs)
        p.intervalMs = given.intervalMs;
    if (set.size)
        p.size = given.size;
    if (set.ttl)
        p.ttl = given.ttl;
    if (set.dontFragment)
        p.dontFragment = given.dontFragment;
    if (set.count)
        p.count = given.count;
    if (set.source)
        p.source = given.source;
    return p;
}

// Gives callers outside this file the same prefix, usage line and status that Read's own
// complaints have.
Outcome LogComplaint(const std::string &error)
{
    return Complaint(error);
}

// The caller passes in what the system can do, so this stays free of network calls. An outcome
// that opens no window is left alone, as it already has its own text and status.
std::optional<Outcome> SourceRefused(const Outcome &outcome, bool canChooseSource)
{
    if (!outcome.openWindow || !outcome.set.source || canChooseSource)
        return std::nullopt;
    return Complaint("--source " + Quoted(outcome.probe.source) +
                     ": this system cannot send an echo from a chosen address (Windows Vista "
                     "and later can)");
}

std::vector<std::string> Arguments(int argc, const char *const *argv)
{
    std::vector<std::string> arguments;
    // Starting at 1 skips the program's name, and an argc of 0 or 1 gives an empty list. A null
    // entry becomes an empty text, because building a std::string from a null pointer is
    // undefined.
    for (int i = 1; i < argc; ++i)
        arguments.emplace_back(argv[i] ? argv[i] : "");
    return arguments;
}

} // namespace CommandLine
