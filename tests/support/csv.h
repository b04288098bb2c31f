#pragma once
// A small RFC 4180 reader for the suites that read back what the program wrote as CSV.
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fakes {

// A quoted field as the program meant it: without the apostrophe that guards a text a
// spreadsheet would take for a formula (an apostrophe, then what SessionCsv::Guarded() says of).
inline std::string Unguarded(const std::string &field, bool wasQuoted)
{
    if (!wasQuoted || field.empty() || field[0] != '\'')
        return field;
    const std::size_t first = field.find_first_not_of('\'');
    if (first == std::string::npos ||
        std::string("=+-@\t\r").find(field[first]) == std::string::npos)
        return field;
    return field.substr(1);
}

// A small RFC 4180 reader: the records of `text`, each a list of fields, each without its
// formula guard.
inline std::vector<std::vector<std::string>> ReadCsv(const std::string &text)
{
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false, fieldStarted = false, wasQuoted = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                field += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == '"' && !fieldStarted) {
            quoted = fieldStarted = wasQuoted = true;
        } else if (c == ',') {
            record.push_back(Unguarded(field, wasQuoted));
            field.clear();
            fieldStarted = wasQuoted = false;
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            record.push_back(Unguarded(field, wasQuoted));
            records.push_back(record);
            record.clear();
            field.clear();
            fieldStarted = wasQuoted = false;
            ++i;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    EXPECT_FALSE(quoted) << "a quoted field left open";
    if (fieldStarted || !record.empty()) {
        ADD_FAILURE() << "a last record without its CRLF";
        record.push_back(Unguarded(field, wasQuoted));
        records.push_back(record);
    }
    return records;
}

} // namespace fakes
