#include "session/SessionLog.h"

#include <utility>

SessionLog::SessionLog(SessionLog &&other) noexcept
    : log_(std::exchange(other.log_, win32::kNoLog)), path_(std::move(other.path_)),
      failureTold_(other.failureTold_)
{
}

SessionLog &SessionLog::operator=(SessionLog &&other) noexcept
{
    if (this != &other) {
        if (IsOpen())
            win32::CloseLog(log_);
        log_ = std::exchange(other.log_, win32::kNoLog);
        path_ = std::move(other.path_);
        failureTold_ = other.failureTold_;
    }
    return *this;
}

SessionLog::~SessionLog()
{
    if (IsOpen())
        win32::CloseLog(log_);
}

bool SessionLog::Open(const std::string &path, std::string &error)
{
    std::string reason;
    const win32::LogHandle log = win32::OpenLog(path, reason);
    if (log == win32::kNoLog) {
        error = "cannot append to the log '" + path + "': " + reason;
        return false;
    }
    if (IsOpen())
        win32::CloseLog(log_);
    log_ = log;
    path_ = path;
    failureTold_ = false;
    return true;
}

std::optional<std::string> SessionLog::Append(const SessionRecord &record, std::size_t i,
                                              const SessionCsv::OffsetAt &offsetAt)
{
    if (!IsOpen() || i >= record.size())
        return std::nullopt;
    std::string reason;
    std::string bytes = SessionCsv::Row(record, i, offsetAt);
    // The header goes with the first row, in the same write, when the file is empty: a reader
    // never finds a header without a row, nor a row split from it.
    const std::int64_t size = win32::LogSize(log_, reason);
    bool ok = size >= 0;
    if (ok) {
        if (size == 0)
            bytes = SessionCsv::Header() + bytes;
        ok = win32::AppendLog(log_, bytes, reason);
    }
    if (ok || failureTold_)
        return std::nullopt;
    failureTold_ = true;
    return "The session log " + path_ + " could not be written: " + reason +
           ". The session goes on without it.";
}
