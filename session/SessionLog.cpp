#include "session/SessionLog.h"

#include "platform/text/text.h"

#include <utility>

SessionLog::SessionLog(SessionLog &&other) noexcept
    : log_(std::exchange(other.log_, win32::kNoLog)), path_(std::move(other.path_)),
      failureTold_(other.failureTold_), regular_(other.regular_), headerDue_(other.headerDue_),
      reopen_(std::exchange(other.reopen_, false)), withLate_(other.withLate_)
{
}

SessionLog &SessionLog::operator=(SessionLog &&other) noexcept
{
    if (this != &other) {
        if (log_ != win32::kNoLog)
            win32::CloseLog(log_);
        log_ = std::exchange(other.log_, win32::kNoLog);
        path_ = std::move(other.path_);
        failureTold_ = other.failureTold_;
        regular_ = other.regular_;
        headerDue_ = other.headerDue_;
        reopen_ = std::exchange(other.reopen_, false);
        withLate_ = other.withLate_;
    }
    return *this;
}

SessionLog::~SessionLog()
{
    if (log_ != win32::kNoLog)
        win32::CloseLog(log_);
}

namespace {

// The header line as a message may quote it: one line, without controls, and not too long.
std::string Quoted(const std::string &line)
{
    constexpr std::size_t kMost = 120;
    std::string shown = qp::Text::FromUtf8(line).Printable().ToUtf8();
    if (shown.size() > kMost) {
        shown.resize(kMost);
        while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80)
            shown.pop_back(); // a character cut in two
        if (!shown.empty() && static_cast<unsigned char>(shown.back()) >= 0xC0)
            shown.pop_back();
        shown += "...";
    }
    return '"' + shown + '"';
}

// The first line of `start`, without its line end.
std::string FirstLine(const std::string &start)
{
    std::string line = start.substr(0, start.find('\n'));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

} // namespace

bool SessionLog::Open(const std::string &path, std::string &error)
{
    std::string reason;
    bool later = false;
    const win32::LogHandle log = win32::OpenLog(path, reason, later);
    if (log == win32::kNoLog && !later) {
        error = "cannot append to the log '" + path + "': " + reason;
        return false;
    }
    const bool regular = log == win32::kNoLog ? false : win32::LogIsRegular(log);
    bool withLate = true;
    if (regular && win32::LogSize(log, reason) != 0) {
        // Rows go only under the header they belong to: another program's file, or an older
        // layout, is left as it is.
        const std::string ours = FirstLine(SessionCsv::Header());
        std::string start;
        std::string theirs;
        if (!win32::ReadLogStart(log, ours.size() + 256, start, reason)) {
            error = "cannot read the header of the log '" + path + "': " + reason;
        } else if ((theirs = FirstLine(start)) == FirstLine(SessionCsv::HeaderBeforeLate())) {
            withLate = false; // the rows it holds stay readable under the header they have
        } else if (theirs != ours) {
            error = "the log '" + path + "' begins with " + Quoted(theirs) +
                    ", not this program's header " + Quoted(ours) +
                    "; no row is added under another header";
        }
        if (!error.empty()) {
            win32::CloseLog(log);
            return false;
        }
    }
    if (log_ != win32::kNoLog)
        win32::CloseLog(log_);
    log_ = log;
    path_ = path;
    failureTold_ = false;
    regular_ = regular;
    headerDue_ = !regular;
    reopen_ = log == win32::kNoLog;
    withLate_ = withLate;
    return true;
}

std::optional<std::string> SessionLog::Failed(const std::string &reason)
{
    if (failureTold_)
        return std::nullopt;
    failureTold_ = true;
    return "The session log " + path_ + " could not be written: " + reason +
           ". The session goes on without it.";
}

std::optional<std::string> SessionLog::Append(const SessionRecord &record, std::size_t i,
                                              const SessionCsv::OffsetAt &offsetAt)
{
    if (!IsOpen() || i >= record.size())
        return std::nullopt;
    std::string reason;
    if (log_ == win32::kNoLog) {
        // A FIFO or a pipe, tried again at each row: the reader may have come (back). The same
        // kind of file: a regular file now at that path is not this log.
        bool later = false;
        log_ = win32::OpenLog(path_, reason, later);
        if (log_ == win32::kNoLog)
            return Failed(reason);
        if (win32::LogIsRegular(log_)) {
            win32::CloseLog(log_);
            log_ = win32::kNoLog;
            return Failed("it is a regular file now");
        }
        reopen_ = false;
    }
    std::string bytes = SessionCsv::Row(record, i, offsetAt, withLate_);
    bool ok = true;
    if (regular_) {
        // The header goes with the first row, in the same write, when the file is empty: a
        // reader never finds a header without a row, nor a row split from it.
        const std::int64_t size = win32::LogSize(log_, reason);
        ok = size >= 0;
        if (size == 0)
            bytes = SessionCsv::Header() + bytes;
    } else if (headerDue_) {
        // A pipe has no size to ask: its header goes once, before the first row it takes.
        bytes = SessionCsv::Header() + bytes;
    }
    if (ok)
        ok = win32::AppendLog(log_, bytes, reason);
    if (ok) {
        if (!regular_)
            headerDue_ = false;
        return std::nullopt;
    }
    if (!regular_) {
        // Its reader gone or stalled: the row is left out, never queued, and the next row opens
        // it again.
        win32::CloseLog(log_);
        log_ = win32::kNoLog;
        reopen_ = true;
    }
    return Failed(reason);
}
