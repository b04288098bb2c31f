#pragma once
// The run-time failures of this program's arithmetic and conversions. They travel as
// exceptions; the timer tick passes over the step that raised one.
#include <cstdint>
#include <stdexcept>

namespace numeric {

enum class Failure {
    Range,    // an index outside its table
    Type,     // a text that does not read as a number
    Overflow, // a result outside its integer type
};

class Error : public std::runtime_error
{
public:
    explicit Error(Failure f);
    Failure failure() const { return failure_; }

private:
    Failure failure_;
};

// 16-bit arithmetic never wraps: a result outside -32768..32767 is an Overflow.
std::int16_t Add16(std::int16_t a, std::int16_t b);
std::int16_t To16(long long value);
std::int32_t To32(long long value);

// Round half to even, the rounding of every average and tab stop here.
long long RoundHalfEven(double value);

} // namespace numeric
