// The --log file over Linux, for real, in folders of the test's own: a FIFO opened without
// waiting for its reader, a reader that comes, goes or stalls, and the symbolic links a shared
// sticky folder such as /tmp may hold for another user.
#include "platform/files/logfile.h"
#include "session/SessionLog.h"
#include "tests/support/csv.h"
#include "tests/support/shared.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using fakes::ReadCsv;

std::string FileText(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// All that a reader can read now, without waiting.
std::string Drain(int fd)
{
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, std::size_t(n));
    return text;
}

class LogFileLinux : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // As the program: a reader that has gone is a failed write, not the end of the suite.
        win32::KeepOnBrokenPipes();
        // A log that waits for its reader would hang here: end the suite instead.
        ::alarm(60);
        char name[] = "/tmp/qp-logfile-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        folder = name;
        record.Start(u"localhost", u"127.0.0.1");
    }
    void TearDown() override
    {
        ::alarm(0);
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // The next echo's row; the message told, if any.
    std::optional<std::string> NextRow(SessionLog &log)
    {
        record.Append({1798086698546426 + std::int64_t(record.size()) * 750000, 1}, 1, 0);
        return log.Append(record, record.size() - 1, nullptr);
    }

    fs::path folder;
    SessionRecord record;
};

// A FIFO with no reader: the open succeeds at once, the first row tells it, and the rows after
// wait for a reader without a word; the reader gets the header, then its rows. A reader that
// goes is a failure already told, and the next reader gets rows without a second header.
TEST_F(LogFileLinux, FifoWithoutReaderNeverWaitedFor)
{
    const std::string fifo = (folder / "ping.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    SessionLog log;
    std::string error;
    ASSERT_TRUE(log.Open(fifo, error)) << error;
    EXPECT_EQ(NextRow(log), "The session log " + fifo +
                                " could not be written: no program reads from it. The session goes "
                                "on without it.");
    EXPECT_EQ(NextRow(log), std::nullopt);

    int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(NextRow(log), std::nullopt);
    EXPECT_EQ(NextRow(log), std::nullopt);
    auto records = ReadCsv(Drain(reader));
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0][0], "local time");
    EXPECT_EQ(records[1][2], "3");
    EXPECT_EQ(records[2][2], "4");

    ::close(reader);
    EXPECT_EQ(NextRow(log), std::nullopt); // the reader has gone: told before
    reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(NextRow(log), std::nullopt);
    records = ReadCsv(Drain(reader));
    ::close(reader);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0][2], "6");
}

// A reader that never reads: the rows go on without waiting once the pipe is full, the failure
// is told once, and what the reader finds is whole rows under one header.
TEST_F(LogFileLinux, StalledReaderNeverHoldsTheRows)
{
    const std::string fifo = (folder / "stalled.fifo").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    SessionLog log;
    std::string error;
    ASSERT_TRUE(log.Open(fifo, error)) << error;
    // Far more than a pipe holds (64 KiB at most unless raised).
    std::vector<std::string> told;
    for (int i = 0; i < 8000; ++i)
        if (auto failure = NextRow(log))
            told.push_back(*failure);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0], "The session log " + fifo +
                           " could not be written: the program reading it is not keeping up, and "
                           "rows are left out. The session goes on without it.");
    const auto records = ReadCsv(Drain(reader));
    ::close(reader);
    ASSERT_GT(records.size(), 100u);
    ASSERT_LT(records.size(), 8000u);
    EXPECT_EQ(records[0][0], "local time");
    for (std::size_t i = 1; i < records.size(); ++i) {
        ASSERT_EQ(records[i].size(), 9u) << "row " << i;
        EXPECT_EQ(records[i][2], std::to_string(i)) << "the rows that went, in their order";
    }
}

// A symbolic link in a folder anyone may write to, sticky as /tmp is, is followed only when it
// is the user's or the folder owner's (as fs.protected_symlinks says); elsewhere any link is
// followed. A link refused leaves its target as it was, and creates none.
TEST_F(LogFileLinux, LinksInASharedFolder)
{
    if (::geteuid() != 0)
        QP_SKIP_OR_FAIL("a link of another user's needs root to make");
    constexpr uid_t kOther = 65534;
    struct Row {
        const char *name;
        mode_t folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool dangling;
        bool followed;
    };
    const std::vector<Row> rows{
        {"sticky, anyone writes, another's link", 01777, 0, kOther, false, false},
        {"the same, a link to no file yet", 01777, 0, kOther, true, false},
        {"sticky, anyone writes, the user's link", 01777, 0, 0, false, true},
        {"sticky, anyone writes, the folder owner's link", 01777, kOther, kOther, false, true},
        {"anyone writes, not sticky", 00777, 0, kOther, false, true},
        {"sticky, not anyone writes", 01775, 0, kOther, false, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        const fs::path shared = folder / "shared";
        const fs::path target = folder / "target.csv";
        const fs::path link = shared / "session.csv";
        std::error_code ignored;
        fs::remove_all(shared, ignored);
        fs::remove(target, ignored);
        ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
        if (!row.dangling)
            std::ofstream(target, std::ios::binary).flush();
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        ASSERT_EQ(::lchown(link.c_str(), row.linkOwner, row.linkOwner), 0);
        ASSERT_EQ(::chown(shared.c_str(), row.folderOwner, row.folderOwner), 0);
        ASSERT_EQ(::chmod(shared.c_str(), row.folderMode), 0);

        SessionLog log;
        std::string error;
        const bool opened = log.Open(link.string(), error);
        EXPECT_EQ(opened, row.followed) << error;
        if (opened) {
            EXPECT_EQ(NextRow(log), std::nullopt);
            EXPECT_TRUE(FileText(target).starts_with("local time,"));
        } else {
            EXPECT_EQ(error, "cannot append to the log '" + link.string() +
                                 "': it is a symbolic link owned by another user in " +
                                 shared.string() +
                                 ", a folder anyone may write to, and is not followed");
            EXPECT_EQ(fs::exists(target), !row.dangling);
            if (!row.dangling) {
                EXPECT_EQ(fs::file_size(target), 0u);
            }
        }
    }
}

} // namespace
