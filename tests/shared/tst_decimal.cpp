// Doubles as decimal text without the locale: hand-worked rows (exact halves among them, and
// doubles that lie just off a half), the C++ library's own locale-free formatting as a second
// opinion over many values, and the same rows again with the C library's numbers in a locale
// whose decimal mark is a comma.
#include "platform/text/decimal.h"
#include "tests/support/locale.h"
#include "tests/support/shared.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// Two sources of values, the table in Rows() and a seeded generator, feed qp::DecimalFixed and
// qp::DecimalGeneral, with Style choosing between them. The table carries its own expected text
// and runs twice through Written: in the locale the test finds, and after a switch to a comma
// locale that must be undone at the end. The generated values have no expected text, so Library
// formats each one with std::to_chars and the two strings are compared.
enum class Style { Fixed, General };

struct Row {
    const char *name;
    double value;
    Style style;
    // A General row may ask for 0 digits and still expects one: 0.25 gives "0.2", its exact half
    // going to the even 2.
    int places; // decimals, or significant digits
    const char *expected;
};

std::string Written(const Row &r)
{
    return r.style == Style::Fixed ? qp::DecimalFixed(r.value, r.places)
                                   : qp::DecimalGeneral(r.value, r.places);
}

// Built on the first call and then shared, so both locale runs are held to the same expected text.
const std::vector<Row> &Rows()
{
    using S = Style;
    // Halves here are exact only where the binary value is: 100.0 / 512 is 0.1953125, whose sixth
    // significant digit 2 is even and stays, while 11.71875 ends on an odd 7 and goes up to
    // 11.7188. In General, 999999.5 rounds to 1000000 first; that needs seven digits, so six give
    // "1e+06".
    static const std::vector<Row> rows{
        {"a reply's time", 0.042, S::Fixed, 3, "0.042"},
        {"whole milliseconds", 12.0, S::Fixed, 3, "12.000"},
        {"no decimals", 1234.0, S::Fixed, 0, "1234"},
        {"the longest time the tree holds", 262143 / 1000.0, S::Fixed, 3, "262.143"},
        // Exact halves go to the even digit, as printf in the C locale and the program's
        // averages do.
        {"an exact half, down to the even digit", 0.0625, S::Fixed, 3, "0.062"},
        {"an exact half, up to the even digit", 0.1875, S::Fixed, 3, "0.188"},
        {"a share's exact half, down", 6.25, S::Fixed, 1, "6.2"},
        {"a share's exact half, up", 18.75, S::Fixed, 1, "18.8"},
        {"a half, to 0", 0.5, S::Fixed, 0, "0"},
        {"one and a half", 1.5, S::Fixed, 0, "2"},
        {"two and a half", 2.5, S::Fixed, 0, "2"},
        {"a half that carries into a new digit", 9.5, S::Fixed, 0, "10"},
        {"just past an exact half", std::nextafter(0.0625, 1.0), S::Fixed, 3, "0.063"},
        {"just short of an exact half", std::nextafter(0.1875, 0.0), S::Fixed, 3, "0.187"},
        // A decimal half that no double holds: the double's own value decides.
        {"the double nearest 0.0045 lies below it", 0.0045, S::Fixed, 3, "0.004"},
        {"the double nearest 0.0005 lies above it", 0.0005, S::Fixed, 3, "0.001"},
        {"below the last decimal", 0.0004, S::Fixed, 3, "0.000"},
        {"the smallest double", std::numeric_limits<double>::denorm_min(), S::Fixed, 3, "0.000"},
        {"negative", -1.5, S::Fixed, 1, "-1.5"},
        {"negative zero", -0.0, S::Fixed, 3, "-0.000"},
        {"rounded to zero from below", -0.0004, S::Fixed, 3, "-0.000"},
        {"a power of two past 64 bits", std::ldexp(1.0, 70), S::Fixed, 0, "1180591620717411303424"},
        {"infinity", std::numeric_limits<double>::infinity(), S::Fixed, 3, "inf"},
        {"not a number", std::numeric_limits<double>::quiet_NaN(), S::Fixed, 3, "nan"},

        {"a third, six digits", 100.0 / 3, S::General, 6, "33.3333"},
        {"two thirds, rounded up", 200.0 / 3, S::General, 6, "66.6667"},
        {"none", 0.0, S::General, 6, "0"},
        {"all", 100.0, S::General, 6, "100"},
        {"fewer digits than asked", 6.25, S::General, 6, "6.25"},
        {"one of 512 lost: an exact half, down", 100.0 / 512, S::General, 6, "0.195312"},
        {"15 of 128: an exact half, up", 100.0 * 15 / 128, S::General, 6, "11.7188"},
        {"an exact half in the units, down", 123456.5, S::General, 6, "123456"},
        {"an exact half in the units, up", 123457.5, S::General, 6, "123458"},
        {"a half that carries into the exponent form", 999999.5, S::General, 6, "1e+06"},
        {"one loss in a week of echoes", 100.0 / 806400, S::General, 6, "0.000124008"},
        {"the smallest without an exponent", 0.0001, S::General, 6, "0.0001"},
        {"one loss in three million", 100.0 / 3e6, S::General, 6, "3.33333e-05"},
        {"seven digits", 1234567.0, S::General, 6, "1.23457e+06"},
        {"a three-digit exponent", 1e100, S::General, 6, "1e+100"},
        {"no digits asked: one", 0.25, S::General, 0, "0.2"},
        {"negative, general", -2.5, S::General, 6, "-2.5"},
    };
    return rows;
}

TEST(Decimal, HandWorkedRows)
{
    for (const Row &r : Rows())
        EXPECT_EQ(Written(r), r.expected) << r.name;
}

// The C++ library's to_chars with a precision writes as printf does in the C locale; ours must
// agree with it everywhere, not only in the rows above.
std::string Library(double value, Style style, int places)
{
    // Room for the longest fixed text asked for here: a sign, 309 digits, the point and 6 decimals
    // make 317 characters. Each call overwrites the buffer, so the result is returned as a copy.
    static char text[1200];
    // to_chars writes no terminating null; the text ends where the returned pointer says.
    const auto [end, error] = std::to_chars(
        text, text + sizeof text, value,
        style == Style::Fixed ? std::chars_format::fixed : std::chars_format::general, places);
    return error == std::errc() ? std::string(text, end) : std::string("(too long)");
}

TEST(Decimal, AgreesWithTheLibraryOverManyValues)
{
    // A fixed seed repeats the same sequence of draws on each run, so a mismatch can be
    // reproduced.
    std::mt19937_64 random(20270104);
    std::vector<double> values;
    for (int i = 0; i < 20000; ++i) {
        const std::int64_t us = static_cast<std::int64_t>(random() % 1'000'000'000);
        // Starts at 1, so the mean below never divides by zero.
        const std::int64_t n = 1 + static_cast<std::int64_t>(random() % 5000);
        values.push_back(static_cast<double>(us) / 1000.0);                 // a time
        values.push_back(static_cast<double>(us) / static_cast<double>(n)); // a mean
        values.push_back(100.0 * static_cast<double>(random() % 1'000'000) /
                         static_cast<double>(1 + random() % 1'000'000)); // a share
        // A 12-bit integer over a power of two up to 2^11 is held exactly, so real ties turn up
        // often: 1/16 is 0.0625, a half at three decimals.
        values.push_back(std::ldexp(static_cast<double>(random() % 4096), -int(random() % 12)));
    }
    // Any finite double at all, each exponent alike.
    for (int i = 0; i < 2000; ++i) {
        std::uint64_t bits = random();
        // An exponent field of all ones means infinity or NaN. Flipping its top bit, bit 62, turns
        // 0x7ff into 0x3ff, a finite value between 1 and 2 in magnitude with the sign kept.
        if (((bits >> 52) & 0x7ff) == 0x7ff)
            bits ^= std::uint64_t{1} << 62;
        values.push_back(std::bit_cast<double>(bits));
    }
    int mismatches = 0;
    // Stops a broken formatter from flooding the log. The limit is checked once per value, and a
    // value can add four failures, so the count may reach 13.
    for (std::size_t i = 0; i < values.size() && mismatches < 10; ++i) {
        const double v = values[i];
        // Values come in groups of four kinds, and 4 shares no factor with 7 or 17, so each kind
        // meets all of 0 to 6 decimals and 1 to 17 digits.
        const int decimals = static_cast<int>(i % 7);
        const int digits = 1 + static_cast<int>(i % 17);
        for (const auto &[style, places] : {std::pair{Style::Fixed, 3},
                                            {Style::Fixed, decimals},
                                            {Style::General, 6},
                                            {Style::General, digits}}) {
            const std::string ours =
                style == Style::Fixed ? qp::DecimalFixed(v, places) : qp::DecimalGeneral(v, places);
            const std::string library = Library(v, style, places);
            if (library != "(too long)" && ours != library) {
                ++mismatches;
                // The bit pattern identifies the double exactly, where the stream's default six
                // digits could stand for many.
                ADD_FAILURE() << "value bits " << std::bit_cast<std::uint64_t>(v)
                              << (style == Style::Fixed ? ", fixed " : ", general ") << places
                              << ": ours " << ours << ", the library's " << library;
            }
        }
    }
}

TEST(Decimal, ReadsTheSameUnderACommaLocale)
{
    const std::string name = fakes::SetCommaLocale();
    // Without a comma locale the rows would only repeat HandWorkedRows.
    if (name.empty())
        QP_SKIP_OR_FAIL(QP_NO_COMMA_LOCALE);
    // EXPECT rather than ASSERT: a failing row does not leave the test before the locale is put
    // back.
    for (const Row &r : Rows())
        EXPECT_EQ(Written(r), r.expected) << r.name << ", in the locale " << name;
    // The C library's locale belongs to the whole process, so it would otherwise carry over into
    // later tests.
    fakes::SetCLocale();
}

} // namespace
