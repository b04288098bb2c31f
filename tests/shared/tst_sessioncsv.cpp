// The session as CSV rows and the --log file they are appended to: the fields and their
// quoting, UTF-8, the header only when the file is empty, two writers at once on a real file,
// and the failures through the log file's seam.
#include "session/SessionCsv.h"
#include "session/SessionLog.h"

#include "platform/files/logfile.h"
#include "tests/support/csv.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using fakes::ReadCsv;
using qp::Text;

int FixedOffset(std::int64_t)
{
    return 60;
}

SessionRecord RecordOf(const std::string &hostUtf8, const std::string &address)
{
    SessionRecord record;
    record.Start(Text::FromUtf8(hostUtf8), Text::FromUtf8(address));
    return record;
}

TEST(SessionCsv, FieldsQuotedAsRfc4180)
{
    struct Row {
        const char *name;
        std::string field;
        std::string written;
    };
    const std::vector<Row> rows{
        {"plain", "localhost", "localhost"},
        {"empty", "", ""},
        {"comma", "a,b", "\"a,b\""},
        {"quote doubled", "say \"hi\"", "\"say \"\"hi\"\"\""},
        {"CR", "a\rb", "\"a\rb\""},
        {"LF", "a\nb", "\"a\nb\""},
        {"blanks kept unquoted", " a b ", " a b "},
        {"UTF-8 as it is", "h\xC3\xB6st", "h\xC3\xB6st"},
        // What a spreadsheet would take for a formula: quoted, an apostrophe first.
        {"equals", "=1+2", "\"'=1+2\""},
        {"plus", "+41 22", "\"'+41 22\""},
        {"minus", "-h", "\"'-h\""},
        {"at", "@SUM(A1)", "\"'@SUM(A1)\""},
        {"tab", "\tx", "\"'\tx\""},
        {"CR first", "\rx", "\"'\rx\""},
        {"guarded and quoted", "=HYPERLINK(\"x\",\"y\")", "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\""},
        {"an apostrophe before a formula", "'=1", "\"''=1\""},
        {"an apostrophe alone", "'x", "'x"},
        {"a sign further in", "a=1-2", "a=1-2"},
    };
    for (const Row &row : rows)
        EXPECT_EQ(SessionCsv::Field(row.field), row.written) << row.name;
}

TEST(SessionCsv, TimesWritten)
{
    struct Row {
        const char *name;
        std::int64_t utcUs;
        int offset;
        std::string local;
        std::string epoch;
    };
    const std::vector<Row> rows{
        {"east of UTC", 1798086698546426, 60, "2026-12-24T05:31:38.546426+01:00",
         "1798086698.546426"},
        {"UTC reads Z", 1798086698546426, 0, "2026-12-24T04:31:38.546426Z", "1798086698.546426"},
        {"west, across midnight", 1798086698000001, -330, "2026-12-23T23:01:38.000001-05:30",
         "1798086698.000001"},
        {"the epoch", 0, 0, "1970-01-01T00:00:00.000000Z", "0.000000"},
        {"before the epoch", -1, 0, "1969-12-31T23:59:59.999999Z", "-0.000001"},
        {"leap day", 951782400000000, 0, "2000-02-29T00:00:00.000000Z", "951782400.000000"},
    };
    for (const Row &row : rows) {
        EXPECT_EQ(SessionCsv::LocalTimeText(row.utcUs, row.offset), row.local) << row.name;
        EXPECT_EQ(SessionCsv::EpochText(row.utcUs), row.epoch) << row.name;
    }
}

// The round-trip column: to the microsecond where the platform measured finer, whole
// milliseconds where it did not, empty for a lost echo whatever time came with it.
TEST(SessionCsv, RoundTripToTheMicrosecond)
{
    struct Row {
        const char *name;
        std::int32_t ms;
        std::optional<std::int32_t> fineUs;
        std::string written;
        std::int32_t status = 0;
    };
    const std::vector<Row> rows{
        {"whole milliseconds", 3, std::nullopt, "3"},
        {"under a millisecond", 0, 42, "0.042"},
        {"no time at all", 0, 0, "0.000"},
        {"past a millisecond", 1, 1500, "1.500"},
        {"near the time-out", 254, 254999, "254.999"},
        {"timed out", 0, std::nullopt, "", 11010},
        {"unreachable, with a time", 2, 2100, "", 11003},
        {"unknown status", 7, std::nullopt, "", 12345},
    };
    for (const Row &row : rows) {
        SessionRecord record = RecordOf("localhost", "127.0.0.1");
        record.Append({1798086698546426, 5}, row.ms, row.status, row.fineUs);
        EXPECT_EQ(SessionCsv::RoundTripText(record[0]), row.written) << row.name;
        EXPECT_EQ(ReadCsv(SessionCsv::Row(record, 0, FixedOffset))[0][5], row.written) << row.name;
    }
}

// Every column of a row, and a host with a comma, a quote, a line break or non-ASCII letters
// read back as it was by a CSV reader.
TEST(SessionCsv, RowsRoundTrip)
{
    struct Row {
        const char *name;
        std::string host;
    };
    const std::vector<Row> rows{
        {"plain", "localhost"},
        {"comma", "a,b"},
        {"quotes", "\"quoted\" host"},
        {"line break", "two\r\nlines"},
        {"non-ASCII", "h\xC3\xB6st.\xE4\xBE\x8B.example"},
        {"formula", "=1+2"},
        {"at", "@cmd"},
        {"minus", "-x.example"},
        {"an apostrophe before a formula", "'=1+2"},
        {"apostrophes alone", "''"},
    };
    for (const Row &row : rows) {
        SessionRecord record = RecordOf(row.host, "127.0.0.1");
        record.Append({1798086698546426, 5}, 3, 0);
        record.Append({1798086699296426, 6}, 0, 11010);
        const std::string text = SessionCsv::Header() + SessionCsv::Row(record, 0, FixedOffset) +
                                 SessionCsv::Row(record, 1, FixedOffset);
        const auto records = ReadCsv(text);
        ASSERT_EQ(records.size(), 3u) << row.name;
        EXPECT_EQ(records[0], (std::vector<std::string>{"local time", "utc epoch seconds", "number",
                                                        "host", "address", "round-trip ms",
                                                        "status", "status words", "late ms"}))
            << row.name;
        EXPECT_EQ(records[1], (std::vector<std::string>{"2026-12-24T05:31:38.546426+01:00",
                                                        "1798086698.546426", "1", row.host,
                                                        "127.0.0.1", "3", "0", "ip success", ""}))
            << row.name;
        EXPECT_EQ(records[2], (std::vector<std::string>{
                                  "2026-12-24T05:31:39.296426+01:00", "1798086699.296426", "2",
                                  row.host, "127.0.0.1", "", "11010", "ip req timed out", ""}))
            << row.name;
    }
}

// A log file in memory behind the seam: its bytes, the calls made, and opens and writes that
// fail on cue. `regular` false is a pipe: no size, nothing to read back.
class FakeLogFile final : public win32::LogFileApi
{
public:
    win32::LogHandle Open(const std::string &path, std::string &reason, bool &later) override
    {
        calls.push_back("open " + path);
        later = false;
        if (noReader > 0) {
            --noReader;
            reason = "no program reads from it";
            later = true;
            return win32::kNoLog;
        }
        if (!openReason.empty()) {
            reason = openReason;
            return win32::kNoLog;
        }
        ++opened;
        return 7;
    }
    bool IsRegular(win32::LogHandle) override { return regular; }
    std::int64_t Size(win32::LogHandle, std::string &) override
    {
        return regular ? std::int64_t(bytes.size()) : 0;
    }
    bool ReadStart(win32::LogHandle, std::size_t count, std::string &start, std::string &) override
    {
        start = regular ? bytes.substr(0, count) : std::string();
        return true;
    }
    bool Append(win32::LogHandle, const std::string &row, std::string &reason) override
    {
        calls.push_back("append");
        if (failWrites > 0) {
            --failWrites;
            reason = writeReason;
            return false;
        }
        bytes += row;
        return true;
    }
    void Close(win32::LogHandle) override
    {
        calls.push_back("close");
        --opened;
    }

    std::string bytes;
    bool regular = true;
    std::string openReason;
    int noReader = 0;
    int failWrites = 0;
    std::string writeReason = "No space left on device";
    int opened = 0; // handles open now
    std::vector<std::string> calls;
};

class SessionLogTest : public ::testing::Test
{
protected:
    void SetUp() override { win32::InstallLogFileApi(&fake); }
    void TearDown() override { win32::InstallLogFileApi(nullptr); }

    // Echoes 1 to `count` appended one by one; the messages told.
    std::vector<std::string> AppendEchoes(SessionLog &log, int count)
    {
        std::vector<std::string> told;
        for (int i = 0; i < count; ++i) {
            record.Append({1798086698546426 + i * 750000, i}, 1, 0);
            if (auto failure = log.Append(record, record.size() - 1, FixedOffset))
                told.push_back(*failure);
        }
        return told;
    }

    FakeLogFile fake;
    SessionRecord record = RecordOf("localhost", "127.0.0.1");
};

// The header goes only into an empty file, with its first row; a file with rows in it gets
// rows. A pipe, which has no size, gets it once, before its first row.
TEST_F(SessionLogTest, HeaderOnlyWhenEmpty)
{
    struct Row {
        const char *name;
        std::string before;
        bool regular;
        std::size_t headers;
    };
    const std::vector<Row> rows{
        {"empty file", "", true, 1},
        {"file with a row already", SessionCsv::Header() + "x,y\r\n", true, 0},
        {"file with the header only", SessionCsv::Header(), true, 0},
        {"a pipe", "", false, 1},
    };
    for (const Row &row : rows) {
        fake.bytes = row.before;
        fake.regular = row.regular;
        record = RecordOf("localhost", "127.0.0.1");
        SessionLog log;
        std::string error;
        ASSERT_TRUE(log.Open("session.csv", error)) << row.name;
        EXPECT_TRUE(AppendEchoes(log, 3).empty()) << row.name;
        ASSERT_TRUE(fake.bytes.starts_with(row.before)) << row.name << ": never truncated";
        const auto records = ReadCsv(fake.bytes.substr(row.before.size()));
        ASSERT_EQ(records.size(), 3 + row.headers) << row.name;
        std::size_t headers = 0;
        for (const auto &r : records)
            headers += r[0] == "local time";
        EXPECT_EQ(headers, row.headers) << row.name;
        EXPECT_EQ(records.back()[2], "3") << row.name;
    }
}

// A failed write is told once, however many follow; the rows after it are still tried, and go
// in once the disk takes them again.
TEST_F(SessionLogTest, WriteFailureToldOnce)
{
    fake.failWrites = 3;
    SessionLog log;
    std::string error;
    ASSERT_TRUE(log.Open("/var/log/session.csv", error));
    const std::vector<std::string> told = AppendEchoes(log, 5);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "The session log /var/log/session.csv could not be written: No space left "
                       "on device. The session goes on without it.");
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "append"), 5);
    const auto records = ReadCsv(fake.bytes);
    ASSERT_EQ(records.size(), 3u); // the header with the fourth echo, and the fifth
    EXPECT_EQ(records[1][2], "4");
    EXPECT_EQ(records[2][2], "5");
}

// A pipe whose reader has gone or stalls: the failure is told once, each row is tried once and
// never queued for later, the pipe is opened again at the next row, and the header is not
// written again when rows go in.
TEST_F(SessionLogTest, PipeFailuresToldOnceAndNothingQueued)
{
    fake.regular = false;
    fake.writeReason = "the program reading it has ended";
    SessionLog log;
    std::string error;
    ASSERT_TRUE(log.Open("/dev/stdout", error));
    EXPECT_TRUE(AppendEchoes(log, 2).empty());
    fake.failWrites = 3;
    const std::vector<std::string> told = AppendEchoes(log, 5);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "The session log /dev/stdout could not be written: the program reading "
                       "it has ended. The session goes on without it.");
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "append"), 7);
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "open /dev/stdout"), 4);
    EXPECT_EQ(fake.opened, 1);
    const auto records = ReadCsv(fake.bytes);
    std::vector<std::string> numbers;
    for (const auto &r : records)
        numbers.push_back(r[2]);
    EXPECT_EQ(numbers, (std::vector<std::string>{"number", "1", "2", "6", "7"}));
}

// A FIFO that no program reads from yet: the open succeeds, the first row tells it, and each
// row opens it again until a reader has come; its header comes first.
TEST_F(SessionLogTest, FifoWithoutReaderWaitedForAtEachRow)
{
    fake.regular = false;
    fake.noReader = 3;
    SessionLog log;
    std::string error;
    ASSERT_TRUE(log.Open("ping.fifo", error)) << error;
    EXPECT_TRUE(log.IsOpen());
    const std::vector<std::string> told = AppendEchoes(log, 5);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "The session log ping.fifo could not be written: no program reads from "
                       "it. The session goes on without it.");
    EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "open ping.fifo"), 4);
    EXPECT_EQ(fake.opened, 1);
    const auto records = ReadCsv(fake.bytes);
    ASSERT_EQ(records.size(), 4u); // the first two rows found no reader
    EXPECT_EQ(records[0][0], "local time");
    EXPECT_EQ(records[1][2], "3");
    EXPECT_EQ(records[3][2], "5");
}

// A file that begins with another header is not appended to: the line names both, controls in
// the other taken out, and the file is closed untouched.
TEST_F(SessionLogTest, AnotherHeaderRefused)
{
    const std::string ours = SessionCsv::Header().substr(0, SessionCsv::Header().size() - 2);
    struct Row {
        const char *name;
        std::string before;
        std::string theirs;
    };
    const std::vector<Row> rows{
        {"another program's", "a,b,c\r\n1,2,3\r\n", "a,b,c"},
        {"two columns less", ours.substr(0, ours.rfind(',', ours.rfind(',') - 1)) + "\r\n",
         ours.substr(0, ours.rfind(',', ours.rfind(',') - 1))},
        {"a column more", ours + ",x\r\n", ours + ",x"},
        {"a row, no header", "2026-12-24T05:31:38.546426+01:00,1,1\r\n",
         "2026-12-24T05:31:38.546426+01:00,1,1"},
        {"a line without its end", "local time,utc", "local time,utc"},
        {"controls in it", "\x1B]0;x\x07\x1B[2Jab\r\n", "]0;x[2Jab"},
        {"too long to quote", std::string(300, 'x') + "\n", std::string(120, 'x') + "..."},
    };
    for (const Row &row : rows) {
        fake.bytes = row.before;
        fake.calls.clear();
        SessionLog log;
        std::string error;
        EXPECT_FALSE(log.Open("old.csv", error)) << row.name;
        EXPECT_EQ(error, "the log 'old.csv' begins with \"" + row.theirs +
                             "\", not this program's header \"" + ours +
                             "\"; no row is added under another header")
            << row.name;
        EXPECT_FALSE(log.IsOpen()) << row.name;
        EXPECT_EQ(fake.opened, 0) << row.name;
        EXPECT_EQ(std::count(fake.calls.begin(), fake.calls.end(), "append"), 0) << row.name;
        EXPECT_EQ(fake.bytes, row.before) << row.name;
    }
}

// A log begun before the late column was added goes on in its own layout: rows of its eight
// columns under its header, so that an upgrade neither refuses it nor mixes two layouts.
TEST_F(SessionLogTest, EarlierLayoutGoesOnInItsOwn)
{
    const std::string before = SessionCsv::HeaderBeforeLate() + "kept\r\n";
    fake.bytes = before;
    SessionLog log;
    std::string error;
    ASSERT_TRUE(log.Open("old.csv", error)) << error;
    AppendEchoes(log, 2);
    ASSERT_TRUE(fake.bytes.starts_with(before));
    const auto records = ReadCsv(fake.bytes.substr(before.size()));
    ASSERT_EQ(records.size(), 2u);
    for (const auto &fields : records)
        EXPECT_EQ(fields.size(), 8u);
    EXPECT_EQ(records[1][2], "2");
    // A new file takes the present layout.
    fake.bytes.clear();
    SessionLog fresh;
    ASSERT_TRUE(fresh.Open("new.csv", error)) << error;
    AppendEchoes(fresh, 1);
    const auto now = ReadCsv(fake.bytes);
    ASSERT_EQ(now.size(), 2u);
    EXPECT_EQ(now[0].back(), "late ms");
    EXPECT_EQ(now[1].size(), 9u);
}

// A path that cannot be opened: the line names it with the system's reason, and nothing is
// appended.
TEST_F(SessionLogTest, UnopenablePathNamed)
{
    fake.openReason = "Permission denied";
    SessionLog log;
    std::string error;
    EXPECT_FALSE(log.Open("/root/session.csv", error));
    EXPECT_EQ(error, "cannot append to the log '/root/session.csv': Permission denied");
    EXPECT_FALSE(log.IsOpen());
    record.Append({1, 1}, 1, 0);
    EXPECT_EQ(log.Append(record, 0, FixedOffset), std::nullopt);
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"open /root/session.csv"}));
}

// A name of its own for each run: two runs of this suite at once (its comma-locale twin) must
// not write one file, which std::rand's same first numbers in both would give.
std::string TempPath(const char *name)
{
    return (std::filesystem::temp_directory_path() /
            (std::string("qp-") + name + "-" + std::to_string(std::random_device{}()) + ".csv"))
        .string();
}

std::string FileText(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The real file: an existing one is appended to, never truncated.
TEST(SessionLogFile, AppendsToExistingFile)
{
    const std::string path = TempPath("existing");
    const std::string kept = SessionCsv::Header() + "kept\r\n";
    {
        std::ofstream out(path, std::ios::binary);
        out << kept;
    }
    {
        SessionRecord record = RecordOf("localhost", "127.0.0.1");
        record.Append({1798086698546426, 1}, 2, 0);
        SessionLog log;
        std::string error;
        ASSERT_TRUE(log.Open(path, error)) << error;
        EXPECT_EQ(log.Append(record, 0, FixedOffset), std::nullopt);
    }
    const std::string text = FileText(path);
    std::filesystem::remove(path);
    ASSERT_TRUE(text.starts_with(kept)) << text;
    const auto records = ReadCsv(text.substr(kept.size()));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][1], "1798086698.546426");
}

// The real file read back: one that begins with another header is refused and left as it was.
TEST(SessionLogFile, AnotherHeaderLeftAlone)
{
    const std::string path = TempPath("other");
    const std::string before = "when,what\r\n1,2\r\n";
    {
        std::ofstream out(path, std::ios::binary);
        out << before;
    }
    std::string error;
    {
        SessionLog log;
        EXPECT_FALSE(log.Open(path, error));
    }
    const std::string text = FileText(path);
    std::filesystem::remove(path);
    EXPECT_EQ(error.substr(0, error.find(", not")),
              "the log '" + path + "' begins with \"when,what\"");
    EXPECT_EQ(text, before);
}

// Two writers appending to one real file at once, each through its own open of it: every line
// whole and readable, none lost, one header.
TEST(SessionLogFile, TwoWritersNeverInterleave)
{
    const std::string path = TempPath("two");
    constexpr int kRows = 2000;
    std::atomic<bool> failed{false};
    auto writer = [&](const std::string &host) {
        SessionRecord record = RecordOf(host, "127.0.0.1");
        SessionLog log;
        std::string error;
        if (!log.Open(path, error)) {
            failed = true;
            return;
        }
        for (int i = 0; i < kRows; ++i) {
            record.Append({1798086698546426 + i, i}, i % 100, 0);
            if (log.Append(record, record.size() - 1, FixedOffset))
                failed = true;
        }
    };
    // The header is written before both start: the two would each find the file empty.
    {
        std::ofstream out(path, std::ios::binary);
        out << SessionCsv::Header();
    }
    std::thread a(writer, std::string(200, 'a') + ",\"a\"");
    std::thread b(writer, std::string(200, 'b') + ",\"b\"");
    a.join();
    b.join();
    const std::string text = FileText(path);
    std::filesystem::remove(path);
    ASSERT_FALSE(failed);
    const auto records = ReadCsv(text);
    ASSERT_EQ(records.size(), std::size_t(1 + 2 * kRows));
    std::set<std::string> seen;
    for (std::size_t i = 1; i < records.size(); ++i) {
        ASSERT_EQ(records[i].size(), 9u) << "line " << i;
        const std::string &host = records[i][3];
        ASSERT_TRUE(host == std::string(200, 'a') + ",\"a\"" ||
                    host == std::string(200, 'b') + ",\"b\"")
            << "line " << i;
        seen.insert(host.substr(0, 1) + records[i][2]);
    }
    EXPECT_EQ(seen.size(), std::size_t(2 * kRows)) << "a row lost or written twice";
}

} // namespace
