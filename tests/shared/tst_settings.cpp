// The settings file: what each text reads as and what it is told about, the file written whole
// and read back, and every fault of the file giving the defaults without a failure: missing,
// empty, garbage, out of range, a folder in the file's place, no permission.
#include "platform/files/savefile.h"
#include "platform/files/settingsfile.h"
#include "session/Settings.h"
#include "tests/support/shared.h"

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Value-initialised Settings, the yardstick for text that sets nothing. The rows below pin its
// values: notify off, downAfter 3, upAfter 2, span 10min and no place for the Details window.
Settings Defaults()
{
    return Settings();
}

// The probe is left at its default, so whole-object comparisons with this result also demand an
// untouched [ping]. The default span has to equal the one Settings starts with, because rows that
// never mention span are compared against it.
Settings With(bool notify, int down, int up, std::string span = "10min",
              std::optional<Settings::Place> place = std::nullopt)
{
    Settings s;
    s.notify = notify;
    s.downAfter = down;
    s.upAfter = up;
    s.span = std::move(span);
    s.detailsPlace = place;
    return s;
}

// One text and what Parse must make of it. The notes are compared whole and in order, so a changed
// word, an extra note or a different order fails the row.
struct ParseRow {
    std::string name;
    std::string text;
    Settings expected;
    std::vector<std::string> notes;
};

// Parse is run on plain strings here, with no file involved. A faulty line costs only itself: the
// lines around it still take effect, and a later valid value for the same key replaces an earlier
// one.
TEST(Settings, TextsReadAsTheyShould)
{
    // The garbage row gives its length, 34, because the text holds NUL bytes at which a plain
    // literal would be cut short. Literals are split after \x7f and \x9b because a following E or
    // 1 would be read as another hex digit. In that row "[notify" lacks its bracket and opens no
    // section, so the "enabled" after it is told as unknown with no section named. In the
    // out-of-range row width is first clamped from 5 to 100, then dropped with the whole place,
    // since left, top and height are absent.
    const std::vector<ParseRow> rows{
        {"empty", "", Defaults(), {}},
        {"every key",
         "[notify]\nenabled = true\ndown_after = 5\nup_after = 4\n[details]\nspan = 1h\n"
         "left = -20\ntop = 30\nwidth = 640\nheight = 480\n",
         With(true, 5, 4, "1h", Settings::Place{-20, 30, 640, 480}),
         {}},
        {"as an editor leaves it: a byte-order mark, CRLF, blanks, comments, capitals",
         "\xEF\xBB\xBF; preset by the administrator\r\n[Notify]\r\n  Enabled=TRUE  \r\n# none "
         "here\r\n\r\nDOWN_AFTER\t= 7\r\n",
         With(true, 7, 2),
         {}},
        {"out of range: clamped and told",
         "[notify]\ndown_after = 0\nup_after = 500\n[details]\nwidth = 5\n",
         With(false, 1, 99),
         {"line 2: down_after = 0 is out of range (1 to 99): 1",
          "line 3: up_after = 500 is out of range (1 to 99): 99",
          "line 5: width = 5 is out of range (100 to 100000): 100",
          "the Details window's place needs left, top, width and height; passed over"}},
        {"values that are no values",
         "[notify]\nenabled = maybe\ndown_after = three\nup_after = 2.5\n[details]\nspan = "
         "forever\n",
         Defaults(),
         {"line 2: enabled = \"maybe\" is none of true, false, yes, no, on, off, 1 and 0, "
          "passed over",
          "line 3: down_after = \"three\" is not a whole number, passed over",
          "line 4: up_after = \"2.5\" is not a whole number, passed over",
          "line 6: span = \"forever\" is none of 1min, 10min, 1h and session, passed over"}},
        {"garbage",
         std::string("\x7f"
                     "ELF\x02\x01\x01\0\0\0\n[notify\nenabled = true\n",
                     34),
         Defaults(),
         {"line 1: not a section or a setting, passed over",
          "line 2: not a section or a setting, passed over",
          "line 3: unknown setting \"enabled\", passed over"}},
        {"unknown keys and sections",
         "colour = red\n[notify]\nsound = on\nup_after = 3\n[window]\nleft = 1\n",
         With(false, 3, 3),
         {"line 1: unknown setting \"colour\", passed over",
          "line 3: unknown setting \"sound\" in [notify], passed over",
          "line 5: unknown section \"window\", passed over"}},
        {"booleans in every word they are written in",
         "[notify]\nenabled = Yes\n",
         With(true, 3, 2),
         {}},
        {"no", "[notify]\nenabled = no\n", Defaults(), {}},
        {"on", "[notify]\nenabled = ON\n", With(true, 3, 2), {}},
        {"off, after on", "[notify]\nenabled = on\nenabled = off\n", Defaults(), {}},
        {"1", "[notify]\nenabled = 1\n", With(true, 3, 2), {}},
        {"0, after true", "[notify]\nenabled = true\nenabled = 0\n", Defaults(), {}},
        {"a boolean's near miss",
         "[notify]\nenabled = y\nenabled = 2\n",
         Defaults(),
         {"line 2: enabled = \"y\" is none of true, false, yes, no, on, off, 1 and 0, passed over",
          "line 3: enabled = \"2\" is none of true, false, yes, no, on, off, 1 and 0, passed "
          "over"}},
        {"what the file says reaches no terminal as a control",
         "\x1b]0;owned\x07 = 1\n[\x1b[2J\x9b"
         "1m\\\"]\n[notify]\nenabled = \xc2\x9b\x7f\n",
         Defaults(),
         {"line 1: unknown setting \"\\x1b]0;owned\\x07\", passed over",
          "line 2: unknown section \"\\x1b[2j\\x9b1m\\\\\\\"\", passed over",
          "line 4: enabled = \"\\xc2\\x9b\\x7f\" is none of true, false, yes, no, on, off, 1 and "
          "0, "
          "passed over"}},
        {"a number too long to be one",
         "[notify]\ndown_after = 99999999999999999999999\n",
         Defaults(),
         {"line 2: down_after = \"99999999999999999999999\" is not a whole number, passed over"}},
    };
    // The fields are compared one by one so that a failure names the field. The probe is compared
    // too: no row here has a [ping] section, so it must stay at its default throughout.
    for (const ParseRow &r : rows) {
        SCOPED_TRACE(r.name);
        // Declared inside the loop, so one row's notes cannot reach the next whatever Parse does
        // with a vector that already holds some.
        std::vector<std::string> notes;
        const Settings s = Settings::Parse(r.text, notes);
        EXPECT_EQ(s.notify, r.expected.notify);
        EXPECT_EQ(s.downAfter, r.expected.downAfter);
        EXPECT_EQ(s.upAfter, r.expected.upAfter);
        EXPECT_EQ(s.span, r.expected.span);
        EXPECT_EQ(s.detailsPlace, r.expected.detailsPlace);
        EXPECT_EQ(s.probe, r.expected.probe);
        EXPECT_EQ(notes, r.notes);
    }
}

// A probe with the fields a row changes.
struct Asked : Probe {
    // Each setter assigns, then uses the comma operator to return the object itself, so calls
    // chain: Asked().Timeout(1).Size(0). The result is copied into a plain Probe field of a row;
    // that keeps only the base part, and nothing is lost as long as this struct adds no fields of
    // its own.
    Asked &Timeout(int ms) { return timeoutMs = ms, *this; }
    Asked &Interval(int ms) { return intervalMs = ms, *this; }
    Asked &Size(int bytes) { return size = bytes, *this; }
    Asked &Ttl(int n) { return ttl = n, *this; }
    Asked &DontFragment(bool on = true) { return dontFragment = on, *this; }
    Asked &Source(std::string text) { return source = std::move(text), *this; }
};

// [ping]: each key's edges, clamped beyond them and told; what is no value passed over and
// told; the rest of the file as it was.
TEST(Settings, PingSectionReadsAsItShould)
{
    // Only the probe is expected here; the loop checks separately that the other settings stay at
    // their defaults.
    struct Row {
        std::string name;
        std::string text;
        Probe expected;
        std::vector<std::string> notes;
    };
    const std::vector<Row> rows{
        {"every key",
         "[ping]\ntimeout_ms = 1000\ninterval_ms = 500\nsize = 1400\nttl = 64\n"
         "dont_fragment = yes\nsource = 127.0.0.2\n",
         Asked().Timeout(1000).Interval(500).Size(1400).Ttl(64).DontFragment().Source("127.0.0.2"),
         {}},
        {"as an editor leaves it",
         "[ PING ]\r\n  TTL\t= 3 \r\nSource=::1\r\n",
         Asked().Ttl(3).Source("::1"),
         {}},
        {"the least of each",
         "[ping]\ntimeout_ms = 1\ninterval_ms = 100\nsize = 0\nttl = 1\n",
         Asked().Timeout(1).Interval(100).Size(0).Ttl(1),
         {}},
        {"the most of each",
         "[ping]\ntimeout_ms = 60000\ninterval_ms = 3600000\nsize = 65527\nttl = 255\n",
         Asked().Timeout(60000).Interval(3600000).Size(65527).Ttl(255),
         {}},
        {"below the least: clamped and told",
         "[ping]\ntimeout_ms = 0\ninterval_ms = 99\nsize = -1\nttl = 0\n",
         Asked().Timeout(1).Interval(100).Size(0).Ttl(1),
         {"line 2: timeout_ms = 0 is out of range (1 to 60000): 1",
          "line 3: interval_ms = 99 is out of range (100 to 3600000): 100",
          "line 4: size = -1 is out of range (0 to 65527): 0",
          "line 5: ttl = 0 is out of range (1 to 255): 1"}},
        {"beyond the most: clamped and told",
         "[ping]\ntimeout_ms = 60001\ninterval_ms = 3600001\nsize = 65528\nttl = 256\n",
         Asked().Timeout(60000).Interval(3600000).Size(65527).Ttl(255),
         {"line 2: timeout_ms = 60001 is out of range (1 to 60000): 60000",
          "line 3: interval_ms = 3600001 is out of range (100 to 3600000): 3600000",
          "line 4: size = 65528 is out of range (0 to 65527): 65527",
          "line 5: ttl = 256 is out of range (1 to 255): 255"}},
        {"no values: the defaults, told",
         "[ping]\ntimeout_ms = abc\ninterval_ms = 1e3\nsize = 10x\nttl =\n"
         "dont_fragment = maybe\nsource = eth0\ntimeout_ms = 1.5s\n",
         Probe{},
         {"line 2: timeout_ms = \"abc\" is not a whole number, passed over",
          "line 3: interval_ms = \"1e3\" is not a whole number, passed over",
          "line 4: size = \"10x\" is not a whole number, passed over",
          "line 5: ttl = \"\" is not a whole number, passed over",
          "line 6: dont_fragment = \"maybe\" is none of true, false, yes, no, on, off, 1 and 0, "
          "passed over",
          "line 7: source = \"eth0\" is not an IPv4 or IPv6 address, passed over",
          "line 8: timeout_ms = \"1.5s\" is not a whole number, passed over"}},
        {"a bad value keeps the good one before it",
         "[ping]\nsize = 100\nsize = big\nsource = ::1\nsource = 1.2.3\n",
         Asked().Size(100).Source("::1"),
         {"line 3: size = \"big\" is not a whole number, passed over",
          "line 5: source = \"1.2.3\" is not an IPv4 or IPv6 address, passed over"}},
        {"an empty source is the system's", "[ping]\nsource = ::1\nsource =\n", Probe{}, {}},
        {"don't-fragment off after on",
         "[ping]\ndont_fragment = on\ndont_fragment = 0\n",
         Probe{},
         {}},
        {"no count in the file, nor other keys",
         "[ping]\ncount = 5\ndeadline = 3\n",
         Probe{},
         {"line 2: unknown setting \"count\" in [ping], passed over",
          "line 3: unknown setting \"deadline\" in [ping], passed over"}},
        {"the keys belong to [ping] only",
         "[notify]\ntimeout_ms = 1000\n",
         Probe{},
         {"line 2: unknown setting \"timeout_ms\" in [notify], passed over"}},
    };
    // Three things are checked for each row: the probe, the notes, and that the remaining settings
    // were not disturbed.
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> notes;
        const Settings s = Settings::Parse(r.text, notes);
        EXPECT_EQ(s.probe, r.expected);
        // The comparison above would also pass if the default probe itself carried a count, so
        // this is checked on its own.
        EXPECT_FALSE(s.probe.count);
        EXPECT_EQ(notes, r.notes);
        // Nothing else of the file changes.
        Settings others = s;
        // With the probe put back to its default, comparing the whole object shows that no [ping]
        // key spilled into another field, including fields that have no check by name.
        others.probe = Probe{};
        EXPECT_EQ(others, Defaults());
    }
}

// [ping] is written with what differs from the window's own rhythm only, and read back the
// same; the defaults write no [ping] and read back as the window's own.
TEST(Settings, PingSectionWrittenReadsBackTheSame)
{
    // The probe to write and the exact text it must add; an empty text means that no section is
    // written.
    struct Row {
        const char *name;
        Probe probe;
        std::string ping; // the [ping] part of the file written
    };
    // Each expected part starts with a line feed, the blank line that separates it from [details].
    // A field equal to its default is left out, so the edges row has no dont_fragment line, while
    // a size of 0 is written because it differs from the default.
    const std::vector<Row> rows{
        {"the defaults: no [ping]", Probe{}, ""},
        {"every field",
         Asked().Timeout(1000).Interval(500).Size(1400).Ttl(64).DontFragment().Source("::1"),
         "\n[ping]\ntimeout_ms = 1000\ninterval_ms = 500\nsize = 1400\nttl = 64\n"
         "dont_fragment = true\nsource = ::1\n"},
        {"the edges", Asked().Timeout(1).Interval(3600000).Size(0).Ttl(255),
         "\n[ping]\ntimeout_ms = 1\ninterval_ms = 3600000\nsize = 0\nttl = 255\n"},
        {"one field", Asked().Size(65527), "\n[ping]\nsize = 65527\n"},
        {"a source alone", Asked().Source("127.0.0.2"), "\n[ping]\nsource = 127.0.0.2\n"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        // The other settings are set away from their defaults, so the round trip also shows that
        // [ping] does not disturb the sections before it.
        Settings s = With(true, 4, 3, "1h");
        s.probe = r.probe;
        const std::string text = s.Write();
        // The same settings with a default probe supply the text before [ping]. The comparison
        // therefore holds only while [ping] is the last section; one written after it would need
        // this line changed.
        EXPECT_EQ(text, With(true, 4, 3, "1h").Write() + r.ping);
        std::vector<std::string> notes;
        const Settings back = Settings::Parse(text, notes);
        EXPECT_EQ(back, s);
        EXPECT_TRUE(notes.empty());
        // Designed() must agree with the writer: it is true exactly for the row that wrote no
        // [ping]. If the two disagreed, a changed probe could be lost on saving.
        EXPECT_EQ(back.probe.Designed(), r.ping.empty());
    }
    // The defaults' values written by hand read as the window's own rhythm too.
    std::vector<std::string> notes;
    // Designed() goes by the values and not by whether the keys were present, so spelling the
    // defaults out in the file does not count as a change.
    EXPECT_TRUE(Settings::Parse("[ping]\ntimeout_ms = 255\ninterval_ms = 750\nsize = 9\n"
                                "dont_fragment = false\nsource =\n",
                                notes)
                    .probe.Designed());
    EXPECT_TRUE(notes.empty());
}

// A file of junk gives the first notes and then their count, never one line for each of its
// thousands.
TEST(Settings, JunkGivesABoundedNumberOfNotes)
{
    // The expected number of notes includes the closing line that gives the count of the untold
    // ones.
    struct Row {
        const char *name;
        int lines;
        std::size_t notes;
        std::string last;
    };
    // Twenty notes are told in full and the rest share one more. So 21 faulty lines give 20 + 1 =
    // 21 notes, the last counting 21 - 20 = 1, and 10000 lines also give 21, the last counting
    // 9980.
    const std::vector<Row> rows{
        {"twenty: each told", 20, 20, "line 20: not a section or a setting, passed over"},
        {"twenty-one: the first twenty, then one more", 21, 21,
         "1 more notes like these, not told"},
        {"ten thousand", 10000, 21, "9980 more notes like these, not told"},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.name);
        std::string junk;
        for (int i = 0; i < r.lines; ++i)
            junk += "junk\n";
        std::vector<std::string> notes;
        EXPECT_EQ(Settings::Parse(junk, notes), Defaults());
        // An ASSERT rather than an EXPECT, because notes[19] and back() below would read outside
        // the vector if there were too few.
        ASSERT_EQ(notes.size(), r.notes);
        // The twentieth note must still be an ordinary one, so the count is added after it and
        // does not take its place. In the row of twenty it is also the last.
        EXPECT_EQ(notes[19], "line 20: not a section or a setting, passed over");
        EXPECT_EQ(notes.back(), r.last);
    }
}

// Reading undoes writing, with nothing lost and nothing told. A note here would mean that Write
// produces text which Parse clamps or rejects.
TEST(Settings, WrittenTextReadsBackTheSame)
{
    // The values sit at or near the ends of what Parse accepts: 1 and 99 for the counts, 100 for
    // the width, 100000 for the height, and -100000 and 100000 for the position.
    for (const Settings &s :
         {Defaults(), With(true, 1, 99, "session", Settings::Place{0, 0, 100, 100000}),
          With(false, 42, 7, "1min", Settings::Place{-100000, 100000, 800, 600})}) {
        std::vector<std::string> notes;
        EXPECT_EQ(Settings::Parse(s.Write(), notes), s);
        EXPECT_TRUE(notes.empty());
    }
    // Pins the exact text, which a round trip alone cannot do, since a matching change in Write
    // and Parse would pass it. The [notify] keys and span are written even at their default
    // values, while a missing place writes no lines at all.
    EXPECT_EQ(
        With(true, 3, 2).Write(),
        "[notify]\nenabled = true\ndown_after = 3\nup_after = 2\n\n[details]\nspan = 10min\n");
}

// The real file service in a folder of the test's own; the path is the one thing it changes.
// A scripted failure stands in for what the test's user may have rights to (root reads every
// file), with the system's words for it.
class FolderFile final : public win32::SettingsFileApi
{
public:
    // Only a reference to the real service is kept, so that service has to outlive this object.
    explicit FolderFile(win32::SettingsFileApi &real, std::string path)
        : real_(real), path_(std::move(path))
    {
    }
    std::string Path(std::string &) override { return path_; }
    bool Read(const std::string &path, std::string &bytes, bool &missing,
              std::string &reason) override
    {
        // missing must be false here: a missing file gives the defaults silently, while any other
        // failed read is told. Setting it true would hide the scripted reason from the notes.
        if (!readFailure.empty()) {
            missing = false;
            reason = readFailure;
            return false;
        }
        return real_.Read(path, bytes, missing, reason);
    }
    bool Write(const std::string &path, const std::string &bytes, std::string &reason) override
    {
        // Returns before the real service is reached, so a scripted failure leaves the disk
        // untouched.
        if (!writeFailure.empty()) {
            reason = writeFailure;
            return false;
        }
        return real_.Write(path, bytes, reason);
    }

    // While empty, calls pass through to the real service; otherwise the text is the reason
    // reported. Tests set and clear them midway, so the same installed object can fail and then
    // work again.
    std::string readFailure, writeFailure;

private:
    win32::SettingsFileApi &real_;
    std::string path_;
};

// Gives each test its own folder and puts a FolderFile between Settings and the real file service,
// so Load and Save run unchanged against that folder. The members are public because the fault
// rows reach them through a SettingsFile reference, which protected access would not allow from
// the derived test class.
class SettingsFile : public ::testing::Test
{
public:
    void SetUp() override
    {
        // A random number in the name keeps test processes running side by side out of each
        // other's folder.
        std::random_device random;
        folder_ = fs::temp_directory_path() / ("qp-settings-" + std::to_string(random()));
        fs::create_directories(folder_);
        // The file sits one folder deeper than what was just created. That inner folder does not
        // exist yet, so the first save has to make it.
        path_ = (folder_ / "Quintarel Ping" / "settings.ini").string();
        // The pointer returned is taken as the real service and dereferenced on the next line, so
        // it must not be null.
        win32::SettingsFileApi *real = win32::InstallSettingsFileApi(nullptr);
        file_ = std::make_unique<FolderFile>(*real, path_);
        // Only a raw pointer is handed over; file_ keeps the ownership and must live for as long
        // as the service is installed.
        win32::InstallSettingsFileApi(file_.get());
    }
    void TearDown() override
    {
        // Uninstalled first, because the fixture and its file_ are destroyed after TearDown and
        // the installed pointer would then dangle.
        win32::InstallSettingsFileApi(nullptr);
        std::error_code ignored;
        // The error_code overload reports a failed removal instead of throwing, so leftovers in
        // the temporary folder do not fail the test.
        fs::remove_all(folder_, ignored);
    }

    // Places bytes on disk without going through Settings. Binary mode keeps line ends as given,
    // and the temporary stream is closed at the end of its statement, so the file is complete on
    // return.
    void Put(const std::string &bytes)
    {
        fs::create_directories(fs::path(path_).parent_path());
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    // Reads the raw bytes, line ends included. A file that cannot be opened gives an empty string
    // rather than a failure.
    std::string Text() const
    {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The settings' text as the system's text files end their lines.
    static std::string OnDisk(const Settings &s)
    {
        // Each line feed from Write becomes kTextLineEnd and other characters are copied. Where
        // that constant is CR LF, "a\n" turns into "a\r\n", which is what Text() must then find.
        std::string out;
        for (const char c : s.Write())
            out += c == '\n' ? std::string(win32::kTextLineEnd) : std::string(1, c);
        return out;
    }

    fs::path folder_;
    std::string path_;
    std::unique_ptr<FolderFile> file_;
};

// Covers Load, where faults of the file itself join faults of its text. The out-of-range row shows
// that only the faulty part is replaced: 100 becomes 99 and notify stays on.
TEST_F(SettingsFile, FaultsGiveTheDefaults)
{
    struct FaultRow {
        std::string name;
        std::function<void(SettingsFile &)> make;
        Settings expected;
        std::vector<std::string> notes; // each note's start after the path
    };
    // Returns a function that writes the bytes later, when the loop reaches the row. They are
    // captured by copy because the argument is gone by then.
    const auto put = [](const std::string &bytes) {
        return [bytes](SettingsFile &t) { t.Put(bytes); };
    };
    // Notes about a line follow the path with ", line N: ", while notes about the whole file say
    // that it could not be read. The folder row stops at the opening bracket, since the words
    // after it come from the system and differ between platforms.
    const std::vector<FaultRow> rows{
        {"missing: the defaults, nothing told", [](SettingsFile &) {}, Defaults(), {}},
        {"empty", put(""), Defaults(), {}},
        {"garbage",
         put(std::string("\0\x01\xff\xfe garbage \x80\n", 14)),
         Defaults(),
         {", line 1: not a section or a setting"}},
        {"out of range",
         put("[notify]\nenabled = true\ndown_after = 100\n"),
         With(true, 99, 2),
         {", line 3: down_after = 100 is out of range (1 to 99): 99"}},
        {"a folder in the file's place",
         [](SettingsFile &t) { fs::create_directories(t.path_); },
         Defaults(),
         {" could not be read ("}},
        {"no permission",
         [](SettingsFile &t) {
             // The file holds a valid setting that would switch notify on, so getting the defaults
             // shows that the failed read decided the result and not the content.
             t.Put("[notify]\nenabled = true\n");
             t.file_->readFailure = "Permission denied";
         },
         Defaults(),
         {" could not be read (Permission denied); the defaults are used"}},
    };
    for (const FaultRow &r : rows) {
        SCOPED_TRACE(r.name);
        std::error_code ignored;
        // Each row starts without the inner folder. Otherwise the folder left at path_ by one row
        // would keep Put in the next from creating its file.
        fs::remove_all(fs::path(path_).parent_path(), ignored);
        // Cleared before make runs, because make may set it for its own row.
        file_->readFailure.clear();
        r.make(*this);
        std::vector<std::string> notes;
        const Settings s = Settings::Load(notes);
        EXPECT_EQ(s, r.expected);
        // Guards the loop below, which indexes both lists with the same i.
        ASSERT_EQ(notes.size(), r.notes.size());
        for (std::size_t i = 0; i < notes.size(); ++i) {
            SCOPED_TRACE(notes[i]);
            // Looking backwards from position 0 can match only there, so this is a test for the
            // start of the note. Two openings are accepted, with and without the words before the
            // path.
            EXPECT_EQ(notes[i].rfind("the settings file " + path_, 0) == 0 ||
                          notes[i].rfind(path_, 0) == 0,
                      true);
            EXPECT_NE(notes[i].find(r.notes[i]), std::string::npos);
        }
    }
}

// Written whole where it can be, its folder made; refused with the reason where it cannot, and
// the file that was there left as it was.
TEST_F(SettingsFile, SavedWholeOrNotAtAll)
{
    std::string reason;
    // Nothing has made the inner folder at this point, so this save also tests that it is created.
    const Settings first = With(true, 4, 3, "1h", Settings::Place{10, 20, 300, 200});
    ASSERT_TRUE(first.Save(reason)) << reason;
    EXPECT_EQ(Text(), OnDisk(first));
    std::vector<std::string> notes;
    EXPECT_EQ(Settings::Load(notes), first);
    EXPECT_TRUE(notes.empty());

    // Its text is shorter than the first one, as it has no place. Bytes left over from the earlier
    // file would therefore show in the comparison.
    const Settings second = With(false, 9, 9);
    ASSERT_TRUE(second.Save(reason)) << reason;
    EXPECT_EQ(Text(), OnDisk(second));
    // Nothing of the temporary file is left beside it.
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(fs::path(path_).parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"settings.ini"});

    // The reason must be the path, a colon and the service's own words, and the second settings
    // must still be on disk.
    file_->writeFailure = "Permission denied";
    EXPECT_FALSE(first.Save(reason));
    EXPECT_EQ(reason, path_ + ": Permission denied");
    EXPECT_EQ(Text(), OnDisk(second));
    // Cleared so that the next refusal comes from the real service and not from the script.
    file_->writeFailure.clear();

    // A folder in the file's place takes no file, and stays a folder.
    fs::remove_all(fs::path(path_).parent_path());
    fs::create_directories(path_);
    // The earlier reason starts with the same path, so leaving it in place could satisfy the check
    // below without Save having written anything.
    reason.clear();
    EXPECT_FALSE(first.Save(reason));
    EXPECT_NE(reason.rfind(path_ + ": ", 0), std::string::npos) << reason;
    EXPECT_TRUE(fs::is_directory(path_));
    // The single entry is the folder standing at path_; a second one would be a temporary file
    // left behind by the refused save.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path_).parent_path()),
                            fs::directory_iterator()),
              1);
}

// A read-only file (the attribute on Windows, no write permission on Linux) is an
// administrator's preset: a save is refused with the system's reason and the file stays as it
// was, read as before, with nothing of ours beside it.
TEST_F(SettingsFile, ReadOnlyFileIsKeptAsItIs)
{
    // "yes" is a word that Write does not use, since it writes "true". Even a rewrite with equal
    // settings would thus change the bytes and be noticed.
    const std::string preset = "[notify]\nenabled = yes\ndown_after = 6\n";
    Put(preset);
    // Done after Put, which needs to write the file. On Linux, renaming over a file depends on the
    // rights to its folder and not to the file, so the refusal cannot be left to a rename.
    fs::permissions(path_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::string reason;
    EXPECT_FALSE(With(false, 9, 9).Save(reason));
    EXPECT_EQ(reason.rfind(path_ + ": ", 0), 0u) << reason;
    // The path is followed by a colon and a blank, two characters, so exceeding its size by more
    // than 4 means at least three characters of actual reason.
    EXPECT_GT(reason.size(), path_.size() + 4) << "a reason: " << reason;
    EXPECT_EQ(Text(), preset);
    std::vector<std::string> notes;
    EXPECT_EQ(Settings::Load(notes), With(true, 6, 2));
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(fs::path(path_).parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"settings.ini"});
    // Write permission is given back for TearDown: on Windows the read-only attribute can prevent
    // deletion, and the ignored error would leave the folder behind unnoticed.
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
}

} // namespace
