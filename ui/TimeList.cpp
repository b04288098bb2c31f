/*
 * Each change adjusts total_ by the elements added, dropped or replaced, leaving out element 0, so
 * TotalOfLines need not sum a full list.
 */
#include "ui/TimeList.h"

#include <algorithm>

TimeList::TimeList(std::initializer_list<std::int32_t> values) : values_(values)
{
    for (std::size_t i = 1; i < values_.size(); ++i)
        total_ += values_[i];
}

void TimeList::clear()
{
    values_.clear();
    total_ = 0;
}

void TimeList::assign(std::size_t count, std::int32_t value)
{
    values_.assign(count, value);
    // Four elements of 10 total 30; a count of 0 must not reach the subtraction.
    total_ = count > 1 ? static_cast<long long>(count - 1) * value : 0;
}

void TimeList::resize(std::size_t count, std::int32_t fill)
{
    // Runs before the resize, while the dropped elements can still be read.
    for (std::size_t i = std::max<std::size_t>(count, 1); i < values_.size(); ++i)
        total_ -= values_[i];
    const std::size_t old = values_.size();
    values_.resize(count, fill);
    for (std::size_t i = std::max<std::size_t>(old, 1); i < count; ++i)
        total_ += fill;
}

void TimeList::set(std::size_t index, std::int32_t value)
{
    std::int32_t &slot = values_.at(index);
    // Widened before subtracting, as the difference of two int32 values can overflow 32 bits.
    if (index > 0)
        total_ += static_cast<long long>(value) - slot;
    slot = value;
}

void TimeList::DropFirstLine()
{
    if (values_.size() < 2)
        return;
    total_ -= values_[1];
    values_.erase(values_.begin() + 1);
}

long long TimeList::TotalOfLines(std::size_t n) const
{
    // With 5 elements, n = 4 takes the kept total.
    if (n + 1 == values_.size())
        return total_;
    long long total = 0;
    for (std::size_t i = 1; i <= n && i < values_.size(); ++i)
        total += values_[i];
    return total;
}
