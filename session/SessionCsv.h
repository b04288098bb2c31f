#pragma once
// The session as CSV (RFC 4180, UTF-8): a header row, then one row per echo, each ended by CRLF.
// Plain C++: the local clock's offset from UTC is the one thing it asks of the platform, through
// the function it is given (the toolkit's LocalTimeAt in the program, a fixed one in a test).
#include "session/SessionRecord.h"
#include "session/TimeText.h"

#include <cstdint>
#include <string>

namespace SessionCsv {

// The session's one offset callback, by the name the CSV's writers know it by.
using OffsetAt = TimeText::OffsetAt;

// The header row: local time, UTC epoch seconds, number, host, address, round-trip ms, status,
// status words, late ms.
std::string Header();
// The header of the layout before the late column: a log begun by an earlier version of the
// program goes on in its own layout, a row of the same eight columns.
std::string HeaderBeforeLate();

// Whether a text field could be taken for a formula by a spreadsheet: it starts with "=", "+",
// "-", "@", a tab or CR, after any apostrophes.
bool Guarded(const std::string &utf8);

// One field as RFC 4180 writes it: quoted, with its quotes doubled, when it holds a comma, a
// quote, CR or LF; as it is otherwise. A field that could be taken for a formula is quoted with
// an apostrophe first inside the quotes ("'=1+2"), which a spreadsheet shows as text; a reader
// takes one apostrophe off a quoted field that Guarded() says of without it.
std::string Field(const std::string &utf8);

// The local time with its offset and microseconds, ISO 8601: 2026-12-24T09:51:38.546426+01:00
// ("Z" for no offset).
std::string LocalTimeText(std::int64_t utcUs, int offsetMinutes);
// UTC epoch seconds with microseconds: 1798086698.546426 (-0.000001 just before the epoch).
std::string EpochText(std::int64_t utcUs);

// The round-trip time in milliseconds: to the microsecond ("0.042") where the platform measured
// it finer, whole ("3") where it did not; empty for an echo that was not answered.
std::string RoundTripText(const SessionEcho &echo);

// The round trip of the late answer to a timed-out echo, in milliseconds to the microsecond
// ("312.456"); empty for an echo without one.
std::string LateText(const SessionRecord &record, std::size_t i);

// One echo's row. The status words are those the list shows inside its brackets: "ip success",
// "ping timeout", "unknown  msg returned" for a status without a name.
// `withLate` false: the earlier layout's row, without the last column.
std::string Row(const SessionRecord &record, std::size_t i, const OffsetAt &offsetAt,
                bool withLate = true);

} // namespace SessionCsv
