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

Settings Defaults()
{
    return Settings();
}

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

struct ParseRow {
    std::string name;
    std::string text;
    Settings expected;
    std::vector<std::string> notes;
};

TEST(Settings, TextsReadAsTheyShould)
{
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
    for (const ParseRow &r : rows) {
        SCOPED_TRACE(r.name);
        std::vector<std::string> notes;
        const Settings s = Settings::Parse(r.text, notes);
        EXPECT_EQ(s.notify, r.expected.notify);
        EXPECT_EQ(s.downAfter, r.expected.downAfter);
        EXPECT_EQ(s.upAfter, r.expected.upAfter);
        EXPECT_EQ(s.span, r.expected.span);
        EXPECT_EQ(s.detailsPlace, r.expected.detailsPlace);
        EXPECT_EQ(notes, r.notes);
    }
}

// A file of junk gives the first notes and then their count, never one line for each of its
// thousands.
TEST(Settings, JunkGivesABoundedNumberOfNotes)
{
    struct Row {
        const char *name;
        int lines;
        std::size_t notes;
        std::string last;
    };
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
        ASSERT_EQ(notes.size(), r.notes);
        EXPECT_EQ(notes[19], "line 20: not a section or a setting, passed over");
        EXPECT_EQ(notes.back(), r.last);
    }
}

TEST(Settings, WrittenTextReadsBackTheSame)
{
    for (const Settings &s :
         {Defaults(), With(true, 1, 99, "session", Settings::Place{0, 0, 100, 100000}),
          With(false, 42, 7, "1min", Settings::Place{-100000, 100000, 800, 600})}) {
        std::vector<std::string> notes;
        EXPECT_EQ(Settings::Parse(s.Write(), notes), s);
        EXPECT_TRUE(notes.empty());
    }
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
    explicit FolderFile(win32::SettingsFileApi &real, std::string path)
        : real_(real), path_(std::move(path))
    {
    }
    std::string Path(std::string &) override { return path_; }
    bool Read(const std::string &path, std::string &bytes, bool &missing,
              std::string &reason) override
    {
        if (!readFailure.empty()) {
            missing = false;
            reason = readFailure;
            return false;
        }
        return real_.Read(path, bytes, missing, reason);
    }
    bool Write(const std::string &path, const std::string &bytes, std::string &reason) override
    {
        if (!writeFailure.empty()) {
            reason = writeFailure;
            return false;
        }
        return real_.Write(path, bytes, reason);
    }

    std::string readFailure, writeFailure;

private:
    win32::SettingsFileApi &real_;
    std::string path_;
};

class SettingsFile : public ::testing::Test
{
public:
    void SetUp() override
    {
        std::random_device random;
        folder_ = fs::temp_directory_path() / ("qp-settings-" + std::to_string(random()));
        fs::create_directories(folder_);
        path_ = (folder_ / "Quintarel Ping" / "settings.ini").string();
        win32::SettingsFileApi *real = win32::InstallSettingsFileApi(nullptr);
        file_ = std::make_unique<FolderFile>(*real, path_);
        win32::InstallSettingsFileApi(file_.get());
    }
    void TearDown() override
    {
        win32::InstallSettingsFileApi(nullptr);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }

    void Put(const std::string &bytes)
    {
        fs::create_directories(fs::path(path_).parent_path());
        std::ofstream(path_, std::ios::binary) << bytes;
    }
    std::string Text() const
    {
        std::ifstream in(path_, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The settings' text as the system's text files end their lines.
    static std::string OnDisk(const Settings &s)
    {
        std::string out;
        for (const char c : s.Write())
            out += c == '\n' ? std::string(win32::kTextLineEnd) : std::string(1, c);
        return out;
    }

    fs::path folder_;
    std::string path_;
    std::unique_ptr<FolderFile> file_;
};

TEST_F(SettingsFile, FaultsGiveTheDefaults)
{
    struct FaultRow {
        std::string name;
        std::function<void(SettingsFile &)> make;
        Settings expected;
        std::vector<std::string> notes; // each note's start after the path
    };
    const auto put = [](const std::string &bytes) {
        return [bytes](SettingsFile &t) { t.Put(bytes); };
    };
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
             t.Put("[notify]\nenabled = true\n");
             t.file_->readFailure = "Permission denied";
         },
         Defaults(),
         {" could not be read (Permission denied); the defaults are used"}},
    };
    for (const FaultRow &r : rows) {
        SCOPED_TRACE(r.name);
        std::error_code ignored;
        fs::remove_all(fs::path(path_).parent_path(), ignored);
        file_->readFailure.clear();
        r.make(*this);
        std::vector<std::string> notes;
        const Settings s = Settings::Load(notes);
        EXPECT_EQ(s, r.expected);
        ASSERT_EQ(notes.size(), r.notes.size());
        for (std::size_t i = 0; i < notes.size(); ++i) {
            SCOPED_TRACE(notes[i]);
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
    const Settings first = With(true, 4, 3, "1h", Settings::Place{10, 20, 300, 200});
    ASSERT_TRUE(first.Save(reason)) << reason;
    EXPECT_EQ(Text(), OnDisk(first));
    std::vector<std::string> notes;
    EXPECT_EQ(Settings::Load(notes), first);
    EXPECT_TRUE(notes.empty());

    const Settings second = With(false, 9, 9);
    ASSERT_TRUE(second.Save(reason)) << reason;
    EXPECT_EQ(Text(), OnDisk(second));
    // Nothing of the temporary file is left beside it.
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(fs::path(path_).parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"settings.ini"});

    file_->writeFailure = "Permission denied";
    EXPECT_FALSE(first.Save(reason));
    EXPECT_EQ(reason, path_ + ": Permission denied");
    EXPECT_EQ(Text(), OnDisk(second));
    file_->writeFailure.clear();

    // A folder in the file's place takes no file, and stays a folder.
    fs::remove_all(fs::path(path_).parent_path());
    fs::create_directories(path_);
    reason.clear();
    EXPECT_FALSE(first.Save(reason));
    EXPECT_NE(reason.rfind(path_ + ": ", 0), std::string::npos) << reason;
    EXPECT_TRUE(fs::is_directory(path_));
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(path_).parent_path()),
                            fs::directory_iterator()),
              1);
}

// A read-only file (the attribute on Windows, no write permission on Linux) is an
// administrator's preset: a save is refused with the system's reason and the file stays as it
// was, read as before, with nothing of ours beside it.
TEST_F(SettingsFile, ReadOnlyFileIsKeptAsItIs)
{
    const std::string preset = "[notify]\nenabled = yes\ndown_after = 6\n";
    Put(preset);
    fs::permissions(path_, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    std::string reason;
    EXPECT_FALSE(With(false, 9, 9).Save(reason));
    EXPECT_EQ(reason.rfind(path_ + ": ", 0), 0u) << reason;
    EXPECT_GT(reason.size(), path_.size() + 4) << "a reason: " << reason;
    EXPECT_EQ(Text(), preset);
    std::vector<std::string> notes;
    EXPECT_EQ(Settings::Load(notes), With(true, 6, 2));
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(fs::path(path_).parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"settings.ini"});
    fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_write);
}

} // namespace
