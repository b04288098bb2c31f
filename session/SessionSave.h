#pragma once
// What Save As writes, plain C++: the kind of file from the name and type chosen, the whole
// session as CSV, and as text the list's lines as Copy gives them followed by a summary in
// iputils' words. The window asks the dialog and hands the bytes to the file service.
#include "platform/text/text.h"
#include "session/SessionCsv.h"
#include "session/SessionRecord.h"
#include "session/SessionStats.h"

#include <cstddef>
#include <string>

namespace SessionSave {

enum class Kind { Csv, Text };

// The dialog's types, in this order.
inline constexpr std::size_t kCsvType = 0;
inline constexpr std::size_t kTextType = 1;

struct Choice {
    qp::Text path;
    Kind kind;
};

// The kind from the name's extension, ".csv" or ".txt" in any case; any other name is of the
// type chosen in the dialog, and one without an extension gets that type's.
Choice Chosen(const qp::Text &path, std::size_t type);

// The name the dialog first offers: the host's, with what a file name cannot hold replaced.
qp::Text OfferedName(const qp::Text &host);

// The session as CSV: the header, then one row per echo (those of --log).
std::string Csv(const SessionRecord &record, const SessionCsv::OffsetAt &offsetAt);

// "--- HOST ping statistics ---", "N packets transmitted, M received, X% packet loss" and,
// once an echo was answered, "rtt min/avg/max/mdev = a/b/c/d ms", each line ended by `lineEnd`.
std::string Summary(const qp::Text &host, const SessionStats &stats, const char *lineEnd);

// The lines as copied (each ended by "\n"), a blank line and the summary, in UTF-8 with
// `lineEnd` after every line.
std::string Report(const qp::Text &copied, const qp::Text &host, const SessionStats &stats,
                   const char *lineEnd);

// The prompt of the box that tells a failed save: the path and the system's reason.
qp::Text FailureMessage(const qp::Text &path, const qp::Text &reason);

} // namespace SessionSave
