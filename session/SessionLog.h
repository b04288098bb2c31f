#pragma once
// The session log of --log FILE: each echo appended to the file as one CSV row as it happens,
// after a header when the file is empty, or, for a pipe, a FIFO or a terminal, once before the
// first row. An existing file is appended to, never truncated, and only under this program's
// header. A failed write is told once; the session goes on, and the later rows are still tried.
// A log that is not a regular file is opened again at the next row after a failure, and a FIFO
// that no program reads from yet is waited for in the same way, never in the open.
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

    // Opens `path` for appending; false with the line that tells why, naming the path: it
    // cannot be opened, or it begins with another header than Header()'s (both named). A log
    // begun by an earlier version (HeaderBeforeLate()) goes on in its layout. A FIFO
    // that no program reads from yet is no failure here: its rows try it again.
    bool Open(const std::string &path, std::string &error);
    // A log was opened, or is waiting for its reader.
    bool IsOpen() const { return log_ != win32::kNoLog || reopen_; }
    const std::string &Path() const { return path_; }

    // The echo at `i` as one row. On the first failure only, the message that tells it (the
    // path and the system's reason); nothing after that, and nothing when it went.
    std::optional<std::string> Append(const SessionRecord &record, std::size_t i,
                                      const SessionCsv::OffsetAt &offsetAt);

private:
    // The message for a failure with `reason`, on the first one only.
    std::optional<std::string> Failed(const std::string &reason);

    win32::LogHandle log_ = win32::kNoLog;
    std::string path_;
    bool failureTold_ = false;
    bool regular_ = true;
    bool headerDue_ = false; // not a regular file, and its header not written yet
    bool reopen_ = false;    // not a regular file, closed after a failure or not opened yet
    bool withLate_ = true;   // false: a log begun in the layout before the late column
};
