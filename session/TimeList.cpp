/*
 * Keeps a running total and count of times, from which the mean is divided on request.
 */
#include "session/TimeList.h"

void TimeList::clear()
{
    total_ = 0;
    count_ = 0;
}

void TimeList::Add(long long milliseconds)
{
    total_ += milliseconds;
    ++count_;
}

std::optional<double> TimeList::Mean() const
{
    // Without this, the division would be 0.0 / 0.0, a NaN.
    if (count_ == 0)
        return std::nullopt;
    return double(total_) / double(count_);
}
