#pragma once
// A file that rows are appended to, each in one write, so that two programs appending to one
// file never interleave half rows: O_APPEND on Linux, FILE_APPEND_DATA on Windows.
#include <cstddef>
#include <cstdint>
#include <string>

namespace win32 {

using LogHandle = std::intptr_t;
inline constexpr LogHandle kNoLog = -1;

class LogFileApi
{
public:
    virtual ~LogFileApi() = default;
    // Opens `path` (UTF-8 on Windows, the bytes given on Linux, as the command line gave it) for
    // appending, creating it when missing and never truncating it, and never waiting: kNoLog with
    // the system's reason, and `later` true when an open later may succeed (a FIFO that no
    // program reads from yet).
    virtual LogHandle Open(const std::string &path, std::string &reason, bool &later) = 0;
    // Whether the log is a regular file, whose size says whether it is empty; a pipe, a FIFO, a
    // terminal or a device has none.
    virtual bool IsRegular(LogHandle log) = 0;
    // The file's size now, or -1 with the reason.
    virtual std::int64_t Size(LogHandle log, std::string &reason) = 0;
    // Up to `count` bytes from the start of a regular file into `bytes`; false with the reason.
    virtual bool ReadStart(LogHandle log, std::size_t count, std::string &bytes,
                           std::string &reason) = 0;
    // `bytes` at the end of the file in one write; false with the reason when not all of it
    // went.
    virtual bool Append(LogHandle log, const std::string &bytes, std::string &reason) = 0;
    virtual void Close(LogHandle log) = 0;
};

LogHandle OpenLog(const std::string &path, std::string &reason, bool &later);
bool LogIsRegular(LogHandle log);
std::int64_t LogSize(LogHandle log, std::string &reason);
bool ReadLogStart(LogHandle log, std::size_t count, std::string &bytes, std::string &reason);
bool AppendLog(LogHandle log, const std::string &bytes, std::string &reason);
void CloseLog(LogHandle log);

// nullptr puts back the real one. Gives the one replaced.
LogFileApi *InstallLogFileApi(LogFileApi *api);

// Once, at the program's start: a write to a pipe whose reader has gone fails (and the log
// tells it) instead of ending the program with SIGPIPE. A program started later gets the
// signal's default back. Nothing to do on Windows, which has no such signal.
void KeepOnBrokenPipes();

} // namespace win32
