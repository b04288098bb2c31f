#pragma once
// The round-trip times of the session's answered echoes, kept as their total and their number:
// a lost echo has no time, so it never enters the average, while an answer of 0 ms does.
#include <cstddef>
#include <optional>

class TimeList
{
public:
    bool empty() const { return count_ == 0; }
    std::size_t size() const { return count_; }
    void clear();
    // One answered echo's time, in milliseconds.
    void Add(long long milliseconds);
    long long Total() const { return total_; }
    // The mean of the times, unrounded; none before the first answer.
    std::optional<double> Mean() const;

private:
    long long total_ = 0;
    std::size_t count_ = 0;
};
