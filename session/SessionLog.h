#pragma once
// The session log of --log FILE: each echo appended to the file as one CSV row as it happens,
// after a header when the file is empty. An existing file is appended to, never truncated. A
// failed write is told once; the session goes on, and the later rows are still tried.
#include "session/SessionCsv.h"

#include "platform/files/logfile.h"

#include <optional>
#include <string>

class SessionLog
{
public:
    SessionLog() = default;
    SessionLog(const SessionLog &) = delete;
    SessionLog &operator=(const SessionLog &) = delete;
    SessionLog(SessionLog &&other) noexcept;
    SessionLog &operator=(SessionLog &&other) noexcept;
    ~SessionLog();

    // Opens `path` for appending; false with the line that tells why, naming the path.
    bool Open(const std::string &path, std::string &error);
    bool IsOpen() const { return log_ != win32::kNoLog; }
    const std::string &Path() const { return path_; }

    // The echo at `i` as one row. On the first failure only, the message that tells it (the
    // path and the system's reason); nothing after that, and nothing when it went.
    std::optional<std::string> Append(const SessionRecord &record, std::size_t i,
                                      const SessionCsv::OffsetAt &offsetAt);

private:
    win32::LogHandle log_ = win32::kNoLog;
    std::string path_;
    bool failureTold_ = false;
};
