#pragma once
// A small RFC 4180 reader for the suites that read back what the program wrote as CSV.
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace fakes {

// A small RFC 4180 reader: the records of `text`, each a list of fields.
inline std::vector<std::vector<std::string>> ReadCsv(const std::string &text)
{
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> record;
    std::string field;
    bool quoted = false, fieldStarted = false;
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
            quoted = fieldStarted = true;
        } else if (c == ',') {
            record.push_back(field);
            field.clear();
            fieldStarted = false;
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            record.push_back(field);
            records.push_back(record);
            record.clear();
            field.clear();
            fieldStarted = false;
            ++i;
        } else {
            field += c;
            fieldStarted = true;
        }
    }
    EXPECT_FALSE(quoted) << "a quoted field left open";
    if (fieldStarted || !record.empty()) {
        ADD_FAILURE() << "a last record without its CRLF";
        record.push_back(field);
        records.push_back(record);
    }
    return records;
}

} // namespace fakes
