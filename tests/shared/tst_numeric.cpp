// The arithmetic every average, tab stop and counter goes through: 16- and 32-bit results that
// overflow instead of wrapping, and rounding half to even, the same on both builds.
#include "net/numeric.h"

#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace {

TEST(Numeric, To16KeepsItsRange)
{
    EXPECT_EQ(numeric::To16(-32768), -32768);
    EXPECT_EQ(numeric::To16(32767), 32767);
    EXPECT_EQ(numeric::To16(0), 0);
    // Besides the nearest value past each end, the list holds numbers whose low 16 bits look
    // harmless: 65535 would narrow to -1 and -65536 to 0, so a bare cast would pass unnoticed.
    for (long long outside :
         {-32769LL, 32768LL, 65535LL, -65536LL, std::numeric_limits<long long>::max(),
          std::numeric_limits<long long>::min()}) {
        SCOPED_TRACE(std::to_string(outside));
        try {
            numeric::To16(outside);
            // Reached only when the call returned. A hand-written try block stands in for
            // EXPECT_THROW because the kind and the text of the error are checked too.
            ADD_FAILURE() << "no overflow";
        } catch (const numeric::Error &e) {
            EXPECT_EQ(e.failure(), numeric::Failure::Overflow);
            EXPECT_STREQ(e.what(), "overflow");
        }
    }
}

TEST(Numeric, To32KeepsItsRange)
{
    EXPECT_EQ(numeric::To32(-2147483648LL), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(numeric::To32(2147483647LL), std::numeric_limits<std::int32_t>::max());
    // 4294967295 has all 32 low bits set and would wrap to -1.
    for (long long outside : {-2147483649LL, 2147483648LL, 4294967295LL}) {
        SCOPED_TRACE(std::to_string(outside));
        EXPECT_THROW(numeric::To32(outside), numeric::Error);
    }
}

TEST(Numeric, Add16OverflowsInsteadOfWrapping)
{
    EXPECT_EQ(numeric::Add16(32766, 1), 32767);
    EXPECT_EQ(numeric::Add16(-32767, -1), -32768);
    // Operands at opposite ends are fine: the range applies to the sum, here -1.
    EXPECT_EQ(numeric::Add16(32767, -32768), -1);
    EXPECT_THROW(numeric::Add16(32767, 1), numeric::Error);
    EXPECT_THROW(numeric::Add16(-32768, -1), numeric::Error);
}

TEST(Numeric, RoundHalfEven)
{
    struct Row {
        double value;
        long long rounded;
    };
    // A tie goes to the even neighbour, so 2.5 gives 2 and 3.5 gives 4, while 2.5001 is no tie and
    // goes up to 3. At 1e15 a double still holds the half exactly, so that row is a real tie.
    const Row rows[] = {
        {0.5, 0},
        {1.5, 2},
        {2.5, 2},
        {3.5, 4},
        {-0.5, 0},
        {-1.5, -2},
        {-2.5, -2},
        {2.4999, 2},
        {2.5001, 3},
        {-2.5001, -3},
        {0.0, 0},
        {-0.0, 0},
        {12.5, 12},
        {13.5, 14},
        {1e15 + 0.5, 1000000000000000},
        {9.0e18, 9000000000000000000LL},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(std::to_string(row.value));
        EXPECT_EQ(numeric::RoundHalfEven(row.value), row.rounded);
    }
    // 9.0e18 is accepted above and 9.1e18 refused, although a 64-bit integer reaches about
    // 9.22e18: the accepted range ends short of the type's own.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity(), 9.1e18, -9.1e18}) {
        SCOPED_TRACE(std::to_string(bad));
        EXPECT_THROW(numeric::RoundHalfEven(bad), numeric::Error);
    }
}

TEST(Numeric, EachFailureSaysWhatItIs)
{
    EXPECT_STREQ(numeric::Error(numeric::Failure::Range).what(), "subscript out of range");
    EXPECT_STREQ(numeric::Error(numeric::Failure::Type).what(), "type mismatch");
    EXPECT_STREQ(numeric::Error(numeric::Failure::Overflow).what(), "overflow");
}

} // namespace
