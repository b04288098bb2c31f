#pragma once
// What Save As writes, plain C++: the kind of file from the name and type chosen, the whole
// session as CSV, and as text a line that names the session, the list's lines as Copy gives
// them and a summary in the words of the system's own ping. The window asks the dialog and
// hands the bytes to the file service.
#include "platform/files/savefile.h"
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

// The folder of `path`, as the dialog takes it to start in ("/home/a" for "/home/a/s.csv",
// "/" for "/s.csv", "C:\\" for "C:\\s.csv"); empty for a bare name.
qp::Text FolderOf(const qp::Text &path);
// The last part of `path`, its file's name.
qp::Text NameOf(const qp::Text &path);

// The name the dialog first offers: the host's, with what a file name cannot hold replaced.
qp::Text OfferedName(const qp::Text &host);

// The session as CSV: the header, then one row per echo (those of --log).
std::string Csv(const SessionRecord &record, const SessionCsv::OffsetAt &offsetAt);

// The text's first line: "HOST (ADDRESS), START to END", the local times of the first and the
// last echo's send to the second ("2027-01-04 07:04:24"); "HOST (ADDRESS), no echo sent".
std::string Heading(const SessionRecord &record, const SessionCsv::OffsetAt &offsetAt);

// The session's figures as the system's own ping ends, each line ended by `lineEnd`.
// iputils': "--- HOST ping statistics ---", "N packets transmitted, M received, X% packet
// loss, time Tms" (from the first send to the last) and, once an echo was answered, "rtt
// min/avg/max/mdev = a/b/c/d ms". Windows ping's: "Ping statistics for ADDRESS:", "    Packets:
// Sent = N, Received = M, Lost = L (X% loss)," and, once an echo was answered, "Approximate
// round trip times in milli-seconds:", "    Minimum = Ams, Maximum = Bms, Average = Cms", in
// whole milliseconds as the ICMP layer gave them, the loss and the average truncated as it
// truncates them.
std::string Summary(const SessionRecord &record, const SessionStats &stats,
                    win32::PingSummary style, const char *lineEnd);

// The heading, the probe's line ("Probe: 9 bytes every 750 ms, time-out 255 ms, TTL 64"), the
// lines as copied (each ended by "\n": the echoes, then the window's two summary lines), a
// blank line and the summary, in UTF-8 with `lineEnd` after every line.
std::string Report(const qp::Text &copied, const SessionRecord &record, const SessionStats &stats,
                   const SessionCsv::OffsetAt &offsetAt, win32::PingSummary style,
                   const char *lineEnd);

// The prompt of the box that tells a failed save: the path and the system's reason.
qp::Text FailureMessage(const qp::Text &path, const qp::Text &reason);

} // namespace SessionSave
