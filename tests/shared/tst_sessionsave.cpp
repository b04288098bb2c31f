// Save As: the kind of file from the name and type chosen, the text file's summary in iputils'
// words, and the window's Save As chosen from the list's menu, through the dialog's and the
// file service's seams (the path chosen, the CSV and text written, each failure told in a box
// with its reason while the session loses nothing, a cancelled dialog doing nothing) and
// through the real file service in a folder of the test's own.
#include "net/mdlPing.h"
#include "platform/files/savefile.h"
#include "platform/toolkit/savedialog.h"
#include "platform/win32/defaultttl.h"
#include "session/ProbeText.h"
#include "session/SessionSave.h"
#include "tests/support/csv.h"
#include "tests/support/drive.h"
#include "tests/support/session.h"
#include "tests/support/window_shared.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

using fakes::ReadCsv;
using fakes::Reply;
using qp::Text;

namespace {

// Tests saving a session from the text functions outward to the window. The first tests hand small
// records and names to the SessionSave functions and compare the whole result. The window tests
// run three ticks through Pinged(), set the fake dialog's next answer, choose the menu item, then
// read what the fake dialog, the fake file service and the message boxes recorded. WindowSave
// resets and installs both fakes in SetUp, so a test with a table of rows calls TearDown and then
// SetUp at the top of each row. RealSave keeps the fake dialog but puts the real file service back
// and looks at the folder on disk.
constexpr char16_t kSaveAs[] = u"Sa&ve As\u2026";

// Hand-worked: 0.042 and 1.5 ms answered, one lost between them. Mean 0.771, population
// standard deviation |1.5 - 0.042| / 2 = 0.729, loss 1/3.
SessionStats HandWorkedStats(SessionRecord &record)
{
    // Start comes before Fill because it empties the record. The caller owns the record, since it
    // needs both the echoes and the figures worked out from them.
    record.Start(u"localhost", u"127.0.0.1");
    // Each row is the send time in ms after the fixed start, the status, the whole milliseconds
    // and, where measured, the microseconds. The middle echo is lost, so it counts among the 3
    // sent but not in the mean (42 + 1500) / 2 = 771 us.
    fakes::Fill(record, {{0, 0, 0, 42}, {750, 11010, 0}, {1500, 0, 1, 1500}});
    SessionStats stats;
    // The statistics are brought up to 2 s after the start, half a second past the last echo at
    // 1.5 s.
    stats.Update(record, fakes::kStartSteadyUs + 2'000'000);
    return stats;
}

// The probe's line of the Details window and the saved text: the probe's own TTL, else the
// system's, and what it asks beyond the window's rhythm.
TEST(SessionSave, ProbeTextSaysWhatEachEchoAsks)
{
    // Starts from a default Probe and lets the row change just the fields it names, so a row's
    // expected text shows what those fields alone do.
    const auto with = [](auto change) {
        Probe p;
        change(p);
        return p;
    };
    struct Row {
        const char *name;
        Probe probe;
        // Empty stands for a system that does not tell its TTL; the text then says "system TTL"
        // instead of a number. A TTL set in the probe wins over this one, as the row with 1
        // against 64 shows.
        std::optional<int> systemTtl;
        const char *text;
    };
    const std::vector<Row> rows{
        {"the window's own", Probe{}, 64, "9 bytes every 750 ms, time-out 255 ms, TTL 64"},
        {"Windows' TTL", Probe{}, 128, "9 bytes every 750 ms, time-out 255 ms, TTL 128"},
        {"a TTL the system does not tell", Probe{}, std::nullopt,
         "9 bytes every 750 ms, time-out 255 ms, system TTL"},
        {"its own TTL over the system's", with([](Probe &p) { p.ttl = 1; }), 64,
         "9 bytes every 750 ms, time-out 255 ms, TTL 1"},
        {"every option", with([](Probe &p) {
             p.size = 1400;
             p.intervalMs = 200;
             p.timeoutMs = 1000;
             p.ttl = 255;
             p.dontFragment = true;
             p.source = "192.0.2.7";
             p.count = 5;
         }),
         64,
         "1400 bytes every 200 ms, time-out 1000 ms, TTL 255, don't fragment, from 192.0.2.7, 5 "
         "echoes"},
        {"one byte, one echo", with([](Probe &p) {
             p.size = 1;
             // A count of 1 and a size of 1 take the singular, "1 echo" and "1 byte", while a size
             // of 0 takes the plural, "0 bytes".
             p.count = 1;
         }),
         64, "1 byte every 750 ms, time-out 255 ms, TTL 64, 1 echo"},
        {"no payload", with([](Probe &p) { p.size = 0; }), 64,
         "0 bytes every 750 ms, time-out 255 ms, TTL 64"},
    };
    for (const Row &r : rows)
        EXPECT_EQ(ProbeText(r.probe, r.systemTtl), r.text) << r.name;

    // The system's TTL as its seam gives it.
    struct Ttl final : win32::DefaultTtlApi {
        std::optional<int> ttl;
        // Reads the member at the time of the call, so the test can change the answer between two
        // calls without installing the fake again.
        std::optional<int> DefaultTtl() override { return ttl; }
    } fake;
    // The fake is a local object, so the previous service has to be back before the test returns,
    // or the seam would point at a dead object. The checks in between are EXPECTs, which do not
    // leave the function when they fail.
    win32::DefaultTtlApi *previous = win32::InstallDefaultTtlApi(&fake);
    fake.ttl = 57;
    // With one argument ProbeText asks the seam for the TTL itself; the rows above passed it in.
    EXPECT_EQ(ProbeText(Probe{}), "9 bytes every 750 ms, time-out 255 ms, TTL 57");
    fake.ttl.reset();
    EXPECT_EQ(ProbeText(Probe{}), "9 bytes every 750 ms, time-out 255 ms, system TTL");
    win32::InstallDefaultTtlApi(previous);
    // Has to follow the restore: the fake's TTL was just reset, so asking it here would give no
    // value.
    EXPECT_TRUE(win32::DefaultTtl().has_value()) << "both systems tell theirs";
}

TEST(SessionSave, KindFromTheNameOrTheTypeChosen)
{
    using SessionSave::Kind;
    struct Row {
        const char *name;
        Text path;
        // An index into the dialog's list of types, the same constants the window test uses to
        // look into the request's types. It decides the kind only when the name does not end in
        // csv or txt, in any letter case.
        std::size_t type;
        // The path that is really written. It differs from the one chosen only where the name has
        // no extension: "/home/a/report" with the text type becomes "/home/a/report.txt", while
        // "s.log" stays as it is.
        Text saved;
        Kind kind;
    };
    const std::vector<Row> rows{
        {"csv named, csv chosen", u"/home/a/s.csv", SessionSave::kCsvType, u"/home/a/s.csv",
         Kind::Csv},
        {"txt named over csv chosen", u"/home/a/s.txt", SessionSave::kCsvType, u"/home/a/s.txt",
         Kind::Text},
        {"csv named over text chosen", u"C:\\Logs\\s.CSV", SessionSave::kTextType,
         u"C:\\Logs\\s.CSV", Kind::Csv},
        {"upper-case TXT", u"s.TxT", SessionSave::kCsvType, u"s.TxT", Kind::Text},
        {"no extension gets the type's", u"/home/a/report", SessionSave::kTextType,
         u"/home/a/report.txt", Kind::Text},
        {"a dot in a folder is no extension", u"/home/a.b/report", SessionSave::kCsvType,
         u"/home/a.b/report.csv", Kind::Csv},
        {"a leading dot is a name", u"/home/a/.session", SessionSave::kCsvType,
         u"/home/a/.session.csv", Kind::Csv},
        {"another extension kept, of the type chosen", u"/home/a/s.log", SessionSave::kTextType,
         u"/home/a/s.log", Kind::Text},
    };
    for (const Row &row : rows) {
        // Path and kind are checked apart because they are decided apart: "s.log" keeps its own
        // extension and still takes its kind from the type chosen.
        const SessionSave::Choice choice = SessionSave::Chosen(row.path, row.type);
        EXPECT_EQ(choice.path, row.saved) << row.name;
        EXPECT_EQ(choice.kind, row.kind) << row.name;
    }
}

TEST(SessionSave, FolderAndNameOfAPath)
{
    struct Row {
        Text path, folder, name;
    };
    // Both separators count on both systems. A root keeps its separator, "/" and "C:\", because
    // "C:" alone would mean the current folder of that drive; a bare name has an empty folder.
    const std::vector<Row> rows{
        {u"/home/a/s.csv", u"/home/a", u"s.csv"},
        {u"/s.csv", u"/", u"s.csv"},
        {u"C:\\Logs\\s.csv", u"C:\\Logs", u"s.csv"},
        {u"C:\\s.csv", u"C:\\", u"s.csv"},
        {u"\\\\server\\share\\s.txt", u"\\\\server\\share", u"s.txt"},
        {u"s.csv", u"", u"s.csv"},
    };
    for (const Row &row : rows) {
        // The window hands this folder to the next dialog as its starting place, so a wrong split
        // would show up there as well.
        EXPECT_EQ(SessionSave::FolderOf(row.path), row.folder) << row.path.ToUtf8();
        EXPECT_EQ(SessionSave::NameOf(row.path), row.name) << row.path.ToUtf8();
    }
}

TEST(SessionSave, OfferedNameFromTheHost)
{
    struct Row {
        const char *name;
        Text host;
        Text offered;
    };
    // Spaces at the ends go, and each of the nine characters a Windows file name cannot hold
    // becomes one underscore, so the run ?"<>| after the e gives five. Control characters and the
    // direction override are dropped, not replaced. The override must go before the leading dot is
    // looked for, or the last row would be offered as the hidden file ".hidden.csv".
    const std::vector<Row> rows{
        {"a name", u"localhost", u"localhost.csv"},
        {"dotted text", u"127.0.0.1", u"127.0.0.1.csv"},
        {"what a file name cannot hold", u" a/b\\c:d*e?\"<>| ", u"a_b_c_d_e_____.csv"},
        {"non-ASCII kept", u"h\u00f6st.\u4f8b", u"h\u00f6st.\u4f8b.csv"},
        {"no host yet", u"", u"session.csv"},
        {"a leading dot", u".hidden", u"session.hidden.csv"},
        {"controls and an override dropped", u"evil\u202Etxt.exe\t\x7F\r\n", u"eviltxt.exe.csv"},
        {"an override before a dot", u"\u202E.hidden", u"session.hidden.csv"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(SessionSave::OfferedName(row.host), row.offered) << row.name;
}

// The system's own ping's words: iputils' on Linux, Windows ping's on Windows.
TEST(SessionSave, SummaryInEachPingsWords)
{
    struct Row {
        const char *name;
        std::vector<fakes::EchoRow> echoes;
        std::string iputils, windows;
    };
    // 13 of 128 lost: 10.15625%, whose seventh digit is an exact half.
    std::vector<fakes::EchoRow> thirteenOf128;
    // The first 13 echoes are lost and the other 115 take 2 ms. The last is sent at 127 * 750 =
    // 95250 ms, which is the time the summary gives.
    for (int i = 0; i < 128; ++i)
        thirteenOf128.push_back({750 * i, i < 13 ? 11010 : 0, i < 13 ? 0 : 2});
    // The time in the iputils form runs from the first send to the last, so it equals the last
    // row's offset and does not depend on when the statistics were updated. The eight
    // whole-millisecond echoes have mean 40 / 8 = 5 and squared distances summing to 32, so the
    // population deviation is sqrt(32 / 8) = 2; dividing by 7 would give 2.138. Windows' form cuts
    // where iputils' rounds: 4 lost of 6 is 66%, and a mean of 3.5 ms is 3ms.
    const std::vector<Row> rows{
        {"answered and lost, to the microsecond",
         {{0, 0, 0, 42}, {750, 11010, 0}, {1500, 0, 1, 1500}},
         "--- h ping statistics ---\n3 packets transmitted, 2 received, 33.3333% packet loss, "
         "time 1500ms\nrtt min/avg/max/mdev = 0.042/0.771/1.500/0.729 ms\n",
         "Ping statistics for 10.0.0.1:\n    Packets: Sent = 3, Received = 2, Lost = 1 (33% "
         "loss),\nApproximate round trip times in milli-seconds:\n    Minimum = 0ms, Maximum = "
         "1ms, Average = 0ms\n"},
        {"whole milliseconds, as iputils' mdev",
         {{0, 0, 2},
          {750, 0, 4},
          {1500, 0, 4},
          {2250, 0, 4},
          {3000, 0, 5},
          {3750, 0, 5},
          {4500, 0, 7},
          {5250, 0, 9}},
         "--- h ping statistics ---\n8 packets transmitted, 8 received, 0% packet loss, time "
         "5250ms\nrtt min/avg/max/mdev = 2.000/5.000/9.000/2.000 ms\n",
         "Ping statistics for 10.0.0.1:\n    Packets: Sent = 8, Received = 8, Lost = 0 (0% "
         "loss),\nApproximate round trip times in milli-seconds:\n    Minimum = 2ms, Maximum = "
         "9ms, Average = 5ms\n"},
        {"the loss and the average truncated, as Windows ping does",
         {{0, 11010, 0},
          {750, 0, 3},
          {1500, 11010, 0},
          {2250, 0, 4},
          {3000, 11010, 0},
          {3750, 11010, 0}},
         "--- h ping statistics ---\n6 packets transmitted, 2 received, 66.6667% packet loss, "
         "time 3750ms\nrtt min/avg/max/mdev = 3.000/3.500/4.000/0.500 ms\n",
         "Ping statistics for 10.0.0.1:\n    Packets: Sent = 6, Received = 2, Lost = 4 (66% "
         "loss),\nApproximate round trip times in milli-seconds:\n    Minimum = 3ms, Maximum = "
         "4ms, Average = 3ms\n"},
        // Exact halves go to the even digit: the mean 62.5 us, the loss 10.15625%.
        {"an average on an exact half",
         {{0, 0, 0, 61}, {750, 0, 0, 62}, {1500, 0, 0, 63}, {2250, 0, 0, 64}},
         "--- h ping statistics ---\n4 packets transmitted, 4 received, 0% packet loss, time "
         "2250ms\nrtt min/avg/max/mdev = 0.061/0.062/0.064/0.001 ms\n",
         "Ping statistics for 10.0.0.1:\n    Packets: Sent = 4, Received = 4, Lost = 0 (0% "
         "loss),\nApproximate round trip times in milli-seconds:\n    Minimum = 0ms, Maximum = "
         "0ms, Average = 0ms\n"},
        {"a loss on an exact half", thirteenOf128,
         "--- h ping statistics ---\n128 packets transmitted, 115 received, 10.1562% packet "
         "loss, time 95250ms\nrtt min/avg/max/mdev = 2.000/2.000/2.000/0.000 ms\n",
         "Ping statistics for 10.0.0.1:\n    Packets: Sent = 128, Received = 115, Lost = 13 (10% "
         "loss),\nApproximate round trip times in milli-seconds:\n    Minimum = 2ms, Maximum = "
         "2ms, Average = 2ms\n"},
        {"all lost: no times",
         {{0, 11010, 0}, {750, 11003, 0}},
         "--- h ping statistics ---\n2 packets transmitted, 0 received, 100% packet loss, time "
         "750ms\n",
         "Ping statistics for 10.0.0.1:\n    Packets: Sent = 2, Received = 0, Lost = 2 (100% "
         "loss),\n"},
        {"nothing sent",
         {},
         "--- h ping statistics ---\n0 packets transmitted, 0 received, 0% packet loss, time "
         "0ms\n",
         "Ping statistics for 10.0.0.1:\n    Packets: Sent = 0, Received = 0, Lost = 0 (0% "
         "loss),\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SessionRecord record;
        record.Start(u"h", u"10.0.0.1");
        // Filling one echo at a time gives the same record as filling them together, because each
        // offset counts from the same fixed start and not from the echo before.
        for (const fakes::EchoRow &e : row.echoes)
            fakes::Fill(record, {e});
        SessionStats stats;
        // One moment serves all rows, 10 s after the start. It lies before the last echo of the
        // 128-echo row, and the expected figures still cover all 128.
        stats.Update(record, fakes::kStartSteadyUs + 10'000'000);
        // Both wordings are asked for by name, so each system's build checks the other's text too.
        // The plain "\n" is passed in for the same reason: the expected strings hold on both.
        EXPECT_EQ(SessionSave::Summary(record, stats, win32::PingSummary::Iputils, "\n"),
                  row.iputils);
        EXPECT_EQ(SessionSave::Summary(record, stats, win32::PingSummary::WindowsPing, "\n"),
                  row.windows);
    }
    // Each build's own: Windows ping's where text files end their lines as Windows' do.
    EXPECT_EQ(win32::kPingSummary == win32::PingSummary::WindowsPing,
              std::string(win32::kTextLineEnd) == "\r\n");
}

// The first line: the host, its address, and the local times of the first and the last send.
TEST(SessionSave, HeadingNamesTheSessionAndItsTimes)
{
    struct Row {
        const char *name;
        std::vector<fakes::EchoRow> echoes;
        // Minutes to add to UTC, negative to the west. With -300 the start at midnight on the 24th
        // reads 19:00 on the 23rd.
        int offsetMinutes;
        std::string heading;
    };
    // Seconds are cut, not rounded: a last echo at 1999 ms reads 00:00:01 past the hour. A single
    // echo is both first and last, so its time stands twice.
    const std::vector<Row> rows{
        {"nothing sent", {}, 0, "h\u00f6st (10.0.0.1), no echo sent"},
        {"one echo, UTC",
         {{0, 0, 1}},
         0,
         "h\u00f6st (10.0.0.1), 2025-12-24 00:00:00 to 2025-12-24 00:00:00"},
        {"east of UTC, to the second",
         {{0, 0, 1}, {750, 11010, 0}, {1999, 0, 2}},
         60,
         "h\u00f6st (10.0.0.1), 2025-12-24 01:00:00 to 2025-12-24 01:00:01"},
        {"west of UTC: the day before",
         {{0, 0, 1}, {3'600'000, 0, 1}},
         -300,
         "h\u00f6st (10.0.0.1), 2025-12-23 19:00:00 to 2025-12-23 20:00:00"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        SessionRecord record;
        record.Start(u"h\u00f6st", u"10.0.0.1");
        for (const fakes::EchoRow &e : row.echoes)
            fakes::Fill(record, {e});
        // Keeps the moments the heading asks about. The offset a row returns is constant, so the
        // text alone could not tell one question from two; a session that runs across a clock
        // change needs an offset for each end.
        std::vector<std::int64_t> asked;
        const std::string heading = SessionSave::Heading(record, [&](std::int64_t utcMs) {
            asked.push_back(utcMs);
            return row.offsetMinutes;
        });
        EXPECT_EQ(heading, row.heading);
        // With no echo there is no moment to ask about, and back() on an empty vector would be
        // undefined.
        if (!row.echoes.empty()) {
            // The offset of each moment, not one for the whole session.
            EXPECT_EQ(asked, (std::vector<std::int64_t>{fakes::kStartUtcUs / 1000,
                                                        fakes::kStartUtcUs / 1000 +
                                                            row.echoes.back().atMs}));
        }
    }
}

TEST(SessionSave, ReportIsTheHeadingTheCopiedLinesThenTheSummary)
{
    SessionRecord record;
    const SessionStats stats = HandWorkedStats(record);
    // One Reply line and 100% success, against a record of three echoes with one lost. The
    // mismatch shows that the report passes the copied lines through and takes only the heading
    // and the summary from the record and its statistics. These lines end in "\n", and the report
    // must turn them into the line end it is given.
    const Text copied = u"Reply from 127.0.0.1\t0 ms\t[ ip success ]\nResults : 100% Success && "
                        u"0% Loss.\nAverage Time : 0ms\n";
    // A fixed offset of zero keeps the expected heading the same in whatever time zone the test
    // runs.
    const auto utc = [](std::int64_t) { return 0; };
    // The part both wordings share. It ends in two line ends, so one blank line stands between the
    // copied lines and the summary. The last send at 1.5 s gives 00:00:01.
    const std::string start = "localhost (127.0.0.1), 2025-12-24 00:00:00 to 2025-12-24 "
                              "00:00:01\r\nProbe: " +
                              ProbeText(Probe{}) +
                              "\r\nReply from 127.0.0.1\t0 ms\t[ ip success ]\r\nResults "
                              ": 100% Success && 0% Loss.\r\nAverage Time : 0ms\r\n\r\n";
    EXPECT_EQ(SessionSave::Report(copied, record, stats, utc, win32::PingSummary::Iputils, "\r\n"),
              start + "--- localhost ping statistics ---\r\n3 packets transmitted, 2 received, "
                      "33.3333% packet loss, time 1500ms\r\nrtt min/avg/max/mdev = "
                      "0.042/0.771/1.500/0.729 ms\r\n");
    EXPECT_EQ(
        SessionSave::Report(copied, record, stats, utc, win32::PingSummary::WindowsPing, "\r\n"),
        start + "Ping statistics for 127.0.0.1:\r\n    Packets: Sent = 3, Received = 2, Lost = 1 "
                "(33% loss),\r\nApproximate round trip times in milli-seconds:\r\n    Minimum = "
                "0ms, Maximum = 1ms, Average = 0ms\r\n");
}

// The dialog as a user answers it: each request kept, the answer given on cue.
class FakeSaveDialog final : public toolkit::SaveDialogService
{
public:
    // Notes the request before giving the answer, so a cancelled dialog is recorded too. The
    // owners and requests vectors grow together, and the same index in both means the same ask.
    std::optional<toolkit::SaveAnswer> Ask(const toolkit::Form *owner,
                                           const toolkit::SaveRequest &request) override
    {
        fakes::CallLog().push_back("save dialog");
        owners.push_back(owner);
        requests.push_back(request);
        // Taking the answer out matters because the window asks again after a failed save. An
        // answer that stayed, with a file service that kept failing, would have the window ask and
        // fail without end.
        return std::exchange(answer, std::nullopt);
    }

    // Given once, to the next ask; a dialog asked again is cancelled.
    std::optional<toolkit::SaveAnswer> answer;
    std::vector<const toolkit::Form *> owners;
    std::vector<toolkit::SaveRequest> requests;
};

// The file service in memory: what each save was given, and a failure with a reason on cue.
class FakeSaveFile final : public win32::SaveFileApi
{
public:
    // Notes each attempt in paths but only the successes in files, so after a failure the two no
    // longer share indexes: one refusal and one success leave two paths and one file.
    bool Save(const Text &path, const std::string &bytes, Text &reason) override
    {
        fakes::CallLog().push_back("save " + path.ToUtf8());
        paths.push_back(path);
        if (!failure.empty()) {
            reason = failure;
            return false;
        }
        files.push_back(bytes);
        return true;
    }

    // Empty means the save succeeds. It stays set until the test clears it, unlike the dialog's
    // answer, which is used up by one ask.
    Text failure;
    std::vector<Text> paths;
    std::vector<std::string> files;
};

using InstalledDialog =
    fakes::Installed<toolkit::SaveDialogService, toolkit::InstallSaveDialogService>;
using InstalledSaveFile = fakes::Installed<win32::SaveFileApi, win32::InstallSaveFileApi>;

// What the window shows and keeps, to tell that a save changed none of it.
struct Held {
    std::vector<Text> lines;
    Text performance, average, command;
    std::size_t echoes;

    // Takes a copy of the state, so a later one can be compared with it after the window has moved
    // on. Of the record it keeps only the number of echoes, not their contents.
    static Held Of(const frmPing &f)
    {
        // The values follow the order in which the members are declared, with the lines left empty
        // here and filled below. A new member needs its place here as well; three neighbours are
        // of the same type, so a swapped pair would still compile.
        Held h{{},
               f.lblPerformance.Caption(),
               f.lblAverage.Caption(),
               f.Command1.Caption(),
               f.Record.size()};
        for (int i = 0; i < f.List1.ListCount(); ++i)
            h.lines.push_back(f.List1.Item(i));
        return h;
    }
    // Compares all members, so one added later takes part in the checks by itself.
    friend bool operator==(const Held &, const Held &) = default;
};

class WindowSave : public fakes::SharedWindowFixture
{
protected:
    void SetUp() override
    {
        SharedWindowFixture::SetUp();
        // The fakes are reset by hand because tests with rows run SetUp several times on one
        // fixture object; without this a later row would see the requests and files of the row
        // before.
        clock = {};
        dialog = {};
        file = {};
        installedDialog_ = std::make_unique<InstalledDialog>(dialog);
        installedFile_ = std::make_unique<InstalledSaveFile>(file);
    }
    void TearDown() override
    {
        // Released in the reverse order of SetUp, and before the base class takes down its own
        // part. It cannot wait for the destructor, since the next row's SetUp runs on this same
        // object.
        installedFile_.reset();
        installedDialog_.reset();
        SharedWindowFixture::TearDown();
    }

    // The window after Ping and three ticks: 0.042 ms, a loss, 1.5 ms.
    frmPing &Pinged()
    {
        frmPing &f = Shown();
        f.Record.SetClock(clock);
        // The clock goes in before the click so that the first send is already stamped by it. Each
        // send then moves it on by 750 ms, which puts the three echoes at 0, 750 and 1500 ms.
        clock.stepUs = 750'000;
        drive::Click(f.Command1);
        fakes::EchoScript fast = Reply(0, 0), slow = Reply(0, 1);
        // The whole milliseconds given to Reply, 0 and 1, are what the list shows; these finer
        // figures are what the statistics and the CSV use.
        fast.fineUs = 42;
        slow.fineUs = 1500;
        Tick(fast);
        Tick(Reply(11010, 0));
        Tick(slow);
        return f;
    }

    fakes::ManualClock clock;
    FakeSaveDialog dialog;
    FakeSaveFile file;

private:
    std::unique_ptr<InstalledDialog> installedDialog_;
    std::unique_ptr<InstalledSaveFile> installedFile_;
};

TEST_F(WindowSave, TheDialogIsAskedOverTheWindow)
{
    frmPing &f = Pinged();
    // No answer is set, so the dialog is cancelled and the test sees only what it was asked.
    ASSERT_TRUE(drive::ChooseMenuItem(f.List1, kSaveAs));
    ASSERT_EQ(dialog.requests.size(), 1u);
    EXPECT_EQ(dialog.owners[0], &f.Form());
    const toolkit::SaveRequest &r = dialog.requests[0];
    EXPECT_EQ(r.title, u"Save As");
    EXPECT_EQ(r.fileName, u"localhost.csv");
    ASSERT_EQ(r.types.size(), 2u);
    // The constants must match the places in this list, because the type that comes back from the
    // dialog is read as an index into it.
    EXPECT_EQ(r.types[SessionSave::kCsvType].extension, u"csv");
    EXPECT_EQ(r.types[SessionSave::kTextType].extension, u"txt");
    EXPECT_EQ(r.type, SessionSave::kCsvType);
    EXPECT_EQ(r.folder, u"") << "the first time, the user's documents";
}

// The dialog starts in the folder the last save went to, for the rest of the run.
TEST_F(WindowSave, TheDialogStartsWhereTheLastSaveWent)
{
    frmPing &f = Pinged();
    // The second name ends in .txt while the CSV type stays chosen; the name decides the kind. Its
    // Windows path is split the same way on Linux.
    const std::vector<Text> saves{u"/data/a/session.csv", u"C:\\Logs\\b.txt"};
    for (const Text &path : saves) {
        dialog.answer = toolkit::SaveAnswer{path, SessionSave::kCsvType};
        ASSERT_TRUE(drive::ChooseMenuItem(f.List1, kSaveAs));
    }
    ASSERT_TRUE(drive::ChooseMenuItem(f.List1, kSaveAs)); // cancelled
    ASSERT_EQ(dialog.requests.size(), 3u);
    EXPECT_EQ(dialog.requests[0].folder, u"");
    EXPECT_EQ(dialog.requests[1].folder, u"/data/a");
    EXPECT_EQ(dialog.requests[2].folder, u"C:\\Logs");
    // Only the folder is remembered after a save that went. The name offered is again the host's,
    // not "session.csv" or "b.txt".
    for (const toolkit::SaveRequest &r : dialog.requests)
        EXPECT_EQ(r.fileName, u"localhost.csv");
    EXPECT_EQ(file.paths, saves);
    EXPECT_TRUE(boxes.boxes.empty());
}

// Ctrl+S asks the same dialog as the menu's Save As, wherever the focus is in the window.
TEST_F(WindowSave, CtrlSSavesAs)
{
    frmPing &f = Pinged();
    // Moves the focus away from the list, whose menu holds the command, so the key has to work
    // through the form.
    drive::Click(f.Text1);
    drive::PressKey(f.Form(), frmPing::kSaveAsKey);
    ASSERT_EQ(dialog.requests.size(), 1u);
    EXPECT_EQ(dialog.owners[0], &f.Form());
    EXPECT_EQ(dialog.requests[0].title, u"Save As");
}

// The path chosen gets every echo of the session as CSV, times to the microsecond and a lost
// echo's empty; a host with a comma, a quote or non-ASCII letters reads back as typed, and one
// a spreadsheet would take for a formula is written as text.
TEST_F(WindowSave, CsvHoldsTheWholeSession)
{
    struct Row {
        const char *name;
        Text host;
    };
    const std::vector<Row> rows{
        {"plain", u"localhost"},
        {"comma and quotes", u"a,\"b\""},
        {"non-ASCII", u"h\u00f6st.\u4f8b"},
        {"a formula", u"=1+2"},
        {"an at sign", u"@SUM(A1)"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        frmPing &f = Shown();
        // The host must be typed before Pinged() clicks the button, as the session takes it at
        // that moment.
        f.Text1.SetText(row.host);
        frmPing &pinged = Pinged();
        dialog.answer = toolkit::SaveAnswer{u"/data/session", SessionSave::kCsvType};
        // A new clock gives the start time. The fixture's own has moved on with the three sends by
        // the time it could be read after Pinged().
        const std::int64_t firstUtc = fakes::ManualClock().utcUs;
        ASSERT_TRUE(drive::ChooseMenuItem(pinged.List1, kSaveAs));
        ASSERT_EQ(file.paths, std::vector<Text>{u"/data/session.csv"});
        const auto records = ReadCsv(file.files.at(0));
        ASSERT_EQ(records.size(), 4u);
        EXPECT_EQ(records[0][0], "local time");
        const std::vector<std::vector<std::string>> rest{
            {"1", row.host.ToUtf8(), "10.1.2.3", "0.042", "0", "ip success", ""},
            {"2", row.host.ToUtf8(), "10.1.2.3", "", "11010", "ip req timed out", ""},
            {"3", row.host.ToUtf8(), "10.1.2.3", "1.500", "0", "ip success", ""},
        };
        for (std::size_t i = 1; i < records.size(); ++i) {
            // Nine columns: the local time, the epoch time and the seven compared below. The local
            // time is left out of the comparison because it depends on the machine's time zone.
            ASSERT_EQ(records[i].size(), 9u);
            EXPECT_EQ(records[i][1],
                      SessionCsv::EpochText(firstUtc + std::int64_t(i - 1) * 750'000));
            EXPECT_EQ(std::vector<std::string>(records[i].begin() + 2, records[i].end()),
                      rest[i - 1]);
        }
        // ReadCsv gives the host back as typed even where the file puts an apostrophe before it,
        // so the check above cannot see the apostrophe. The raw bytes are searched instead: "=1+2"
        // must stand there as "'=1+2", and the other hosts must have no such mark.
        const bool formula = row.host.front() == u'=' || row.host.front() == u'@';
        EXPECT_EQ(file.files[0].find(",\"'" + row.host.ToUtf8() + "\",") != std::string::npos,
                  formula);
        EXPECT_TRUE(boxes.boxes.empty());
    }
}

// The text choice: the heading, the lines as Copy gives them, the window's summary lines, then
// the system's own ping's block, in the system's line ends.
TEST_F(WindowSave, TextIsTheHeadingTheCopiedLinesAndTheSummary)
{
    frmPing &f = Pinged();
    dialog.answer = toolkit::SaveAnswer{u"/data/report", SessionSave::kTextType};
    ASSERT_TRUE(drive::ChooseMenuItem(f.List1, kSaveAs));
    ASSERT_EQ(file.paths, std::vector<Text>{u"/data/report.txt"});
    const std::string e = win32::kTextLineEnd;
    const std::string &text = file.files.at(0);
    // The first line end splits off the heading, which varies with the time zone, from the rest,
    // which can be compared exactly.
    const std::size_t heading = text.find(e);
    ASSERT_NE(heading, std::string::npos);
    // The fixture's clock starts on 24 December 2025, UTC; the local time is the machine's.
    EXPECT_TRUE(text.starts_with("localhost (10.1.2.3), 2025-12-2")) << text;
    // The date is cut after "2025-12-2" so that it matches the 23rd, 24th or 25th, whichever day
    // the machine's zone makes of the start.
    EXPECT_NE(text.substr(0, heading).find(" to 2025-12-2"), std::string::npos) << text;
    const std::string summary =
        win32::kPingSummary == win32::PingSummary::Iputils
            ? "--- localhost ping statistics ---" + e +
                  "3 packets transmitted, 2 received, 33.3333% packet loss, time 1500ms" + e +
                  "rtt min/avg/max/mdev = 0.042/0.771/1.500/0.729 ms" + e
            : "Ping statistics for 10.1.2.3:" + e +
                  "    Packets: Sent = 3, Received = 2, Lost = 1 (33% loss)," + e +
                  "Approximate round trip times in milli-seconds:" + e +
                  "    Minimum = 0ms, Maximum = 1ms, Average = 0ms" + e;
    // The list and the labels keep whole milliseconds, 0 and 1 ms, while the summary below them
    // has 0.042 and 1.500. Both percentages are cut, so 2 of 3 and 1 of 3 read 66% and 33% and do
    // not add up to 100.
    EXPECT_EQ(text.substr(heading + e.size()),
              "Probe: " + ProbeText(Probe{}) + e + "Reply from 10.1.2.3\t0 ms\t[ ip success ]" + e +
                  "Reply from 10.1.2.3\t0 ms\t[ ip req timed out ]" + e +
                  "Reply from 10.1.2.3\t1 ms\t[ ip success ]" + e +
                  "Results : 66% Success & 33% Loss." + e + "Average Time : 0ms" + e + e + summary);
}

TEST_F(WindowSave, CancelledDialogDoesNothing)
{
    frmPing &f = Pinged();
    const Held before = Held::Of(f);
    // Cleared after the ping, so the log holds only what Save As does. Comparing the whole log
    // then shows that nothing followed the dialog.
    fakes::CallLog().clear();
    ASSERT_TRUE(drive::ChooseMenuItem(f.List1, kSaveAs));
    EXPECT_EQ(fakes::CallLog(), std::vector<std::string>{"save dialog"});
    EXPECT_TRUE(file.paths.empty());
    EXPECT_TRUE(boxes.boxes.empty());
    EXPECT_TRUE(Held::Of(f) == before);
}

// Each failure the system can give is told in one box titled "Ping" with its reason, and the
// dialog is offered again; nothing the window shows or keeps is lost, the session goes on, and
// a later save writes all of it.
TEST_F(WindowSave, FailureToldWithTheReasonAndNothingLost)
{
    struct Row {
        const char *name;
        Text reason;
    };
    const std::vector<Row> rows{
        {"no permission", u"Permission denied"},  {"disk full", u"No space left on device"},
        {"path too long", u"File name too long"}, {"a directory in the way", u"Is a directory"},
        {"Windows' words", u"Access is denied"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        // Each row starts a new session, so one row's fourth echo and boxes do not count in the
        // next.
        frmPing &f = Pinged();
        const Held before = Held::Of(f);
        dialog.answer = toolkit::SaveAnswer{u"/data/session.csv", SessionSave::kCsvType};
        // The reason comes from the fake, so the words of either system can be checked on both;
        // the box must carry them unchanged.
        file.failure = row.reason;
        ASSERT_TRUE(drive::ChooseMenuItem(f.List1, kSaveAs));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].title, u"Ping");
        EXPECT_EQ(boxes.boxes[0].style, toolkit::vbExclamation);
        EXPECT_EQ(boxes.boxes[0].prompt, u"The session could not be saved as /data/session.csv: " +
                                             row.reason +
                                             u". Nothing was written; the session is as it was.");
        // Compared before the next tick, which adds a line and an echo of its own.
        EXPECT_TRUE(Held::Of(f) == before);
        EXPECT_TRUE(f.Timer1.Enabled());
        // Then the dialog again, where the save failed, with its name and type; here cancelled.
        ASSERT_EQ(dialog.requests.size(), 2u);
        EXPECT_EQ(dialog.requests[1].folder, u"/data");
        EXPECT_EQ(dialog.requests[1].fileName, u"session.csv");
        EXPECT_EQ(dialog.requests[1].type, SessionSave::kCsvType);
        // Still one attempt: the second dialog was cancelled, and a cancelled dialog must not
        // write.
        EXPECT_EQ(file.paths.size(), 1u);

        // A fourth echo after the failure shows that the session is still running, and the later
        // save has to include it.
        Tick(Reply(0, 2));
        file.failure = {};
        dialog.answer = toolkit::SaveAnswer{u"/data/session.csv", SessionSave::kCsvType};
        ASSERT_TRUE(drive::ChooseMenuItem(f.List1, kSaveAs));
        ASSERT_EQ(file.files.size(), 1u);
        EXPECT_EQ(ReadCsv(file.files[0]).size(), 5u); // the header and all four echoes
        // Still the one box from the failure; a save that goes says nothing.
        EXPECT_EQ(boxes.boxes.size(), 1u);
    }
}

// A save that fails and then goes, within one Save As: the text the user chose, where they
// chose it the second time.
TEST_F(WindowSave, OfferedAgainUntilItGoes)
{
    frmPing &f = Pinged();
    dialog.answer = toolkit::SaveAnswer{u"/locked/report", SessionSave::kTextType};
    file.failure = u"Permission denied";
    fakes::CallLog().clear();
    // Inside the box of the failure, the user will choose another folder.
    boxes.onShow = [&] {
        // Runs while the box is up, after the first save has failed and before the dialog is asked
        // again. That is the only moment for the second answer: set earlier, it would replace the
        // first one.
        file.failure = {};
        dialog.answer = toolkit::SaveAnswer{u"/data/report.txt", SessionSave::kTextType};
    };
    ASSERT_TRUE(drive::ChooseMenuItem(f.List1, kSaveAs));
    ASSERT_EQ(dialog.requests.size(), 2u);
    EXPECT_EQ(dialog.requests[1].folder, u"/locked");
    // The name offered again is the one the save tried, with the extension added to the "report"
    // the user chose.
    EXPECT_EQ(dialog.requests[1].fileName, u"report.txt");
    EXPECT_EQ(dialog.requests[1].type, SessionSave::kTextType);
    EXPECT_EQ(file.paths, (std::vector<Text>{u"/locked/report.txt", u"/data/report.txt"}));
    ASSERT_EQ(file.files.size(), 1u);
    // The text kind's heading, where a CSV would begin with its column names. The type chosen has
    // lasted through the failure.
    EXPECT_TRUE(file.files[0].starts_with("localhost (10.1.2.3), ")) << file.files[0];
    EXPECT_EQ(boxes.boxes.size(), 1u);
}

// The real file service, in a folder of the test's own.
class RealSave : public WindowSave
{
protected:
    void SetUp() override
    {
        WindowSave::SetUp();
        // Installing null brings back the real service and returns the one in place, the fake that
        // WindowSave::SetUp has just installed. It is kept so that TearDown can put it back.
        restoreFile_ = win32::InstallSaveFileApi(nullptr);
        // Not std::rand, whose numbers the suite's comma-locale twin, running at once, repeats.
        std::random_device random;
        folder = std::filesystem::temp_directory_path() /
                 ("qp-save-" + std::to_string(random()) + "-" + std::to_string(random()));
        std::filesystem::create_directory(folder);
    }
    void TearDown() override
    {
        std::error_code ignored;
        // The form with an error code does not throw when something cannot be removed, so the
        // restore below still runs.
        std::filesystem::remove_all(folder, ignored);
        // The fake goes back before WindowSave::TearDown releases it, so the services are undone
        // in the reverse order of their installation.
        win32::InstallSaveFileApi(restoreFile_);
        WindowSave::TearDown();
    }

    static Text PathText(const std::filesystem::path &p) { return Text(p.u16string()); }

    std::vector<std::string> Entries() const
    {
        std::vector<std::string> names;
        for (const auto &entry : std::filesystem::directory_iterator(folder))
            names.push_back(entry.path().filename().string());
        // A directory iterator gives its entries in no set order; sorting makes the list
        // comparable with a fixed one.
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::string FileText(const std::filesystem::path &p)
    {
        // Binary, so that Windows does not turn "\r\n" into "\n" on reading. A file that cannot be
        // opened reads as an empty string.
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path folder;

private:
    win32::SaveFileApi *restoreFile_ = nullptr;
};

// A new file, and one that replaces what was there; nothing else is left in the folder.
TEST_F(RealSave, WrittenWholeInItsPlace)
{
    struct Row {
        const char *name;
        std::optional<std::string> before;
    };
    const std::vector<Row> rows{{"a new file", std::nullopt}, {"replacing a file", "old\r\n"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        // Built after SetUp, which makes a new folder for each row.
        const std::filesystem::path target = folder / "session.csv";
        // The stream is a temporary, closed at the end of its statement, so the old file is
        // complete and no longer open when the save replaces it.
        if (row.before)
            std::ofstream(target, std::ios::binary) << *row.before;
        frmPing &f = Pinged();
        dialog.answer = toolkit::SaveAnswer{PathText(target), SessionSave::kCsvType};
        ASSERT_TRUE(drive::ChooseMenuItem(f.List1, kSaveAs));
        EXPECT_TRUE(boxes.boxes.empty());
        // The whole listing is compared, so a working file left beside the target would fail the
        // test.
        EXPECT_EQ(Entries(), std::vector<std::string>{"session.csv"});
        const auto records = ReadCsv(FileText(target));
        ASSERT_EQ(records.size(), 4u);
        // Column 5 is the round trip and column 2 the echo's number. Four records that begin with
        // the header also show that nothing of the old contents is left.
        EXPECT_EQ(records[1][5], "0.042");
        EXPECT_EQ(records[3][2], "3");
    }
}

// What the system refuses: the box names the path and gives a reason, what was there stays as
// it was, and no file of ours is left behind.
TEST_F(RealSave, RefusedWithTheSystemsReason)
{
    struct Row {
        const char *name;
        // A plain function pointer, which a lambda converts to only when it captures nothing; the
        // folder therefore comes in as an argument. It sets the obstacle up and returns the path
        // to save to.
        std::filesystem::path (*prepare)(const std::filesystem::path &folder);
        // What the folder must hold afterwards. For the missing folder it is empty, so the save
        // may not create that folder either.
        std::vector<std::string> left;
    };
    const std::vector<Row> rows{
        {"a directory in the file's place",
         [](const std::filesystem::path &folder) {
             std::filesystem::create_directory(folder / "session.csv");
             return folder / "session.csv";
         },
         {"session.csv"}},
        {"a folder that does not exist",
         [](const std::filesystem::path &folder) { return folder / "missing" / "session.csv"; },
         {}},
        {"a read-only file, refused as Windows refuses it",
         [](const std::filesystem::path &folder) {
             std::ofstream(folder / "session.csv", std::ios::binary) << "old";
             // Replaces all the permissions and leaves only reading. On POSIX a rename over a file
             // asks for write permission on the folder, not on the file, so this row fails if a
             // save merely renames a new file into place.
             std::filesystem::permissions(folder / "session.csv",
                                          std::filesystem::perms::owner_read |
                                              std::filesystem::perms::group_read |
                                              std::filesystem::perms::others_read);
             return folder / "session.csv";
         },
         {"session.csv"}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        TearDown();
        SetUp();
        // The obstacle has to be made after SetUp, in the new folder, and before the save.
        const std::filesystem::path target = row.prepare(folder);
        frmPing &f = Pinged();
        const Held before = Held::Of(f);
        dialog.answer = toolkit::SaveAnswer{PathText(target), SessionSave::kCsvType};
        ASSERT_TRUE(drive::ChooseMenuItem(f.List1, kSaveAs));
        ASSERT_EQ(boxes.boxes.size(), 1u);
        EXPECT_EQ(boxes.boxes[0].title, u"Ping");
        const Text start = u"The session could not be saved as " + PathText(target) + u": ";
        const Text end = u". Nothing was written; the session is as it was.";
        const Text &prompt = boxes.boxes[0].prompt;
        ASSERT_TRUE(prompt.StartsWith(start.View())) << prompt.ToUtf8();
        ASSERT_TRUE(prompt.View().ends_with(end.View())) << prompt.ToUtf8();
        // The system's wording differs by platform and language, so only its length is checked:
        // more than three characters between the fixed start and end.
        EXPECT_GT(prompt.size(), start.size() + end.size() + 3) << "a reason: " << prompt.ToUtf8();
        EXPECT_EQ(Entries(), row.left);
        EXPECT_TRUE(Held::Of(f) == before);
        // A directory in the way must stay empty, and an old file must keep its contents. A target
        // in the missing folder meets neither branch and is covered by the listing above.
        if (std::filesystem::is_directory(target)) {
            EXPECT_TRUE(std::filesystem::is_empty(target));
        } else if (std::filesystem::exists(target)) {
            EXPECT_EQ(FileText(target), "old");
            // Windows does not delete a read-only file, so write permission is given back for
            // TearDown to clear the folder.
            std::filesystem::permissions(target, std::filesystem::perms::owner_write,
                                         std::filesystem::perm_options::add);
        }
    }
}

} // namespace
