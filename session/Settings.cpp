/*
 * Turns the settings file's text into a Settings value and back, and loads and saves it through
 * the platform's file functions. Parse cuts the text into lines and hands each to a Reader, which
 * remembers the current section, stores the values it accepts straight into the Settings and
 * writes a note for what it rejects or clamps. Since parsing starts from a default Settings, a
 * rejected value leaves the default, or an earlier line's value, in place. The Reader's End must
 * run after the last line, because the window's place is only put together there.
 */
#include "session/Settings.h"

#include "platform/files/settingsfile.h"
#include "session/HostWatch.h"
#include "session/TimeText.h"

#include <algorithm>
#include <string_view>

namespace {

// No line feed here, since Parse has already split the text at those; the carriage return is in
// the list so that lines ending in CR LF lose it.
constexpr char kSpaces[] = " \t\r\v\f";

// The result is a view into the caller's text, not a copy, so it lives only as long as that text.
// A line of nothing but blanks gives an empty view.
std::string_view Trim(std::string_view s)
{
    const std::size_t first = s.find_first_not_of(kSpaces);
    if (first == std::string_view::npos)
        return {};
    const std::size_t last = s.find_last_not_of(kSpaces);
    return s.substr(first, last - first + 1);
}

// Changes only A to Z, whatever the locale; bytes of UTF-8 characters pass through untouched.
std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return out;
}

// A whole decimal number, sign allowed, nothing else on the line; none otherwise.
std::optional<long long> Number(std::string_view s)
{
    // At most 18 digits can pass, and 999999999999999999 fits a long long, so the loop below
    // cannot overflow. A longer text counts as no number, even if it is mostly leading zeros.
    if (s.empty() || s.size() > 18)
        return std::nullopt;
    std::size_t i = s[0] == '-' || s[0] == '+' ? 1 : 0;
    // A sign with no digit after it is not a number.
    if (i == s.size())
        return std::nullopt;
    long long value = 0;
    for (std::size_t j = i; j < s.size(); ++j) {
        if (s[j] < '0' || s[j] > '9')
            return std::nullopt;
        value = value * 10 + (s[j] - '0');
    }
    return s[0] == '-' ? -value : value;
}

// A key, section or value as a note quotes it: short, in double quotes, every byte that is not
// printable ASCII written as \xNN and a quote or backslash after a backslash, so that nothing
// of the file's reaches a terminal as a control (an escape sequence, a C1 control, a bare
// byte of a broken character).
std::string Quoted(std::string_view value)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "\"";
    // The limit counts the bytes read, not the characters written: an escaped byte takes four
    // characters, so the quoted text can be longer than 40.
    for (const char c : value.substr(0, 40)) {
        // Where char is signed, a byte above 0x7e could be negative and index before the digit
        // table. As unsigned, 0xE9 gives the indexes 14 and 9 and is written \xe9.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte > 0x7e) {
            out += "\\x";
            out += digits[byte >> 4];
            out += digits[byte & 15];
        } else {
            out += c;
        }
    }
    if (value.size() > 40)
        out += "...";
    return out + "\"";
}

// The words a boolean is written in, either way.
std::optional<bool> Boolean(const std::string &lower)
{
    for (const char *yes : {"true", "yes", "on", "1"})
        if (lower == yes)
            return true;
    for (const char *no : {"false", "no", "off", "0"})
        if (lower == no)
            return false;
    return std::nullopt;
}

// A file of junk is told in a few lines, not one for each of its thousands.
constexpr std::size_t kMostNotes = 20;

// Reads one file, line by line, into the Settings and notes it was given by reference, so both
// must outlive it. Line must be called in file order, since a setting belongs to the last section
// header before it. A key given twice takes the last value that could be read.
class Reader
{
public:
    Reader(Settings &s, std::vector<std::string> &notes) : s_(s), notes_(notes) {}

    void Line(std::size_t number, std::string_view line)
    {
        line_ = number;
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#')
            return;
        if (line[0] == '[') {
            // A lone "[" ends here too, as its last character is the bracket itself; so the substr
            // below has at least two characters to work on.
            if (line.back() != ']') {
                Note("not a section or a setting, passed over");
                // The settings that follow must not land in the section before the broken header.
                // With no section they are each noted as unknown instead.
                section_.clear();
                return;
            }
            section_ = Lower(Trim(line.substr(1, line.size() - 2)));
            if (section_ != "notify" && section_ != "details" && section_ != "ping")
                Note("unknown section " + Quoted(section_) + ", passed over");
            return;
        }
        // The first equals sign divides key from value, and any later one belongs to the value.
        // Nothing strips a remark after a value, so "3 ; often" is not a whole number.
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            Note("not a section or a setting, passed over");
            return;
        }
        Setting(Lower(Trim(line.substr(0, equals))), Trim(line.substr(equals + 1)));
    }

    // Sets the window's place only when all four parts were read, so a place is never half
    // default. With left, top and width alone, detailsPlace stays unset and one note tells it,
    // without a line number because no single line is at fault.
    void End()
    {
        const int seen = int(std::count(placeSeen_, placeSeen_ + 4, true));
        if (seen == 4)
            s_.detailsPlace =
                Settings::Place{placeParts_[0], placeParts_[1], placeParts_[2], placeParts_[3]};
        else if (seen != 0)
            Told("the Details window's place needs left, top, width and height; passed over");
        // Goes straight to the list, past the limit that Told keeps: 25 notes become the first 20
        // and "5 more notes like these, not told".
        if (untold_ > 0)
            notes_.push_back(std::to_string(untold_) + " more notes like these, not told");
    }

private:
    void Note(const std::string &what) { Told("line " + std::to_string(line_) + ": " + what); }

    void Told(const std::string &note)
    {
        if (told_ < kMostNotes) {
            notes_.push_back(note);
            ++told_;
        } else {
            ++untold_;
        }
    }

    // A whole number from `low` to `high`: clamped when out of range, none when no number.
    std::optional<int> Whole(const std::string &key, std::string_view value, int low, int high)
    {
        const std::optional<long long> n = Number(value);
        if (!n) {
            Note(key + " = " + Quoted(value) + " is not a whole number, passed over");
            return std::nullopt;
        }
        // Compared as long long, before narrowing: 5000000000 would not survive a cast to int, but
        // here it is seen to be above the range and clamped.
        if (*n < low || *n > high) {
            const int clamped = static_cast<int>(std::clamp<long long>(*n, low, high));
            // The value can stand unquoted, since Number has let through only digits and a sign.
            Note(key + " = " + std::string(value) + " is out of range (" + std::to_string(low) +
                 " to " + std::to_string(high) + "): " + std::to_string(clamped));
            return clamped;
        }
        return static_cast<int>(*n);
    }

    void Setting(const std::string &key, std::string_view value)
    {
        if (section_ == "notify") {
            if (key == "enabled") {
                // A value that is no boolean still ends in the return below, so the key gets this
                // note and not a second one as an unknown setting.
                if (const std::optional<bool> on = Boolean(Lower(value)))
                    s_.notify = *on;
                else
                    Note("enabled = " + Quoted(value) +
                         " is none of true, false, yes, no, on, off, 1 and 0, passed over");
                return;
            }
            if (key == "down_after" || key == "up_after") {
                const std::optional<int> n =
                    Whole(key, value, HostWatch::kMinThreshold, HostWatch::kMaxThreshold);
                if (n)
                    (key == "down_after" ? s_.downAfter : s_.upAfter) = *n;
                return;
            }
        } else if (section_ == "details") {
            if (key == "span") {
                const std::string v = Lower(value);
                // Checked and stored in lower case, so "10MIN" is accepted and Write later puts
                // out "10min".
                if (Settings::KnownSpan(v))
                    s_.span = v;
                else
                    Note("span = " + Quoted(value) + " is none of " + TimeText::SpanNamesListed() +
                         ", passed over");
                return;
            }
            static const char *const place[] = {"left", "top", "width", "height"};
            for (int i = 0; i < 4; ++i) {
                if (key != place[i])
                    continue;
                // Left and top may be negative, down to -kMaxPlace; width and height start at
                // kMinPlaceSize, so a width of 50 becomes 100. A clamped part still counts as
                // seen.
                const bool size = i >= 2;
                const std::optional<int> n =
                    Whole(key, value, size ? Settings::kMinPlaceSize : -Settings::kMaxPlace,
                          Settings::kMaxPlace);
                if (n) {
                    placeParts_[i] = *n;
                    placeSeen_[i] = true;
                }
                return;
            }
        } else if (section_ == "ping") {
            if (PingSetting(key, value))
                return;
        } else if (!section_.empty()) {
            return; // an unknown section's keys: told once, with the section
        }
        // Reached by an unknown key of a known section and by any key that stands under no
        // section.
        Note("unknown setting " + Quoted(key) + (section_.empty() ? "" : " in [" + section_ + "]") +
             ", passed over");
    }

    // A key of [ping]: false for one it does not know.
    bool PingSetting(const std::string &key, std::string_view value)
    {
        Probe &p = s_.probe;
        const struct {
            const char *key;
            int low, high;
            int *field;
        } numbers[] = {
            {"timeout_ms", Probe::kMinTimeoutMs, Probe::kMaxTimeoutMs, &p.timeoutMs},
            {"interval_ms", Probe::kMinIntervalMs, Probe::kMaxIntervalMs, &p.intervalMs},
            {"size", 0, Probe::MaxSizeFor(true), &p.size},
        };
        // True means the key was recognized, even if its value was rejected; the field then keeps
        // what it had. False makes Setting note the key as unknown.
        for (const auto &n : numbers) {
            if (key != n.key)
                continue;
            if (const std::optional<int> v = Whole(key, value, n.low, n.high))
                *n.field = *v;
            return true;
        }
        if (key == "ttl") {
            if (const std::optional<int> v = Whole(key, value, Probe::kMinTtl, Probe::kMaxTtl))
                p.ttl = *v;
            return true;
        }
        if (key == "dont_fragment") {
            if (const std::optional<bool> on = Boolean(Lower(value)))
                p.dontFragment = *on;
            else
                Note("dont_fragment = " + Quoted(value) +
                     " is none of true, false, yes, no, on, off, 1 and 0, passed over");
            return true;
        }
        if (key == "source") {
            // An empty source is accepted without a note and clears one set by an earlier line.
            const std::string text(value);
            if (text.empty() || Probe::IsAddressText(text))
                p.source = text;
            else
                Note("source = " + Quoted(value) + " is not an IPv4 or IPv6 address, passed over");
            return true;
        }
        return false;
    }

    Settings &s_;
    std::vector<std::string> &notes_;
    std::size_t line_ = 0;
    std::string section_;
    int placeParts_[4] = {};
    bool placeSeen_[4] = {};
    std::size_t told_ = 0, untold_ = 0;
};

} // namespace

bool Settings::KnownSpan(const std::string &span)
{
    return TimeText::SpanIndex(span).has_value();
}

Settings Settings::Parse(const std::string &text, std::vector<std::string> &notes)
{
    Settings s;
    std::string_view rest(text);
    if (rest.substr(0, 3) == "\xEF\xBB\xBF")
        rest.remove_prefix(3); // a byte-order mark an editor may have put
    Reader reader(s, notes);
    for (std::size_t number = 1; !rest.empty(); ++number) {
        // On a last line without a line feed, `end` is npos and substr takes all that is left; the
        // check below then leaves the loop.
        const std::size_t end = rest.find('\n');
        reader.Line(number, rest.substr(0, end));
        if (end == std::string_view::npos)
            break;
        rest.remove_prefix(end + 1);
    }
    reader.End();
    return s;
}

std::string Settings::Write() const
{
    std::string out = "[notify]\n";
    out += std::string("enabled = ") + (notify ? "true" : "false") + "\n";
    out += "down_after = " + std::to_string(downAfter) + "\n";
    out += "up_after = " + std::to_string(upAfter) + "\n";
    out += "\n[details]\n";
    out += "span = " + span + "\n";
    if (detailsPlace) {
        out += "left = " + std::to_string(detailsPlace->left) + "\n";
        out += "top = " + std::to_string(detailsPlace->top) + "\n";
        out += "width = " + std::to_string(detailsPlace->width) + "\n";
        out += "height = " + std::to_string(detailsPlace->height) + "\n";
    }
    // Only what differs from the window's own rhythm: what a user never set stays unset.
    const Probe defaults;
    // Gathered apart from `out` so that the [ping] header is written only if at least one line
    // follows it.
    std::string ping;
    if (probe.timeoutMs != defaults.timeoutMs)
        ping += "timeout_ms = " + std::to_string(probe.timeoutMs) + "\n";
    if (probe.intervalMs != defaults.intervalMs)
        ping += "interval_ms = " + std::to_string(probe.intervalMs) + "\n";
    if (probe.size != defaults.size)
        ping += "size = " + std::to_string(probe.size) + "\n";
    if (probe.ttl)
        ping += "ttl = " + std::to_string(*probe.ttl) + "\n";
    if (probe.dontFragment)
        ping += "dont_fragment = true\n";
    if (!probe.source.empty())
        ping += "source = " + probe.source + "\n";
    if (!ping.empty())
        out += "\n[ping]\n" + ping;
    return out;
}

Settings Settings::Load(std::vector<std::string> &notes)
{
    std::string reason;
    const std::string path = win32::SettingsPath(reason);
    if (path.empty()) {
        notes.push_back("no place for the settings file (" + reason + "); the defaults are used");
        return Settings();
    }
    std::string bytes;
    bool missing = false;
    if (!win32::ReadSettings(path, bytes, missing, reason)) {
        // A file that is not there yet is no failure worth a note; both cases give the defaults.
        if (!missing)
            notes.push_back("the settings file " + path + " could not be read (" + reason +
                            "); the defaults are used");
        return Settings();
    }
    // Parsed into a list of its own so that the path can be put before each note, without touching
    // notes the caller already had.
    std::vector<std::string> own;
    const Settings s = Parse(bytes, own);
    for (const std::string &note : own)
        notes.push_back(path + ", " + note);
    return s;
}

bool Settings::Save(std::string &reason) const
{
    const std::string path = win32::SettingsPath(reason);
    if (path.empty())
        return false;
    // WriteSettings gives only the cause, so the path is added here. A failure to find the path
    // returns above with the reason as SettingsPath gave it.
    if (!win32::WriteSettings(path, Write(), reason)) {
        reason = path + ": " + reason;
        return false;
    }
    return true;
}

std::string Settings::SaveFailureMessage(const std::string &reason)
{
    return "The settings could not be saved: " + reason +
           ". The changes hold until the program ends.";
}
