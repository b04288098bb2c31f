/*
 * Checked narrowing and rounding for the program's arithmetic: a result that does not fit leaves
 * as an Error carrying its Failure kind, never as a wrapped number.
 */
#include "net/numeric.h"

#include <cmath>
#include <limits>

namespace numeric {
namespace {

const char *Describe(Failure f)
{
    switch (f) {
    case Failure::Range: return "subscript out of range";
    case Failure::Type: return "type mismatch";
    case Failure::Overflow: return "overflow";
    }
    return "failure";
}

} // namespace

Error::Error(Failure f) : std::runtime_error(Describe(f)), failure_(f) {}

std::int16_t To16(long long value)
{
    if (value < std::numeric_limits<std::int16_t>::min() ||
        value > std::numeric_limits<std::int16_t>::max())
        throw Error(Failure::Overflow);
    return std::int16_t(value);
}

// Takes the wider type so the caller's sign is applied before the check: -2147483648 passes,
// 2147483648 throws.
std::int32_t To32(long long value)
{
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max())
        throw Error(Failure::Overflow);
    return std::int32_t(value);
}

std::int16_t Add16(std::int16_t a, std::int16_t b)
{
    return To16(static_cast<long long>(a) + b);
}

long long RoundHalfEven(double value)
{
    // The limit sits just below 2^63 (about 9.22e18), beyond which the cast would be undefined.
    if (!std::isfinite(value) || std::fabs(value) > 9.0e18)
        throw Error(Failure::Overflow);
    // So 2.5 gives 2 and 3.5 gives 4.
    return static_cast<long long>(std::nearbyint(value)); // default mode: to nearest, ties even
}

} // namespace numeric
