#pragma once
// A double as decimal text, written the same whatever the C library's locale says: Qt sets that
// locale from the desktop, whose decimal mark may be a comma, and a CSV or a summary must read
// "0.042" everywhere. Each figure is rounded from the double's exact binary value to the
// nearest, ties to the even digit, so the text is the one printf gives in the C locale; it is
// worked out in integers, without the C++ library's floating-point tables or the C library's
// printf.
#include <string>

namespace qp {

// "%.*f" in the C locale: `decimals` decimals (0 and up), a "-" for a negative value, -0 and
// what rounds to zero below it included ("-0.000"); "inf", "-inf" or "nan".
std::string DecimalFixed(double value, int decimals);

// "%.*g" in the C locale: at most `digits` significant digits (1 if fewer are asked for),
// trailing zeros dropped; the exponent form ("3.33333e-05", "1e+06") where the exponent is below
// -4 or not below `digits`.
std::string DecimalGeneral(double value, int digits);

} // namespace qp
