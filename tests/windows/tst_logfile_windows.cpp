// The --log file over the real Windows libraries: a device such as NUL is not a regular file,
// so its header goes once, before its first row, and no size or header is asked of it.
#include "platform/files/logfile.h"
#include "session/SessionLog.h"
#include "tests/support/shared.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

namespace {

TEST(LogFileWindows, OnlyADiskFileIsRegular)
{
    const std::string path =
        (std::filesystem::temp_directory_path() / "qp-logfile-regular.csv").string();
    std::filesystem::remove(path);
    struct Row {
        const char *name;
        std::string path;
        bool regular;
    };
    for (const Row &row : {Row{"a file", path, true}, Row{"the null device", "NUL", false}}) {
        std::string reason;
        bool later = true;
        const win32::LogHandle log = win32::OpenLog(row.path, reason, later);
        ASSERT_NE(log, win32::kNoLog) << row.name << ": " << reason;
        EXPECT_FALSE(later) << row.name;
        EXPECT_EQ(win32::LogIsRegular(log), row.regular) << row.name;
        win32::CloseLog(log);
    }
    std::filesystem::remove(path);
}

TEST(LogFileWindows, RowsIntoTheNullDevice)
{
    SessionRecord record;
    record.Start(u"localhost", u"127.0.0.1");
    SessionLog log;
    std::string error;
    ASSERT_TRUE(log.Open("NUL", error)) << error;
    for (int i = 0; i < 3; ++i) {
        record.Append({1798086698546426 + i * 750000, i}, 1, 0);
        EXPECT_EQ(log.Append(record, record.size() - 1, nullptr), std::nullopt);
    }
}

} // namespace
