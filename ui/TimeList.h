#pragma once
// The round-trip times of the result lines: element k holds the k-th line's time, element 0 is
// never read. The total of elements 1 and up is kept as they change, so the average of a full
// list costs no more than that of a short one.
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <vector>

class TimeList
{
public:
    TimeList() = default;
    TimeList(std::initializer_list<std::int32_t> values);

    bool empty() const { return values_.empty(); }
    std::size_t size() const { return values_.size(); }
    void clear();
    void assign(std::size_t count, std::int32_t value);
    // Elements that stay keep their values; new ones are `fill`.
    void resize(std::size_t count, std::int32_t fill = 0);
    // Both throw std::out_of_range for an index past the end.
    std::int32_t at(std::size_t index) const { return values_.at(index); }
    void set(std::size_t index, std::int32_t value);
    // The first line left the list: element 1 goes, the later ones move up.
    void DropFirstLine();
    // Elements 1 to n; those past the end count as absent.
    long long TotalOfLines(std::size_t n) const;

    std::vector<std::int32_t> Values() const { return {values_.begin(), values_.end()}; }
    bool operator==(const std::vector<std::int32_t> &other) const { return Values() == other; }

private:
    std::deque<std::int32_t> values_;
    long long total_ = 0; // of elements 1 and up
};
