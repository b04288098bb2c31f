#pragma once
// A file that rows are appended to, each in one write, so that two programs appending to one
// file never interleave half rows: O_APPEND on Linux, FILE_APPEND_DATA on Windows.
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
    // appending, creating it when missing and never truncating it; kNoLog with the system's reason.
    virtual LogHandle Open(const std::string &path, std::string &reason) = 0;
    // The file's size now, or -1 with the reason.
    virtual std::int64_t Size(LogHandle log, std::string &reason) = 0;
    // `bytes` at the end of the file in one write; false with the reason when not all of it
    // went.
    virtual bool Append(LogHandle log, const std::string &bytes, std::string &reason) = 0;
    virtual void Close(LogHandle log) = 0;
};

LogHandle OpenLog(const std::string &path, std::string &reason);
std::int64_t LogSize(LogHandle log, std::string &reason);
bool AppendLog(LogHandle log, const std::string &bytes, std::string &reason);
void CloseLog(LogHandle log);

// nullptr puts back the real one. Gives the one replaced.
LogFileApi *InstallLogFileApi(LogFileApi *api);

} // namespace win32
